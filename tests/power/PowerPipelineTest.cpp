// The power pipeline from the probe side's batches to the stored entries: the probe manager's
// channels, scaling, thresholds and settings, the power manager's channel table, the keeper's
// entries and indexes, and the summary's statistics, over a probe side scripted by the test.
#include "../common/ZelOwnProcess.h"
#include "DriverTestSupport.h"
#include "PowerTestSupport.h"

#include "logs/DbuStripeContent.h"
#include "norfra/UxBackgroundWork.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "power/DbuPowerInstallation.h"
#include "power/DbuPowerKeeper.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerProbeManager.h"
#include "power/DbuPowerTexts.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace
{

using namespace PowerTest;
using Dbu::Trace::Timestamp;

// --- channels and scaling

TEST_F(PowerPipeline, AProbeCurrentInMicroampsShowsInMilliampsAndScalesBothWays)
{
    Make();
    DbuPowerChannelSetup setup;
    ASSERT_TRUE(probe->GetChannelSetup(0, setup));
    EXPECT_TRUE(setup.enabled);
    EXPECT_EQ(setup.title, L"I0");
    // The set-up's unit 2 is what the manager turns into the "mA" it shows; the channel table
    // takes its title from the probe's set-up.
    EXPECT_EQ(setup.unit, 2);
    DbuPowerChannelInfo info;
    ASSERT_TRUE(Manager().GetChannelInfo(0, info));
    EXPECT_EQ(info.showUnit, L"mA");
    EXPECT_EQ(info.title, L"I0");

    double value = 0;
    // The default channel divides by 1000 on the way up: raw 1500 gives 1.5.
    ASSERT_TRUE(probe->RawToValue(0, 1500, value));
    EXPECT_DOUBLE_EQ(value, 1.5);
    // 0xFFFFFFFF is 4294967295, and 4294967295 / 1000 gives 4294967.295; a signed reading would
    // have given -0.001 instead.
    ASSERT_TRUE(probe->RawToValue(0, 0xFFFFFFFF, value));
    EXPECT_DOUBLE_EQ(value, 4294967.295) << "the raw value is unsigned, not -1";
    uint32_t raw = 0;
    // The inverse multiplies by 1000, so 2.0 becomes raw 2000.
    ASSERT_TRUE(probe->ValueToRaw(0, 2.0, raw));
    EXPECT_EQ(raw, 2000u);
    // Formatting goes through the same scaling, so the text shows the converted value rather than
    // the raw count.
    EXPECT_EQ(Manager().FormatChannelValue(0, 1500), "1.5");
}

TEST_F(PowerPipeline, CalibrationScalesCurrentChannelsOnlyAndAChannelNotReportedKeepsTheDefaults)
{
    // Kind 0 is scripted as a current channel and kind 1 as a voltage channel, so calibration
    // applies to the first and not the second.
    target.channels[1] = Channel(0, L"Current", 2);
    target.channels[2] = Channel(1, L"Voltage", 4);
    Make();
    for (uint32_t channel : {1u, 2u})
    {
        DbuPowerChannelSetup setup;
        ASSERT_TRUE(probe->GetChannelSetup(channel, setup));
        // The same calibration is set on both channels; only the kind of channel decides whether
        // it is applied.
        setup.calibration = 2.0F;
        ASSERT_TRUE(probe->SetChannelSetup(channel, setup));
    }
    double value = 0;
    // 1000 raw divided by a calibration of 2.0 gives 500.
    ASSERT_TRUE(probe->RawToValue(1, 1000, value));
    EXPECT_DOUBLE_EQ(value, 500.0) << "a current channel's calibration 2.0 halves its values";
    ASSERT_TRUE(probe->RawToValue(2, 1000, value));
    EXPECT_DOUBLE_EQ(value, 1000.0) << "a voltage channel ignores its calibration";
    // Raw 0-10000 over 0-1000 "mV", shown in "mV": a factor of 10.
    ASSERT_TRUE(probe->RawToValue(5, 1000, value));
    EXPECT_DOUBLE_EQ(value, 100.0);
}

TEST_F(PowerPipeline, ValuesOutsideTheRawScaleAreHeldToItsEnds)
{
    Make();
    struct Case
    {
        double value;
        uint32_t raw;
    };
    // Negative values and NaN go to raw 0, and huge or infinite values go to 0xFFFFFFFF.
    // 4294967.296 times 1000 is 4294967296, one past the top, so it is clamped too. 0.0019999
    // times 1000 is 1.9999, which gives 1, so the conversion truncates rather than rounds.
    const Case cases[] = {{-1.0, 0},
                          {-1e30, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {1e30, 0xFFFFFFFF},
                          {std::numeric_limits<double>::infinity(), 0xFFFFFFFF},
                          {4294967.296, 0xFFFFFFFF},
                          {0.0019999, 1}};
    for (const Case& c : cases)
    {
        // Starting from 12345 means a call that wrote nothing would fail every case.
        uint32_t raw = 12345;
        ASSERT_TRUE(probe->ValueToRaw(0, c.value, raw));
        EXPECT_EQ(raw, c.raw) << c.value;
    }
}

// The probe switches its channel from "uA" to "mA" (a new sampling set-up): the conversion
// follows at once, and the power manager gets the channel's new scaling.
TEST_F(PowerPipeline, ARefreshAfterTheProbeChangedItsUnitScalesInTheNewUnit)
{
    Make();
    double before = 0;
    ASSERT_TRUE(probe->RawToValue(0, 1500, before));
    EXPECT_DOUBLE_EQ(before, 1.5);
    // The probe now reports the channel in "mA", and Refresh makes the probe manager read the
    // channel again.
    target.channels[0] = ProbeCurrent(2);
    probe->Refresh();
    double after = 0;
    ASSERT_TRUE(probe->RawToValue(0, 1500, after));
    // With a factor of 1, raw 1500 now reads as 1500 itself.
    EXPECT_DOUBLE_EQ(after, 1500.0);
    DbuPowerChannelInfo info;
    ASSERT_TRUE(Manager().GetChannelInfo(0, info));
    // One raw unit of a milliamp channel is 1000000 nanoamps, and the power manager's table now
    // holds that factor.
    EXPECT_DOUBLE_EQ(info.rawToNano, 1000000.0);
}

TEST_F(PowerPipeline, BadInputIsRefusedWithAMessageAndChangesNothing)
{
    DbuPowerProbeChannel flat = ProbeCurrent();
    // A zero-width raw range; the next two channels are a raw range running backwards and an empty
    // value range.
    flat.rawMin = flat.rawMax = 500;
    target.channels[1] = flat;
    DbuPowerProbeChannel upsideDown = ProbeCurrent();
    upsideDown.rawMin = 1000;
    upsideDown.rawMax = 10;
    target.channels[2] = upsideDown;
    DbuPowerProbeChannel noValueRange = ProbeCurrent();
    noValueRange.valueMax = 0;
    target.channels[3] = noValueRange;
    Make();
    DbuPowerChannelSetup setup;
    for (uint32_t channel : {1u, 2u, 3u})
    {
        // Each malformed channel is refused both by the probe manager's set-up and by the power
        // manager's table.
        EXPECT_FALSE(probe->GetChannelSetup(channel, setup)) << channel;
        EXPECT_FALSE(Manager().IsSourceInUse(channel)) << channel;
    }
    // The messages name "I0" for channels 1 and 2 because those channels are copies of
    // ProbeCurrent and keep its title.
    EXPECT_NE(ShownMessages::Instance().All().find("Power channel 1 (I0) is left out"), std::string::npos);
    EXPECT_NE(ShownMessages::Instance().All().find("Power channel 2 (I0) is left out"), std::string::npos);

    ShownMessages::Instance().Clear();
    DbuPowerFrequency frequency;
    // A zero rate is refused, and the structure is written back with the rate already in force,
    // 10000.
    frequency.maxRate = 0;
    frequency.requestedRate = 0;
    probe->SetFrequency(frequency);
    EXPECT_EQ(frequency.requestedRate, 10000u) << "the rate in force stays";
    EXPECT_EQ(probe->GetFrequency().requestedRate, 10000u);
    EXPECT_NE(ShownMessages::Instance().All().find("rate of 0 is refused"), std::string::npos);

    ShownMessages::Instance().Clear();
    // Channel 8 is one past the last of the eight channels; each per-channel call refuses it.
    EXPECT_FALSE(probe->SetChannelSetup(8, setup));
    EXPECT_NE(ShownMessages::Instance().All().find("channels are 0 to 7"), std::string::npos);
    EXPECT_FALSE(probe->GetChannelSetup(8, setup));
    double value = 0;
    uint32_t raw = 0;
    EXPECT_FALSE(probe->RawToValue(8, 1, value));
    EXPECT_FALSE(probe->ValueToRaw(8, 1.0, raw));
    EXPECT_FALSE(probe->CheckHalt(8, 1));

    ASSERT_TRUE(probe->GetChannelSetup(0, setup));
    // The unary plus turns each capture-less lambda into a plain function pointer, so the braced
    // list has one element type. Each lambda spoils one field: an unknown unit, an action of 5, or
    // a zero calibration.
    for (auto change :
         {+[](DbuPowerChannelSetup& s) { s.unit = 12; }, +[](DbuPowerChannelSetup& s) { s.action = 5; },
          +[](DbuPowerChannelSetup& s) { s.calibration = 0.0F; }})
    {
        DbuPowerChannelSetup bad = setup;
        change(bad);
        EXPECT_FALSE(probe->SetChannelSetup(0, bad));
    }
    // Reading the set-up back shows that the three refused writes left the channel as it was.
    DbuPowerChannelSetup kept;
    ASSERT_TRUE(probe->GetChannelSetup(0, kept));
    EXPECT_EQ(kept.unit, setup.unit);
    EXPECT_EQ(kept.action, setup.action);
    EXPECT_EQ(kept.calibration, setup.calibration);
}

// A channel defined again keeps its place; only a new unit text asks the live file for a new
// header. Once the session's settings are stored, nothing more is defined.
TEST_F(PowerPipeline, RedefiningAChannelAsksForANewLiveHeaderOnlyWhenItsUnitChanged)
{
    Make();
    DbuPowerChannelInfo info;
    ASSERT_TRUE(Manager().GetChannelInfo(0, info));
    // Defining the channel again with unchanged info does not ask the live file for a new header.
    ASSERT_TRUE(Manager().DefineChannel(0, info));
    EXPECT_FALSE(Keeper().IsLiveHeaderPending());
    // Only the unit text differs from before, and that alone is enough to make the live header
    // pending.
    info.showUnit = L"uA";
    ASSERT_TRUE(Manager().DefineChannel(0, info));
    EXPECT_TRUE(Keeper().IsLiveHeaderPending());
    EXPECT_EQ(Manager().GetChannelUnitText(0), L"uA");
    std::string name;
    ASSERT_TRUE(Manager().GetSourceName(0, name));
    EXPECT_EQ(name, "I0");

    // After notification 20 the manager refuses to define a new channel, so channel 1 is never
    // taken into use.
    Manager().Notify(20);
    EXPECT_FALSE(Manager().DefineChannel(1, info));
    EXPECT_FALSE(Manager().IsSourceInUse(1));
}

TEST_F(PowerPipeline, TheTargetsRunStateFollowsTheKernelsNotifications)
{
    Make();
    EXPECT_FALSE(probe->IsTargetRunning());
    // Notifications 1 and 7 both leave the target running; only 0 marks it stopped.
    probe->Notify(1);
    EXPECT_TRUE(probe->IsTargetRunning());
    probe->Notify(7);
    EXPECT_TRUE(probe->IsTargetRunning());
    probe->Notify(0);
    EXPECT_FALSE(probe->IsTargetRunning());
}

TEST_F(PowerPipeline, SwitchingAChannelOffRemovesItAndTellsTheProbe)
{
    target.channels[1] = Channel(0, L"Current", 2);
    Make();
    {
        std::lock_guard lock(target.mutex);
        // At start the probe manager tells the target the enabled state of all eight channels in
        // order: channels 0 and 1 are reported and on, and channels 2 to 7 are off.
        EXPECT_EQ(target.enabledCalls, (std::vector<std::pair<uint32_t, bool>>{{0, true},
                                                                               {1, true},
                                                                               {2, false},
                                                                               {3, false},
                                                                               {4, false},
                                                                               {5, false},
                                                                               {6, false},
                                                                               {7, false}}));
        // Clearing the calls here means the final check sees only the calls caused by the set-up
        // changes below.
        target.enabledCalls.clear();
    }
    DbuPowerChannelSetup setup;
    ASSERT_TRUE(probe->GetChannelSetup(1, setup));
    setup.enabled = false;
    ASSERT_TRUE(probe->SetChannelSetup(1, setup));
    EXPECT_FALSE(Manager().IsSourceInUse(1));
    setup.enabled = true;
    setup.title = L"Board";
    ASSERT_TRUE(probe->SetChannelSetup(1, setup));
    EXPECT_TRUE(Manager().IsSourceInUse(1));
    DbuPowerChannelInfo info;
    ASSERT_TRUE(Manager().GetChannelInfo(1, info));
    EXPECT_EQ(info.title, L"Board");
    std::lock_guard lock(target.mutex);
    // Switching off and then on makes exactly two calls; the title change made along with the
    // switch-on adds none.
    EXPECT_EQ(target.enabledCalls, (std::vector<std::pair<uint32_t, bool>>{{1, false}, {1, true}}));
}

TEST_F(PowerPipeline, TheFrequencyIsAskedOfTheProbeOrFilledFromTheRateInForce)
{
    Make();
    // The request asks for 2000. The probe fills in its maximum of 50000 and grants 2000 both in
    // and out.
    DbuPowerFrequency frequency{0, 2000, 0, 0};
    probe->SetFrequency(frequency);
    EXPECT_EQ(frequency.maxRate, 50000u);
    EXPECT_EQ(frequency.requestedRate, 2000u);
    EXPECT_EQ(frequency.actualRate, 2000u);
    EXPECT_EQ(frequency.actualRateOut, 2000u);
    // The fill-from-current marker asks for the rate in force, which is the 2000 set just before.
    DbuPowerFrequency current{DbuPowerFrequency::kFillFromCurrent, 0, 0, 0};
    probe->SetFrequency(current);
    EXPECT_EQ(current.requestedRate, 2000u);
    EXPECT_EQ(current.actualRate, 2000u);
}

// --- thresholds

TEST_F(PowerPipeline, ThresholdActionsFilterAtOrBeyondAndHaltStrictlyBeyond)
{
    MakeRecording();
    struct Case
    {
        int32_t action;
        std::vector<uint32_t> logged; // of 99, 100, 101
        std::vector<bool> halts;      // for 99, 100, 101
    };
    // Log above keeps values at or beyond 100 (100 and 101), while halt above fires only strictly
    // beyond (101). The halting actions log every value.
    const Case cases[] = {
        {kPowerLogAll, {99, 100, 101}, {false, false, false}},
        {kPowerLogAbove, {100, 101}, {false, false, false}},
        {kPowerLogBelow, {99, 100}, {false, false, false}},
        {kPowerHaltAbove, {99, 100, 101}, {false, false, true}},
        {kPowerHaltBelow, {99, 100, 101}, {true, false, false}},
    };
    // Each case uses ticks 100 later than the last, so samples never go back in time across cases.
    uint64_t ticks = 1000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.action);
        SetThreshold(0, c.action, 100);
        // Clearing the keeper means StoredValues holds this case's three values alone.
        Keeper().Clear();
        Push({Read(ticks, 99), Read(ticks + 10, 100), Read(ticks + 20, 101)});
        ticks += 100;
        EXPECT_EQ(StoredValues(), c.logged);
        // The messages are cleared so that only this case's halt checks can produce the halt texts
        // checked below.
        ShownMessages::Instance().Clear();
        for (uint32_t index = 0; index < 3; ++index)
            EXPECT_EQ(probe->CheckHalt(0, 99 + index), c.halts[index]) << 99 + index;
        const std::string shown = ShownMessages::Instance().All();
        EXPECT_EQ(shown.find(LoadStr(DbuPowerText::kHaltAbove)) != std::string::npos,
                  c.action == kPowerHaltAbove);
        EXPECT_EQ(shown.find(LoadStr(DbuPowerText::kHaltBelow)) != std::string::npos,
                  c.action == kPowerHaltBelow);
    }
}

