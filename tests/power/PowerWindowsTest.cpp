// The power list windows and the power set-up window with its frequency bar, over the scripted
// probe side: rows, bars and their formats, notices, the selection while old entries drop, the
// menus, in-place edits and their refusals, and the frequency history.
#include "../common/ZelOwnProcess.h"
#include "DriverTestSupport.h"
#include "PowerTestSupport.h"

#include "norfra/UxContentStorage.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxText.h"
#include "power/DbuDataSampleManager.h"
#include "power/DbuMemUsageWindowProvider.h"
#include "power/DbuPowerSetupMfcWindow.h"
#include "power/DbuPowerSetupWindowProvider.h"
#include "power/DbuPowerWindowProvider.h"
#include "power/DbuPowerWindowTables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace PowerTest;

constexpr uint8_t kPwRead = DbuPowerSample::kValueRead;

// A current channel whose raw range is 100 to 1000, in microamps shown as milliamps.
DbuPowerProbeChannel PwRangedChannel()
{
    DbuPowerProbeChannel channel = ProbeCurrent();
    channel.rawMin = 100;
    channel.rawMax = 1000;
    channel.valueMin = 0;
    channel.valueMax = 900;
    return channel;
}

std::vector<std::string> PwCells(DbuPowerWindowProvider& window, int64_t row)
{
    UxRowContent content;
    EXPECT_TRUE(window.GetRowCells(row, content)) << row;
    std::vector<std::string> cells;
    for (const std::wstring& cell : content.cells)
        cells.push_back(UxU2M(cell));
    return cells;
}

class PowerWindows : public PowerPipeline
{
protected:
    void TearDown() override
    {
        window.reset();
        setup.reset();
        PowerPipeline::TearDown();
    }
    DbuPowerWindowProvider& OpenLog()
    {
        window = std::make_unique<DbuPowerLogWindowProvider>();
        std::vector<UxColumnHeader> headers;
        window->GetColumnHeaders(headers);
        return *window;
    }
    DbuPowerSetupWindowProvider& OpenSetup()
    {
        setup = std::make_unique<DbuPowerSetupWindowProvider>(false);
        return *setup;
    }
    // Pushes `count` samples of channel 0 in one batch.
    void PushMany(uint64_t firstTick, uint32_t count)
    {
        auto batch = std::make_unique<DbuPowerSample[]>(count);
        for (uint32_t index = 0; index < count; ++index)
            batch[index] = Read(firstTick + index, 500);
        Keeper().PushFragment(std::move(batch), count);
        WaitForUpdater();
    }

    std::unique_ptr<DbuPowerWindowProvider> window;
    std::unique_ptr<DbuPowerSetupWindowProvider> setup;
};

// Each window the subsystem registers is described to the host from its type's row: its window
// id, its view class and the subsystem's position.
TEST_F(PowerWindows, EveryRegisteredWindowIsDescribedFromItsTypesRow)
{
    ZEL_IN_OWN_PROCESS();
    UxSetUsingMode(UxUsingMode::Testing);
    for (const bool sampling : {false, true})
    {
        Make(sampling);
        DbuRegisterPowerWindows(sampling);
        DbuRegisterPowerSetupWindow(*probe);
    }
    DbuRegisterDataSampleWindows();
    DbuRegisterMemUsageWindow();
    for (const DbuPowerWindowType& type : kDbuPowerWindowTypes)
    {
        const UxListWinFactorySpec* spec = UxListWinFactorySpec::Find(std::string(type.typeName));
        ASSERT_NE(spec, nullptr) << type.typeName;
        EXPECT_EQ(spec->WindowId(), type.windowId) << type.typeName;
        EXPECT_EQ(spec->ViewClass(), type.viewClass) << type.typeName;
        EXPECT_EQ(spec->PreferredPosition(), kDbuPowerWindowPosition) << type.typeName;
    }
}

// --- the list windows

