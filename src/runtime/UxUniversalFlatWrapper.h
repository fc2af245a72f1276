/*
 * Adapts a flat-list provider P to the universal list-model interface by casting the stored
 * provider pointer to UxFlatListModel or UxFlatListModelB and forwarding each row operation to it.
 * The shared window-level operations come from UxUniversalListWindowWrapper<P>, which holds the
 * pointer. Rows here are the flat model's own rows, with zero indent and no tree text, and both
 * expansion toggles do nothing. The listener given to SetListener is stored in the base and also
 * handed to the flat model, so that model's updates reach it directly rather than through the
 * wrapper.
 */
#pragma once
// A flat window's provider P (derived from UxFlatListWindowProvider) in the framework's
// universal shape: rows are P's rows, there is no tree to expand, and updates go straight
// from P to the universal listener.
#include "runtime/UxUniversalListWindowWrapper.h"

#include "norfra/UxFlatListModel.h"
#include "norfra/UxFlatListModelB.h"
#include "norfra/UxUniversalListModelB.h"

template <typename P>
class UxUniversalFlatWrapper : public UxUniversalListWindowWrapper<P>, public UxUniversalListModelB
{
public:
    explicit UxUniversalFlatWrapper(P* provider) : UxUniversalListWindowWrapper<P>(provider) {}

    // The flat model reports a single selected row; a negative value stands for none and leaves
    // the vector empty.
    void GetSelectedRows(std::vector<int64_t>& rows) override
    {
        rows.clear();
        const int64_t selected = Flat()->GetSelection();
        if (selected >= 0)
            rows.push_back(selected);
    }
    int64_t RowCount() override { return Flat()->NumberOfRows(); }
    // Flat rows are never indented and carry no tree text, so only the cells and the return value
    // come from GetRowCells.
    bool RowInfo(int64_t row, UxRowContent& content, UxRowInfo& info) override
    {
        info.indent = 0;
        info.treeText.clear();
        return Flat()->GetRowCells(row, content);
    }
    // Nothing expands in a flat list: both toggles answer 0 without touching the provider.
    int32_t ToggleExpansion(int64_t) override { return 0; }
    int32_t ToggleMore(int64_t) override { return 0; }
    void ToggleCheckMark(int64_t row) override { Flat()->ToggleCheckMark(row); }
    bool GetEditableString(int64_t row, int32_t column, std::wstring& text) override
    {
        return Flat()->GetEditableString(row, column, text);
    }
    bool SetValue(int64_t row, int32_t column, const std::wstring& value) override
    {
        return Flat()->SetValue(row, column, value);
    }
    void Click(int64_t row, int32_t column, uint32_t flags) override { Flat()->Click(row, column, flags); }
    void DoubleClick(int64_t row, int32_t column) override { Flat()->DoubleClick(row, column); }
    int32_t ToolTip(int64_t row, int32_t column, std::wstring& text) override
    {
        return Flat()->ToolTip(row, column, text);
    }
    bool Drop(int64_t row, int32_t column, const std::wstring& text) override
    {
        return Flat()->Drop(row, column, text);
    }
    bool GetDrag(int64_t row, int32_t column, std::wstring& text) override
    {
        return Flat()->GetDrag(row, column, text);
    }
    void Scroll(UxScrollRequest& request) override { Flat()->Scroll(request); }
    // The flat model gets the universal listener itself, so its updates are not translated on the
    // way.
    void SetListener(UxListModelListener2* listener) override
    {
        this->listener_ = listener;
        Flat()->SetListener(listener);
    }

    bool DropLocal(int64_t row, int32_t column, const std::wstring& text, uint32_t flags) override
    {
        return FlatB()->DropLocal(row, column, text, flags);
    }
    int32_t GetEditableStringCol(int64_t row, int32_t column, std::wstring& text) override
    {
        return FlatB()->GetEditableStringCol(row, column, text);
    }
    void* Reserved() override { return nullptr; }

private:
    // These static_casts compile only when P derives from UxFlatListModel and UxFlatListModelB,
    // and they adjust the pointer to the matching base subobject.
    UxFlatListModel* Flat() const { return static_cast<UxFlatListModel*>(this->provider_); }
    UxFlatListModelB* FlatB() const { return static_cast<UxFlatListModelB*>(this->provider_); }
};
