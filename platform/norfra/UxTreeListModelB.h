/*
 * A second pure interface on the same item pointers: two calls take an item and a column, and
 * Reserved answers an untyped pointer.
 */
#pragma once
// Later additions to the tree-list model's item face.
#include <cstdint>
#include <string>

class UxTreeItemModel;

class UxTreeListModelB
{
public:
    virtual ~UxTreeListModelB() = default;
    virtual bool DropLocal(UxTreeItemModel* item, int32_t column, const std::wstring& text,
                           uint32_t flags) = 0;
    virtual int32_t GetEditableStringCol(UxTreeItemModel* item, int32_t column, std::wstring& text) = 0;
    virtual void* Reserved() = 0;
};