TEST(PowerBars, TheFractionIsOfTheRawMaximumAndNeverInfiniteOrNotANumber)
{
    struct Case
    {
        uint32_t value, rawMin, rawMax;
        double fraction;
        int held;
    };
    const Case cases[] = {
        {550, 100, 1000, 0.45, 0}, {1200, 100, 1000, 0.9, 1}, {50, 100, 1000, 0.0, -1},
        {1000, 100, 1000, 0.9, 0}, {5, 0, 0, 0.0, 1},         {0, 0, 0, 0.0, 0},
    };
    for (const Case& c : cases)
    {
        int held = 7;
        EXPECT_DOUBLE_EQ(DbuPowerBarFraction(c.value, c.rawMin, c.rawMax, held), c.fraction) << c.value;
        EXPECT_EQ(held, c.held) << c.value;
    }
}

// Each channel cell carries the bar's fraction before the value; a value beyond the raw range is
// drawn in its own format from the held value while its text shows the value as measured.
TEST_F(PowerWindows, ChannelCellsCarryTheBarAndTheValueInTheDisplayUnit)
{
    target.channels[0] = PwRangedChannel();
    MakeRecording();
    Keeper().SetShowTime(false);
    Push({Sample(10, {{0, kPwRead | DbuPowerSample::kPcKnown, 550}}, 0x08000100), Read(20, 1200),
          Read(30, 50)});
    DbuPowerWindowProvider& log = OpenLog();
    ASSERT_EQ(log.NumberOfRows(), 3);
    struct Case
    {
        int64_t row;
        std::vector<std::string> cells;
        DbuPowerWindowProvider::Format format;
    };
    const Case cases[] = {
        {0, {"10 ", "0x08000100", "{{0.45}}0.55"}, DbuPowerWindowProvider::kCellFormat},
        {1, {"20 ", "(not available)", "{{0.9}}1.2"}, DbuPowerWindowProvider::kAboveFormat},
        {2, {"30 ", "(not available)", "{{0}}0.05"}, DbuPowerWindowProvider::kBelowFormat},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(PwCells(log, c.row), c.cells) << c.row;
        UxRowContent content;
        log.GetRowCells(c.row, content);
        ASSERT_EQ(content.formats.size(), 3u);
        EXPECT_EQ(content.formats[2].textColor, log.FormatOf(c.format).textColor) << c.row;
        EXPECT_EQ(content.formats[2].secondColor, log.FormatOf(c.format).secondColor) << c.row;
    }
}

// With the log off the window has one row with the notice, whatever the keeper holds; without a
// channel, one row with the other notice.
TEST_F(PowerWindows, AWindowWithoutEntriesToShowHasOneNoticeRow)
{
    MakeRecording();
    Push({Read(10, 500), Read(20, 600)});
    DbuPowerWindowProvider& log = OpenLog();
    EXPECT_EQ(log.NumberOfRows(), 2);
    log.HandleContextMenu(DbuPowerWindowProvider::kEnableCommand);
    EXPECT_FALSE(Keeper().IsLogEnabled());
    ASSERT_EQ(log.NumberOfRows(), 1);
    EXPECT_EQ(PwCells(log, 0)[0], "     Logging is disabled: choose Enabled in the context menu to log");
    EXPECT_EQ(Keeper().GetEntryCount(), 2u) << "the entries are kept";

    log.HandleContextMenu(DbuPowerWindowProvider::kEnableCommand);
    DbuPowerChannelSetup setup;
    ASSERT_TRUE(probe->GetChannelSetup(0, setup));
    setup.enabled = false;
    ASSERT_TRUE(probe->SetChannelSetup(0, setup));
    ASSERT_EQ(log.NumberOfRows(), 1);
    EXPECT_EQ(PwCells(log, 0)[0], "     No data");
}

