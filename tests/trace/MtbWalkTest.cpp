// The MTB decoder's walk over packets: the instructions between two changes of flow, exception
// entries and returns, and what a corrupt trace RAM gives.
#include "trace/mtb/TdMtbPacketWalk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

// Code memory of 16-bit instructions unless told otherwise; addresses outside the mapped range
// cannot be read.
class CodeMemory : public TdMtbCodeView
{
public:
    bool ReadHalfword(uint32_t address, uint16_t& value) override
    {
        ++reads;
        if (address < mappedFrom || address >= mappedTo)
            return false;
        const auto found = halfwords.find(address);
        value = found == halfwords.end() ? 0x4600 : found->second; // a plain MOV
        return true;
    }
    uint32_t VectorNumberOf(uint32_t address) override
    {
        const auto found = vectors.find(address);
        return found == vectors.end() ? 0 : found->second;
    }

    uint32_t mappedFrom = 0;
    uint32_t mappedTo = 0x00100000;
    std::map<uint32_t, uint16_t> halfwords;
    std::map<uint32_t, uint32_t> vectors;
    uint64_t reads = 0;
};

struct Walked : TdMtbWalkSink
{
    void Instructions(std::span<const uint32_t> addresses) override
    {
        items.insert(items.end(), addresses.begin(), addresses.end());
    }
    void BadRange(uint32_t from, uint32_t to) override { badRanges.push_back({from, to}); }
    void ExceptionEntry(uint32_t handler, uint32_t number) override { entries.push_back({handler, number}); }
    void ExceptionReturn(uint32_t address) override { returns.push_back(address); }

    std::vector<uint32_t> items;
    std::vector<std::pair<uint32_t, uint32_t>> badRanges;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    std::vector<uint32_t> returns;
};

std::vector<uint8_t> Packets(const std::vector<TdMtbPacket>& packets)
{
    std::vector<uint8_t> bytes;
    for (const TdMtbPacket& packet : packets)
        for (uint32_t word : {packet.source, packet.destination})
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<uint8_t>(word >> shift));
    return bytes;
}

Walked Walk(const std::vector<uint8_t>& bytes, std::optional<uint32_t> stopPc, CodeMemory& code)
{
    Walked walked;
    TdMtbWalk(bytes, stopPc, code, walked);
    return walked;
}

TEST(MtbWalk, ListsEveryInstructionBetweenBranchesAndUpToTheStop)
{
    CodeMemory code;
    const Walked walked = Walk(Packets({{0x100, 0x200}, {0x204, 0x300}}), 0x306, code);
    EXPECT_EQ(walked.items, (std::vector<uint32_t>{0x100, 0x200, 0x202, 0x204, 0x300, 0x302, 0x304}));
    EXPECT_TRUE(walked.badRanges.empty());
}

TEST(MtbWalk, TheStartPacketListsNothingAndTheTraceBeginsAtTheStartPc)
{
    CodeMemory code;
    const Walked walked = Walk(Packets({{0x401, 0x400}, {0x404, 0x500}}), 0x502, code);
    EXPECT_EQ(walked.items, (std::vector<uint32_t>{0x400, 0x402, 0x404, 0x500}));
}

TEST(MtbWalk, ThirtyTwoBitInstructionsAreSteppedOverWhole)
{
    CodeMemory code;
    // A BL pair at 0x102 and a 32-bit data-processing instruction at 0x10A; 0xE000 is a 16-bit
    // unconditional branch.
    code.halfwords = {{0x102, 0xF000}, {0x104, 0xF800}, {0x10A, 0xF8D0}, {0x10E, 0xE000}};
    const Walked walked = Walk(Packets({{0x101, 0x100}, {0x10E, 0x200}}), std::nullopt, code);
    EXPECT_EQ(walked.items, (std::vector<uint32_t>{0x100, 0x102, 0x106, 0x108, 0x10A, 0x10E}));
}

TEST(MtbWalk, AnExceptionEntryEndsTheRangeBeforeTheReturnAddressAndLearnsTheHandler)
{
    CodeMemory code;
    code.vectors[0x2000] = 15;
    const Walked walked = Walk(Packets({{0x1200, 0x1220}, {0x1235, 0x2000}}), 0x2004, code);
    EXPECT_EQ(walked.items, (std::vector<uint32_t>{0x1200, 0x1220, 0x1222, 0x1224, 0x1226, 0x1228, 0x122A,
                                                   0x122C, 0x122E, 0x1230, 0x1232, 0x2000, 0x2002}));
    EXPECT_EQ(walked.entries, (std::vector<std::pair<uint32_t, uint32_t>>{{0x2000, 15}}));
}

