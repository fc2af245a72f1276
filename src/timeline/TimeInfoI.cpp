#include "timeline/TimeInfoI.h"

#include <limits>

namespace
{

// The far end of the times whose column is the time's, towards 0 (`down`) or towards the
// latest time: steps doubling from the time find a time outside the column, and halving the
// last step finds the edge; a column of any zoom, from a nanosecond to hours, takes at most
// about 130 conversions. The axis never draws a later time left of an earlier one, so the
// column's times lie in one run.
uint64_t PixelColumnEdge(const TimeInfoI& axis, uint64_t time, int x, bool down)
{
    constexpr uint64_t kLatest = kDbuNoTime - 1;
    const auto inColumn = [&axis, x](uint64_t probe) { return axis.TimeToPixelUnclamped(probe).x == x; };
    uint64_t inside = time;
    uint64_t step = 1;
    for (;;)
    {
        if (inside == (down ? 0 : kLatest))
            return inside;
        const uint64_t room = down ? inside : kLatest - inside;
        const uint64_t probe = step < room ? (down ? inside - step : inside + step) : (down ? 0 : kLatest);
        if (!inColumn(probe))
        {
            uint64_t outside = probe;
            while ((down ? inside - outside : outside - inside) > 1)
            {
                const uint64_t middle =
                    down ? outside + (inside - outside) / 2 : inside + (outside - inside) / 2;
                (inColumn(middle) ? inside : outside) = middle;
            }
            return inside;
        }
        inside = probe;
        if (step <= std::numeric_limits<uint64_t>::max() / 2)
            step *= 2;
    }
}

} // namespace

DbuTimeRange DbuPixelTimeSpan(const TimeInfoI& axis, uint64_t time)
{
    if (time == kDbuNoTime)
        return {};
    const int x = axis.TimeToPixelUnclamped(time).x;
    return {PixelColumnEdge(axis, time, x, true), PixelColumnEdge(axis, time, x, false)};
}
