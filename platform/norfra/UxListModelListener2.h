#pragma once
// Where a list model sends its numbered updates: the framework's list window.
#include "norfra/UxListTypes.h"

class UxListModelListener2
{
public:
    virtual ~UxListModelListener2() = default;
    virtual void OnListUpdate(const UxListUpdate& update) = 0;
};
