/*
 * rows_ is a flat list, in display order, of every visible item: each root followed by the rows
 * its expanded descendants show, so a row number is an index into rows_. Expanding or collapsing
 * goes through the item, which builds or deletes its children, and then the same rows are spliced
 * into or out of rows_. Framework calls arrive with UxTreeItemModel pointers, are cast to T and
 * handed to a virtual typed operation; row-based calls look the item up first, so a window
 * overrides only the typed layer. The set of expanded names is T's own, shared with the items.
 */
#pragma once
// The provider of a list window that shows a tree: it owns the roots (and through them every
// item), flattens the expanded part of the tree into the visible rows, keeps a single
// selection and tells its listener about changes through numbered updates. A window derives
// its provider from UxTreeListWindowProvider<T> and supplies the columns; everything
// structural is done here. All operations run on the user-interface thread.
#include "runtime/UxListWindowTreeItem.h"

#include "norfra/UxListWindowProvider.h"
#include "norfra/UxTreeListModel.h"
#include "norfra/UxTreeListModelB.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

template <typename T>
class UxTreeListWindowProvider : public UxListWindowProvider, public UxTreeListModel, public UxTreeListModelB
{
public:
    using ItemType = T;

    UxTreeListWindowProvider() = default;
    // Deleting the roots frees every item, because each item deletes its children.
    ~UxTreeListWindowProvider() override { DeleteRoots(); }

    // --- Structure -------------------------------------------------------------------------

    // Appends a top-level item (taking ownership) and expands it at once when the user had it
    // expanded, so a tree rebuilt after Clear reopens the same branches.
    void AddRoot(T* item)
    {
        roots_.push_back(item);
        rows_.push_back(item);
        // The item is appended first, so its row is rows_.size() - 1 when the rows of its reopened
        // branches go in after it. A remembered item with no children stays closed.
        if (Remembered().count(item->GetName()) && item->HasChildren())
        {
            int32_t added = 0;
            // Expand re-expands remembered children recursively, so the rows copied after the root
            // include those of reopened grandchildren as well.
            item->Expand(&added);
            InsertVisibleRowsAfter(item, static_cast<int64_t>(rows_.size()) - 1);
        }
    }
    // Deletes every item; the selection is kept.
    void Clear()
    {
        // The Remembered set is left alone, so roots added again with AddRoot reopen the same
        // branches. selection_ may now be past RowCount, and RowToItem answers null for it.
        DeleteRoots();
        roots_.clear();
        rows_.clear();
    }
    void AddRootRow(T* item) { AddRoot(item); }
    void RemoveAllRows() { Clear(); }

    // Appends to what the vector already holds and answers its total size, not the number
    // appended.
    size_t CollectRoots(std::vector<T*>& roots)
    {
        roots.insert(roots.end(), roots_.begin(), roots_.end());
        return roots.size();
    }
    int64_t RowCount() const { return static_cast<int64_t>(rows_.size()); }
    T* RowToItem(int64_t row) const
    {
        // Null for -1, the "no selection" value, and for any row past the last one.
        if (row < 0 || row >= static_cast<int64_t>(rows_.size()))
            return nullptr;
        return rows_[static_cast<size_t>(row)];
    }
    int64_t RowOfItem(const T* item) const
    {
        if (!item)
            return -1;
        // Linear search; an item inside a collapsed branch is not in rows_ and answers -1.
        const auto it = std::find(rows_.begin(), rows_.end(), item);
        return it == rows_.end() ? -1 : static_cast<int64_t>(it - rows_.begin());
    }
    bool IndexInRoots(const T* item, size_t& index) const
    {
        const auto it = std::find(roots_.begin(), roots_.end(), item);
        if (it == roots_.end())
            return false;
        index = static_cast<size_t>(it - roots_.begin());
        return true;
    }
    // The index of the root above the item.
    bool RootIndexOf(T* item, size_t& index) const
    {
        if (!item)
            return false;
        // Walks up to the top item; false when that item is not one of roots_.
        while (item->GetParent())
            item = item->GetParent();
        return IndexInRoots(item, index);
    }
    T* ItemCast(UxTreeItemModel* item) const { return dynamic_cast<T*>(item); }