TEST(MtbWalk, EveryExcReturnFormRecordsTheReturningInstruction)
{
    // Handler and thread mode, main and process stack, with and without a floating-point frame.
    for (const uint32_t excReturn :
         {0xFFFFFFF1u, 0xFFFFFFF9u, 0xFFFFFFFDu, 0xFFFFFFE1u, 0xFFFFFFE9u, 0xFFFFFFEDu})
    {
        SCOPED_TRACE(excReturn);
        CodeMemory code;
        // Into the handler, back out through EXC_RETURN, and on in the interrupted code.
        const Walked walked =
            Walk(Packets({{0x4F0, 0x4FC}, {0x500, excReturn}, {excReturn, 0x600}}), 0x602, code);
        EXPECT_EQ(walked.returns, (std::vector<uint32_t>{0x500}));
        EXPECT_EQ(walked.items, (std::vector<uint32_t>{0x4F0, 0x4FC, 0x4FE, 0x500, 0x600}))
            << "nothing is listed inside the EXC_RETURN range";
        EXPECT_TRUE(walked.entries.empty());
    }
}

TEST(MtbWalk, ATraceThatIsNotWholePacketsGivesNothing)
{
    CodeMemory code;
    std::vector<uint8_t> bytes = Packets({{0x100, 0x200}});
    bytes.pop_back();
    EXPECT_TRUE(Walk(bytes, 0x300, code).items.empty());
    EXPECT_TRUE(Walk({}, 0x300, code).items.empty());
}

TEST(MtbWalk, UnreadableCodeStepsByTwoAndStillEndsAtTheBranch)
{
    CodeMemory code;
    code.mappedTo = 0x200; // the destination 0x7000 lies outside
    const Walked walked = Walk(Packets({{0x100, 0x7000}, {0x7006, 0x100}}), 0x102, code);
    EXPECT_EQ(walked.items, (std::vector<uint32_t>{0x100, 0x7000, 0x7002, 0x7004, 0x7006, 0x100}));
}

TEST(MtbWalk, ARangeTooLongToBeRealIsOneErrorAndReadsNoCode)
{
    CodeMemory code;
    code.mappedTo = 0xFFFFFFFF;
    // A destination in nowhere, then a branch source 3 GiB further on.
    const Walked walked = Walk(Packets({{0x100, 0x10000000}, {0xD0000000, 0x100}}), 0x100, code);
    EXPECT_EQ(walked.badRanges, (std::vector<std::pair<uint32_t, uint32_t>>{{0x10000000, 0xD0000000}}));
    EXPECT_EQ(walked.items, (std::vector<uint32_t>{0x100}));
    EXPECT_LT(code.reads, 4u);
}

TEST(MtbWalk, ATraceRamOfGarbageEndsWithBoundedWork)
{
    std::mt19937 random(20261214);
    std::vector<uint8_t> bytes(0x20000);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    CodeMemory code;
    code.mappedTo = 0xFFFFFFFF;
    const Walked walked = Walk(bytes, 0x100, code);
    // Every packet gives at most one range, and the ranges walk at most what a buffer can hold.
    const uint64_t packets = bytes.size() / 8;
    EXPECT_LE(walked.items.size(), kMtbMaxWalkBytes / 2 + packets + 1);
    EXPECT_FALSE(walked.badRanges.empty());
    EXPECT_LE(code.reads, kMtbMaxWalkBytes / 2 + packets + 1);
}

// A trace RAM crafted so that every packet's range is just short of the longest real one: the
// whole buffer would list half a billion instructions. It lists what the buffer's bound allows,
// then one error where the walk stopped.
TEST(MtbWalk, ATraceRamOfLongestRangesEndsAtTheBuffersBoundWithOneError)
{
    constexpr uint32_t kFrom = 0x00100000;
    constexpr uint32_t kTo = kFrom + kMtbMaxRangeBytes - 0x10;
    const std::vector<TdMtbPacket> packets(0x20000 / 8, TdMtbPacket{kTo, kFrom});
    // Reads beyond twice the bound mean the walk is not bounded: it would go on for minutes.
    struct BoundedCode : CodeMemory
    {
        bool ReadHalfword(uint32_t address, uint16_t& value) override
        {
            if (reads > 2 * uint64_t{kMtbMaxWalkBytes})
                throw std::runtime_error("the walk read far past its bound");
            return CodeMemory::ReadHalfword(address, value);
        }
    } code;
    Walked walked;
    ASSERT_NO_THROW(TdMtbWalk(Packets(packets), kFrom + 2, code, walked));
    constexpr uint32_t kRangeItems = (kTo - kFrom) / 2 + 1;
    ASSERT_EQ(walked.badRanges, (std::vector<std::pair<uint32_t, uint32_t>>{{kFrom, kTo}}));
    // The first packet's range is its own source; whole ranges follow up to the bound.
    EXPECT_EQ(walked.items.size(), 1 + (kMtbMaxWalkBytes / (kTo - kFrom)) * kRangeItems);
    EXPECT_EQ(walked.items.back(), kTo);
    EXPECT_LE(code.reads, walked.items.size());
}

} // namespace