TEST_F(PowerPipeline, ASampleWhoseEveryValueIsFilteredOutLeavesTheBatchTheOthersKeepTheirOrder)
{
    MakeRecording();
    // Log above with a threshold of 50 drops 10 and 5, and the kept values stay in the order they
    // were pushed.
    SetThreshold(0, kPowerLogAbove, 50);
    Push({Read(10, 60), Read(20, 10), Read(30, 70), Read(40, 5), Read(50, 80)});
    EXPECT_EQ(StoredValues(), (std::vector<uint32_t>{60, 70, 80}));
    EXPECT_EQ(Keeper().GetEntryCount(), 3u);
    // A batch with nothing left reaches neither the keeper nor its summary.
    Push({Read(60, 1), Read(70, 2)});
    EXPECT_EQ(Keeper().GetEntryCount(), 3u);
    DbuLogValueStats stats;
    ASSERT_TRUE(Manager().GetSummaryEntry(0, stats));
    // A minimum of 60 shows that none of the dropped values (10, 5, 1 or 2) reached the summary.
    EXPECT_EQ(stats.minimum, 60);
}

// The polling thread pushes and asks for halts while the user interface rewrites the channel's
// set-up: each reads a whole set-up, never half of one.
TEST_F(PowerPipeline, SetUpChangesRaceNeitherThePushesNorTheHaltChecks)
{
    MakeRecording();
    std::atomic<bool> stop{false};
    std::thread ui(
        [&]
        {
            DbuPowerChannelSetup setup;
            probe->GetChannelSetup(0, setup);
            // The interface thread is bounded to 500 rounds, so it ends even if the main loop
            // finishes first and sets stop late.
            for (uint32_t round = 0; !stop.load() && round < 500; ++round)
            {
                // The thread cycles through every action kind and moves the threshold each round,
                // so the pushes and checks meet every kind of set-up.
                setup.action = static_cast<int32_t>(round % kPowerActionCount);
                setup.threshold = round;
                probe->SetChannelSetup(0, setup);
            }
        });
    for (uint32_t round = 0; round < 200; ++round)
    {
        // PushSamples takes ownership of its batch, so every round allocates a fresh one-sample
        // array.
        auto batch = std::make_unique<DbuPowerSample[]>(1);
        // Times start at 1 and rise each round, and the value equals the round number.
        batch[0] = Read(round + 1, round);
        probe->PushSamples(std::move(batch), 1);
        probe->CheckHalt(0, round);
    }
    stop.store(true);
    ui.join();
}

