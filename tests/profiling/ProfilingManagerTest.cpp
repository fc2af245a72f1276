// The profiling manager: modes and sources, the settings kept between sessions, the refresh of
// the host's views, the instruction-count channels and the classic trace hook's feed.
#include "ProfilingTestSupport.h"

#include "../trace/TimeColumnFragment.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "profiling/CallsProfiler.h"
#include "profiling/DbuFlatProfiler.h"
#include "profiling/DbuInstrCountStore.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/DbuProfilingManager.h"
#include "profiling/DbuProfilingTraceLink.h"
#include "runtime/DbuFeatureManager.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/ProfilingTraceHook.h"
#include "trace/etm3/TdTraceETM3DataProviderFragment.h"

#include <abi/DkLocation.h>

#include <gtest/gtest.h>

#include <atomic>

namespace
{

using namespace ProfilingTest;
using Dbu::Profiling::CallsProfiler;
using Dbu::Trace::ItemFlag::Discontinuity;

// Stands for the trace engine of core 0, which a unit test has not.
class AlwaysOnFeature : public DbuFeatureManager
{
public:
    explicit AlwaysOnFeature(const std::string& category) : DbuFeatureManager(category, category) {}
    bool SetActive(bool on) override { return on; }
};

class ProfilingManagerTest : public testing::Test
{
protected:
    ProfilingManagerTest()
    {
        symbols.functions = {{"A", 0x100}, {"B", 0x200}};
        symbols.ranges = {{0x100, 0x180, {{"A", 0x100}}}, {0x200, 0x280, {{"B", 0x200}}}};
    }
    ~ProfilingManagerTest() override
    {
        UxPumpUiQueue();
        UxPersistentStorage::Close("Debug");
    }

    // A manager for a session with the given sources, started, the refresh thread idle unless
    // the test asks for a quick one.
    // Ends the session the way a debug session ends, so that a case that leaves profiling on
    // leaves no consumer of the fixture's profilers on the process's PC distributor.
    struct EndSession
    {
        void operator()(DbuProfilingManager* manager) const
        {
            manager->Shutdown();
            delete manager;
        }
    };

    std::unique_ptr<DbuProfilingManager, EndSession>
    Session(std::vector<int32_t> sources, std::chrono::milliseconds poll = std::chrono::hours(1))
    {
        DbuProfilingManager::Parts parts{&flat, &calls, &table, [this] { ++refreshes; }, poll, poll};
        std::unique_ptr<DbuProfilingManager, EndSession> manager(new DbuProfilingManager(parts));
        manager->Startup(0);
        for (const int32_t source : sources)
        {
            manager->AddSource(source);
            manager->SetDefaultMode(source == DbuProfilingManager::kTraceSource ? 0 : 2);
        }
        return manager;
    }

    static std::vector<uint32_t> Counts(DbuProfilingManager& manager, uint64_t address, uint32_t count)
    {
        std::vector<uint32_t> counts(count, 0xCCCCCCCC);
        EXPECT_EQ(manager.GetInstructionCounts(DkLocation{0, 0, address}, count, counts.data()), 0);
        return counts;
    }

    std::string FirstRowName(DbuProfilingManager& manager, int32_t column, bool direction)
    {
        std::vector<DbuProfilerData*> rows;
        manager.GetRows(rows);
        const DbuProfilerDataLess* less = manager.GetSortLess(column, direction);
        EXPECT_NE(less, nullptr);
        std::stable_sort(rows.begin(), rows.end(),
                         [less](const DbuProfilerData* a, const DbuProfilerData* b)
                         { return less->Less(*a, *b); });
        std::string name;
        rows.front()->GetName(name);
        return name;
    }

