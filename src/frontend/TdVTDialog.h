#pragma once
// What the driver's native dialogs share: the help tag their help key looks up, and the few
// control operations of a dialog's data exchange (check boxes, radio groups, texts, enabling).
// A dialog registers its template (the control ids it uses) the first time one is made.
#include "mfc/CDialog.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class TdVTDialog : public CDialog
{
public:
    TdVTDialog(const char* templateName, const std::vector<int>& controls, std::string helpTag);

    const std::string& HelpTag() const { return helpTag_; }

protected:
    void OnHelp() override;

    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);
    void Enable(int id, bool enable);
    bool IsEnabled(int id) const;
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);
    // Checks the one button of the group at `index` and clears the others; an index outside the
    // group clears them all.
    void CheckRadio(std::initializer_list<int> group, int index);
    // The place of `id` in the group; -1 when it is not there.
    static int IndexIn(std::initializer_list<int> group, int id);
    // The place of the first checked button of the group; -1 when none is checked.
    int CheckedIndex(std::initializer_list<int> group) const;
    // A warning with an OK button, the focus then on `focusId` (0: none); the exchange fails.
    bool Reject(const std::string& text, int focusId);
    bool RejectRes(uint32_t textId, int focusId);
    // The control that had the focus put on it last, 0 when none.
    int FocusedControl() const { return focus_; }

private:
    std::string helpTag_;
    int focus_ = 0;
};
