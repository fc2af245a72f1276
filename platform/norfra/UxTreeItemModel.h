#pragma once
// One item of a tree-list model, as the framework sees it.
#include "norfra/UxListTypes.h"

#include <cstdint>
#include <string>

class UxTreeItemModel
{
public:
    virtual ~UxTreeItemModel() = default;

    virtual bool HasChildren() = 0;
    virtual void GetRowCells(UxRowContent& content) = 0;
    virtual bool IsExpanded() = 0;
};
