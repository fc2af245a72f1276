/*
 * Checks DkLocation's ordering, equality, arithmetic, copying, zone conversion, translation and
 * text against a simulated kernel. Where an operation goes through the kernel, the test counts the
 * recorded calls and reads their arguments. Pure arithmetic and copying run without the fixture.
 */
#include "TargetFixture.h"
#include "image/ImZoneTable.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkLocationOps.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace
{

TEST_F(TargetKernel, OrderOperatorsMakeOneKernelCallEachWithTheirArgumentsInOrder)
{
    const DkLocation low{ImZoneMemory, 0, 0x100};
    const DkLocation high{ImZoneMemory, 0, 0x200};
    struct Case
    {
        const char* name;
        std::function<bool()> compare;
        bool expected;
        const char* firstArgument;
    };
    // Every ordering operator is expected to make one Location_Less call, with operands swapped
    // where needed: low > high is asked as high < low (false, first argument 0:0x200), and low <=
    // high as not (high < low) (true, first argument 0:0x200).
    const Case cases[] = {
        {"<", [&] { return low < high; }, true, "0:0x100"},
        {">", [&] { return low > high; }, false, "0:0x200"},
        {"<=", [&] { return low <= high; }, true, "0:0x200"},
        {">=", [&] { return low >= high; }, false, "0:0x100"},
    };
    for (const Case& testCase : cases)
    {
        const size_t before = Calls(DkKop_Location_Less);
        EXPECT_EQ(testCase.compare(), testCase.expected) << testCase.name;
        // ASSERT ends the loop here, so back() below never reads a missing or earlier call.
        ASSERT_EQ(Calls(DkKop_Location_Less), before + 1) << testCase.name;
        EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Location_Less).back().args[0].text, testCase.firstArgument)
            << testCase.name;
    }
    EXPECT_TRUE(low == DkLocation({ImZoneMemory, 0, 0x100}));
    EXPECT_TRUE(low != high);
    // == and != are each expected to make exactly one Location_Equal call, two in all.
    EXPECT_EQ(Calls(DkKop_Location_Equal), 2u);
}

TEST(LocationArithmetic, WrapsModuloTwoToTheSixtyFourthAndIgnoresZones)
{
    // The address starts at 2^64 - 16, so adding 32 wraps it to 16 while the zone stays 3.
    DkLocation top{3, 0, ~uint64_t{0} - 15};
    top += 32;
    EXPECT_EQ(top.zone, 3u);
    EXPECT_EQ(top.address, 16u);
    // Only addresses are subtracted, so zones 0 and 3 still give 0x100 - 0x80 = 0x80.
    EXPECT_EQ(DkLocation({0, 0, 0x100}) - DkLocation({3, 0, 0x80}), 0x80u);
    // 0x80 - 0x100 wraps to 2^64 - 0x80, written here as ~0 - 0x7F.
    EXPECT_EQ(DkLocation({0, 0, 0x80}) - DkLocation({0, 0, 0x100}), ~uint64_t{0} - 0x7F);
    const DkLocation shifted = MakeLocationAtOffset(DkLocation{5, 0, 0x1000}, 0xFFFFFFFFu);
    EXPECT_EQ(shifted.zone, 5u);
    // The offset is added in 64 bits: 0x1000 + 0xFFFFFFFF = 0x100000FFF, with no 32-bit wrap.
    EXPECT_EQ(shifted.address, uint64_t{0x1000} + 0xFFFFFFFFu);
}

TEST(LocationCopy, AssigningCopiesZoneAndAddressAndKeepsTheReservedWord)
{
    DkLocation target{1, 0xABCD, 2};
    AssignLocation(target, DkLocation{7, 0x1234, 0x99});
    EXPECT_EQ(target.zone, 7u);
    EXPECT_EQ(target.address, 0x99u);
    // The target keeps its own reserved word 0xABCD and does not take the source's 0x1234.
    EXPECT_EQ(target.reserved, 0xABCDu);
}

TEST_F(TargetKernel, ConversionAndTranslationChangeTheirOutputOnlyWhenTheKernelAgrees)
{
    const DkLocation memory{ImZoneMemory, 0, 0x20000010};
    DkLocation out{ImZoneRegisters, 0, 4};
    // Converting memory to the 32-bit memory zone is accepted, and the address is copied
    // unchanged.
    EXPECT_TRUE(LocationToZone(memory, DkZone(ImZoneMemory32), out));
    EXPECT_EQ(out.zone, static_cast<uint32_t>(ImZoneMemory32));
    EXPECT_EQ(out.address, 0x20000010u);

    out = DkLocation{ImZoneRegisters, 0, 4};
    // A refused conversion must leave out exactly as it was (registers, 4).
    EXPECT_FALSE(LocationToZone(memory, DkZone(ImZoneRegisters), out));
    EXPECT_EQ(out.zone, static_cast<uint32_t>(ImZoneRegisters));
    EXPECT_EQ(out.address, 4u);

    DkLocation translated = memory;
    EXPECT_TRUE(LocationTranslate(translated));
    EXPECT_EQ(translated.address, memory.address);
    DkLocation unknown{4242, 0, 8};
    // Context id 77 is expected as the kernel call's first argument. Unknown zone 4242 is refused
    // and left unchanged.
    EXPECT_FALSE(LocationTranslate(unknown, DkContext(77, true)));
    EXPECT_EQ(unknown.zone, 4242u);
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Location_Translate).back().args[0].integer, 77);
}

TEST_F(TargetKernel, TextOfALocationIsTheKernelsWithinTheBuffer)
{
    const DkLocation at{ImZoneMemory, 0, 0x8000};
    std::ostringstream stream;
    stream << at;
    EXPECT_EQ(stream.str(), ImZoneTable::ToText(at));
    EXPECT_EQ(LocationToText(at), ImZoneTable::ToText(at));
    // The second ToText argument is the text buffer size, 256.
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Location_ToText).back().args[1].integer, 256);
    EXPECT_TRUE(LocationIsValid(at));
    // Zone 4242 is not in the zone table, so the location is invalid.
    EXPECT_FALSE(LocationIsValid(DkLocation{4242, 0, 0}));
}

} // namespace
