// The driver's native dialogs run modally with a scripted person at them: the vector-catch boxes,
// the ETM settings with the checks on their values, the trace-save range, the SWO configuration's
// lists and port boxes, the SWO window settings with a configuration on the side, and the
// watchpoints' patterns and combination rules.
#include "DialogTestSupport.h"

#include "driver/TdEmuTargetInfo.h"
#include "frontend/TdDialogInterface.h"
#include "frontend/TdVTDialogETMTraceSettings.h"
#include "frontend/TdVTDialogSWOConfig.h"
#include "frontend/TdVTDialogSWOTraceWinSettings.h"
#include "frontend/TdVTDialogTraceSave.h"
#include "frontend/TdVTDialogVectorCatch.h"
#include "frontend/TdVTDialogWatchpoints.h"
#include "mfc/CListBox.h"

#include <memory>

namespace
{

// One parameter set: how to build the dialog on the record, the mask it is loaded with, how many
// boxes that mask should check, and the mask that an untouched OK should store.
struct VectorCatchCase
{
    const char* name;
    std::function<std::unique_ptr<CDialog>(DlgDataVectorCatch*)> make;
    uint32_t loaded;
    int checkedBoxes;
    uint32_t saved;
};

// Needs the native-dialog fixture for the mode, the modal user and the collected messages, and
// also gtest's parameter interface, because TEST_P requires a WithParamInterface base.
class VectorCatchDialog : public NativeDialogTest, public testing::WithParamInterface<VectorCatchCase>
{
};

// Saving starts from 0: bits without a box are cleared.
TEST_P(VectorCatchDialog, SavesTheBitsOfTheCheckedBoxesOnly)
{
    const VectorCatchCase& c = GetParam();
    DlgDataVectorCatch record{c.loaded};
    // The dialog keeps a pointer to the record and writes the mask into it on OK, so the record
    // must outlive the run.
    std::unique_ptr<CDialog> dialog = c.make(&record);
    EXPECT_EQ(Run(*dialog, {"ok"}), IDOK);
    int checked = 0;
    // The id range spans every variant's boxes. An id a variant lacks yields no control, and
    // Checked counts it as unchecked.
    for (int id = 56130; id <= 56158; ++id)
        checked += Checked(*dialog, id) ? 1 : 0;
    EXPECT_EQ(checked, c.checkedBoxes);
    EXPECT_EQ(record.mask, c.saved) << std::hex << record.mask;
}

// Worked cases: Arm79 loaded with 0xFF saves 0xDF, dropping bit 0x20 and leaving 7 boxes. CortexM
// loaded with 0xFFFF saves 0xFF1, dropping 0xF00E and leaving 9 boxes. ArmV6M loaded with 0x7F1
// saves 0x401, dropping 0x3F0 and leaving 2 boxes.
INSTANTIATE_TEST_SUITE_P(
    Cases, VectorCatchDialog,
    testing::Values(VectorCatchCase{"Arm79",
                                    [](DlgDataVectorCatch* r)
                                    { return std::make_unique<TdVTDialogVectorCatchARM79>(r, "tag"); },
                                    0xFF, 7, 0xDF},
                    VectorCatchCase{"CortexM",
                                    [](DlgDataVectorCatch* r)
                                    { return std::make_unique<TdVTDialogVectorCatchCtxM>(r, "tag"); },
                                    0xFFFF, 9, 0xFF1},
                    VectorCatchCase{"ArmV6M",
                                    [](DlgDataVectorCatch* r)
                                    { return std::make_unique<TdVTDialogVectorCatchCtxM0>(r, "tag"); },
                                    0x7F1, 2, 0x401}),
    [](const testing::TestParamInfo<VectorCatchCase>& info) { return info.param.name; });

class VectorCatchDialogFixture : public NativeDialogTest
{
};

TEST_F(VectorCatchDialogFixture, CancelLeavesTheMaskAndAClickedBoxSetsItsBit)
{
    DlgDataVectorCatch record{0x001};
    TdVTDialogVectorCatchCtxM cancelled(&record, "tag");
    // The box clicked before cancel never reaches the record, so the mask stays 0x001.
    EXPECT_EQ(Run(cancelled, {"56157=on\ncancel"}), IDCANCEL);
    EXPECT_EQ(record.mask, 0x001u);
    // A fresh dialog on the same record loads 0x001 again. Setting 56157 and clearing 56150 gives
    // 0x400, so 56150 carries bit 0x001 and 56157 carries bit 0x400.
    TdVTDialogVectorCatchCtxM accepted(&record, "tag");
    EXPECT_EQ(Run(accepted, {"56157=on\n56150=off\nok"}), IDOK);
    EXPECT_EQ(record.mask, 0x400u) << "hard fault only";
}

// Every width up to 8 and both rates are supported, and port16Supported keeps its default. The
// current buffer of 0x2000 lies inside the limits 0x100..0x10000, so a refused entry can be seen
// leaving it unchanged.
DlgDataEtmTraceSettings EtmRecord()
{
    DlgDataEtmTraceSettings r;
    r.stallSupported = true;
    r.port1Supported = r.port2Supported = r.port4Supported = r.port8Supported = true;
    r.fullRateSupported = r.halfRateSupported = true;
    r.maxBufferSize = 0x10000;
    r.minBufferSize = 0x100;
    r.portWidth = 4;
    r.portMode = 1;
    r.bufferSize = 0x2000;
    r.showTimeFrequency = 1000000;
    return r;
}

class EtmSettingsDialog : public NativeDialogTest
{
};

struct BufferCase
{
    const char* text;
    uint32_t message; // 0: accepted
};

TEST_F(EtmSettingsDialog, TheBufferSizeIsCheckedAndARefusedOneKeepsTheDialogOpen)
{
    // 0x1000 is accepted. 0x1080 lies inside the limits yet is refused with its own message. Text
    // that is not a number gets 31825. 0x20000 above the maximum and 0x0 below the minimum both
    // get 31827.
    const BufferCase cases[] = {
        {"0x1000", 0}, {"0x1080", 31826}, {"no number", 31825}, {"0x20000", 31827}, {"0x0", 31827}};
    for (const BufferCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // messages accumulates for the whole fixture, so it is cleared per case to count only that
        // case's boxes.
        messages.clear();
        DlgDataEtmTraceSettings record = EtmRecord();
        TdVTDialogETMTraceSettings dialog(&record, "tag");
        // The person has one script. After a refusal the dialog stays open with no script left,
        // the modal user returns false, and the dialog is cancelled, hence IDCANCEL.
        const int result = Run(dialog, {std::string("56180=") + c.text + "\nok"});
        if (c.message == 0)
        {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(record.bufferSize, 0x1000u);
            EXPECT_TRUE(messages.empty());
            continue;
        }
        EXPECT_EQ(result, IDCANCEL) << "open until the person gave up";
        ASSERT_EQ(messages.size(), 1u);
        // Only 31827 is a format string. It takes EtmRecord's limits 0x100 and 0x10000; the other
        // messages are loaded as they are.
        const std::string expected =
            c.message == 31827 ? (ResFormat(c.message) % 0x100u % 0x10000u).Str() : LoadStr(c.message);
        EXPECT_EQ(messages[0], expected);
        EXPECT_EQ(record.bufferSize, 0x2000u);
    }
}

TEST_F(EtmSettingsDialog, ModesOfferedWidthsSupportedAndTheTimeClock)
{
    DlgDataEtmTraceSettings record = EtmRecord();
    TdVTDialogETMTraceSettings dialog(&record, "tag");
    // Width 16 is not offered; width 2 chosen; the time display needs a clock other than 0.
    EXPECT_EQ(Run(dialog, {"56188=on\n56198=on\n56183=0\nok", "56183=25000\n56186=#0\nok"}), IDOK);
    EXPECT_FALSE(Enabled(dialog, TdVTDialogETMTraceSettings::kWidth16));
    // Only the two rates that EtmRecord supports are listed.
    EXPECT_EQ(dialog.RowCount(TdVTDialogETMTraceSettings::kPortMode), 2) << "full and half rate";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], LoadStr(31828));
    EXPECT_EQ(record.portWidth, 2);
    EXPECT_EQ(record.portMode, 0);
    EXPECT_TRUE(record.showTime);
    EXPECT_TRUE(record.cycleAccurate) << "the time display brings cycle counts";
    EXPECT_EQ(record.showTimeFrequency, 25000u);
}

