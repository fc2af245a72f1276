// The memory usage log: the sampler's passes on a stepped clock with scripted figures, the
// keeper's entries and MemUsage.log, the summary's range, the list window's rows, menu and
// selection, the starter's sessions, and the real-time window's memory stripe.
#include "../timeline/StripeTestSupport.h"
#include "DriverTestSupport.h"

#include "gdi/GdiRecordingSurface.h"
#include "kernelapi/DkNotifications.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "power/DbuMemUsageManager.h"
#include "power/DbuMemUsageStarter.h"
#include "power/DbuMemUsageWindowProvider.h"
#include "power/DbuRealTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "timeline/DbuMemUsageStripe.h"
#include "timeline/DbuRealTimelineGraphWindow.h"
#include "timeline/StripeFactoryBase.h"
#include "win/WinProcessMemory.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace
{

// What a test's sampler reads and hands over: the stepped clock, the next figures (an empty
// list: the figure cannot be read) and the records it pushed.
struct MemUsageScript
{
    double now = 0;
    std::vector<uint64_t> figures;
    std::vector<DbuMemUsageRecord> pushed;
    bool toKeeper = false;

    DbuMemUsageSampler::Sources Sources()
    {
        return {[this] { return now; },
                [this](uint64_t& bytes)
                {
                    if (figures.empty())
                        return false;
                    bytes = figures.front();
                    figures.erase(figures.begin());
                    return true;
                },
                [this](std::unique_ptr<DbuMemUsageRecord[]> record)
                {
                    pushed.push_back(record[0]);
                    return toKeeper ? PushMemUsageRecord(std::move(record)) : true;
                }};
    }
};

TEST(MemUsageSampler, APassTakesTheFigureInThousandsOfBytesAtTheTruncatedMillisecond)
{
    MemUsageScript script;
    DbuMemUsageSampler sampler(script.Sources());
    sampler.SetPeriod(100);
    script.now = 250.9;
    sampler.SetEnabled(true);
    script.figures = {1234567};
    ASSERT_TRUE(sampler.RunPass(script.now));
    ASSERT_EQ(script.pushed.size(), 1u);
    EXPECT_EQ(script.pushed[0].usage, 1234u) << "divided by 1000, not 1024";
    EXPECT_EQ(script.pushed[0].time.Source(), 13);
    EXPECT_EQ(script.pushed[0].time.Count(), 250u);
}

// A sampler held up from 200 to 520 ms takes one sample then and the next on the grid at 600,
// not a burst of samples to catch up on the periods it missed.
TEST(MemUsageSampler, PassesSampleWhenDueAndAHeldUpSamplerGoesOnOnTheGrid)
{
    MemUsageScript script;
    DbuMemUsageSampler sampler(script.Sources());
    sampler.SetPeriod(100);
    sampler.SetEnabled(true); // due at 0
    // Each pass: its time and whether it samples (the figure is its time, so that the record
    // names the pass).
    const struct
    {
        double now;
        bool samples;
    } passes[] = {{0, true},    {50, false},  {100, true},  {199, false}, {200, true},  {520, true},
                  {521, false}, {530, false}, {599, false}, {600, true},  {650, false}, {700, true}};
    for (const auto& pass : passes)
    {
        script.figures = {static_cast<uint64_t>(pass.now) * 1000};
        EXPECT_EQ(sampler.RunPass(pass.now), pass.samples) << "pass at " << pass.now;
    }
    // Switched off, nothing is due; switched on again, the first sample is due at once.
    sampler.SetEnabled(false);
    script.figures = {1000};
    EXPECT_FALSE(sampler.RunPass(900));
    script.now = 905;
    sampler.SetEnabled(true);
    EXPECT_TRUE(sampler.RunPass(905));
    // A figure that cannot be read takes no sample, and the next one is due a period on.
    script.figures.clear();
    EXPECT_FALSE(sampler.RunPass(1005));
    script.figures = {1000};
    EXPECT_FALSE(sampler.RunPass(1010));
    EXPECT_TRUE(sampler.RunPass(1105));
    std::vector<uint64_t> times;
    for (const DbuMemUsageRecord& record : script.pushed)
        times.push_back(record.time.Count());
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 100, 200, 520, 600, 700, 905, 1105}));
}

