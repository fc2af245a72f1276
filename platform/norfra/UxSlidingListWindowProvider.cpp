/*
 * Answers a navigation at once by replacing the model's batch around the value and redrawing from
 * the row the model keeps in view.
 */
#include "norfra/UxSlidingListWindowProvider.h"

void UxSlidingListWindowProvider::NavigationUpdate(int64_t value)
{
    SlidingWindowState state;
    // The row passed in is the one to keep in view; the model may change it.
    int32_t row = anchor_;
    NavigateToOrdinal(value, pageRows_, row, state);
    anchor_ = row;
    FullUpdate(row);
}

int32_t UxSlidingListWindowProvider::KeyNav(int32_t operation, int32_t, int32_t n)
{
    int64_t value = -1;
    const int64_t current = GetCurrentRow(value);
    return static_cast<int32_t>(KeyNavHelper(operation, n, current, NumberOfRows()));
}
