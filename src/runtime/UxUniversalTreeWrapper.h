/*
 * Adapts a tree provider P to the universal list-model interface: rows are the provider's visible
 * rows, and each row operation goes to P's row-addressed method of the matching name. The wrapper
 * places itself between provider and listener: SetListener keeps the universal listener and
 * registers the wrapper as the provider's UxTreeListModelListener. Tree updates name items, so
 * OnTreeUpdate maps each item to its current row through P's ItemCast and RowOfItem and passes on
 * a UxListUpdate with the same kind and sequence. Row updates go on unchanged, and both paths drop
 * updates while no listener is set.
 */
#pragma once
// A tree window's provider P (derived from UxTreeListWindowProvider<T>) in the framework's
// universal shape: rows are P's visible rows, and P's item updates reach the universal
// listener with the items' rows in their place.
#include "runtime/UxUniversalListWindowWrapper.h"

#include "norfra/UxTreeListModelListener.h"
#include "norfra/UxUniversalListModelB.h"

template <typename P>
class UxUniversalTreeWrapper : public UxUniversalListWindowWrapper<P>,
                               public UxUniversalListModelB,
                               public UxTreeListModelListener,
                               public UxListModelListener2
{
public:
    explicit UxUniversalTreeWrapper(P* provider) : UxUniversalListWindowWrapper<P>(provider) {}

    // One selected row at most; a negative selection leaves the vector empty.
    void GetSelectedRows(std::vector<int64_t>& rows) override
    {
        rows.clear();
        const int64_t selected = this->provider_->GetSelection();
        if (selected >= 0)
            rows.push_back(selected);
    }
    int64_t RowCount() override { return this->provider_->RowCount(); }
    bool RowInfo(int64_t row, UxRowContent& content, UxRowInfo& info) override
    {
        return this->provider_->RowInfo(row, content, info);
    }
    int32_t ToggleExpansion(int64_t row) override { return this->provider_->ToggleExpansion(row); }
    int32_t ToggleMore(int64_t row) override { return this->provider_->ToggleMore(row); }
    void ToggleCheckMark(int64_t row) override { this->provider_->ToggleCheckMarkAt(row); }
    bool GetEditableString(int64_t row, int32_t column, std::wstring& text) override
    {
        return this->provider_->GetEditableStringAt(row, column, text);
    }
    bool SetValue(int64_t row, int32_t column, const std::wstring& value) override
    {
        return this->provider_->SetValueAt(row, column, value);
    }
    // A click only selects the row; its column and flags are ignored.
    void Click(int64_t row, int32_t, uint32_t) override { this->provider_->SelectRow(row); }
    void DoubleClick(int64_t row, int32_t column) override { this->provider_->DoubleClickAt(row, column); }
    int32_t ToolTip(int64_t row, int32_t column, std::wstring& text) override
    {
        return this->provider_->ToolTipAt(row, column, text);
    }
    bool Drop(int64_t row, int32_t column, const std::wstring& text) override
    {
        return this->provider_->DropAt(row, column, text);
    }
    bool GetDrag(int64_t row, int32_t column, std::wstring& text) override
    {
        return this->provider_->GetDragAt(row, column, text);
    }
    void Scroll(UxScrollRequest& request) override { this->provider_->Scroll(request); }
    void SetListener(UxListModelListener2* listener) override
    {
        this->listener_ = listener;
        // The provider is given the wrapper, not the universal listener, so every tree update
        // passes through OnTreeUpdate to be turned into rows; the cast selects the
        // UxTreeListModelListener base of the wrapper.
        static_cast<UxTreeListModel*>(this->provider_)
            ->SetListener(static_cast<UxTreeListModelListener*>(this));
    }

    bool DropLocal(int64_t row, int32_t column, const std::wstring& text, uint32_t flags) override
    {
        return this->provider_->DropLocalAt(row, column, text, flags);
    }
    int32_t GetEditableStringCol(int64_t row, int32_t column, std::wstring& text) override
    {
        return this->provider_->GetEditableStringColAt(row, column, text);
    }
    void* Reserved() override { return nullptr; }

    // The provider's item updates, passed on by row.
    void OnTreeUpdate(const UxTreeListUpdate& update) override
    {
        // Updates before SetListener, or after a null listener is set, are dropped.
        if (!this->listener_)
            return;
        // Each item is turned into the row RowOfItem reports at the moment of the update, not when
        // it was queued.
        this->listener_->OnListUpdate(
            UxListUpdate{update.kind, update.sequence, RowOf(update.firstItem), RowOf(update.secondItem)});
    }
    // Row updates that reach the wrapper directly go on unchanged.
    void OnListUpdate(const UxListUpdate& update) override
    {
        if (this->listener_)
            this->listener_->OnListUpdate(update);
    }

private:
    // Whatever RowOfItem answers, including for a null secondItem, is passed on unchanged.
    int64_t RowOf(UxTreeItemModel* item) const
    {
        return this->provider_->RowOfItem(this->provider_->ItemCast(item));
    }
};