// --- settings

TEST_F(PowerPipeline, SavedSettingsHoldTheRateAndEachReportedChannelExactly)
{
    Make();
    probe->SaveSettings();
    // Only channel 0 is reported by default, so there are three keys: the rate plus the title and
    // set-up of one channel.
    EXPECT_EQ(storage->KeyCount("PowerProbe"), 3u);
    std::string text;
    ASSERT_TRUE(storage->Load("PowerProbe", "Frequency", text));
    EXPECT_EQ(text, "10000");
    ASSERT_TRUE(storage->Load("PowerProbe", "Probe0", text));
    EXPECT_EQ(text, "I0");
    ASSERT_TRUE(storage->Load("PowerProbe", "ProbeSetup0", text));
    // Read against the loading tests below, the fields are: a kind that must match the channel's,
    // then enabled, calibration, unit, threshold and action.
    EXPECT_EQ(text, "2 1 1 2 0 0");
}

// Only the probe's channels are stored: a channel it lacks leaves a gap that the channels
// after it are loaded across.
TEST_F(PowerPipeline, SettingsLoadAcrossAChannelTheProbeLacked)
{
    // With no channel 1 reported, the stored keys jump from 0 to 2, and channel 2's settings still
    // load.
    target.channels[2] = Channel(1, L"Voltage", 4);
    storage->Store("PowerProbe", "Frequency", std::string("2000"));
    storage->Store("PowerProbe", "Probe0", std::string("Core"));
    storage->Store("PowerProbe", "ProbeSetup0", std::string("2 1 1 1 150 3"));
    storage->Store("PowerProbe", "Probe2", std::string("Rail"));
    storage->Store("PowerProbe", "ProbeSetup2", std::string("1 0 1.5 5 7 12"));
    Make();
    EXPECT_EQ(probe->GetFrequency().requestedRate, 2000u);
    DbuPowerChannelSetup setup;
    ASSERT_TRUE(probe->GetChannelSetup(0, setup));
    EXPECT_EQ(setup.title, L"Core");
    EXPECT_EQ(setup.unit, 1);
    EXPECT_EQ(setup.threshold, 150u);
    // Action 3 is kPowerHaltAbove, and the threshold of 150 loaded with it drives the halt checks
    // at the end.
    EXPECT_EQ(setup.action, kPowerHaltAbove);
    ASSERT_TRUE(probe->GetChannelSetup(2, setup));
    EXPECT_EQ(setup.title, L"Rail");
    EXPECT_FALSE(setup.enabled);
    EXPECT_EQ(setup.unit, 5);
    EXPECT_EQ(setup.threshold, 7u);
    EXPECT_EQ(setup.action, kPowerLogAll) << "an action of 5 or more leaves the current one";
    // 151 is strictly beyond the loaded threshold of 150, so it halts; 150 itself does not.
    EXPECT_TRUE(probe->CheckHalt(0, 151));
    EXPECT_FALSE(probe->CheckHalt(0, 150));
}

