// The watchpoints dialog over the kernel stand-in, which resolves its expressions: the match
// patterns, the data width's mask, the access kinds that rule out widths, an enable state the
// driver fixes, the combinations that need both units, an expression that does not resolve, and
// the fields' histories. Every opening of the dialog feeds the library's histories, which nothing
// gives back: each case runs in a process of its own.
#include "../common/ZelOwnProcess.h"
#include "DialogTestSupport.h"

#include "frontend/TdVTDialogWatchpoints.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"

namespace
{

constexpr int kEnable1 = 56075;
constexpr int kAddress1 = 56064;
constexpr int kData1 = 56070;
constexpr int kDataMask1 = 56071;
constexpr int kDataPattern1 = 56107;
constexpr int kWidth0 = 56066;
constexpr int kWidth1 = 56067;
constexpr int kAccessAny1 = 56100;
constexpr int kAccessFetch1 = 56098;
constexpr int kChained = 56094;

class WatchpointsDialog : public NativeDialogTest
{
protected:
    void SetUp() override
    {
        NativeDialogTest::SetUp();
        ASSERT_EQ(BindKernel(sim.Table()), DkOk);
    }

    static DlgDataWatchpoints Record()
    {
        DlgDataWatchpoints r;
        r.dataSize1 = 3;
        r.accessKind1 = 3;
        r.data1 = "0x12345678";
        r.dataMask1 = "0x0000FFFF";
        return r;
    }

    KernelSim sim;
};

TEST_F(WatchpointsDialog, PatternsFollowTheFieldsAndTheWidths)
{
    ZEL_IN_OWN_PROCESS();
    DlgDataWatchpoints record = Record();
    TdVTDialogWatchpoints dialog(&record, "tag");
    std::vector<std::string> patterns;
    const auto pattern = [&] { return dialog.GetDlgItem(kDataPattern1)->GetWindowText(); };
    AfxSetModalUser(
        [&](CDialog&)
        {
            patterns.push_back(pattern());
            dialog.ClickCheckBox(kEnable1);
            dialog.ClickCheckBox(56068); // width 2
            while (AfxPumpMessage())
            {
            }
            patterns.push_back(pattern());
            dialog.TypeText(kData1, "no such symbol");
            while (AfxPumpMessage())
            {
            }
            patterns.push_back(pattern());
            return false;
        });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(patterns.size(), 3u);
    EXPECT_EQ(patterns[0], std::string(16, 'x') + "0101011001111000");
    EXPECT_EQ(dialog.GetDlgItem(kDataMask1)->GetWindowText(), "0x0000FFFF");
    EXPECT_EQ(patterns[1], std::string(16, 'x') + "0101011001111000");
    EXPECT_EQ(patterns[2], LoadStr(31836));
}

TEST_F(WatchpointsDialog, AFetchRulesOutTheByteWidthAndAnyAccessIsForArm7Only)
{
    ZEL_IN_OWN_PROCESS();
    DlgDataWatchpoints record = Record();
    record.flags = 1;
    record.dataSize1 = 1;
    TdVTDialogWatchpoints dialog(&record, "tag");
    EXPECT_EQ(Run(dialog, {std::to_string(kAccessFetch1) + "=on\nok"}), IDOK);
    EXPECT_FALSE(Enabled(dialog, kWidth1));
    EXPECT_FALSE(Enabled(dialog, kAccessAny1)) << "not an ARM7 core";
    EXPECT_TRUE(Checked(dialog, kWidth0));
    EXPECT_EQ(record.dataSize1, 0u);
    EXPECT_EQ(record.accessKind1, 1u);
    EXPECT_EQ(record.dataMask1, "0x00000000");
    EXPECT_EQ(record.data1, "0x12345678");
}

struct CombinationCase
{
    const char* name;
    uint32_t flags;
    std::string script;
    int result;
    uint32_t message; // 0: none
    uint32_t flagsAfter;
};

class WatchpointCombination : public WatchpointsDialog, public testing::WithParamInterface<CombinationCase>
{
};

TEST_P(WatchpointCombination, NeedsBothUnitsAndResolvableFields)
{
    ZEL_IN_OWN_PROCESS();
    const CombinationCase& c = GetParam();
    DlgDataWatchpoints record = Record();
    record.flags = c.flags;
    TdVTDialogWatchpoints dialog(&record, "tag");
    EXPECT_EQ(Run(dialog, {c.script}), c.result);
    if (c.message == 0)
        EXPECT_TRUE(messages.empty());
    else
    {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], LoadStr(c.message));
    }
    if (c.result == IDOK)
        EXPECT_EQ(record.flags, c.flagsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchpointCombination,
    testing::Values(CombinationCase{"ChainedWithOneUnit", 0, "56075=on\n56094=on\nok", IDCANCEL, 31834, 0},
                    CombinationCase{"RangeWithOneUnit", 0, "56090=on\n56095=on\nok", IDCANCEL, 31835, 0},
                    CombinationCase{"ChainedWithBoth", 0, "56075=on\n56090=on\n56094=on\nok", IDOK, 0, 0x7},
                    CombinationCase{"UnresolvableAddress", 0, "56075=on\n56064=no_such_symbol\nok", IDCANCEL,
                                    31837, 0},
                    CombinationCase{"EmptyAddress", 0, "56075=on\n56064=\nok", IDCANCEL, 31838, 0},
                    // The driver fixes the first unit's enable state: its box and the combinations are off
                    // limits, and OK keeps bit 0 as it was.
                    CombinationCase{"FixedUnitKeepsItsState", 0x101, "ok", IDOK, 0, 0x101}),
    [](const testing::TestParamInfo<CombinationCase>& info) { return info.param.name; });

TEST_F(WatchpointsDialog, AFixedUnitsBoxAndTheCombinationsCannotBeChanged)
{
    ZEL_IN_OWN_PROCESS();
    DlgDataWatchpoints record = Record();
    record.flags = 0x100;
    TdVTDialogWatchpoints dialog(&record, "tag");
    EXPECT_EQ(Run(dialog, {"ok"}), IDOK);
    EXPECT_FALSE(Enabled(dialog, kEnable1));
    EXPECT_FALSE(Enabled(dialog, kChained));
}

// Entering a text again moves it to the top; a history never holds more than 20 entries.
TEST_F(WatchpointsDialog, HistoriesKeepTwentyEntriesNewestFirstWithoutRepeats)
{
    ZEL_IN_OWN_PROCESS();
    for (int round = 0; round < 23; ++round)
    {
        DlgDataWatchpoints record = Record();
        TdVTDialogWatchpoints dialog(&record, "tag");
        const std::string address = round == 22 ? "0x20000010" : "0x200000" + std::to_string(10 + round);
        ASSERT_EQ(Run(dialog, {"56075=on\n56064=" + address + "\nok"}), IDOK) << round;
    }
    const auto history = TdVTDialogWatchpoints::History(0);
    EXPECT_EQ(history[0], "0x20000010");
    EXPECT_EQ(history[1], "0x20000031");
    int repeats = 0;
    for (const std::string& entry : history)
        repeats += entry == "0x20000010" ? 1 : 0;
    EXPECT_EQ(repeats, 1);
    EXPECT_FALSE(history[19].empty());
}

} // namespace