TEST(MemUsageSampler, StopEndsTheThreadAtOnceAndASecondStartMakesNoSecondThread)
{
    std::mutex mutex;
    std::condition_variable sampled;
    int samples = 0;
    DbuMemUsageSampler::Sources sources{[] { return 0.0; },
                                        [](uint64_t& bytes)
                                        {
                                            bytes = 4096000;
                                            return true;
                                        },
                                        [&](std::unique_ptr<DbuMemUsageRecord[]>)
                                        {
                                            std::lock_guard lock(mutex);
                                            ++samples;
                                            sampled.notify_all();
                                            return true;
                                        }};
    DbuMemUsageSampler sampler(sources);
    sampler.SetPeriod(100);
    sampler.SetEnabled(true);
    sampler.StartThread();
    sampler.StartThread();
    {
        // The first pass samples at once; the clock stands still, so no other is ever due.
        std::unique_lock lock(mutex);
        sampled.wait(lock, [&] { return samples == 1; });
    }
    EXPECT_TRUE(sampler.IsThreadRunning());
    sampler.Stop();
    EXPECT_FALSE(sampler.IsThreadRunning());
    EXPECT_FALSE(sampler.IsEnabled());
    EXPECT_EQ(samples, 1);
}

// A manager made as a session makes it, over a scripted sampler, its keeper's updater watched
// so that a test waits for each sample without sleeping. The project's settings are open (and
// emptied) for the test.
class MemUsageLog : public testing::Test
{
protected:
    void SetUp() override
    {
        UxPersistentStorage::Open("Debug").ReplaceFromText("");
        UseDriverTexts();
        ShownMessages::Instance().Clear();
        script.toKeeper = true;
        manager = std::make_unique<DbuMemUsageManager>(script.Sources());
        manager->Keeper()->SetDrainHook(
            [this]
            {
                std::lock_guard lock(mutex);
                drained.notify_all();
            });
        manager->Start();
        manager->Sampler().SetPeriod(100);
        manager->Sampler().SetEnabled(true);
        current = manager.get();
    }
    void TearDown() override
    {
        current = nullptr;
        manager.reset();
        UxPumpUiQueue();
        SetHostLogWriter(nullptr);
        UxPersistentStorage::Close("Debug");
    }

    // One pass at `at` with that figure, then the updater's conversion of what it pushed.
    void SampleAt(double at, uint64_t figure)
    {
        script.now = at;
        script.figures = {figure};
        ASSERT_TRUE(manager->Sampler().RunPass(at));
        std::unique_lock lock(mutex);
        drained.wait(lock, [&] { return manager->Keeper()->PendingFragments() == 0; });
    }
    std::vector<uint32_t> Stored() const
    {
        std::vector<uint32_t> usages;
        const DbuMemUsageKeeper& keeper = *manager->Keeper();
        for (uint32_t row = 0; row < keeper.GetEntryCount(); ++row)
        {
            DbuMemUsageRecord record;
            if (keeper.ReadRecord(keeper.GetFirstSequence() + row, record))
                usages.push_back(record.usage);
        }
        return usages;
    }
    static DbuMemUsageManager* Current() { return current; }

    static inline DbuMemUsageManager* current = nullptr;
    MemUsageScript script;
    std::unique_ptr<DbuMemUsageManager> manager;
    std::mutex mutex;
    std::condition_variable drained;
};

TEST_F(MemUsageLog, SamplesWhileTheFeatureIsOffAreDroppedWholeAndTheLogClientStoresWhatFollows)
{
    SampleAt(0, 5000000);
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(manager->GetSummaryTotal(), 0u) << "no statistics of a dropped sample";
    DbuLogValueStats range;
    EXPECT_FALSE(manager->GetValueRange(0, range));

    manager->Keeper()->SetLogEnabled(true);
    SampleAt(100, 6000000);
    SampleAt(200, 7000000);
    EXPECT_EQ(Stored(), (std::vector<uint32_t>{6000, 7000}));
    EXPECT_EQ(manager->GetSummaryTotal(), 2u);
    EXPECT_TRUE(manager->IsDirty());
    // The graph's client alone keeps the log recording too.
    manager->Keeper()->SetGraphEnabled(true);
    manager->Keeper()->SetLogEnabled(false);
    SampleAt(300, 8000000);
    EXPECT_EQ(Stored(), (std::vector<uint32_t>{6000, 7000, 8000}));
}

TEST_F(MemUsageLog, TheSavedFileNamesTheRealClockAndListsWholeMillisecondsOldestFirst)
{
    manager->Keeper()->SetLogEnabled(true);
    SampleAt(0, 1234567);
    SampleAt(100.7, 1240000);
    SampleAt(205.2, 999);
    const std::string path = testing::TempDir() + "/MemUsage.log";
    ASSERT_TRUE(manager->Keeper()->WriteFile(path));
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "Real clock\nTime\tUsage\n0 ms\t1234\n100 ms\t1240\n205 ms\t0\n");
    std::filesystem::remove(path);

    // A file that cannot be written leaves a warning that names its path.
    const std::string missing = testing::TempDir() + "/no/such/folder/MemUsage.log";
    EXPECT_FALSE(manager->Keeper()->WriteFile(missing));
    EXPECT_NE(ShownMessages::Instance().All().find(missing), std::string::npos);
}