TEST_F(EtmSettingsDialog, AnUnsupportedWidthIsSavedAs4AndACortexMTracesEveryBranch)
{
    DlgDataEtmTraceSettings record = EtmRecord();
    record.port2Supported = false;
    record.portWidth = 2;
    record.isCortexM = true;
    record.cycleAccurate = true;
    record.showTime = true;
    TdVTDialogETMTraceSettings dialog(&record, "tag");
    // An untouched OK on a core marked M-profile stores width 4, because width 2 is unsupported.
    // It also clears cycleAccurate and showTime and sets branchOutput, even though the record came
    // in with the first two on.
    EXPECT_EQ(Run(dialog, {"ok"}), IDOK);
    EXPECT_EQ(record.portWidth, 4);
    EXPECT_FALSE(Enabled(dialog, TdVTDialogETMTraceSettings::kCycleAccurate));
    EXPECT_FALSE(Enabled(dialog, TdVTDialogETMTraceSettings::kBranchOutput));
    EXPECT_FALSE(Enabled(dialog, TdVTDialogETMTraceSettings::kShowTime));
    EXPECT_FALSE(record.cycleAccurate);
    EXPECT_TRUE(record.branchOutput);
    EXPECT_FALSE(record.showTime);
}

class TraceSaveDialog : public NativeDialogTest
{
};

