// The index from a PC to the range that holds it: whatever the layout of the ranges and the PC
// asked, it answers as a plain walk over the ranges in order does.
#include "profiling/DbuPcRangeIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

namespace
{

using Bounds = DbuPcRangeIndex::Bounds;

// The first range in start order whose end is above the PC, unless the PC lies below its start.
uint32_t PlainFind(const std::vector<Bounds>& ranges, uint32_t pc)
{
    for (size_t index = 0; index < ranges.size(); ++index)
        if (pc < ranges[index].end)
            return pc >= ranges[index].start ? static_cast<uint32_t>(index) : DbuPcRangeIndex::kOutside;
    return DbuPcRangeIndex::kOutside;
}

// `count` ranges from `start` on, each 1 to `longest` bytes long (odd lengths too), with a gap
// of up to `widestGap` bytes before each (0: back to back).
std::vector<Bounds> Packed(std::mt19937& random, uint32_t start, uint32_t count, uint32_t longest,
                           uint32_t widestGap)
{
    std::uniform_int_distribution<uint32_t> length(1, longest);
    std::uniform_int_distribution<uint32_t> gap(0, widestGap);
    std::vector<Bounds> ranges;
    uint32_t at = start;
    for (uint32_t index = 0; index < count; ++index)
    {
        at += gap(random);
        const uint32_t end = at + length(random);
        ranges.push_back({at, end});
        at = end;
    }
    return ranges;
}

std::vector<Bounds> Joined(std::vector<std::vector<Bounds>> parts)
{
    std::vector<Bounds> ranges;
    for (const std::vector<Bounds>& part : parts)
        ranges.insert(ranges.end(), part.begin(), part.end());
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Bounds& a, const Bounds& b) { return a.start < b.start; });
    return ranges;
}

// The addresses next to the bounds of ranges (of every range in small layouts, of 400 picked at
// random in large ones) and of their 64-byte blocks and 64 KiB pages, the ends of the address
// space, and random PCs in and around the ranges' span.
std::vector<uint32_t> Probes(const std::vector<Bounds>& ranges, std::mt19937& random)
{
    std::set<uint32_t> probes{0, 1, 0x3F, 0x40, 0xFFFF, 0x10000, 0xFFFFFFFE, 0xFFFFFFFF};
    const auto near = [&probes](uint32_t address)
    {
        for (uint32_t step = 0; step < 3; ++step)
        {
            probes.insert(address + step);
            probes.insert(address - step);
        }
    };
    uint32_t low = ~uint32_t{0};
    uint32_t high = 0;
    std::bernoulli_distribution picked(
        std::min(1.0, 400.0 / static_cast<double>(std::max<size_t>(ranges.size(), 1))));
    for (const Bounds& range : ranges)
    {
        low = std::min(low, range.start);
        high = std::max(high, range.end);
        if (!picked(random))
            continue;
        near(range.start);
        near(range.end);
        near(range.start & ~0x3Fu);
        near(range.start & ~0xFFFFu);
        near((range.end & ~0xFFFFu) + 0x10000);
    }
    if (low < high)
    {
        std::uniform_int_distribution<uint32_t> anywhere(low - std::min(low, 0x1000u),
                                                         high + std::min(~high, 0x1000u));
        for (int32_t count = 0; count < 5000; ++count)
            probes.insert(anywhere(random));
    }
    return {probes.begin(), probes.end()};
}

TEST(PcRangeIndex, FindsTheRangeAPlainWalkOverTheRangesFinds)
{
    std::mt19937 random(48);
    struct Case
    {
        std::string name;
        std::vector<Bounds> ranges;
    };
    const std::vector<Case> cases = {
        {"no ranges", {}},
        {"one range", {{0x100, 0x200}}},
        {"1 MiB of 5,000 functions back to back", Packed(random, 0x0800'0000, 5000, 400, 0)},
        {"thumb functions with gaps", Packed(random, 0x0800'0100, 3000, 300, 40)},
        {"tiny ranges, many to a block", Packed(random, 0x2000'0000, 4000, 3, 2)},
        {"ranges far apart: a few bounds to a page", Packed(random, 0x1000, 40, 0x800, 0x40000)},
        {"code in flash and in RAM",
         Joined({Packed(random, 0x0800'0000, 2000, 200, 8), Packed(random, 0x2000'0000, 300, 100, 8)})},
        {"ranges across page ends", {{0xFFC0, 0x10040}, {0x10040, 0x3FFFF}, {0x3FFFF, 0x40001}}},
        {"from the bottom and to the top of the address space",
         {{0, 0x10}, {0x11, 0x40}, {0xFFFF'FF00, 0xFFFF'FFF1}, {0xFFFF'FFF1, 0xFFFF'FFFF}}},
        {"empty and inverted ranges among others",
         {{0x100, 0x100}, {0x100, 0x180}, {0x180, 0x180}, {0x200, 0x1F0}, {0x200, 0x280}}},
        {"nested and overlapping ranges",
         {{0x1000, 0x9000}, {0x1100, 0x1200}, {0x1180, 0x1300}, {0x8000, 0x20000}, {0x8800, 0x8900}}},
        {"an outer range over a dense page of inner ones",
         Joined({{{0x4'0000, 0x6'0000}}, Packed(random, 0x4'1000, 600, 20, 4)})},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        DbuPcRangeIndex index;
        index.Build(test.ranges);
        ASSERT_EQ(index.Size(), test.ranges.size());
        size_t inside = 0;
        for (const uint32_t pc : Probes(test.ranges, random))
        {
            const uint32_t expected = PlainFind(test.ranges, pc);
            ASSERT_EQ(index.Find(pc), expected) << std::hex << "pc 0x" << pc;
            inside += expected != DbuPcRangeIndex::kOutside;
        }
        if (!test.ranges.empty())
            EXPECT_GT(inside, 0u) << "some probes lie in a range";
    }
}

TEST(PcRangeIndex, ABuildReplacesTheRangesAndAClearForgetsThem)
{
    DbuPcRangeIndex index;
    index.Build({{0x100, 0x200}});
    EXPECT_EQ(index.Find(0x150), 0u);
    index.Build({{0x0800'0000, 0x0800'0010}, {0x0800'0010, 0x0800'0020}});
    EXPECT_EQ(index.Find(0x150), DbuPcRangeIndex::kOutside);
    EXPECT_EQ(index.Find(0x0800'0010), 1u);
    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Find(0x0800'0010), DbuPcRangeIndex::kOutside);
}

} // namespace
