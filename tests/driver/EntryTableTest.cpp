// The entry table as the host receives it, and the start-up entries.
#include "../common/ZelOwnProcess.h"
#include "DriverTestSupport.h"
#include "RecordingProbeDriver.h"

#include "devicedesc/SvdDevice.h"
#include "disasm/TdARMDisassemblerUtil.h"
#include "disasm/TdInstrGroupHandler.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJTagDriver.h"
#include "kernel/KernelSim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{

// Fixture for the entry-table tests: it holds the table pointer and a simulated kernel, whose
// table the tests that initialise the driver pass to DbDriverInit.
class EntryTable : public DriverTest
{
protected:
    // Joins the lines the simulated kernel's model recorded, one per line, so that a test can
    // search the whole log for one report with find.
    std::string KernelLog()
    {
        std::string all;
        for (const KsLogLine& line : kernel.Model().LogLines())
            all += line.text + "\n";
        return all;
    }
    // Fetched when the fixture is built; the first test shows that every call returns the same
    // table, so this pointer matches later calls.
    DkDriverFunctions* t = DriverApi_5();
    KernelSim kernel;
};

TEST_F(EntryTable, EveryCallReturnsTheSameFilledTable)
{
    DkDriverFunctions* first = DriverApi_5();
    // The copy is taken before the second call, so the memcmp shows that calling again leaves
    // every slot unchanged.
    const DkDriverFunctions copy = *first;
    EXPECT_EQ(DriverApi_5(), first);
    EXPECT_EQ(std::memcmp(&copy, DriverApi_5(), sizeof copy), 0);
    // Reads the table as DkDriverSlotCount pointers in a row; every slot, the reserved ones
    // included, must be filled.
    auto* const slots = reinterpret_cast<void* const*>(first);
    for (int slot = 0; slot < static_cast<int>(DkDriverSlotCount); ++slot)
        EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
    EXPECT_EQ(first->DbTargetGoAlias, first->DbTargetGo);
    EXPECT_EQ(first->DbTargetStopAlias, first->DbTargetStop);
}

TEST_F(EntryTable, ConstantSlotsAnswerTheirFixedValues)
{
    EXPECT_EQ(t->DbVersionMajor(), 0);
    EXPECT_EQ(t->DbVersionMinor(), 8);
    // Only zero gives 1: both 5 and the top bit alone give 0, so the entry is not a sign test.
    EXPECT_EQ(t->DbFlagNegate(0), 1);
    EXPECT_EQ(t->DbFlagNegate(5), 0);
    EXPECT_EQ(t->DbFlagNegate(0x80000000u), 0);
    EXPECT_EQ(t->DbReserved9(), 1);
    EXPECT_EQ(t->DbReserved31(), 1);
    EXPECT_EQ(t->DbReserved10(), 0);
    EXPECT_EQ(t->DbReserved38(), 0);
    EXPECT_EQ(t->DbReserved11(), 0u);
    t->DbReserved12();
    t->DbReserved46();
    for (auto slot : {t->DbReserved39, t->DbReserved40, t->DbReserved41, t->DbReserved42})
        EXPECT_EQ(slot(), -1);
    // Both fields start at 7, so the answers 2 and 0 show that the entry wrote each field and
    // returned the pointer it was given.
    DkTwoWords record{7, 7};
    EXPECT_EQ(t->DbReserved18(&record), &record);
    EXPECT_EQ(record.first, 2u);
    EXPECT_EQ(record.second, 0u);
    EXPECT_EQ(t->DbImageAccept("/x/any.out"), 0);
    EXPECT_EQ(t->DbTargetStopAlias(), 0);
}