    // --- Selection ---------------------------------------------------------------------------

    virtual int64_t GetSelection() { return selection_; }
    // Only stores the row; SelectRow also tells the listener.
    virtual void SetSelection(int64_t row) { selection_ = row; }
    void SelectRow(int64_t row)
    {
        // No update for an unchanged row. Otherwise the selection update carries the item, which
        // is null for a row out of range.
        if (row == GetSelection())
            return;
        SetSelection(row);
        Send(kUxUpdateSelection, RowToItem(row));
    }
    bool KeyNavigate(int32_t operation, int64_t pageRows) override
    {
        const int64_t current = GetSelection();
        // KeyNavHelper turns the key operation, page size, current row and row count into a target
        // row; an unchanged row means the key had no effect.
        const int64_t row = KeyNavHelper(operation, pageRows, current, RowCount());
        if (row == current)
            return false;
        SelectRow(row);
        return true;
    }

    // --- Expansion ---------------------------------------------------------------------------

    // Toggles the item on that row; answers the change of the row count (negative when rows
    // went away). No update is sent: the caller adjusts its rows by the answer.
    int32_t ToggleExpansion(int64_t row)
    {
        T* item = RowToItem(row);
        if (!item)
            return 0;
        if (item->IsExpanded())
        {
            // Collapsing with forget false keeps the descendants' keys; only this item's name is
            // erased afterwards. An item on row 4 with 3 visible rows below answers -3, and rows 5
            // to 7 leave rows_.
            const int32_t removed = CollapseItem(item, false);
            Remembered().erase(item->GetName());
            return -removed;
        }
        int32_t added = 0;
        // added counts every row that appears, including those of reopened descendants, not just
        // the direct children.
        ExpandItem(item, &added);
        Remembered().insert(item->GetName());
        return added;
    }

    // Shows or hides the extra rows of the item on that row.
    int32_t ToggleMore(int64_t row)
    {
        T* item = RowToItem(row);
        if (!item)
            return 0;
        // The extra rows are remembered under their own key, the name followed by "[MOL]", apart
        // from the expansion key.
        const std::string moreKey = item->GetName() + T::kMoreRowsSuffix;
        if (item->IsMoreShown())
        {
            // MoreRowCount says how many rows after the item are extra rows; zero or less leaves
            // everything as it is.
            const int32_t count = item->MoreRowCount();
            if (count <= 0)
                return 0;
            RemoveRowsAfter(row, count);
            Remembered().erase(moreKey);
            SendAdvancing(kUxUpdateRowsChanged);
            return 0;
        }
        // Visible descendants are counted before Collapse, because a collapsed item counts 0.
        // Collapse is called on the item directly, and the rows are then removed here by that
        // count.
        if (item->IsExpanded())
        {
            const int32_t visible = item->CountVisibleRows(nullptr);
            if (visible > 0)
            {
                item->Collapse(false);
                RemoveRowsAfter(row, visible);
            }
        }
        std::vector<T*> more;
        if (item->GetMoreRows(more) > 0)
        {
            // The extra rows go directly below the item. The key is remembered only when there are
            // some.
            rows_.insert(rows_.begin() + row + 1, more.begin(), more.end());
            Remembered().insert(moreKey);
            SendAdvancing(kUxUpdateRowsChanged);
        }
        // The answer here is always 0: the change is reported through a rows-changed update with a
        // new number.
        return 0;
    }

    // --- Display -----------------------------------------------------------------------------

    bool RowInfo(int64_t row, UxRowContent& content, UxRowInfo& info)
    {
        // contentFlag is cleared before the row check, so it is 0 even when the row is invalid.
        content.contentFlag = 0;
        T* item = RowToItem(row);
        if (!item)
            return false;
        GetRowCells(item, content);
        // No indent: the tree lines come from TreeText instead.
        info.indent = 0;
        info.treeText = item->TreeText();
        return true;
    }
    void Show(bool visible) override
    {
        UxListWindowProvider::Show(visible);
        // Updates are dropped while the window is hidden, so becoming visible sends one full
        // update with a new number.
        if (visible)
            SendAdvancing(kUxUpdateAll);
    }
    void Scroll(UxScrollRequest& request) { ScrollHelper(request, RowCount()); }

