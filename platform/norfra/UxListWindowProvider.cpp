/*
 * Row arithmetic for list windows: the row a navigation key moves to, and the first visible row a
 * scroll request needs to show its target. Show records the visibility and then passes it to
 * ShowWindow.
 */
#include "norfra/UxListWindowProvider.h"

#include <algorithm>

// A negative current row means no selection: Up goes to the last row and every other move starts
// at row 0. Example with 100 rows and page 10: PageDown from row 95 gives 105, clamped to 99.
// Segment moves and unknown operations return currentRow unchanged and unclamped, and an empty
// list gives -1.
int64_t UxListWindowProvider::KeyNavHelper(int32_t operation, int64_t pageRows, int64_t currentRow,
                                           int64_t rowCount)
{
    if (rowCount <= 0)
        return -1;
    const int64_t page = std::max<int64_t>(pageRows, 1);
    const int64_t last = rowCount - 1;
    int64_t row = currentRow;
    switch (operation)
    {
    case kUxNavUp:
        row = currentRow < 0 ? last : currentRow - 1;
        break;
    case kUxNavDown:
        row = currentRow < 0 ? 0 : currentRow + 1;
        break;
    case kUxNavPageUp:
        row = currentRow < 0 ? 0 : currentRow - page;
        break;
    case kUxNavPageDown:
        row = currentRow < 0 ? 0 : currentRow + page;
        break;
    case kUxNavHome:
        row = 0;
        break;
    case kUxNavEnd:
        row = last;
        break;
    default:
        return currentRow;
    }
    return std::clamp<int64_t>(row, 0, last);
}

// An empty list resets the request. Otherwise a target past the end becomes the last row, and the
// first row shifts just enough to show it. Example with 20 visible rows, first row 0 and target
// 30: the first row becomes 11.
void UxListWindowProvider::ScrollHelper(UxScrollRequest& request, int64_t rowCount)
{
    if (rowCount <= 0)
    {
        request.firstVisibleRow = 0;
        request.targetRow = -1;
        return;
    }
    if (request.targetRow < 0)
        return;
    request.targetRow = std::min(request.targetRow, rowCount - 1);
    const int64_t visible = std::max<int64_t>(request.visibleRows, 1);
    if (request.targetRow < request.firstVisibleRow)
        request.firstVisibleRow = request.targetRow;
    else if (request.targetRow >= request.firstVisibleRow + visible)
        request.firstVisibleRow = request.targetRow - visible + 1;
}

void UxListWindowProvider::Show(bool visible)
{
    visible_ = visible;
    ShowWindow(visible);
}