TEST_F(PowerPipeline, SettingsOfOtherChannelKindsAreIgnoredButTheirRate)
{
    storage->Store("PowerProbe", "Frequency", std::string("3000"));
    storage->Store("PowerProbe", "Probe0", std::string("Other"));
    // The leading 0 does not match channel 0's kind, so its title and set-up are skipped while the
    // rate of 3000 still loads.
    storage->Store("PowerProbe", "ProbeSetup0", std::string("0 1 1 2 100 3"));
    Make();
    EXPECT_EQ(probe->GetFrequency().requestedRate, 3000u);
    DbuPowerChannelSetup setup;
    ASSERT_TRUE(probe->GetChannelSetup(0, setup));
    EXPECT_EQ(setup.title, L"I0");
    EXPECT_EQ(setup.action, kPowerLogAll);

    // Reloading with a stored rate of 0 is refused, and the 3000 loaded earlier stays in force.
    storage->Store("PowerProbe", "Frequency", std::string("0"));
    ShownMessages::Instance().Clear();
    probe->LoadSettings();
    EXPECT_EQ(probe->GetFrequency().requestedRate, 3000u);
    EXPECT_NE(ShownMessages::Instance().All().find("rate \"0\" is refused"), std::string::npos);
}

// --- the keeper's entries