    // --- Typed operations: a window overrides those it answers at window level --------------

    virtual bool HasChildren(T* item) { return item->HasChildren(); }
    virtual bool IsExpanded(T* item) { return item->IsExpanded(); }
    virtual int32_t ExpandItem(T* item, int32_t* rowsAdded)
    {
        // The row is looked up first. An item already expanded makes Expand answer 0 with 0 rows
        // added. For example, an item on row 2 with 3 children, one of which reopens with 2 rows,
        // gives added 5 and fills rows 3 to 7.
        const int64_t row = RowOfItem(item);
        int32_t added = 0;
        const int32_t children = item->Expand(&added);
        // An item that is not visible gains no rows.
        if (added > 0 && row >= 0)
            InsertVisibleRowsAfter(item, row);
        if (rowsAdded)
            *rowsAdded = added;
        return children;
    }
    virtual int32_t CollapseItem(T* item, bool forget)
    {
        // Collapse answers every row that went away, nested ones included. RemoveRowsAfter removes
        // that many rows following the item's row, but never more than remain.
        const int64_t row = RowOfItem(item);
        const int32_t removed = item->Collapse(forget);
        if (row >= 0)
            RemoveRowsAfter(row, removed);
        return removed;
    }
    virtual size_t CollectChildren(T* item, std::vector<T*>& children)
    {
        return item->CollectChildren(children);
    }
    virtual void GetRowCells(T* item, UxRowContent& content) { item->GetRowCells(content); }
    virtual void ToggleCheckMark(T* item) { item->ToggleCheckMark(); }
    // The text of a cell that can be edited in place: false for column -1 and for a cell
    // whose format marks it read-only.
    virtual bool GetEditableString(T* item, int32_t column, std::wstring& text)
    {
        if (column < 0)
            return false;
        // The whole row is built to read one cell; the column must lie inside both formats and
        // cells.
        UxRowContent content;
        GetRowCells(item, content);
        const auto index = static_cast<size_t>(column);
        if (index >= content.formats.size() || index >= content.cells.size())
            return false;
        if (content.formats[index].readOnly != 0)
            return false;
        text = content.cells[index];
        return true;
    }
    virtual int32_t GetEditableStringCol(T* item, int32_t column, std::wstring& text)
    {
        // Answers the column asked for when it is editable, otherwise -1.
        return GetEditableString(item, column, text) ? column : -1;
    }
    virtual bool SetValue(T* item, int32_t column, const std::wstring& value)
    {
        return item->SetValue(column, value);
    }
    virtual void Click(T* item, int32_t column, uint32_t flags) { item->Click(column, flags); }
    virtual void DoubleClick(T* item, int32_t column) { item->DoubleClick(column); }
    virtual int32_t ToolTip(T* item, int32_t column, std::wstring& text)
    {
        return item->ToolTip(column, text);
    }
    virtual bool Drop(T* item, int32_t column, const std::wstring& text)
    {
        // item is null for a drop below the last row; the default then answers false, and a window
        // override can take such drops.
        return item && item->Drop(column, text);
    }
    virtual bool DropLocal(T* item, int32_t column, const std::wstring& text, uint32_t /*flags*/)
    {
        // The flags are ignored by default.
        return Drop(item, column, text);
    }
    virtual bool GetDrag(T* item, int32_t column, std::wstring& text) { return item->GetDrag(column, text); }

    // --- Row face: look the item up and call the typed operation ------------------------------

