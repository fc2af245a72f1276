/*
 * Answers a few fixed theme colours from a small lookup table, and one metric, the vertical scroll
 * bar width of 17.
 */
#include "win/WinSysColors.h"

namespace
{

constexpr uint32_t WinSysColorRgb(unsigned red, unsigned green, unsigned blue)
{
    // Red goes in the low byte, so WinSysColorRgb(1, 2, 3) is 0x00030201.
    return red | (green << 8) | (blue << 16);
}

struct WinSysColorRow
{
    int index;
    uint32_t color;
};

constexpr WinSysColorRow kWinSysColors[] = {
    {COLOR_WINDOW, WinSysColorRgb(255, 255, 255)},
    {COLOR_BTNFACE, WinSysColorRgb(240, 240, 240)},
    {COLOR_3DDKSHADOW, WinSysColorRgb(105, 105, 105)},
    {COLOR_3DLIGHT, WinSysColorRgb(227, 227, 227)},
};

} // namespace

uint32_t GetSysColor(int index)
{
    for (const WinSysColorRow& row : kWinSysColors)
        if (row.index == index)
            return row.color;
    return 0;
}

int GetSystemMetrics(int index)
{
    return index == SM_CXVSCROLL ? 17 : 0;
}