TEST_F(EntryTable, InitBindsTheDriverBuildsTheTargetAndTheDisassembler)
{
    // The host initialises the driver once per load of the library.
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(t->DbDriverInit(kernel.Table()), 0);
    ASSERT_NE(TargetInfo(), nullptr);
    EXPECT_EQ(TargetInfo()->driverType, 10);
    EXPECT_EQ(TargetInfo()->GetDriverKeyName(), "StLinkDriver");
    EXPECT_EQ(CurrentDriver(), &RecordingProbeDriver::Instance());
    EXPECT_NE(ProcessDisassemblerUtil(), nullptr);
    EXPECT_NE(ArmUnconditionalInstrHandler(), nullptr);
    EXPECT_NE(ArmMediaInstrHandler(), nullptr);
    EXPECT_TRUE(GetDeviceDescription().HasName());

    // Five tokens: "--endian=little" carries its value in the same token, while the other options
    // take theirs from the next token.
    const char* argv[] = {"--cpu", "Cortex-M4", "--endian=little", "--stlink_reset_strategy", "1"};
    EXPECT_EQ(t->DbOptionsParse(5, argv), 0);
    EXPECT_TRUE(TargetInfo()->IsCortexM4());
    // A count of 1 shows that DbOptionsParse handed the options to the probe driver once.
    EXPECT_EQ(RecordingProbeDriver::Instance().optionsParsed, 1) << "the probe reads its own options";
}

// One refused option set: the argv to parse and a text that the kernel log must contain after the
// refusal.
struct BadOptions
{
    std::vector<const char*> argv;
    const char* shown;
};

// Each case is a load of its own: the fatal result stays pending for the rest of the load.
class OptionsEntry : public EntryTable, public testing::WithParamInterface<BadOptions>
{
};

// The bad parse answers -4, and later parses of valid options answer 10 because the fatal result
// stays pending; each case therefore runs in its own process.
TEST_P(OptionsEntry, RepeatedOrBadOptionFailsTheEntryAndLeavesAPendingResult)
{
    ZEL_IN_OWN_PROCESS();
    const BadOptions& c = GetParam();
    ASSERT_EQ(t->DbDriverInit(kernel.Table()), 0);
    EXPECT_EQ(t->DbOptionsParse(static_cast<int32_t>(c.argv.size()), c.argv.data()), -4);
    EXPECT_NE(KernelLog().find(c.shown), std::string::npos) << KernelLog();
    const char* fine[] = {"--cpu", "Cortex-M3"};
    EXPECT_EQ(t->DbOptionsParse(2, fine), 10) << "the error stays pending";
    EXPECT_EQ(t->DbOptionsParse(2, fine), 10);
}

// Cases: --cpu given twice, once with "=" and once as two tokens; a speed of 0; an exception mask
// of FFF, which is not below 0x800; and a bare word before any option.
INSTANTIATE_TEST_SUITE_P(Cases, OptionsEntry,
                         testing::Values(BadOptions{{"--cpu=Cortex-M3", "--cpu", "Cortex-M4"},
                                                    "Option --cpu was given more than once."},
                                         BadOptions{{"--drv_interface_speed", "0"},
                                                    "The interface speed 0 is out of range"},
                                         BadOptions{{"--drv_catch_exceptions", "FFF"}, "must be below 0x800"},
                                         BadOptions{{"cpu", "--cpu"}, "must begin with an option"}));

TEST_F(EntryTable, EntriesOfLaterWorkFailAndNameThemselves)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(t->DbDriverInit(kernel.Table()), 0);
    uint32_t word = 0;
    char text[16] = {};
    DkBreakDescriptor descriptor{};
    // Each case pairs the entry's name with its call, so the expected report text can be built
    // from the name.
    struct Case
    {
        const char* entry;
        std::function<int32_t()> call;
    };
    const Case cases[] = {
        {"DbBreakSet", [&] { return t->DbBreakSet(&descriptor, &word); }},
        {"DbBreakClear", [&] { return t->DbBreakClear(1); }},
        {"DbBreakFromString", [&] { return t->DbBreakFromString("x"); }},
        {"DbBreakToString", [&] { return t->DbBreakToString(1, sizeof text, text); }},
    };
    for (const Case& c : cases)
    {
        // Names the entry in any failure raised inside this pass of the loop.
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(c.call(), -1);
        EXPECT_NE(KernelLog().find(std::string("The driver entry ") + c.entry + " is not available yet."),
                  std::string::npos);
    }
    // With a null buffer and a size of 0, the entry answers 0 rather than failing.
    EXPECT_EQ(t->DbHitBreakpointIds(nullptr, 0), 0) << "no breakpoint system, so nothing was hit";
    const char* fine[] = {"--cpu", "Cortex-M3"};
    // Unlike a bad option, the -1 answers above leave no pending result: a later parse still
    // answers 0.
    EXPECT_EQ(t->DbOptionsParse(2, fine), 0) << "nothing is left pending";
}

} // namespace
