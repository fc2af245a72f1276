#pragma once
// How a log lays out the head word of its entries: which bits name the entry's source, the bit
// that marks an entry of a removed source, the low bits that hold the position of the entry's
// first word in its fragment, and the position beyond which a fragment takes no further entry.
#include <cstdint>

struct DbuLogLayout
{
    uint32_t sourceMask = 0;
    uint32_t sourceShift = 32; // taken modulo 32: with mask 0 every entry is of source 0
    uint32_t removedFlag = 0;
    uint32_t positionMask = 0;
    uint32_t wordLimit = 0;
    // The most words (the delta word included) one entry of the log can have; readers ask for
    // this many and tell from the head word which belong to the entry.
    uint32_t maxEntryWords = 1;

    uint32_t SourceOf(uint32_t head) const { return (head >> (sourceShift % 32)) & sourceMask; }
};

// The layouts of the system's logs. The position bits reach as far as the word limit, so the
// position of every entry's first word fits them.
inline constexpr DbuLogLayout kEventLogLayout{3, 30, 0, 1023, 1023, 3};
inline constexpr DbuLogLayout kDataLogLayout{3, 30, 0x20000000, 8191, 8191, 4};
inline constexpr DbuLogLayout kStateLogLayout{1023, 22, 0, 2047, 2047, 2};
inline constexpr DbuLogLayout kPowerLogLayout{0, 32, 0, 4095, 4095, 10};
inline constexpr DbuLogLayout kMemUsageLogLayout{0, 32, 0, 0x3FFFF, 0x3FFFF, 2};
inline constexpr DbuLogLayout kDataSampleLogLayout{0, 32, 0, 0x1FFFF, 0x1FFFF, 5};

inline constexpr DbuLogLayout kDbuLogLayouts[] = {kEventLogLayout, kDataLogLayout,     kStateLogLayout,
                                                  kPowerLogLayout, kMemUsageLogLayout, kDataSampleLogLayout};

constexpr bool DbuLogLayoutPositionsFit(const DbuLogLayout& layout)
{
    return layout.wordLimit <= layout.positionMask;
}

static_assert(DbuLogLayoutPositionsFit(kEventLogLayout) && DbuLogLayoutPositionsFit(kDataLogLayout) &&
                  DbuLogLayoutPositionsFit(kStateLogLayout) && DbuLogLayoutPositionsFit(kPowerLogLayout) &&
                  DbuLogLayoutPositionsFit(kMemUsageLogLayout) &&
                  DbuLogLayoutPositionsFit(kDataSampleLogLayout),
              "every entry's first word must be addressable by the head word's position bits");
