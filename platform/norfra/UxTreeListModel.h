/*
 * A pure interface through which the framework reaches a tree-list model item by item. Most calls
 * name their item by a UxTreeItemModel pointer, and updates go back through the listener passed to
 * SetListener. GetTreeModelB leads to the further item calls in UxTreeListModelB.
 */
#pragma once
// The item face of a tree-list model: the framework passes its item pointers.
#include "norfra/UxListTypes.h"
#include "norfra/UxTreeItemModel.h"
#include "norfra/UxTreeListModelListener.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Only declared, because this interface only hands out a pointer to it from GetTreeModelB.
class UxTreeListModelB;

class UxTreeListModel
{
public:
    // Virtual, so deleting a model through a pointer to this interface runs the derived
    // destructor.
    virtual ~UxTreeListModel() = default;

    virtual size_t RootCount() = 0;
    virtual size_t CollectRoots(std::vector<UxTreeItemModel*>& roots) = 0;
    virtual UxTreeItemModel* SelectedItem() = 0;
    virtual bool HasChildren(UxTreeItemModel* item) = 0;
    virtual bool IsExpanded(UxTreeItemModel* item) = 0;
    virtual int32_t ExpandItem(UxTreeItemModel* item, int32_t* rowsAdded) = 0;
    virtual int32_t CollapseItem(UxTreeItemModel* item, bool forget) = 0;
    virtual size_t CollectChildren(UxTreeItemModel* item, std::vector<UxTreeItemModel*>& children) = 0;
    virtual void GetRowCells(UxTreeItemModel* item, UxRowContent& content) = 0;
    virtual void ToggleCheckMark(UxTreeItemModel* item) = 0;
    virtual bool GetEditableString(UxTreeItemModel* item, int32_t column, std::wstring& text) = 0;
    virtual bool SetValue(UxTreeItemModel* item, int32_t column, const std::wstring& value) = 0;
    virtual void Click(UxTreeItemModel* item, int32_t column, uint32_t flags) = 0;
    virtual void DoubleClick(UxTreeItemModel* item, int32_t column) = 0;
    virtual int32_t ToolTip(UxTreeItemModel* item, int32_t column, std::wstring& text) = 0;
    virtual bool Drop(UxTreeItemModel* item, int32_t column, const std::wstring& text) = 0;
    virtual bool GetDrag(UxTreeItemModel* item, int32_t column, std::wstring& text) = 0;
    virtual void SetListener(UxTreeListModelListener* listener) = 0;
    virtual UxTreeListModelB* GetTreeModelB() = 0;
};
