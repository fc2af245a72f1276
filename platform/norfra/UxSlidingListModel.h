#pragma once
// The operations of a sliding list model: a list over an unbounded sequence that the window
// never holds whole. The model keeps a batch of rows; the window scrolls by the model's 64-bit
// navigation values and asks it to slide the batch forward or backward, or to jump to a value
// or to a fraction of the sequence. The framework calls it on the user-interface thread only.
#include <cstdint>

// What a sliding model reports after every operation: its rows, and where they lie in the
// whole sequence (the fractions before the first and after the last row, and whether the rows
// reach either end).
struct SlidingWindowState
{
    int32_t rows = 0;
    int32_t reserved = 0;
    double before = 0.0;
    double after = 0.0;
    bool atStart = true;
    bool atEnd = true;
    uint8_t reservedTail[6] = {0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(SlidingWindowState) == 32, "the state is exchanged with the framework as is");

// Navigation values the framework reserves: never the value of a row.
namespace UxSlidingNavigation
{
constexpr int64_t kRefresh = -1; // refresh in place
constexpr int64_t kStart = -2;   // go to the beginning (or restart)
constexpr int64_t kEnd = -3;     // go to the end
} // namespace UxSlidingNavigation

class UxSlidingListModel
{
public:
    virtual ~UxSlidingListModel() = default;

    virtual void GetState(SlidingWindowState& state) = 0;
    // The current row (-1: none) and its navigation value.
    virtual int32_t GetCurrentRow(int64_t& value) = 0;
    virtual int32_t SetCurrentRow(int32_t row, int64_t& value) = 0;
    // The row a keyboard operation (UxKeyNav) moves to; `n` is the page's row count.
    virtual int32_t KeyNav(int32_t operation, int32_t unused, int32_t n) = 0;
    // Slides the batch: rows after the last row (rows before `keepRow` may go); answers the rows
    // dropped at the front.
    virtual int32_t FetchForward(int32_t count, int32_t keepRow, SlidingWindowState& state) = 0;
    // Rows before the first row (up to `droppableRows` rows at the end may go); answers the rows
    // dropped at the end.
    virtual int32_t FetchBackward(int32_t count, int32_t droppableRows, SlidingWindowState& state) = 0;
    // Replaces the batch around a navigation value (or a reserved one) or a fraction of the
    // sequence (0.0 the beginning, 1.0 the end); `row` is the row to keep in view.
    virtual void NavigateToOrdinal(int64_t value, int32_t count, int32_t& row, SlidingWindowState& state) = 0;
    virtual void NavigateToFraction(double fraction, int32_t count, int32_t& row,
                                    SlidingWindowState& state) = 0;
};