TEST_F(MemUsageLog, TheRangeOnlyWidensAndAfterAStatisticsResetWaitsForTheNextSample)
{
    manager->Keeper()->SetLogEnabled(true);
    SampleAt(0, 123456000); // 123456 kB
    DbuLogValueStats range;
    ASSERT_TRUE(manager->GetValueRange(0, range));
    const int64_t lower = range.minimum;
    const int64_t upper = range.maximum;
    EXPECT_LE(lower, 123456);
    EXPECT_GE(upper, 123456);
    EXPECT_FALSE(manager->GetValueRange(1, range));

    manager->ResetStatistics();
    EXPECT_FALSE(manager->GetValueRange(0, range)) << "no statistics until the next sample";
    SampleAt(100, 123457000);
    ASSERT_TRUE(manager->GetValueRange(0, range));
    EXPECT_EQ(range.minimum, lower) << "never narrower than before";
    EXPECT_EQ(range.maximum, upper);
    SampleAt(200, 900000000);
    ASSERT_TRUE(manager->GetValueRange(0, range));
    EXPECT_EQ(range.minimum, lower);
    EXPECT_GE(range.maximum, 900000);

    // The framework's reset of the logs leaves this one alone; the window's Clear empties it.
    manager->Notify(2);
    EXPECT_EQ(Stored().size(), 3u);
    manager->Clear();
    EXPECT_TRUE(Stored().empty());
    EXPECT_FALSE(manager->GetValueRange(0, range));
    SampleAt(300, 5000000);
    ASSERT_TRUE(manager->GetValueRange(0, range));
    EXPECT_LE(range.maximum, 10000) << "a clear starts the range anew";
}

TEST_F(MemUsageLog, TheWindowStartsHiddenAndShowsEachSampleOnceEnabled)
{
    manager->Keeper()->SetLogEnabled(true);
    SampleAt(0, 1000000);
    DbuMemUsageWindowProvider window(&Current);
    EXPECT_EQ(GetMemUsageWindowProvider(), &window);
    EXPECT_TRUE(manager->IsLogWindowOpen());
    std::vector<UxColumnHeader> headers;
    ASSERT_EQ(window.GetColumnHeaders(headers), 2);
    EXPECT_EQ(headers[1].title, L"Usage [kB]");

    // Hidden although the log records: the one row says how to show it.
    ASSERT_EQ(window.NumberOfRows(), 1);
    UxRowContent row;
    ASSERT_TRUE(window.GetRowCells(0, row));
    EXPECT_EQ(row.cells[0].rfind(L"     ", 0), 0u);
    EXPECT_GT(row.cells[0].size(), 5u);

    window.HandleContextMenu(DbuMemUsageWindowProvider::kEnable);
    EXPECT_TRUE(window.IsLogShown());
    SampleAt(100.4, 2500000);
    ASSERT_EQ(window.NumberOfRows(), 2);
    ASSERT_TRUE(window.GetRowCells(1, row));
    EXPECT_EQ(row.cells, (std::vector<std::wstring>{L"100.0 ms", L"2500"}));

    // Enable again hides the rows and switches the log's client off.
    window.HandleContextMenu(DbuMemUsageWindowProvider::kEnable);
    EXPECT_FALSE(window.IsLogShown());
    EXPECT_FALSE(manager->Keeper()->IsLogEnabled());
    EXPECT_EQ(window.NumberOfRows(), 1);
}

TEST_F(MemUsageLog, TheWindowFollowsFromTheLastRowAndHoldsAnOlderOne)
{
    DbuMemUsageWindowProvider window(&Current);
    window.HandleContextMenu(DbuMemUsageWindowProvider::kEnable);
    for (int i = 0; i < 5; ++i)
        SampleAt(100.0 * i, 1000000 + i * 1000);
    ASSERT_EQ(window.NumberOfRows(), 5);
    const struct
    {
        int64_t selected;
        bool follows;
        int64_t after;
    } cases[] = {{4, true, -1}, {2, false, 2}};
    double at = 500;
    for (const auto& selection : cases)
    {
        window.SetSelection(selection.selected);
        EXPECT_EQ(window.IsFollowing(), selection.follows) << "row " << selection.selected;
        SampleAt(at, 2000000);
        at += 100;
        window.Refresh();
        EXPECT_EQ(window.GetSelection(), selection.after) << "row " << selection.selected;
        EXPECT_EQ(window.IsFollowing(), selection.follows) << "row " << selection.selected;
    }
}

