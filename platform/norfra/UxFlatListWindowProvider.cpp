#include "norfra/UxFlatListWindowProvider.h"

#include <algorithm>

void UxFlatListWindowProvider::Send(int32_t kind, int64_t row, bool advance)
{
    if (!IsVisible())
        return;
    const uint64_t sequence = advance ? NextUpdateNumber() : LatestIssuedUpdate();
    if (listener_)
        listener_->OnListUpdate(UxListUpdate{kind, sequence, row, -1});
}

void UxFlatListWindowProvider::NormalUpdate(int64_t row)
{
    Send(kUxUpdateRows, row, true);
}

void UxFlatListWindowProvider::FullUpdate(int64_t row)
{
    Send(kUxUpdateAll, row, true);
}

void UxFlatListWindowProvider::SelectionUpdate(int64_t row)
{
    Send(kUxUpdateSelection, row, false);
}

void UxFlatListWindowProvider::Freeze(bool on)
{
    if (IsFrozen() == on)
        return;
    SetFrozen(on);
    Send(on ? kUxUpdateFreeze : kUxUpdateThaw, -1, true);
}

void UxFlatListWindowProvider::SetSelection(int64_t row)
{
    selection_ = row;
    SelectionUpdate(row);
}

void UxFlatListWindowProvider::Click(int64_t row, int32_t, uint32_t)
{
    if (row != GetSelection())
        SetSelection(row);
}

bool UxFlatListWindowProvider::KeyNavigate(int32_t operation, int64_t pageRows)
{
    const int64_t current = GetSelection();
    const int64_t row = KeyNavHelper(operation, pageRows, current, NumberOfRows());
    if (row == current)
        return false;
    SetSelection(row);
    return true;
}

void UxFlatListWindowProvider::Scroll(UxScrollRequest& request)
{
    ScrollHelper(request, NumberOfRows());
    firstVisible_ = request.firstVisibleRow;
    visibleRows_ = request.visibleRows;
}

int64_t UxFlatListWindowProvider::FirstVisibleRowOf(int64_t rows) const
{
    if (rows <= 0 || visibleRows_ <= 0)
        return -1;
    return std::min(firstVisible_, rows - 1);
}

int64_t UxFlatListWindowProvider::LastVisibleRowOf(int64_t rows) const
{
    const int64_t first = FirstVisibleRowOf(rows);
    if (first < 0)
        return -1;
    return std::min(first + visibleRows_, rows) - 1;
}