TEST_F(PowerPipeline, EntriesStoreOnlyReadValuesAndTakeTheirFlagsFromTheFirstPresentChannel)
{
    MakeRecording();
    // Channel 2 carries a value that was never read, and channel 5 carries a read one. The empty
    // sample and the overflow still become entries, three in all.
    PushToKeeper({Sample(100,
                         {{2, DbuPowerSample::kHighSpeed | DbuPowerSample::kPcUnknown, 222},
                          {5, DbuPowerSample::kValueRead | DbuPowerSample::kPcKnown, 555}},
                         0x08001234),
                  Sample(200, {}), Overflow(300)});
    ASSERT_EQ(Keeper().GetEntryCount(), 3u);
    DbuPowerEntry entry;
    ASSERT_TRUE(Keeper().GetEntryAtRow(0, entry));
    // Only read values are stored: 1u << 5 is 32, and channel 2's unread 222 is dropped.
    EXPECT_EQ(entry.valueMask, 1u << 5);
    EXPECT_EQ(entry.value[5], 555u);
    EXPECT_FALSE(entry.mark) << "head bit 28 from channel 2's marker";
    EXPECT_TRUE(entry.noPc) << "head bit 30 from channel 2";
    EXPECT_TRUE(entry.pcValid);
    EXPECT_EQ(entry.pc, 0x08001234u);
    EXPECT_EQ(entry.time.Count(), 100u);
    ASSERT_TRUE(Keeper().GetEntryAtRow(1, entry));
    EXPECT_EQ(entry.valueMask, 0u);
    EXPECT_FALSE(entry.overflow);
    EXPECT_FALSE(entry.pcValid);
    ASSERT_TRUE(Keeper().GetEntryAtRow(2, entry));
    EXPECT_TRUE(entry.overflow);
    EXPECT_EQ(entry.valueMask, 0u);
    EXPECT_FALSE(Keeper().GetEntryAtRow(3, entry));

    uint32_t head = 0;
    uint32_t extra[9] = {};
    // Encoding an overflow yields no extra words and a head with bit 31 alone.
    EXPECT_EQ(DbuPowerEncode(Overflow(1), head, extra), 0u);
    EXPECT_EQ(head, 0x80000000u) << "an overflow carries no channel data";

    // The summary total counts the single overflow, not the three entries.
    EXPECT_EQ(Manager().GetSummaryTotal(), 1u);
}

