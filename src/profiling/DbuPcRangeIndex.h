#pragma once
// Which of a profile's address ranges holds a PC, in a few loads per PC whatever the order of
// the PCs: the flat profiler asks it once for every PC it counts.
//
// The ranges come in the order of their starts. A PC belongs to the first range whose end is
// above it, when it does not lie below that range's start: where ranges do not overlap this is
// the one range holding the PC, as a binary search over their ends finds it; where they overlap
// the answer still holds the PC, whatever PC came before.
//
// The answer is found from a starting guess that never lies past it: each 64 KiB page of the
// ranges' span keeps either one guess for the whole page (pages with few range bounds in them)
// or one guess per 64-byte block, and a walk over the ranges' ends from the guess finds the
// answer. Where ranges do not overlap the walk passes only bounds inside the page or block: for
// 1 MiB of densely packed code the guesses take 64 KiB, and each PC reads one guess and one or
// two range bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

class DbuPcRangeIndex
{
public:
    static constexpr uint32_t kOutside = ~uint32_t{0};

    struct Bounds
    {
        uint32_t start = 0;
        uint32_t end = 0; // exclusive
    };

    // Replaces the ranges; `ranges` are in the order of their starts.
    void Build(std::vector<Bounds> ranges);
    void Clear();
    size_t Size() const { return bounds_.size(); }

    // The index of the range that holds `pc`, or kOutside.
    uint32_t Find(uint32_t pc) const
    {
        const uint32_t page = (pc >> kPageShift) - firstPage_;
        if (page >= pages_.size())
            return kOutside;
        const uint32_t guide = pages_[page];
        uint32_t index = (guide & kWholePage) != 0
                             ? guide & ~kWholePage
                             : blocks_[guide + ((pc >> kBlockShift) & (kBlocksPerPage - 1))];
        const auto count = static_cast<uint32_t>(bounds_.size());
        while (index < count && pc >= bounds_[index].end)
            ++index;
        return index < count && pc >= bounds_[index].start ? index : kOutside;
    }

private:
    static constexpr uint32_t kPageShift = 16;
    static constexpr uint32_t kBlockShift = 6;
    static constexpr uint32_t kBlocksPerPage = 1u << (kPageShift - kBlockShift);
    // A page holding at most this many range bounds has one guess: the walk from it is short.
    static constexpr uint32_t kBoundsForWholePageGuess = 8;
    // Marks a page's single guess; without it the page's value is where its blocks begin.
    static constexpr uint32_t kWholePage = 0x8000'0000;

    // The first range whose end is above `address` (Size() when none).
    uint32_t FirstEndingAbove(uint32_t address) const;

    std::vector<Bounds> bounds_;
    // The largest end of the ranges up to each one: sorted, so a binary search over it finds the
    // first range ending above an address even where ranges overlap.
    std::vector<uint32_t> endsSoFar_;
    uint32_t firstPage_ = 0;
    std::vector<uint32_t> pages_;
    std::vector<uint32_t> blocks_;
};
