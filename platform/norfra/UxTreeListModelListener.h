#pragma once
// Where a tree-list model sends its numbered updates; items in place of rows.
#include <cstdint>

class UxTreeItemModel;

struct UxTreeListUpdate
{
    int32_t kind = 0;
    uint64_t sequence = 0;
    UxTreeItemModel* firstItem = nullptr;
    UxTreeItemModel* secondItem = nullptr;
};

class UxTreeListModelListener
{
public:
    virtual ~UxTreeListModelListener() = default;
    virtual void OnTreeUpdate(const UxTreeListUpdate& update) = 0;
};