TEST_F(PowerPipeline, LiveLoggingAloneLeavesTheEntryCountUnchanged)
{
    Make();
    // The live client alone turns the target's capture on but stores no entries; the keeper stores
    // entries only while logging is enabled.
    Keeper().SetLiveEnabled(true);
    EXPECT_TRUE(Keeper().IsEnabled()) << "the live client holds the capture on";
    EXPECT_EQ(target.capture, 1);
    PushToKeeper({Read(10, 1), Read(20, 2)});
    EXPECT_EQ(Keeper().GetEntryCount(), 0u);
    Keeper().SetLogEnabled(true);
    PushToKeeper({Read(30, 3)});
    EXPECT_EQ(Keeper().GetEntryCount(), 1u);
    Keeper().SetLogEnabled(false);
    Keeper().SetLiveEnabled(false);
    EXPECT_FALSE(Keeper().IsEnabled());
    // Switching both clients off releases the capture on the target.
    EXPECT_EQ(target.capture, 0);
}

TEST_F(PowerPipeline, ChannelRangesRunFromTheEntryBeforeToTheEntryAfter)
{
    MakeRecording();
    // The entries at 100 to 500 hold values 1 to 5 on channel 0.
    PushToKeeper({Read(100, 1), Read(200, 2), Read(300, 3), Read(400, 4), Read(500, 5)});
    struct Case
    {
        uint64_t from;
        uint64_t to;
        std::vector<uint32_t> values;
    };
    // Tracing 250-350: 200 is before, 300 inside and 400 after, giving 2, 3 and 4. A start of 200
    // is not before 200, so 100 is taken. For 10-50 nothing lies before, and the first entry after
    // is 1. A reversed range and a range past the last entry both give nothing.
    const Case cases[] = {{250, 350, {2, 3, 4}}, {10, 50, {1}},  {200, 300, {1, 2, 3, 4}},
                          {450, 900, {4, 5}},    {350, 250, {}}, {600, 700, {}}};
    for (const Case& c : cases)
    {
        std::vector<DbuPowerEntry> entries;
        Keeper().CollectChannelEntries(0, PowerAt(c.from), PowerAt(c.to), entries);
        std::vector<uint32_t> values;
        for (const DbuPowerEntry& entry : entries)
            values.push_back(entry.value[0]);
        EXPECT_EQ(values, c.values) << c.from << "-" << c.to;
    }
}