// A selected row other than the last holds its entry; once that entry drops the window follows
// the newest entry again, as it does when the last row is selected.
TEST_F(PowerWindows, TheSelectionHoldsItsEntryUntilItDropsThenTheWindowFollows)
{
    MakeRecording();
    Push({Read(1, 500), Read(2, 500), Read(3, 500), Read(4, 500)});
    DbuPowerWindowProvider& log = OpenLog();
    log.SetSelection(3);
    EXPECT_TRUE(log.IsFollowing()) << "the last row";
    log.SetSelection(1);
    EXPECT_FALSE(log.IsFollowing());
    Push({Read(5, 500)});
    EXPECT_EQ(log.GetSelection(), 1) << "new entries do not move the selected one";

    // Enough entries to close the store's first fragment, past a small limit: the oldest drop.
    Keeper().SetLogLimit(100);
    PushMany(10, 6000);
    ASSERT_GT(Keeper().GetFirstSequence(), 1u);
    EXPECT_EQ(log.GetSelection(), -1);
    EXPECT_TRUE(log.IsFollowing());
}

TEST_F(PowerWindows, TheMenusOfTheTwoFlavoursAndTheirLiveEntries)
{
    MakeRecording();
    Keeper().SetLiveFile("/tmp/some/Live.log");
    DbuPowerWindowProvider& log = OpenLog();
    std::vector<UxListModel2::MenuItem> items;
    ASSERT_TRUE(log.GetContextMenu(items));
    std::vector<std::pair<std::string, int32_t>> entries;
    for (const auto& item : items)
        entries.emplace_back(UxU2M(item.text), item.id);
    const std::vector<std::pair<std::string, int32_t>> expected = {{"Enabled", 0},
                                                                   {"Clear", 1},
                                                                   {"Save log...", 2},
                                                                   {"", 3},
                                                                   {"Choose Live Log File...", 4},
                                                                   {"Enable live logging to 'Live.log'", 5},
                                                                   {"Clear 'Live.log'", 6},
                                                                   {"", 7},
                                                                   {"Show Time", 8},
                                                                   {"Show Cycles", 9},
                                                                   {"", 10},
                                                                   {"Open Setup Window", 11}};
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(items[0].checked);

    log.HandleContextMenu(DbuPowerWindowProvider::kShowCyclesCommand);
    std::vector<UxColumnHeader> headers;
    log.GetColumnHeaders(headers);
    EXPECT_EQ(UxU2M(headers[0].title), "Cycles");

    DbuPowerSampleWindowProvider sample;
    ASSERT_TRUE(sample.GetContextMenu(items));
    for (const auto& item : items)
        EXPECT_TRUE(item.id != 7 && item.id != 8 && item.id != 9) << UxU2M(item.text);
    EXPECT_EQ(items.size(), 9u);
}

TEST_F(PowerWindows, AnOverflowInTheSampleWindowShowsItsTimeAndTheOverflowAlone)
{
    Make(true);
    Keeper().SetLogEnabled(true);
    PushToKeeper({Read(10, 1500), Overflow(20)});
    DbuPowerSampleWindowProvider sample;
    std::vector<UxColumnHeader> headers;
    ASSERT_EQ(sample.GetColumnHeaders(headers), 3) << "time, pc, channel";
    const std::vector<std::string> cells = PwCells(sample, 1);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[1], "Overflow");
    EXPECT_EQ(cells[2], "");
    EXPECT_EQ(PwCells(sample, 0)[2], "{{0.0228885}}1.5");
    EXPECT_EQ(PwCells(sample, 0)[0], "10") << "a time whose clock tells no seconds stays its tick count";
}

// --- the set-up window

