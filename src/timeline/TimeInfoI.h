#pragma once
// The time and pixel operations a graph window's stripes use, which the window forwards to its
// time axis. Times are unsigned 64-bit nanosecond values; all bits set means no time.
#include <cstdint>

constexpr uint64_t kDbuNoTime = ~uint64_t{0};

struct DbuTimeRange
{
    uint64_t first = kDbuNoTime;
    uint64_t last = kDbuNoTime;
    bool operator==(const DbuTimeRange&) const = default;
};

// Where a time lies: side 0 inside the plot area, 1 left of it (x is then the plot area's left
// edge), 2 right of it (x is then the client width).
struct DbuPixelAnswer
{
    int side = 0;
    int x = 0;
    bool operator==(const DbuPixelAnswer&) const = default;
};

class TimeInfoI
{
public:
    virtual ~TimeInfoI() = default;

    virtual bool IsSeconds() const = 0;
    virtual DbuTimeRange GetVisibleRange() const = 0;
    virtual bool IsVisible(uint64_t time) const = 0;
    virtual bool ZoomIn(int steps) = 0;
    virtual bool ZoomOut(int steps) = 0;
    virtual int GetZoomLevel() const = 0;
    virtual void SetZoomLevel(int level) = 0;
    virtual DbuPixelAnswer TimeToPixel(uint64_t time) const = 0;
    virtual DbuPixelAnswer TimeToPixelUnclamped(uint64_t time) const = 0;
    // Either time may be kDbuNoTime (absent).
    virtual bool ScrollIntoView(uint64_t first, uint64_t second, bool fitZoom, bool center) = 0;
    virtual uint64_t PixelToTime(int x) const = 0;
};

// The times the axis draws in the pixel column that `time` falls on: an entry at any of them is
// drawn under a pointer there, whether the pointer's own time (the column's middle) lies before
// or after it. Empty (no time) for no time.
DbuTimeRange DbuPixelTimeSpan(const TimeInfoI& axis, uint64_t time);