    FakeSymbols symbols;
    DbuProfilingFunctionTable table{symbols};
    DbuFlatProfiler flat{symbols};
    CallsProfiler calls{table};
    std::atomic<int32_t> refreshes{0};
};

TEST_F(ProfilingManagerTest, StoredModesLoadAsTheModesTheyNamedAndStoreBack)
{
    struct Row
    {
        uint32_t stored;
        std::vector<int32_t> sources;
        int32_t mode;
    };
    // 0 was sampling before the values were shifted; a value this version does not know, and a
    // mode whose source the session lacks, fall back.
    const Row rows[] = {
        {0, {1, 2}, 2}, {1, {1, 2}, 0}, {2, {1, 2}, 1}, {3, {1, 2}, 2},
        {7, {1, 2}, 0}, {3, {1}, 0},    {2, {2}, 2},
    };
    for (const Row& row : rows)
    {
        UxPersistentStorage::Open("Debug").Store("DriverProfiling", "Mode", row.stored);
        auto manager = Session(row.sources);
        manager->Start();
        EXPECT_EQ(manager->GetMode(), row.mode) << "stored " << row.stored;
        manager->Shutdown();
        uint32_t stored = 0;
        ASSERT_TRUE(UxPersistentStorage::GetStorage("Debug")->Load("DriverProfiling", "Mode", stored));
        EXPECT_EQ(stored, static_cast<uint32_t>(row.mode) + 1) << "stored " << row.stored;
    }
}

TEST_F(ProfilingManagerTest, TheSettingsRoundTripAndShutdownStoresOncePerSession)
{
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    storage.Store("DriverProfiling", "Mode", uint32_t{2});
    storage.Store("DriverProfiling", "Enabled", uint32_t{1});
    storage.Store("DriverProfiling", "Graph", uint32_t{1});
    storage.Store("DriverProfiling", "Exclusions", std::string("B"));
    {
        auto manager = Session({1});
        manager->Start();
        EXPECT_EQ(manager->GetMode(), DbuProfilingManager::kFlatTraceMode);
        EXPECT_TRUE(manager->IsEnabled());
        EXPECT_TRUE(manager->IsGraph());
        EXPECT_EQ(manager->Exclusions(), (std::set<std::string>{"B"}));
        manager->SetGraph(false);
        manager->Shutdown();
        EXPECT_FALSE(manager->IsEnabled());
        // The second end of the session finds nothing loaded and keeps what the first stored.
        storage.Store("DriverProfiling", "Graph", uint32_t{7});
        manager->Shutdown();
    }
    uint32_t value = 0;
    std::string exclusions;
    ASSERT_TRUE(storage.Load("DriverProfiling", "Enabled", value));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(storage.Load("DriverProfiling", "Graph", value));
    EXPECT_EQ(value, 7u);
    ASSERT_TRUE(storage.Load("DriverProfiling", "Exclusions", exclusions));
    EXPECT_EQ(exclusions, "B");
}

TEST_F(ProfilingManagerTest, TheTestingVariablePicksAnAvailableModeAndOtherTextsKeepTheDefault)
{
    const UxUsingMode before = UxGetUsingMode();
    UxSetUsingMode(UxUsingMode::Testing);
    struct Row
    {
        const char* text;
        std::vector<int32_t> sources;
        int32_t mode;
    };
    const Row rows[] = {
        {"TraceFlat", {1}, 1}, {"Sampling", {1}, 0}, {"Sampling", {2, 1}, 2}, {"Flat", {1}, 0}};
    for (const Row& row : rows)
    {
        UxIndexedArgVarExpander::Set("test", "TESTING_PROFILING_MODE", row.text);
        auto manager = Session(row.sources);
        manager->Start();
        EXPECT_EQ(manager->GetMode(), row.mode) << row.text;
    }
    UxIndexedArgVarExpander::Remove("test", "TESTING_PROFILING_MODE");
    auto manager = Session({1});
    manager->Start();
    EXPECT_EQ(manager->GetMode(), 0) << "without the variable";
    UxSetUsingMode(before);
}

TEST_F(ProfilingManagerTest, SetModeSwitchesProfilingOnInTheNewModeAndRefusesWhatItCannot)
{
    auto manager = Session({1});
    manager->Start();
    ASSERT_FALSE(manager->IsEnabled());
    EXPECT_TRUE(manager->SetMode(DbuProfilingManager::kFlatTraceMode));
    EXPECT_TRUE(manager->IsEnabled());
    EXPECT_TRUE(flat.IsEnabled());
    EXPECT_TRUE(flat.IsTraceConsumerAttached());

    // The current mode, a mode without its source and no mode at all change nothing.
    for (const int32_t mode : {1, 2, 3, -1})
    {
        EXPECT_FALSE(manager->SetMode(mode)) << mode;
        EXPECT_EQ(manager->GetMode(), 1);
        EXPECT_TRUE(manager->IsEnabled());
    }
    EXPECT_TRUE(manager->SetMode(DbuProfilingManager::kCallsMode));
    EXPECT_FALSE(flat.IsEnabled());
    EXPECT_TRUE(calls.IsEnabled());
    manager->SetEnabled(false);
    EXPECT_FALSE(calls.IsEnabled());
}

// Once the settings are in, the mode is the user's: neither switching a channel on nor a second
// start of the session takes it back to the default, and the profiler that runs is the one the
// mode names.
TEST_F(ProfilingManagerTest, AChosenOrStoredModeOutlivesChannelsAndLaterStarts)
{
    AlwaysOnFeature trace(FullTraceFeatureName(0, false));
    for (const bool stored : {false, true})
    {
        SCOPED_TRACE(stored ? "stored" : "chosen");
        UxPersistentStorage& project = UxPersistentStorage::Open("Debug");
        if (stored)
        {
            project.Store("DriverProfiling", "Mode", uint32_t{2});
            project.Store("DriverProfiling", "Enabled", uint32_t{1});
        }
        auto manager = Session({1});
        manager->Start();
        if (!stored)
            ASSERT_TRUE(manager->SetMode(DbuProfilingManager::kFlatTraceMode));
        manager->EnableIcForCc(true);
        manager->EnableIcForIp(true);
        manager->Start();
        manager->EnableIcForCc(false);
        EXPECT_EQ(manager->GetMode(), DbuProfilingManager::kFlatTraceMode);
        EXPECT_TRUE(manager->IsEnabled());
        EXPECT_TRUE(flat.IsEnabled());
        EXPECT_FALSE(calls.IsEnabled());
        manager->EnableIcForIp(false);
        manager->Shutdown();
        uint32_t kept = 0;
        EXPECT_TRUE(project.Load("DriverProfiling", "Mode", kept));
        EXPECT_EQ(kept, 2u);
        UxPersistentStorage::Close("Debug");
    }
}

// Profiling switched on before the session's settings came in goes on running, in the mode the
// settings name.
TEST_F(ProfilingManagerTest, SettingsLoadedWhileProfilingRunsMoveItToTheStoredMode)
{
    AlwaysOnFeature trace(FullTraceFeatureName(0, false));
    UxPersistentStorage::Open("Debug").Store("DriverProfiling", "Mode", uint32_t{2});
    auto manager = Session({1});
    ASSERT_TRUE(manager->SetEnabled(true));
    ASSERT_TRUE(calls.IsEnabled());
    manager->Start();
    EXPECT_EQ(manager->GetMode(), DbuProfilingManager::kFlatTraceMode);
    EXPECT_TRUE(manager->IsEnabled());
    EXPECT_TRUE(flat.IsEnabled());
    EXPECT_FALSE(calls.IsEnabled());
}

// A download brings another program: the function table is built from it at once, and the
// rows of the profile in force are made anew from it on the user-interface thread, empty, the
// flat rows the user excluded staying excluded by name. A profile that is off is left alone.
TEST_F(ProfilingManagerTest, ADownloadMakesTheRowsOfTheProfileInForceFromTheNewProgram)
{
    AlwaysOnFeature trace(FullTraceFeatureName(0, false));
    struct Case
    {
        int32_t mode;
        bool enabled;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {DbuProfilingManager::kCallsMode, true, {"A", "B"}, {"B", "C", "D"}},
        {DbuProfilingManager::kFlatTraceMode, true, {"A", "B"}, {"B", "C", "D"}},
        {DbuProfilingManager::kCallsMode, false, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mode) + (c.enabled ? " on" : " off"));
        symbols.functions = {{"A", 0x100}, {"B", 0x200}};
        symbols.ranges = {{0x100, 0x180, {{"A", 0x100}}}, {0x200, 0x280, {{"B", 0x200}}}};
        table.Rebuild();
        auto manager = Session({1});
        manager->Start();
        if (c.mode != DbuProfilingManager::kCallsMode)
            ASSERT_TRUE(manager->SetMode(c.mode));
        manager->SetEnabled(c.enabled);
        const auto names = [&manager]
        {
            std::vector<DbuProfilerData*> rows;
            manager->GetRows(rows);
            std::vector<std::string> named;
            for (const DbuProfilerData* row : rows)
            {
                std::string name;
                row->GetName(name);
                if (name == "A" || name == "B" || name == "C" || name == "D")
                    named.push_back(name);
            }
            return named;
        };
        if (c.enabled)
            EXPECT_EQ(names(), c.before);
        const uint32_t oldB = table.FunctionIdAt(0x200);
        if (c.enabled)
        {
            // Entered in the old program, excluded from the flat profile.
            Dbu::Trace::RawBatch batch{Record(Dbu::Trace::kRawEntry, oldB, 1, 5)};
            calls.Consume(&batch);
            flat.Count(Items({{0x200, 0}}));
            std::vector<DbuProfilerData*> rows;
            manager->GetRows(rows);
            for (DbuProfilerData* row : rows)
            {
                std::string name;
                row->GetName(name);
                row->SetExcluded(name == "B");
            }
        }

        // The new program: B elsewhere, C and D new, A gone.
        symbols.functions = {{"B", 0x300}, {"C", 0x400}, {"D", 0x500}};
        symbols.ranges = {
            {0x300, 0x380, {{"B", 0x300}}}, {0x400, 0x480, {{"C", 0x400}}}, {0x500, 0x580, {{"D", 0x500}}}};
        manager->ApplicationDownloaded();
        EXPECT_NE(table.FunctionIdAt(0x400), 0u) << "the table follows at once";
        EXPECT_EQ(table.FunctionIdAt(0x200), 0u);
        UxPumpUiQueue();
        if (!c.enabled)
        {
            EXPECT_FALSE(calls.IsEnabled());
            EXPECT_FALSE(flat.IsEnabled());
            continue;
        }
        EXPECT_EQ(names(), c.after);
        std::vector<DbuProfilerData*> rows;
        manager->GetRows(rows);
        for (const DbuProfilerData* row : rows)
        {
            std::string name;
            row->GetName(name);
            std::vector<std::string> cells;
            row->GetCells(cells, false);
            ASSERT_GE(cells.size(), 2u);
            EXPECT_EQ(cells[1], "0") << name << ": the profile starts empty";
            if (c.mode != DbuProfilingManager::kCallsMode)
                EXPECT_EQ(row->IsExcluded(), name == "B") << name;
        }
        // A record of the old program enters nothing of the new one.
        Dbu::Trace::RawBatch old{Record(Dbu::Trace::kRawEntry, oldB, 1, 10)};
        calls.Consume(&old);
        manager->GetRows(rows);
        for (const DbuProfilerData* row : rows)
        {
            std::vector<std::string> cells;
            row->GetCells(cells, false);
            EXPECT_EQ(cells[1], "0");
        }
    }
}