TEST_F(MemUsageLog, ClearAndSaveAreGreyedWhileTheTargetRuns)
{
    DbuMemUsageWindowProvider window(&Current);
    for (const bool running : {false, true, false})
    {
        manager->Notify(running ? 1 : 0);
        std::vector<UxListModel2::MenuItem> items;
        ASSERT_TRUE(window.GetContextMenu(items));
        ASSERT_EQ(items.size(), 3u);
        EXPECT_TRUE(items[0].enabled) << "Enable, running " << running;
        EXPECT_EQ(items[1].enabled, !running) << "Clear, running " << running;
        EXPECT_EQ(items[2].enabled, !running) << "Save, running " << running;
        EXPECT_EQ(items[2].text.substr(items[2].text.size() - 3), L"...");
    }
}

TEST_F(MemUsageLog, TheMemoryStripeShowsTheLogOnTheRealTimeWindow)
{
    DbuSetMemUsageStripeLink({[]() -> DbuLogManager* { return Current(); }, nullptr});
    manager->Keeper()->SetGraphEnabled(true);
    for (int i = 0; i < 3; ++i)
        SampleAt(100.0 * i, 1000000 * (i + 1));
    DbuRealTimelineGraphWindow window;
    DbuMemUsageStripe stripe(window);
    ASSERT_TRUE(stripe.Initialize());
    EXPECT_EQ(stripe.GetKey(), "Memory Usage");
    EXPECT_EQ(stripe.GetTooltip(0, 0), "Memory Usage Stripe");
    EXPECT_EQ(stripe.GetSourceTitle(0), "Memory Usage");
    EXPECT_EQ(stripe.FormatValue(0, 4294967295), "4294967295");
    GraphSetup setup;
    stripe.GetDefaultSetup(setup);
    EXPECT_EQ(setup.kind, kDbuGraphAnalog);
    EXPECT_NE(setup.allowedKinds & (1u << kDbuGraphAnalog), 0u);
    // The log ends at its last sample, 200 ms of the real clock.
    EXPECT_EQ(stripe.GetLogEndTime(), 200'000'000u);

    // Without a manager the kind does not initialise.
    DbuSetMemUsageStripeLink({});
    DbuMemUsageStripe orphan(window);
    EXPECT_FALSE(orphan.Initialize());
}

// At each zoom of the axis's menu a double click on the real-time window's memory stripe picks
// the sample drawn in the pointer's column (the samples lie on whole milliseconds, each at the
// middle of its column), not the next one; from the column just left of it that sample is the
// first drawn on, from the one right of it the next. The tip's band starts at the sample.
TEST_F(MemUsageLog, APointerPicksTheMemorySampleDrawnInItsColumnAtEveryZoom)
{
    DbuSetMemUsageStripeLink({[]() -> DbuLogManager* { return Current(); }, nullptr});
    manager->Keeper()->SetGraphEnabled(true);
    StripeFactory<DbuMemUsageStripe> factory;
    RegisterRealTimeStripeFactory(factory);
    struct GiveBack
    {
        ~GiveBack()
        {
            RealTimeStripeFactories().clear();
            DbuSetMemUsageStripeLink({});
        }
    } giveBack;
    DbuRealTimelineGraphWindow window;
    window.OnInitialUpdate();
    window.SetClientSize(800, 400);
    window.SetFollowing(false);
    GdiRecordingSurface empty(800, 400);
    window.Paint(empty);
    const int clock = DbuRealTimepiece::kIndex;
    constexpr uint64_t kPeriodNs = 100'000'000;
    uint64_t from = 10 * kPeriodNs;
    for (const StripeTestZoom& zoom : kStripeTestZooms)
    {
        SCOPED_TRACE(zoom.name);
        const StripeTestColumn column = StripeTestColumnAt(window, zoom.level, from, clock, 0);
        ASSERT_EQ(column.time, from);
        SampleAt(static_cast<double>(from / 1'000'000), 1'000'000);
        SampleAt(static_cast<double>((from + kPeriodNs) / 1'000'000), 2'000'000);
        GdiRecordingSurface dc(800, 400);
        window.Paint(dc);
        ASSERT_EQ(window.Stripes().size(), 1u);
        auto& stripe = static_cast<DbuMemUsageStripe&>(*window.Stripes().front());
        const int y = StripeTestRowY(stripe, 0);
        GdiRect band;
        EXPECT_EQ(StripeTestTipAt(stripe, column.x, y, &band), "Memory Usage Stripe");
        EXPECT_EQ(band.left, column.x);
        const struct
        {
            int x;
            uint64_t cursor;
        } cases[] = {{column.x, from}, {column.x - 1, from}, {column.x + 1, from + kPeriodNs}};
        for (const auto& c : cases)
        {
            window.ClearSelection();
            stripe.OnDoubleClick(c.x, y);
            EXPECT_EQ(window.GetSelection().anchor, c.cursor)
                << "x " << c.x - column.x << " from the sample's";
        }
        from += 100 * kPeriodNs;
    }
}

