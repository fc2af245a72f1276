#include "target/SimPcRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// `count` addresses from `first`, each `step` bytes after the one before.
std::vector<uint32_t> Stride(uint32_t first, uint32_t step, size_t count)
{
    std::vector<uint32_t> pcs;
    for (size_t index = 0; index < count; ++index)
        pcs.push_back(first + static_cast<uint32_t>(index) * step);
    return pcs;
}

std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> joined;
    for (const auto& part : parts)
        for (uint32_t pc : part)
            joined.push_back(pc);
    return joined;
}

std::vector<uint32_t> Repeat(const std::vector<uint32_t>& part, size_t times)
{
    std::vector<uint32_t> repeated;
    for (size_t time = 0; time < times; ++time)
        for (uint32_t pc : part)
            repeated.push_back(pc);
    return repeated;
}

// A main loop of a few blocks that an interrupt handler breaks into every `period` passes.
std::vector<uint32_t> InterruptedLoop(size_t passes, size_t period)
{
    const std::vector<uint32_t> body =
        Join({Stride(0x08000140, 2, 6), Stride(0x08000126, 4, 3), Stride(0x080001A6, 2, 9)});
    const std::vector<uint32_t> handler = Join({Stride(0x08000020, 2, 4), Stride(0x08000030, 2, 2)});
    std::vector<uint32_t> pcs;
    for (size_t pass = 0; pass < passes; ++pass)
        pcs = Join({pcs, pass % period == period - 1
                             ? Join({Stride(0x08000140, 2, 3), handler, Stride(0x08000146, 2, 3),
                                     Stride(0x08000126, 4, 3), Stride(0x080001A6, 2, 9)})
                             : body});
    return pcs;
}

// A loop through more blocks than a copy reaches back over.
std::vector<uint32_t> WideLoop(size_t blocks, size_t passes)
{
    std::vector<uint32_t> pass;
    for (size_t block = 0; block < blocks; ++block)
        pass = Join({pass, Stride(0x08001000 + 0x40 * static_cast<uint32_t>(block), 2, 3)});
    return Repeat(pass, passes);
}

TEST(SimPcRecordTest, TakeGivesBackEveryAddressInOrder)
{
    // The record stores runs of 2- and 4-byte steps and copies of the runs a loop went through
    // before; whatever the shape of the flow, what comes out is what went in.
    const std::vector<uint32_t> loopBody = {0x08000140, 0x08000142, 0x08000146, 0x0800014A, 0x08000126};
    struct Case
    {
        const char* name;
        std::vector<uint32_t> pcs;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"one instruction", {0x08000100}},
        {"16-bit instructions straight through", Stride(0x08000100, 2, 20)},
        {"32-bit instructions straight through", Stride(0x08000100, 4, 20)},
        {"mixed widths", {0x100, 0x102, 0x106, 0x108, 0x10C, 0x110, 0x112}},
        {"longer than one run holds", Join({Stride(0x08000000, 2, 100), Stride(0x08000400, 4, 61)})},
        {"a branch to the next instruction looks like no branch", {0x200, 0x202, 0x204}},
        {"backwards and long steps start new runs", {0x300, 0x2FE, 0x304, 0x30C, 0x30E, 0x300}},
        {"a loop of one block", Repeat(loopBody, 1000)},
        {"a branch to itself", Repeat({0x08000400}, 5000)},
        {"loops of two blocks alternating", Repeat(Join({Stride(0x500, 2, 3), Stride(0x600, 4, 2)}), 50)},
        {"a run repeated, then one like it but longer",
         Join({Repeat(Stride(0x700, 2, 4), 3), Stride(0x700, 2, 5)})},
        {"the top of the address space", {0xFFFFFFF8, 0xFFFFFFFA, 0xFFFFFFFE, 0x0, 0x2}},
        {"an address of 0 first", {0x0, 0x2, 0x0, 0x2}},
        {"a loop an interrupt breaks into", InterruptedLoop(200, 7)},
        {"a loop through more blocks than a copy reaches back", WideLoop(70, 4)},
        {"a loop through as many blocks as a copy reaches back", WideLoop(64, 4)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SimPcRecord record;
        for (uint32_t pc : c.pcs)
            record.Add(pc);
        EXPECT_EQ(record.Take(), c.pcs);
        EXPECT_TRUE(record.Take().empty()) << "taking empties the record";
    }
}

TEST(SimPcRecordTest, RecordingGoesOnAfterATake)
{
    // A take may fall in the middle of a run or of a repeating loop.
    SimPcRecord record;
    const std::vector<uint32_t> first = Join({Stride(0x100, 2, 5), Repeat({0x200, 0x202}, 3)});
    const std::vector<uint32_t> second = Join({Repeat({0x200, 0x202}, 4), Stride(0x204, 2, 3)});
    for (uint32_t pc : first)
        record.Add(pc);
    EXPECT_EQ(record.Take(), first);
    for (uint32_t pc : second)
        record.Add(pc);
    EXPECT_EQ(record.Take(), second);
}
} // namespace