TEST_F(ProfilingManagerTest, TheWindowsDirectionPutsTheLargestFirstInEveryMode)
{
    auto manager = Session({1});
    manager->Start();
    manager->SetEnabled(true);
    // A entered once, B twice (identifiers 1 and 2); B's calls are longer too.
    Dbu::Trace::RawBatch batch{
        Record(Dbu::Trace::kRawEntry, 1, 1, 0),   Record(Dbu::Trace::kRawReturn, 0, 0, 10),
        Record(Dbu::Trace::kRawEntry, 2, 1, 10),  Record(Dbu::Trace::kRawReturn, 0, 0, 110),
        Record(Dbu::Trace::kRawEntry, 2, 1, 110), Record(Dbu::Trace::kRawReturn, 0, 0, 210)};
    calls.Consume(&batch);
    for (const int32_t column : {1, 2, 3})
    {
        EXPECT_EQ(FirstRowName(*manager, column, true), "B") << column;
        EXPECT_NE(FirstRowName(*manager, column, false), "B") << column;
    }
    // Names go from A on with the flag set.
    EXPECT_EQ(FirstRowName(*manager, 0, false), "B");

    ASSERT_TRUE(manager->SetMode(DbuProfilingManager::kFlatTraceMode));
    flat.Count(Items({{0x200, 0}, {0x204, 0}, {0x100, 0}}));
    EXPECT_EQ(FirstRowName(*manager, 1, true), "B");
    EXPECT_EQ(FirstRowName(*manager, 0, false), "B");
}

