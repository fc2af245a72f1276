#pragma once
// The framework's base of sliding list windows. A window asks for a navigation with
// NavigationUpdate; the headless framework answers it at once, as the open window would on its
// next turn: it navigates the model to the value with a page of rows and redraws it.
#include "norfra/UxFlatListWindowProvider.h"
#include "norfra/UxListModelFactory.h"
#include "norfra/UxSlidingListModel.h"

#include <cstdint>

class UxSlidingListWindowProvider : public UxFlatListWindowProvider, public UxSlidingListModel
{
public:
    static constexpr int32_t kDefaultPageRows = 100;

    // Navigates the model to the value (or a reserved one) and redraws everything.
    void NavigationUpdate(int64_t value);
    // The rows the window asks for per navigation.
    void SetPageRows(int32_t rows) { pageRows_ = rows > 0 ? rows : 1; }
    int32_t PageRows() const { return pageRows_; }
    // The row the last navigation asked the window to show.
    int32_t AnchorRow() const { return anchor_; }

    // UxListModel2
    UxSlidingListModel* IsSlidingModel() override { return this; }
    // UxSlidingListModel: the framework's own keyboard navigation over the rows held.
    int32_t KeyNav(int32_t operation, int32_t unused, int32_t n) override;

private:
    int32_t pageRows_ = kDefaultPageRows;
    int32_t anchor_ = 0;
};

// The factory of a sliding window: the framework asks it for the sliding model too.
class UxSlidingListModelFactory : public UxListModelFactory
{
public:
    bool IsSlidingWindow() const override { return true; }
};
