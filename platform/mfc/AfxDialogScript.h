#pragma once
// What a scripted person does in a modal dialog: one action a line, in order.
//   CONTROL=on | CONTROL=off   a check box or radio button: clicked when its state differs
//   CONTROL=click              a button clicked
//   CONTROL=#ROW               a list or combo box: that row chosen (0 the first)
//   CONTROL=TEXT               an edit (or a combo box's edit part): the text typed, then the
//                              focus moved on
//   ok | cancel                the dialog's OK or Cancel button
// CONTROL is the control's id, decimal or hexadecimal with 0x.
#include <string>
#include <vector>

class CDialog;

struct AfxDialogAction
{
    int control = 0; // 0 for ok and cancel
    std::string value;
};

// The actions of a script; false with the reason when a line is none of the forms above.
bool AfxParseDialogScript(const std::string& script, std::vector<AfxDialogAction>& actions,
                          std::string& error);
// Takes the actions on the dialog; false with the reason at the first that cannot be taken (no
// such control, a disabled one, no such row).
bool AfxRunDialogScript(CDialog& dialog, const std::vector<AfxDialogAction>& actions, std::string& error);