TEST_F(ProfilingManagerTest, ChannelsReadTheCountedZoneOnlyAndEitherClearEmptiesBoth)
{
    AlwaysOnFeature trace(FullTraceFeatureName(0, false));
    DbuProfilingTraceLink link(table);
    auto manager = Session({1});
    manager->Start();
    link.SetManager(manager.get());
    EXPECT_EQ(manager->GetTraceHookCounters(), nullptr);
    manager->EnableIcForIp(true);
    EXPECT_TRUE(manager->IsProfilingClientOn());
    ASSERT_NE(manager->GetTraceHookCounters(), nullptr);

    link.OnPrimaryTrace(0, Items({{0x100, Discontinuity}, {0x102, 0}, {0x100, 0}}), {});
    EXPECT_EQ(Counts(*manager, 0x100, 4), (std::vector<uint32_t>{2, 0, 1, 0}));
    std::vector<uint8_t> flags(4, 0xCC);
    EXPECT_EQ(manager->GetCoverageFlags(DkLocation{0, 0, 0x100}, 4, flags.data()), 0);
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 1, 0}));

    // Another zone, and a range that runs past the top of the core's memory: -1, nothing written.
    std::vector<uint32_t> untouched(4, 0xCCCCCCCC);
    EXPECT_EQ(manager->GetInstructionCounts(DkLocation{1, 0, 0x100}, 4, untouched.data()), -1);
    EXPECT_EQ(manager->GetCoverageFlags(DkLocation{0, 0, 0xFFFFFFFE}, 4, flags.data()), -1);
    EXPECT_EQ(manager->GetCoverageFlags(DkLocation{0, 0, 0xFFFFFFFC}, 4, flags.data()), 0);
    EXPECT_EQ(flags, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(manager->GetCoverageFlags(DkLocation{0, 0, 0x100}, 4, flags.data()), 0);
    EXPECT_EQ(untouched, std::vector<uint32_t>(4, 0xCCCCCCCC));
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 1, 0}));

    // The coverage channel's clear clears what the instruction-profiling channel reads.
    manager->ClearCoverageCounts();
    EXPECT_EQ(Counts(*manager, 0x100, 4), std::vector<uint32_t>(4, 0));
    manager->EnableIcForIp(false);
    EXPECT_EQ(manager->GetTraceHookCounters(), nullptr);
    link.SetManager(nullptr);
}

