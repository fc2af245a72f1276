#pragma once
// The framework's base of flat list windows: a single selection, the listener of the open
// window, and the updates a window asks for (normal, full, selection, freeze). Updates reach
// the listener only while the window is visible; every update but a selection change takes
// the next update number.
#include "norfra/UxFlatListModel.h"
#include "norfra/UxFlatListModelB.h"
#include "norfra/UxListWindowProvider.h"

class UxFlatListWindowProvider : public UxListWindowProvider,
                                 public virtual UxFlatListModel,
                                 public UxFlatListModelB
{
public:
    // Rows changed up to `row` (-1: all rows); the window shows that row.
    void NormalUpdate(int64_t row);
    // Everything changed (columns and formats too); the window shows `row` (-1: keeps its place).
    void FullUpdate(int64_t row);
    // Tells the window that the selection is now `row`.
    void SelectionUpdate(int64_t row);
    void Freeze(bool on);
    virtual void SetSelection(int64_t row);
    // The format of cells the row operation leaves at their defaults; a window family sets its
    // background here.
    virtual void GetDefaultRowFormat(UxCellFormat& format) { format = UxCellFormat{}; }
    // The rows the open window shows, as it last told the model through Scroll: -1 for both
    // while it shows none.
    int64_t FirstVisibleRow() { return FirstVisibleRowOf(NumberOfRows()); }
    int64_t LastVisibleRow() { return LastVisibleRowOf(NumberOfRows()); }
    // The same within a row count the caller knows.
    int64_t FirstVisibleRowOf(int64_t rows) const;
    int64_t LastVisibleRowOf(int64_t rows) const;
    // The framework's format of a row that stands for no data (greyed).
    static UxCellFormat DisabledRowFormat()
    {
        UxCellFormat format;
        format.style = 2;
        format.readOnly = 1;
        return format;
    }

    // UxListModel2
    UxFlatListModel* IsFlatModel() override { return this; }
    bool KeyNavigate(int32_t operation, int64_t pageRows) override;

    // UxFlatListModel defaults; NumberOfRows and GetRowCells are the window's.
    void ToggleCheckMark(int64_t) override {}
    bool GetEditableString(int64_t, int32_t, std::wstring&) override { return false; }
    bool SetValue(int64_t, int32_t, const std::wstring&) override { return false; }
    int64_t GetSelection() override { return selection_; }
    void Click(int64_t row, int32_t column, uint32_t flags) override;
    void DoubleClick(int64_t, int32_t) override {}
    int32_t ToolTip(int64_t, int32_t, std::wstring&) override { return 0; }
    bool Drop(int64_t, int32_t, const std::wstring&) override { return false; }
    bool GetDrag(int64_t, int32_t, std::wstring&) override { return false; }
    void Scroll(UxScrollRequest& request) override;
    void SetListener(UxListModelListener2* listener) override { listener_ = listener; }
    UxFlatListModelB* GetFlatModelB() override { return this; }

    // UxFlatListModelB
    bool DropLocal(int64_t row, int32_t column, const std::wstring& text, uint32_t) override
    {
        return Drop(row, column, text);
    }
    int32_t GetEditableStringCol(int64_t row, int32_t column, std::wstring& text) override
    {
        return GetEditableString(row, column, text) ? column : -1;
    }
    void* Reserved() override { return nullptr; }

protected:
    UxListModelListener2* Listener() const { return listener_; }

private:
    void Send(int32_t kind, int64_t row, bool advance);

    int64_t selection_ = -1;
    int64_t firstVisible_ = 0;
    int64_t visibleRows_ = 0;
    UxListModelListener2* listener_ = nullptr;
};
