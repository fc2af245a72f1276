#pragma once
// Colours of the IDE framework: COLORREF values (0x00BBGGRR) and the background colours of
// the window families, so that windows of one family look alike.
#include <cstdint>

using UxColorRef = uint32_t;

constexpr UxColorRef UxRGB(unsigned red, unsigned green, unsigned blue)
{
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}

struct UxColor
{
    static constexpr UxColorRef kWhite = UxRGB(255, 255, 255);
    static constexpr UxColorRef kTraceFamilyBg = UxRGB(255, 255, 238);
    static constexpr UxColorRef kBreakpointFamilyBg = UxRGB(255, 242, 242);
    static constexpr UxColorRef kProfilerFamilyBg = UxRGB(240, 248, 255);
    static constexpr UxColorRef kDataLogFamilyBg = UxRGB(242, 255, 242);
    static constexpr UxColorRef kEventLogFamilyBg = UxRGB(250, 244, 255);
    static constexpr UxColorRef kInterruptFamilyBg = UxRGB(255, 250, 236);
    static constexpr UxColorRef kStateFamilyBg = UxRGB(238, 250, 250);
    static constexpr UxColorRef kPowerLogFamilyBg = UxRGB(255, 248, 236);
    static constexpr UxColorRef kMemoryFamilyBg = UxRGB(246, 246, 246);

    // The stripe drawn on every other row of a family: the family colour a little darker.
    static constexpr UxColorRef AltStripe(UxColorRef color)
    {
        const auto darker = [](unsigned channel) { return channel * 15 / 16; };
        return UxRGB(darker(color & 0xFF), darker((color >> 8) & 0xFF), darker((color >> 16) & 0xFF));
    }

    static UxColorRef GetDataLogFamilyColor() { return kDataLogFamilyBg; }
    static UxColorRef GetEventLogFamilyColor() { return kEventLogFamilyBg; }
    static UxColorRef GetInterruptFamilyColor() { return kInterruptFamilyBg; }
    static UxColorRef GetMemoryFamilyColor() { return kMemoryFamilyBg; }
    static UxColorRef GetPowerLogFamilyColor() { return kPowerLogFamilyBg; }
};
