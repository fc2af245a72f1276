#pragma once
// A list-box control of a dialog: rows of text, each with an item value, and at most one
// selected row. The object is a handle on the dialog's child control; it holds no rows itself.
#include "mfc/CWnd.h"

#include <cstdint>
#include <string>

class CListBox
{
public:
    CListBox() = default;
    explicit CListBox(CWnd* control) : control_(control) {}

    // Binds the handle to the dialog's control (what dialog data exchange does for a member).
    void Attach(CWnd* control) { control_ = control; }
    CWnd* Control() const { return control_; }

    // Each answers LB_ERR when the handle has no control or the row does not exist.
    int AddString(const std::string& text);
    int InsertString(int index, const std::string& text);
    // Answers the rows left.
    int DeleteString(int index);
    int GetCount() const;
    int GetCurSel() const;
    // LB_ERR clears the selection.
    int SetCurSel(int index);
    int SetItemData(int index, intptr_t data);
    intptr_t GetItemData(int index) const;
    std::string GetText(int index) const;

private:
    bool Has(int index) const;

    CWnd* control_ = nullptr;
};