TEST_F(PowerWindows, TheSetUpWindowListsTheProbesChannelsWithTheirSetUps)
{
    target.channels[2] = Channel(1, L"U2", 4);
    Make();
    DbuPowerSetupWindowProvider& window = OpenSetup();
    ASSERT_EQ(window.NumberOfRows(), 2) << "a row per channel the probe has";
    std::vector<UxColumnHeader> headers;
    EXPECT_EQ(window.GetColumnHeaders(headers), 6);
    UxRowContent content;
    ASSERT_TRUE(window.GetRowCells(1, content));
    std::vector<std::string> cells;
    for (const std::wstring& cell : content.cells)
        cells.push_back(UxU2M(cell));
    EXPECT_EQ(cells, (std::vector<std::string>{"U2", "U2", "--", "0", "mV", "Log All"}));
    EXPECT_EQ(content.checkMark, UxCheckMark::kSet) << "the probe starts it enabled";
    EXPECT_FALSE(window.GetRowCells(2, content));
}

// In-place edits: the visible columns map to the logical ones (with the calibration column
// hidden, column 2 is the threshold), a calibration of 0 and a negative or non-numeric threshold
// are refused with their message and change nothing.
TEST_F(PowerWindows, EditsReachTheProbeAndBadValuesAreRefusedWithTheirMessage)
{
    target.channels[1] = Channel(0, L"Shunt", 1);
    target.calibrationColumn = false;
    Make();
    DbuPowerSetupWindowProvider& window = OpenSetup();
    std::vector<UxColumnHeader> headers;
    EXPECT_EQ(window.GetColumnHeaders(headers), 5);
    EXPECT_TRUE(window.SetValue(0, 2, L"10"));
    DbuPowerChannelSetup setup;
    ASSERT_TRUE(probe->GetChannelSetup(0, setup));
    EXPECT_EQ(setup.threshold, 10000u) << "10 mA of a channel in microamps";
    EXPECT_FLOAT_EQ(setup.calibration, 1.0F);

    struct Case
    {
        int32_t column;
        const wchar_t* text;
        bool taken;
        const char* message;
    };
    // Again with the calibration column, which row 1's current channel has.
    this->setup.reset();
    probe.reset();
    target.calibrationColumn = true;
    Make();
    DbuPowerSetupWindowProvider& shown = OpenSetup();
    const Case cases[] = {
        {2, L"0", false, "A calibration of 0 is refused"},
        {2, L"zero", false, "A calibration of 0 is refused"},
        {3, L"-5", false, "Illegal expression."},
        // A threshold that is no finite number is refused as well: read as 0 it would switch
        // a halt on the threshold off without a word.
        {3, L"12", true, nullptr},
        {3, L"abc", false, "Illegal expression."},
        {3, L"nan", false, "Illegal expression."},
        {3, L"inf", false, "Illegal expression."},
        {3, L"12 mA", false, "Illegal expression."},
        {2, L"2.5", true, nullptr},
        {1, L"Core", true, nullptr},
        {4, L"mA", false, nullptr},
    };
    for (const Case& c : cases)
    {
        ShownMessages::Instance().Clear();
        DbuPowerChannelSetup before;
        ASSERT_TRUE(probe->GetChannelSetup(1, before));
        EXPECT_EQ(shown.SetValue(1, c.column, c.text), c.taken) << UxU2M(c.text);
        DbuPowerChannelSetup after;
        ASSERT_TRUE(probe->GetChannelSetup(1, after));
        if (!c.taken)
        {
            EXPECT_EQ(after.threshold, before.threshold);
            EXPECT_FLOAT_EQ(after.calibration, before.calibration);
        }
        if (c.message)
            EXPECT_NE(ShownMessages::Instance().All().find(c.message), std::string::npos) << UxU2M(c.text);
    }
    ASSERT_TRUE(probe->GetChannelSetup(1, setup));
    EXPECT_FLOAT_EQ(setup.calibration, 2.5F);
    EXPECT_EQ(setup.title, L"Core");
}

