#pragma once
// Listeners that record the updates they receive, for the tests.
#include "norfra/UxListModelListener2.h"
#include "norfra/UxTreeListModelListener.h"

#include <vector>

struct TreeUpdateRecorder : UxTreeListModelListener
{
    void OnTreeUpdate(const UxTreeListUpdate& update) override { updates.push_back(update); }
    std::vector<UxTreeListUpdate> updates;
};

struct ListUpdateRecorder : UxListModelListener2
{
    void OnListUpdate(const UxListUpdate& update) override { updates.push_back(update); }
    std::vector<UxListUpdate> updates;
};