TEST_F(TraceSaveDialog, TheRangeIsClampedToTheRecordsAndMustAscend)
{
    DlgDataTraceSave record{false, 10, 99, false, false, 50, 200, "/tmp/trace.txt"};
    TdVTDialogTraceSave dialog(&record, "tag");
    // First turn: From 60 with To 40 is refused with 31918 and the dialog stays open. Second turn:
    // To becomes 70 and box 56225 is checked, which the record keeps as tabSeparated.
    EXPECT_EQ(Run(dialog, {"56222=60\n56223=40\nok", "56223=70\n56225=on\nok"}), IDOK);
    // The From box still holds the 60 typed in the first turn.
    EXPECT_EQ(dialog.GetDlgItem(TdVTDialogTraceSave::kFrom)->GetWindowText(), "60");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], LoadStr(31918));
    EXPECT_EQ(record.rangeFrom, 60u);
    EXPECT_EQ(record.rangeTo, 70u);
    EXPECT_TRUE(record.tabSeparated);

    DlgDataTraceSave opened{false, 10, 99, false, false, 50, 200, "/tmp/trace.txt"};
    TdVTDialogTraceSave shown(&opened, "tag");
    EXPECT_EQ(Run(shown, {"cancel"}), IDCANCEL);
    // Opened unchanged, the record's stored start of 10 is shown as 50 and the range ends at 99.
    EXPECT_EQ(shown.GetDlgItem(TdVTDialogTraceSave::kFrom)->GetWindowText(), "50");
    EXPECT_EQ(shown.GetDlgItem(TdVTDialogTraceSave::kTo)->GetWindowText(), "99");
}

TEST(SwoConfigTexts, ClientsOnThenOffAndNoneWhenNoneIsOn)
{
    EXPECT_EQ(TdVTDialogSWOConfig::ClientText({{"A", "", true}, {"C", "", false}, {"B", "", true}}),
              "ON: A\r\nON: B\r\n\r\nOFF: C\r\n");
    EXPECT_EQ(TdVTDialogSWOConfig::ClientText({}), "<none>\r\n");
    EXPECT_EQ(TdVTDialogSWOConfig::ClientText({{"C", "", false}}), "<none>\r\n\r\nOFF: C\r\n");
}

DlgDataSwoConfig SwoRecord()
{
    DlgDataSwoConfig r;
    r.swoBaseClock = 2000000;
    r.minDivider = 1;
    r.maxDivider = 100;
    r.cpuClock = 72000000;
    r.clockWanted = 2000000;
    r.effectiveCpuClock = 48000000;
    r.effectiveSwoClock = 1000000;
    r.pcSampIndex = 40; // no such row: the first is chosen
    r.itmPortsEnable = 0xA0;
    r.itmPortsTermIO = 0x20;
    r.itmPortsLogFile = 0x20;
    r.pcSamplingClients = {{"Forced", "FORCED_SAMPLE", true}};
    return r;
}

class SwoConfigDialog : public NativeDialogTest
{
};