// --- the session's starter: process-wide state, given back by the session's end

class MemUsageSessions : public testing::Test
{
protected:
    void SetUp() override
    {
        UxPersistentStorage::Open("Debug").ReplaceFromText("");
        UseDriverTexts();
        ShownMessages::Instance().Clear();
    }
    void TearDown() override
    {
        DbuMemUsageSessionEnd();
        UxIndexedArgVarExpander::Remove("MemUsageTest", "MEMORY_USAGE");
        WinSetProcessMemorySource(nullptr);
        UxPumpUiQueue();
        SetHostLogWriter(nullptr);
        UxPersistentStorage::Close("Debug");
    }
    // The kernel's notification that the session started (subscriber code 7).
    static void SessionStarted() { DispatchKernelNotification(9); }
};

TEST_F(MemUsageSessions, WithoutTheVariableNothingExistsAndNothingIsSaid)
{
    DbuMemUsageSessionStart();
    SessionStarted();
    EXPECT_EQ(GetMemUsageManager(), nullptr);
    EXPECT_EQ(ShownMessages::Instance().All(), "");
}

TEST_F(MemUsageSessions, EachSessionMakesOneManagerThatSamplesFromTheStartNotification)
{
    UxIndexedArgVarExpander::Set("MemUsageTest", "MEMORY_USAGE", "1");
    for (int session = 0; session < 2; ++session)
    {
        DbuMemUsageSessionStart();
        EXPECT_EQ(GetMemUsageManager(), nullptr) << "not before the session has started";
        SessionStarted();
        DbuMemUsageManager* manager = GetMemUsageManager();
        ASSERT_NE(manager, nullptr) << "session " << session;
        EXPECT_TRUE(manager->Sampler().IsThreadRunning()) << "the same notification starts the sampling";
        EXPECT_TRUE(manager->Sampler().IsEnabled());
        SessionStarted();
        EXPECT_EQ(GetMemUsageManager(), manager) << "a second start makes no second manager";
        DbuMemUsageSessionEnd();
        EXPECT_EQ(GetMemUsageManager(), nullptr);
    }
}

TEST_F(MemUsageSessions, AFigureThatCannotBeReadGivesNoLogAndOneWarning)
{
    UxIndexedArgVarExpander::Set("MemUsageTest", "MEMORY_USAGE", "1");
    WinSetProcessMemorySource([](uint64_t&) { return false; });
    DbuMemUsageSessionStart();
    SessionStarted();
    EXPECT_EQ(GetMemUsageManager(), nullptr);
    const std::string shown = ShownMessages::Instance().All();
    EXPECT_NE(shown.find("memory usage"), std::string::npos) << shown;
    EXPECT_EQ(ShownMessages::Instance().Lines().size(), 1u) << shown;
}

TEST(MemUsageFigure, TheResidentSetIsReadFromTheStatusInKibibytes)
{
    const struct
    {
        const char* status;
        bool read;
        uint64_t bytes;
    } cases[] = {
        {"Name:\tvesk\nVmRSS:\t  123456 kB\nVmData:\t1 kB\n", true, 123456ull * 1024},
        {"VmRSS:\t0 kB", true, 0},
        {"VmSize:\t99 kB\n", false, 0},
        {"VmRSS:\t kB\n", false, 0},
        {"VmRSS:\t12\n", false, 0},
        {"VmRSS:\t99999999999999999999 kB\n", false, 0},
        {"", false, 0},
    };
    for (const auto& row : cases)
    {
        uint64_t bytes = 7;
        EXPECT_EQ(WinParseResidentBytes(row.status, bytes), row.read) << row.status;
        EXPECT_EQ(bytes, row.read ? row.bytes : 7) << row.status;
    }
    uint64_t own = 0;
    ASSERT_TRUE(WinGetProcessResidentBytes(own));
    EXPECT_GT(own, 0u);
}

} // namespace