// The check box and the menu: units of the channel's group (the smallest only where the probe
// allows it), the actions, and nothing while the target runs.
TEST_F(PowerWindows, TheCheckBoxAndTheMenuChangeTheChannelUnlessTheTargetRuns)
{
    target.smallestCurrent = false;
    Make();
    DbuPowerSetupWindowProvider& window = OpenSetup();
    std::vector<UxListModel2::MenuItem> items;
    EXPECT_FALSE(window.GetContextMenu(items)) << "no menu without a selected row";
    window.SetSelection(0);
    ASSERT_TRUE(window.GetContextMenu(items));
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(UxU2M(items[0].text), "nA");
    EXPECT_FALSE(items[0].enabled) << "the probe does not allow nanoamps";
    EXPECT_TRUE(items[2].checked) << "mA";
    EXPECT_TRUE(items[4].checked) << "Log All";

    window.HandleContextMenu(1);
    window.HandleContextMenu(DbuPowerSetupWindowProvider::kFirstActionCommand + kPowerHaltAbove);
    DbuPowerChannelSetup setup;
    ASSERT_TRUE(probe->GetChannelSetup(0, setup));
    EXPECT_EQ(setup.unit, 1);
    EXPECT_EQ(setup.action, kPowerHaltAbove);

    probe->Notify(1);
    ASSERT_TRUE(window.GetContextMenu(items));
    for (const auto& item : items)
        EXPECT_FALSE(item.enabled) << UxU2M(item.text);
    window.ToggleCheckMark(0);
    ASSERT_TRUE(probe->GetChannelSetup(0, setup));
    EXPECT_TRUE(setup.enabled) << "refused while the target runs";
    probe->Notify(0);
    window.ToggleCheckMark(0);
    ASSERT_TRUE(probe->GetChannelSetup(0, setup));
    EXPECT_FALSE(setup.enabled);
    EXPECT_FALSE(Manager().IsSourceInUse(0));
}

// The frequency bar: a typed rate is trimmed and taken, anything but digits is refused, the
// history keeps the 20 newest entries and goes with the window's content.
TEST_F(PowerWindows, TheFrequencyBarTakesDigitsOnlyAndKeepsAHistoryOfTwenty)
{
    ZEL_IN_OWN_PROCESS();
    Make();
    DbuPowerSetupWindowProvider& window = OpenSetup();
    DbuPowerSetupMfcWindow view;
    view.SetListModel(&window);
    view.OnInitialUpdate();
    ASSERT_NE(view.Bar(), nullptr);
    view.OnFrequencyTyped("10000 ");
    EXPECT_EQ(probe->GetFrequency().requestedRate, 10000u);
    EXPECT_EQ(view.Bar()->GetDlgItem(PowerSetupBarControl::kActual)->GetWindowText(), "10000");
    EXPECT_EQ(view.Bar()->GetDlgItem(PowerSetupBarControl::kMaxRate)->GetWindowText(), "50000");

    UxSetUsingMode(UxUsingMode::IDE);
    const size_t boxes = UxRecordedMessageBoxes().size();
    view.OnFrequencyTyped("1e4");
    view.OnFrequencyTyped("   ");
    ASSERT_EQ(UxRecordedMessageBoxes().size(), boxes + 1);
    EXPECT_EQ(UxRecordedMessageBoxes().back().text, "Illegal expression.");
    EXPECT_EQ(view.Beeps(), 2);
    EXPECT_EQ(probe->GetFrequency().requestedRate, 10000u);

    for (int rate = 1; rate <= 21; ++rate)
        view.OnFrequencyTyped(std::to_string(rate * 100));
    ASSERT_EQ(view.History().size(), 20u);
    EXPECT_EQ(view.History().front(), "2100");
    EXPECT_EQ(view.History().back(), "200") << "the oldest two (10000 and 100) dropped";
    view.OnFrequencyTyped("1000");
    EXPECT_EQ(view.History().front(), "1000");
    EXPECT_EQ(view.History().size(), 20u) << "an equal entry moves to the front";

    UxContentStorage storage;
    view.SaveContent(storage);
    DbuPowerSetupMfcWindow reopened;
    reopened.RestoreContent(storage);
    EXPECT_EQ(reopened.History(), view.History());
}

} // namespace