TEST_F(SwoConfigDialog, PcSamplingRatesAtTheCpuClock)
{
    DlgDataSwoConfig record = SwoRecord();
    record.overrideDefaultClocks = true;
    TdVTDialogSWOConfig dialog(&record, "tag");
    EXPECT_EQ(Run(dialog, {"ok"}), IDOK);
    const int list = TdVTDialogSWOConfig::kPcSampling;
    ASSERT_EQ(dialog.RowCount(list), 32);
    EXPECT_EQ(dialog.RowText(list, 0), "   4394") << "72 MHz / 16384";
    EXPECT_EQ(dialog.RowText(list, 31), "1125000") << "72 MHz / 64";
    // The out-of-range index 40 falls back to row 0. Its data 0x10F splits into cycle tap 1 (bit
    // 8) and post count 15 (low four bits).
    EXPECT_EQ(record.pcSampIndex, 0);
    EXPECT_EQ(record.pcSampCycTap, 1u) << "row 0's data 0x10F";
    EXPECT_EQ(record.pcSampPostCnt, 15u);
    EXPECT_TRUE(record.accepted);
}

TEST_F(SwoConfigDialog, WithoutOverrideTheOptionsClocksAreShownAndStored)
{
    DlgDataSwoConfig record = SwoRecord();
    TdVTDialogSWOConfig dialog(&record, "tag");
    // Row 31 of 56247 and row 2 of 56244 are chosen. Since the clock boxes are disabled, OK stores
    // the effective clocks in place of cpuClock and clockWanted.
    EXPECT_EQ(Run(dialog, {"56247=#31\n56244=#2\nok"}), IDOK);
    EXPECT_FALSE(Enabled(dialog, TdVTDialogSWOConfig::kCpuClock));
    EXPECT_FALSE(Enabled(dialog, TdVTDialogSWOConfig::kWantedClock));
    EXPECT_EQ(record.cpuClock, 48000000u);
    EXPECT_EQ(record.clockWanted, 1000000u);
    EXPECT_EQ(record.pcSampCycTap, 0u);
    EXPECT_EQ(record.pcSampPostCnt, 0u) << "row 31's data 0";
    EXPECT_EQ(record.timeStampPrescData, 2u);
    // The box shows only the one enabled client and has no OFF part.
    EXPECT_EQ(dialog.GetDlgItem(TdVTDialogSWOConfig::kPcSamplingClients)->GetWindowText(), "ON: Forced\r\n");
}

TEST_F(SwoConfigDialog, PortBoxesFollowEachOther)
{
    DlgDataSwoConfig record = SwoRecord();
    TdVTDialogSWOConfig dialog(&record, "tag");
    const std::string uncheck5 = std::to_string(TdVTDialogSWOConfig::PortEnableBox(5)) + "=off";
    const std::string log7 = std::to_string(TdVTDialogSWOConfig::PortLogFileBox(7)) + "=on";
    const std::string term1 = std::to_string(TdVTDialogSWOConfig::PortTermIoBox(1)) + "=on";
    // Unchecking port 5 clears its terminal and log routes. Routing port 7 to the log file and
    // port 1 to the terminal enables both ports, so 0xA0 becomes 0x82.
    EXPECT_EQ(Run(dialog, {uncheck5 + "\n" + log7 + "\n" + term1 + "\nok"}), IDOK);
    EXPECT_EQ(record.itmPortsEnable, 0x82u) << "5 off, 7 on, 1 on by its route";
    EXPECT_EQ(record.itmPortsTermIO, 0x02u) << "port 5's route went with it";
    EXPECT_EQ(record.itmPortsLogFile, 0x80u);
    EXPECT_EQ(TdVTDialogSWOConfig::PortEnableBox(1), 56279);
    EXPECT_EQ(TdVTDialogSWOConfig::PortEnableBox(2), 56280);
    EXPECT_EQ(TdVTDialogSWOConfig::PortEnableBox(31), 56250);
}

TEST_F(SwoConfigDialog, AWantedClockOutOfRangeKeepsTheDialogOpenAndCancelLeavesItUnaccepted)
{
    DlgDataSwoConfig record = SwoRecord();
    record.overrideDefaultClocks = true;
    TdVTDialogSWOConfig dialog(&record, "tag");
    // 5000 is refused and the dialog stays open. With no script left it is cancelled, so accepted
    // stays false and clockWanted keeps 2 MHz.
    EXPECT_EQ(Run(dialog, {"56351=5000\nok"}), IDCANCEL);
    EXPECT_FALSE(messages.empty());
    EXPECT_FALSE(record.accepted);
    EXPECT_EQ(record.clockWanted, 2000000u);
}

