#pragma once
// The plain records of the drawing surface: colours as COLORREF values (0x00BBGGRR), points,
// sizes and rectangles in device pixels (right and bottom exclusive).
#include <algorithm>
#include <cstdint>

using GdiColor = uint32_t;

constexpr GdiColor GdiRGB(unsigned red, unsigned green, unsigned blue)
{
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}
constexpr unsigned GdiRed(GdiColor color)
{
    return color & 0xFFu;
}
constexpr unsigned GdiGreen(GdiColor color)
{
    return (color >> 8) & 0xFFu;
}
constexpr unsigned GdiBlue(GdiColor color)
{
    return (color >> 16) & 0xFFu;
}

struct GdiPoint
{
    int x = 0;
    int y = 0;
    bool operator==(const GdiPoint&) const = default;
};

struct GdiSize
{
    int cx = 0;
    int cy = 0;
    bool operator==(const GdiSize&) const = default;
};

struct GdiRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(GdiPoint point) const
    {
        return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
    }
    // The common part; empty (all zero) when there is none.
    GdiRect Intersect(const GdiRect& other) const
    {
        const GdiRect common{std::max(left, other.left), std::max(top, other.top),
                             std::min(right, other.right), std::min(bottom, other.bottom)};
        return common.IsEmpty() ? GdiRect{} : common;
    }
    GdiRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    bool operator==(const GdiRect&) const = default;
};