TEST_F(PowerPipeline, ARemovedChannelMarksItsEntriesForGoodAndEmptiesItsIndex)
{
    target.channels[3] = Channel(0, L"I3", 2);
    MakeRecording();
    // Channel 3 has values in the first two samples only; the third sample is channel 0's alone.
    PushToKeeper({Sample(100, {{0, DbuPowerSample::kValueRead, 1}, {3, DbuPowerSample::kValueRead, 31}}),
                  Sample(200, {{3, DbuPowerSample::kValueRead, 32}}), Read(300, 3)});
    ASSERT_TRUE(Manager().RemoveChannel(3));
    std::vector<DbuPowerEntry> entries;
    Keeper().CollectChannelEntries(3, PowerAt(0), PowerAt(1000), entries);
    EXPECT_TRUE(entries.empty());
    DbuPowerChannelInfo info;
    ASSERT_TRUE(probe->GetChannelInfo(3, info));
    // Defining the channel again does not undo the marks: rows 0 and 1 keep bit 3 (8), and row 2,
    // which never held channel 3, has none.
    ASSERT_TRUE(Manager().DefineChannel(3, info));
    for (uint32_t row = 0; row < 3; ++row)
    {
        DbuPowerEntry entry;
        ASSERT_TRUE(Keeper().GetEntryAtRow(row, entry));
        EXPECT_EQ(entry.removedMask, row < 2 ? 1u << 3 : 0u) << row;
    }
    EXPECT_TRUE(Manager().RemoveChannel(3));
    // Removing a channel that is already removed still succeeds, while a channel that was never
    // defined fails.
    EXPECT_TRUE(Manager().RemoveChannel(3)) << "a channel removed twice is removed once";
    EXPECT_FALSE(Manager().RemoveChannel(6)) << "never defined";
    // The last defined channel going clears the whole keeper.
    ASSERT_TRUE(Manager().RemoveChannel(0));
    EXPECT_EQ(Keeper().GetEntryCount(), 0u);
}

TEST_F(PowerPipeline, TheDataStartsOneMeasuringTimeBeforeTheOldestEntry)
{
    MakeRecording();
    Timestamp start;
    // An empty keeper has no start time.
    EXPECT_FALSE(Keeper().GetDataStartTime(start));
    PushToKeeper({Read(1000, 1)});
    ASSERT_TRUE(Keeper().GetDataStartTime(start));
    // 1000 minus the channel's 100-tick measuring time gives 900.
    EXPECT_EQ(start.Count(), 900u) << "the channel measures 100 ticks";
    Keeper().Clear();
    PushToKeeper({Read(80, 1)});
    ASSERT_TRUE(Keeper().GetDataStartTime(start));
    // An entry at 80 is earlier than the 100-tick measuring time, so the start is held at the
    // entry's own time.
    EXPECT_EQ(start.Count(), 80u);
}