class SwoWindowDialog : public NativeDialogTest
{
protected:
    void SetUp() override
    {
        NativeDialogTest::SetUp();
        info.coreFlags = 0x10000;
        // A native dialog interface exists during each test and is deleted after it.
        TdCreateDialogInterface(false, info);
    }
    void TearDown() override
    {
        TdDeleteDialogInterface();
        NativeDialogTest::TearDown();
    }
    TdEmuTargetInfo info;
};

// The configuration opened on the side shows PC sampling as chosen here; cancelling this dialog
// discards a configuration accepted there.
TEST_F(SwoWindowDialog, CancelDiscardsAConfigurationAcceptedOnTheSide)
{
    DlgDataSwoConfig config = SwoRecord();
    DlgDataSwoTraceWinSettings record;
    record.swoConfig = &config;
    record.forcedSample = true;
    TdVTDialogSWOTraceWinSettings dialog(&record, "tag");
    std::vector<std::string> sideConfig;
    AfxModalUser person;
    int turn = 0;
    // Turn 0, on this dialog: clear the forced-sample box and press Configure. Turn 1, on another
    // dialog (the side configuration): read its client text and accept. Turn 2, back here: check
    // that the side dialog was accepted, then cancel. Any other call returns false.
    AfxSetModalUser(
        [&](CDialog& shown)
        {
            if (&shown == &dialog && turn == 0)
            {
                ++turn;
                // The box starts checked, so this click turns it off, and the side dialog lists
                // Forced as OFF.
                shown.ClickCheckBox(TdVTDialogSWOTraceWinSettings::kForcedSample);
                shown.ClickButton(TdVTDialogSWOTraceWinSettings::kConfigure);
                return true;
            }
            if (&shown != &dialog && turn == 1)
            {
                ++turn;
                sideConfig.push_back(
                    shown.GetDlgItem(TdVTDialogSWOConfig::kPcSamplingClients)->GetWindowText());
                shown.ClickButton(IDOK);
                return true;
            }
            if (&shown == &dialog && turn == 2)
            {
                ++turn;
                EXPECT_TRUE(config.accepted);
                shown.ClickButton(IDCANCEL);
                return true;
            }
            return false;
        });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(sideConfig.size(), 1u);
    EXPECT_EQ(sideConfig[0], "<none>\r\n\r\nOFF: Forced\r\n");
    // Cancelling here resets the accepted flag that the side dialog had set.
    EXPECT_FALSE(config.accepted);
    EXPECT_TRUE(record.forcedSample) << "the record keeps what it came with";
}

TEST_F(SwoWindowDialog, OkTakesTheBoxes)
{
    DlgDataSwoTraceWinSettings record;
    TdVTDialogSWOTraceWinSettings dialog(&record, "tag");
    // On a default record, checking 56396 and 56398 stores miscFold and forcedTimestamps, while
    // forcedSample stays false.
    EXPECT_EQ(Run(dialog, {"56396=on\n56398=on\nok"}), IDOK);
    EXPECT_TRUE(record.miscFold);
    EXPECT_TRUE(record.forcedTimestamps);
    EXPECT_FALSE(record.forcedSample);
}

TEST(WatchpointPattern, XWhereTheMaskIsClearElseTheValuesBits)
{
    // The pattern has 32 characters, from bit 31 down: 'x' where the mask bit is 0, else the
    // value's bit. Here the mask keeps the low 16 bits, so 0x5678 is written as 0101011001111000.
    EXPECT_EQ(TdVTDialogWatchpoints::BitPattern(0x12345678, 0x0000FFFF),
              std::string(16, 'x') + "0101011001111000");
    EXPECT_EQ(TdVTDialogWatchpoints::BitPattern(0xFFFFFFFF, 0), std::string(32, 'x'));
    EXPECT_EQ(TdVTDialogWatchpoints::BitPattern(0, 0xFFFFFFFF), std::string(32, '0'));
}

} // namespace