    void ToggleCheckMarkAt(int64_t row)
    {
        if (T* item = RowToItem(row))
            ToggleCheckMark(item);
    }
    bool GetEditableStringAt(int64_t row, int32_t column, std::wstring& text)
    {
        T* item = RowToItem(row);
        return item ? GetEditableString(item, column, text) : false;
    }
    int32_t GetEditableStringColAt(int64_t row, int32_t column, std::wstring& text)
    {
        T* item = RowToItem(row);
        return item ? GetEditableStringCol(item, column, text) : -1;
    }
    bool SetValueAt(int64_t row, int32_t column, const std::wstring& value)
    {
        T* item = RowToItem(row);
        return item ? SetValue(item, column, value) : false;
    }
    void DoubleClickAt(int64_t row, int32_t column)
    {
        if (T* item = RowToItem(row))
            DoubleClick(item, column);
    }
    int32_t ToolTipAt(int64_t row, int32_t column, std::wstring& text)
    {
        T* item = RowToItem(row);
        return item ? ToolTip(item, column, text) : 0;
    }
    // A drop below the last row reaches the window with no item.
    bool DropAt(int64_t row, int32_t column, const std::wstring& text)
    {
        // A row past the end gives a null item, which is passed on.
        return Drop(RowToItem(row), column, text);
    }
    bool DropLocalAt(int64_t row, int32_t column, const std::wstring& text, uint32_t flags)
    {
        return DropLocal(RowToItem(row), column, text, flags);
    }
    bool GetDragAt(int64_t row, int32_t column, std::wstring& text)
    {
        T* item = RowToItem(row);
        return item ? GetDrag(item, column, text) : false;
    }

    // --- UxListModel2 ------------------------------------------------------------------------

    UxSlidingListModel* IsSlidingModel() override { return nullptr; }
    // Reports itself as a tree model and not as a sliding model.
    UxTreeListModel* IsTreeModel() override { return this; }

    // --- UxTreeListModel: the framework's item face --------------------------------------------

    size_t RootCount() override { return roots_.size(); }
    size_t CollectRoots(std::vector<UxTreeItemModel*>& roots) override
    {
        roots.insert(roots.end(), roots_.begin(), roots_.end());
        return roots.size();
    }
    // Null while nothing is selected or when the selection lies past the rows.
    UxTreeItemModel* SelectedItem() override { return RowToItem(GetSelection()); }
    bool HasChildren(UxTreeItemModel* item) override
    {
        // dynamic_cast gives null for an item of another type, and that case answers false or 0.
        T* typed = ItemCast(item);
        return typed ? HasChildren(typed) : false;
    }
    bool IsExpanded(UxTreeItemModel* item) override
    {
        T* typed = ItemCast(item);
        return typed ? IsExpanded(typed) : false;
    }
    int32_t ExpandItem(UxTreeItemModel* item, int32_t* rowsAdded) override
    {
        // Zeroed first, so the caller reads 0 when the item is not a T.
        if (rowsAdded)
            *rowsAdded = 0;
        T* typed = ItemCast(item);
        return typed ? ExpandItem(typed, rowsAdded) : 0;
    }
    int32_t CollapseItem(UxTreeItemModel* item, bool forget) override
    {
        T* typed = ItemCast(item);
        return typed ? CollapseItem(typed, forget) : 0;
    }
    size_t CollectChildren(UxTreeItemModel* item, std::vector<UxTreeItemModel*>& children) override
    {
        T* typed = ItemCast(item);
        // The size of the vector, unchanged, matching the "total after appending" answer of the
        // other path.
        if (!typed)
            return children.size();
        std::vector<T*> found;
        CollectChildren(typed, found);
        children.insert(children.end(), found.begin(), found.end());
        return children.size();
    }
    void GetRowCells(UxTreeItemModel* item, UxRowContent& content) override
    {
        if (T* typed = ItemCast(item))
            GetRowCells(typed, content);
    }
    void ToggleCheckMark(UxTreeItemModel* item) override
    {
        if (T* typed = ItemCast(item))
            ToggleCheckMark(typed);
    }
    bool GetEditableString(UxTreeItemModel* item, int32_t column, std::wstring& text) override
    {
        T* typed = ItemCast(item);
        return typed ? GetEditableString(typed, column, text) : false;
    }
    bool SetValue(UxTreeItemModel* item, int32_t column, const std::wstring& value) override
    {
        T* typed = ItemCast(item);
        return typed ? SetValue(typed, column, value) : false;
    }
    void Click(UxTreeItemModel* item, int32_t column, uint32_t flags) override
    {
        T* typed = ItemCast(item);
        if (!typed)
            return;
        // The item's row is selected before the click is passed on. An item that is not visible
        // has row -1, and that clears the selection.
        SelectRow(RowOfItem(typed));
        Click(typed, column, flags);
    }
    void DoubleClick(UxTreeItemModel* item, int32_t column) override
    {
        if (T* typed = ItemCast(item))
            DoubleClick(typed, column);
    }
    int32_t ToolTip(UxTreeItemModel* item, int32_t column, std::wstring& text) override
    {
        T* typed = ItemCast(item);
        return typed ? ToolTip(typed, column, text) : 0;
    }
    bool Drop(UxTreeItemModel* item, int32_t column, const std::wstring& text) override
    {
        // A failed cast is passed on as null, the same as a drop with no item.
        return Drop(ItemCast(item), column, text);
    }
    bool GetDrag(UxTreeItemModel* item, int32_t column, std::wstring& text) override
    {
        T* typed = ItemCast(item);
        return typed ? GetDrag(typed, column, text) : false;
    }
    // The listener is stored, not owned. With null, updates still take numbers but reach no one.
    void SetListener(UxTreeListModelListener* listener) override { listener_ = listener; }
    UxTreeListModelB* GetTreeModelB() override { return this; }

