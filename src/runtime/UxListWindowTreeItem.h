#pragma once
// An item of a tree shown in a list window (see UxTreeListWindowProvider). A window derives
// its item class T from UxListWindowTreeItem<T, P>; the item owns its children, draws its tree
// lines through a short prefix of codes, and remembers, per item type, which items the user
// expanded, so that a rebuilt tree opens the same branches.
#include "norfra/UxTreeItemModel.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Sibling kinds: how an item is connected to its parent's line.
enum UxTreeSiblingKind : int
{
    kUxTreeNoConnector = 0, // roots
    kUxTreeLastChild = 1,
    kUxTreeMiddleChild = 2, // later siblings follow below
};

template <typename T, typename P> class UxListWindowTreeItem : public UxTreeItemModel
{
public:
    // Suffix of the remembered key that says an item's extra rows are shown.
    static constexpr const char* kMoreRowsSuffix = "[MOL]";

    UxListWindowTreeItem(T* parent, int siblingKind, const std::string& name)
        : parent_(parent), siblingKind_(siblingKind), name_(name)
    {
        if (!parent_)
            return;
        const UxListWindowTreeItem* up = parent_;
        depth_ = up->depth_ + 1;
        prefix_ = up->prefix_;
        if (up->siblingKind_ == kUxTreeLastChild)
            prefix_ += ' ';
        else if (up->siblingKind_ == kUxTreeMiddleChild)
            prefix_ += 'I';
    }
    ~UxListWindowTreeItem() override
    {
        for (T* child : children_)
            delete child;
    }
    UxListWindowTreeItem(const UxListWindowTreeItem&) = delete;
    UxListWindowTreeItem& operator=(const UxListWindowTreeItem&) = delete;

    // The keys of the items of type T that the user expanded; shared by every provider and
    // item of that type for the life of the library.
    static std::set<std::string>& Remembered()
    {
        static std::set<std::string> keys;
        return keys;
    }

    bool HasChildren() override { return false; }
    void GetRowCells(UxRowContent&) override {}
    bool IsExpanded() override { return expanded_; }

    // Expands the item, re-expanding the children the user had expanded; answers the number
    // of direct children and stores the number of rows now visible below it.
    virtual int32_t Expand(int32_t* rowsAdded)
    {
        if (expanded_)
        {
            if (rowsAdded)
                *rowsAdded = 0;
            return 0;
        }
        expanded_ = true;
        const int32_t childCount = PopulateChildren();
        int32_t count = childCount;
        Remembered().insert(name_);
        for (T* child : children_)
        {
            if (child->HasChildren() && Remembered().count(child->GetName()))
            {
                int32_t childRows = 0;
                child->Expand(&childRows);
                count += childRows;
            }
        }
        if (rowsAdded)
            *rowsAdded = count;
        return childCount;
    }

    // Collapses the item and deletes its children; answers the number of rows removed.
    // Descendants keep their remembered keys, so they reopen with their parent.
    virtual int32_t Collapse(bool forget)
    {
        if (!expanded_)
            return 0;
        expanded_ = false;
        int32_t removed = static_cast<int32_t>(children_.size());
        if (forget)
            Remembered().erase(name_);
        for (T* child : children_)
            if (child->IsExpanded())
                removed += child->Collapse(false);
        for (T* child : children_)
            delete child;
        children_.clear();
        return removed;
    }

    virtual T* GetParent() { return parent_; }
    virtual size_t CollectChildren(std::vector<T*>& children)
    {
        children.insert(children.end(), children_.begin(), children_.end());
        return children.size();
    }
    virtual void ToggleCheckMark() {}
    // Extra rows an item may show below itself in place of its children.
    virtual int32_t GetMoreRows(std::vector<T*>&) { return 0; }
    virtual int32_t MoreRowCount() { return 0; }
    virtual int32_t CountVisibleRows(std::vector<T*>* rows)
    {
        if (!expanded_)
            return 0;
        int32_t count = 0;
        for (T* child : children_)
        {
            if (rows)
                rows->push_back(child);
            count += 1 + child->CountVisibleRows(rows);
        }
        return count;
    }
    virtual bool Query(int32_t) { return false; }
    virtual bool SetValue(int32_t, const std::wstring&) { return false; }
    virtual void Click(int32_t, uint32_t) {}
    virtual void DoubleClick(int32_t) {}
    virtual int32_t ToolTip(int32_t, std::wstring&) { return 0; }
    virtual bool Drop(int32_t, const std::wstring&) { return false; }
    virtual bool GetDrag(int32_t, std::wstring&) { return false; }
    // Creates the children (each with this item as parent and its sibling kind) with AddChild;
    // answers their number.
    virtual int32_t PopulateChildren() = 0;
    virtual bool HasMore() { return false; }
    virtual bool IsMoreShown() { return Remembered().count(name_ + kMoreRowsSuffix) != 0; }
    virtual int32_t CollectVisibleRows(std::vector<T*>& rows)
    {
        int32_t count = 0;
        for (T* child : children_)
        {
            rows.push_back(child);
            ++count;
            if (child->IsExpanded())
                count += child->CollectVisibleRows(rows);
        }
        return count;
    }
    virtual void AddChild(T* child) { children_.push_back(child); }

    std::string GetName() const { return name_; }
    int32_t Depth() const { return depth_; }
    int32_t SiblingKind() const { return siblingKind_; }
    const std::string& Prefix() const { return prefix_; }
    size_t ChildCount() const { return children_.size(); }

    // The tree lines drawn left of the row: the prefix, the connector (or the extra-rows
    // marker) and the expansion mark.
    std::string TreeText()
    {
        std::string text = prefix_;
        if (HasMore())
            text += IsMoreShown() ? '^' : 'v';
        else if (siblingKind_ == kUxTreeLastChild)
            text += 'L';
        else if (siblingKind_ == kUxTreeMiddleChild)
            text += 'T';
        if (HasChildren())
            text += expanded_ ? '-' : '+';
        else
            text += '.';
        return text;
    }

private:
    T* parent_;
    int32_t depth_ = 0;
    int32_t siblingKind_;
    bool expanded_ = false;
    std::string name_;
    std::string prefix_;
    std::vector<T*> children_;
};
