/*
 * Reads and edits the rows and selection stored in the bound CWnd, which CListBox reaches as a
 * friend; every call first needs a bound control, and index checks go through Has.
 */
#include "mfc/CListBox.h"

bool CListBox::Has(int index) const
{
    return control_ && index >= 0 && static_cast<size_t>(index) < control_->rows_.size();
}

int CListBox::AddString(const std::string& text)
{
    if (!control_)
        return LB_ERR;
    control_->rows_.push_back({text, 0});
    return static_cast<int>(control_->rows_.size()) - 1;
}

int CListBox::InsertString(int index, const std::string& text)
{
    if (!control_)
        return LB_ERR;
    // -1 appends, as the control does.
    if (index < 0 || static_cast<size_t>(index) > control_->rows_.size())
        return index == -1 ? AddString(text) : LB_ERR;
    control_->rows_.insert(control_->rows_.begin() + index, {text, 0});
    // Inserting at an index equal to the row count adds at the end. Rows at or after the insert
    // point move down one, so the selection follows its row: with b selected at 1 in a, b, c,
    // inserting at 1 makes the selection 2, still b.
    if (control_->selection_ >= index)
        ++control_->selection_;
    return index;
}

int CListBox::DeleteString(int index)
{
    if (!Has(index))
        return LB_ERR;
    control_->rows_.erase(control_->rows_.begin() + index);
    // Deleting the selected row leaves no selection; a selection below the deleted row moves up
    // one to stay on its row.
    if (control_->selection_ == index)
        control_->selection_ = LB_ERR;
    else if (control_->selection_ > index)
        --control_->selection_;
    return static_cast<int>(control_->rows_.size());
}

int CListBox::GetCount() const
{
    return control_ ? static_cast<int>(control_->rows_.size()) : LB_ERR;
}

int CListBox::GetCurSel() const
{
    return control_ ? control_->selection_ : LB_ERR;
}

int CListBox::SetCurSel(int index)
{
    if (!control_)
        return LB_ERR;
    // An index with no row, LB_ERR included, clears the selection as well as failing.
    if (!Has(index))
    {
        control_->selection_ = LB_ERR;
        return LB_ERR;
    }
    control_->selection_ = index;
    return index;
}

int CListBox::SetItemData(int index, intptr_t data)
{
    if (!Has(index))
        return LB_ERR;
    control_->rows_[static_cast<size_t>(index)].data = data;
    return 0;
}

intptr_t CListBox::GetItemData(int index) const
{
    return Has(index) ? control_->rows_[static_cast<size_t>(index)].data : LB_ERR;
}

std::string CListBox::GetText(int index) const
{
    return Has(index) ? control_->rows_[static_cast<size_t>(index)].text : std::string();
}