// A block that starts a new run marks its first item as a discontinuity (0x4), with 0x2 too when
// that item executed nothing; a block that continues the run marks none.
TEST(ProfilingTraceHookTest, OnlyTheFirstItemOfANewRunIsADiscontinuity)
{
    struct Case
    {
        bool continues;
        bool firstIsCode;
        std::vector<uint32_t> flags;
    };
    const Case cases[] = {
        {false, true, {0x4, 0x0, 0x2}},
        {false, false, {0x6, 0x0, 0x2}},
        {true, true, {0x0, 0x0, 0x2}},
    };
    for (const Case& c : cases)
    {
        TimeColumnFragment fragment(c.continues);
        if (c.firstIsCode)
            fragment.Items().AppendCode(0x100, 10);
        else
            fragment.Items().AppendNonCode(10);
        fragment.Items().AppendCode(0x102, 11);
        fragment.Items().AppendNonCode(12);
        Dbu::Trace::PcSequence items;
        ProfilingTraceHook::ToPcSequence(fragment, items);
        std::vector<uint32_t> flags;
        for (const Dbu::Trace::TraceItem& item : items)
            flags.push_back(item.flags);
        EXPECT_EQ(flags, c.flags) << c.continues << c.firstIsCode;
    }
}

// An ETMv3 instruction that failed its condition is code at its address, marked as such; one an
// exception cancelled is not code, nor is an event. The instruction counts count the first two.
TEST(ProfilingTraceHookTest, AnInstructionThatFailedItsConditionIsCountedAndMarked)
{
    const auto item = [](uint8_t kind, uint32_t address, uint32_t extra)
    {
        TdEtm3TraceItem made;
        made.kind = kind;
        made.address = address;
        made.extra = extra;
        return made;
    };
    const std::vector<TdEtm3TraceItem> entries = {
        item(kEtm3Instruction, 0x100, 0), item(kEtm3Instruction | kEtm3NotExecuted, 0x102, 0),
        item(kEtm3Instruction, 0x104, kEtm3Cancelled), item(kEtm3PeriodicSync, 0, 0)};
    const TdTraceETM3DataProviderFragment fragment(entries, true, 0);
    Dbu::Trace::PcSequence items;
    ProfilingTraceHook::ToPcSequence(fragment, items);
    std::vector<std::pair<uint32_t, uint32_t>> read;
    for (const Dbu::Trace::TraceItem& traced : items)
        read.emplace_back(traced.pc, traced.flags);
    EXPECT_EQ(read, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {0x100, 0}, {0x102, Dbu::Trace::ItemFlag::ConditionFailed}, {0, 0x2}, {0, 0x2}}));
    DbuInstrCountStore store;
    store.Setup(0);
    store.CountSequence(items);
    uint32_t counts[6] = {};
    store.GetCounts(0x100, 6, counts);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(counts), std::end(counts)),
              (std::vector<uint32_t>{1, 0, 1, 0, 0, 0}));
}