// --- the summary

TEST_F(PowerPipeline, TheSummaryKeepsTheFirstExtremesAndCountsOverflowsApart)
{
    MakeRecording();
    // Value 9 comes at both 20 and 30, and the maximum keeps 20, the first. The minimum, 2, comes
    // at 40.
    PushToKeeper({Read(10, 5), Read(20, 9), Read(30, 9), Read(40, 2)});
    DbuLogValueStats stats;
    ASSERT_TRUE(Manager().GetSummaryEntry(0, stats));
    EXPECT_EQ(stats.minimum, 2);
    EXPECT_EQ(stats.maximum, 9);
    EXPECT_EQ(stats.maximumTime.Count(), 20u);
    EXPECT_EQ(stats.minimumTime.Count(), 40u);
    EXPECT_TRUE(stats.minimumFlag) << "marked: the sample lacked the producer's marker";
    // All four plain reads lack the marker, so all four count as marked.
    EXPECT_EQ(Manager().Summary().GetMarkedCount(), 4u);

    PushToKeeper(
        {Overflow(50), Sample(60, {{0, DbuPowerSample::kHighSpeed | DbuPowerSample::kPcUnknown, 1}})});
    DbuLogValueStats after;
    ASSERT_TRUE(Manager().GetSummaryEntry(0, after));
    EXPECT_EQ(after.minimum, 2) << "neither the overflow's value nor an unread one counts";
    EXPECT_EQ(Manager().Summary().GetOverflowCount(), 1u);
    EXPECT_EQ(Manager().Summary().GetMarkedCount(), 4u);
    EXPECT_FALSE(Manager().GetSummaryEntry(1, after)) << "a channel never defined has no row";
}

// The framework's "entry count" of a power manager is the summary's count of overflow records,
// which is what the timeline reads from it; the entries are the keeper's.
TEST_F(PowerPipeline, TheManagersCountIsTheOverflowCountTheTimelineShows)
{
    MakeRecording();
    // Four entries, two of them overflows: the keeper counts all four, while the summary and the
    // stripe content count only the overflows.
    PushToKeeper({Read(10, 1), Overflow(20), Read(30, 2), Overflow(40)});
    EXPECT_EQ(Manager().GetSummaryTotal(), 2u);
    EXPECT_EQ(Manager().GetStripeContent()->GetOverflowCount(), 2u);
    EXPECT_EQ(Keeper().GetEntryCount(), 4u);
}

TEST_F(PowerPipeline, AValueRangeNeedsAChannelDefinedOnce)
{
    MakeRecording();
    PushToKeeper({Read(10, 1234), Read(20, 1999)});
    DbuLogValueStats range;
    // The range runs from 0 to 2000 whatever the stored 1234 and 1999 are, so it comes from the
    // channel's definition and not from the data.
    ASSERT_TRUE(Manager().GetValueRange(0, range));
    EXPECT_EQ(range.minimum, 0);
    EXPECT_EQ(range.maximum, 2000);
    PushToKeeper({Sample(30, {{4, DbuPowerSample::kValueRead, 8}})});
    // Channel 4 has a stored value but was never defined, so it has no range.
    EXPECT_FALSE(Manager().GetValueRange(4, range));
}

// The host's wait for background work still covers the work installed before the power log
// (the deliverables install profiling's before it), and installing twice chains nothing twice.
std::atomic<bool> powerTestEarlierBusy{true};

TEST(PowerInstallation, TheHostStillWaitsForTheWorkInstalledBeforeIt)
{
    // The background-work probe is process-wide, so the test runs in a process of its own.
    ZEL_IN_OWN_PROCESS();
    // This earlier probe reports busy until the flag is cleared, and power's installation must
    // keep asking it.
    UxSetBackgroundWorkProbe([] { return powerTestEarlierBusy.load(); });
    InstallPower();
    // The second install must not chain the earlier probe a second time; the combined probe still
    // follows the flag alone.
    InstallPower();
    const UxBackgroundWorkProbe probe = UxGetBackgroundWorkProbe();
    ASSERT_NE(probe, nullptr);
    // The combined probe is busy while the earlier work is busy, and idle once it stops, since
    // power adds no busy work of its own here.
    EXPECT_TRUE(probe());
    powerTestEarlierBusy = false;
    EXPECT_FALSE(probe());
}

} // namespace