    // --- UxTreeListModelB ----------------------------------------------------------------------

    bool DropLocal(UxTreeItemModel* item, int32_t column, const std::wstring& text, uint32_t flags) override
    {
        return DropLocal(ItemCast(item), column, text, flags);
    }
    int32_t GetEditableStringCol(UxTreeItemModel* item, int32_t column, std::wstring& text) override
    {
        T* typed = ItemCast(item);
        return typed ? GetEditableStringCol(typed, column, text) : -1;
    }
    void* Reserved() override { return nullptr; }

protected:
    // T's static set: the provider's toggles and the items' Expand and Collapse edit the same
    // keys.
    static std::set<std::string>& Remembered() { return T::Remembered(); }
    UxTreeListModelListener* Listener() const { return listener_; }

private:
    void DeleteRoots()
    {
        // Only deletes: the vectors still hold the freed pointers until Clear empties them.
        for (T* root : roots_)
            delete root;
    }
    void InsertVisibleRowsAfter(T* item, int64_t row)
    {
        std::vector<T*> visible;
        // CollectVisibleRows walks the children in order and descends only into expanded ones,
        // which gives exactly the display order. The row must be the item's index in rows_.
        item->CollectVisibleRows(visible);
        rows_.insert(rows_.begin() + row + 1, visible.begin(), visible.end());
    }
    void RemoveRowsAfter(int64_t row, int32_t count)
    {
        // The count is capped at the rows remaining after row. For row 8 of 10 rows with count 5,
        // only row 9 is erased.
        const auto first = rows_.begin() + row + 1;
        const auto available = rows_.end() - first;
        rows_.erase(first, first + std::min<std::ptrdiff_t>(count, available));
    }
    // Updates reach the listener only while the window is visible. A selection change carries
    // the current number; every other update takes the next one, listener or not.
    void Send(int32_t kind, UxTreeItemModel* item)
    {
        if (!IsVisible())
            return;
        // LatestIssuedUpdate is read, not advanced, so the number stays the same.
        if (listener_)
            listener_->OnTreeUpdate(UxTreeListUpdate{kind, LatestIssuedUpdate(), item, nullptr});
    }
    void SendAdvancing(int32_t kind)
    {
        if (!IsVisible())
            return;
        const uint64_t sequence = NextUpdateNumber();
        if (listener_)
            listener_->OnTreeUpdate(UxTreeListUpdate{kind, sequence, nullptr, nullptr});
    }

    std::vector<T*> rows_;
    std::vector<T*> roots_;
    // -1 means no selection; it is a row index, not an item.
    int64_t selection_ = -1;
    UxTreeListModelListener* listener_ = nullptr;
};