TEST_F(ProfilingManagerTest, TheTraceHookFeedsTheCallsProfilerOnlyWhileItsModeIsOn)
{
    DbuProfilingTraceLink link(table);
    auto manager = Session({1});
    manager->Start();
    link.SetManager(manager.get());
    const Dbu::Trace::RawBatch enterA{Record(Dbu::Trace::kRawEntry, 1, 1, 100),
                                      Record(Dbu::Trace::kRawReturn, 0, 0, 150)};
    const auto callsOfA = [&]
    {
        std::vector<DbuProfilerData*> rows;
        calls.GetRows(rows);
        return static_cast<const CallsProfiler::ProfilerData*>(rows.front())->Calls();
    };
    // Never switched: nothing reaches it.
    link.OnPrimaryTrace(0, Items({{0x100, Discontinuity}}), enterA);
    EXPECT_FALSE(calls.WasActivated());

    manager->SetEnabled(true);
    link.OnPrimaryTrace(0, Items({{0x100, Discontinuity}}), enterA);
    link.OnPrimaryTrace(1, Items({{0x100, Discontinuity}}), enterA);
    EXPECT_EQ(callsOfA(), 1u) << "core 1's records are not core 0's profile";

    // Off after an activation: what comes meanwhile is not kept for the next profile.
    manager->SetEnabled(false);
    link.OnPrimaryTrace(0, Items({{0x100, Discontinuity}}), enterA);
    Dbu::Trace::RawBatch late(enterA);
    calls.Consume(&late);
    manager->SetEnabled(true);
    EXPECT_EQ(callsOfA(), 0u);
    link.SetManager(nullptr);
}

TEST_F(ProfilingManagerTest, RefreshesCoalesceAndTheThreadStopsAtTheSessionsEndAndRunsAgain)
{
    auto manager = Session({1});
    manager->Start();
    EXPECT_FALSE(manager->RefreshRound()) << "nothing marked";
    manager->MarkDirty();
    manager->MarkDirty();
    manager->MarkDirty();
    EXPECT_TRUE(manager->RefreshRound());
    EXPECT_FALSE(manager->RefreshRound());
    EXPECT_EQ(refreshes.load(), 1);

    // Notification 0 marks only while profiling is on.
    manager->Notify(0);
    EXPECT_FALSE(manager->RefreshRound());
    manager->SetEnabled(true);
    manager->Notify(0);
    EXPECT_TRUE(manager->RefreshRound());

    // The session's end stops the thread (an interactive host does not wait for data).
    const UxUsingMode before = UxGetUsingMode();
    UxSetUsingMode(UxUsingMode::IDE);
    manager->Notify(20);
    UxSetUsingMode(before);
    EXPECT_FALSE(manager->IsRefreshThreadRunning());
    manager->MarkDirty();
    EXPECT_FALSE(manager->RefreshRound());
    manager->Notify(11);
    // The next session's start runs it again.
    manager->Start();
    EXPECT_TRUE(manager->IsRefreshThreadRunning());
    manager->MarkDirty();
    EXPECT_TRUE(manager->RefreshRound());
}

TEST_F(ProfilingManagerTest, TheRefreshThreadTellsTheHostOfMarkedDataOnItsOwn)
{
    auto manager = Session({1}, std::chrono::milliseconds(1));
    manager->Start();
    manager->MarkDirty();
    EXPECT_TRUE(WaitUntil([&] { return refreshes.load() >= 1; }));
    // Going away joins the thread.
    manager.reset();
}

} // namespace
