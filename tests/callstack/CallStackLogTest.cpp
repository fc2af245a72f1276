// The call-stack log: entries from call records, names, text, navigation, the entry cap,
// settings, the kernel's clearing event, and the flags shared with the trace worker.
#include "CallStackTestSupport.h"

#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkNotifications.h"
#include "trace/DbuProfilingLink.h"
#include "tracewindows/DbuCallStackLogImpl.h"

#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

namespace
{

using namespace CallStackTest;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string Text(DbuCallStackLog& log, std::pair<uint64_t, uint64_t> range = {0, 0})
{
    std::ostringstream stream;
    log.WriteText(range, stream);
    return stream.str();
}

class CallStackLogTest : public CallStackFixture
{
};

TEST_F(CallStackLogTest, TextNamesCallsByTheirFunctionAndReturnsByTheFunctionReturnedInto)
{
    DbuCallStackLog& log = EnabledLog();
    const uint32_t main = FunctionAddress("main");
    // main is called at 1000 us, calls 0x10 bytes into itself at 1500 us, returns to main at
    // 2000 us and from main at 3000 us.
    log.AddTraceItems({Call(1000, main, 1), Call(1500, main + 0x10, 2), Return(2000, 1), Return(3000, 0)});

    EXPECT_EQ(Lines(Text(log)), (std::vector<std::string>{
                                    "Time\tCycles\tFunction\tDuration\tDuration (cycles)",
                                    "1000.00 us\t1000\tDiscontiguity",
                                    "1000.00 us\t1000\t  main\t2000.00 us\t2000",
                                    "1500.00 us\t1500\t    [main + 0x10]\t500.00 us\t500",
                                    "2000.00 us\t2000\t  main\t",
                                    "3000.00 us\t3000\t<unknown function>\t",
                                }));
}

TEST_F(CallStackLogTest, TextOfAnEmptyLogIsTheHeaderLineAlone)
{
    DbuCallStackLog& log = EnabledLog();
    EXPECT_EQ(Text(log), "Time\tCycles\tFunction\tDuration\tDuration (cycles)\n");
}

TEST_F(CallStackLogTest, TextRangeStartsAtTheEntryBeforeItsStartAndStopsBeforeItsEnd)
{
    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(1000, 0x200, 1), Return(2000, 0), Call(3000, 0x200, 1), Return(4000, 0)});
    // From 2.5 ms (the entry at 2 ms) to 4 ms (excluded).
    const std::vector<std::string> lines = Lines(Text(log, {2'500'000, 4'000'000}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, lines[1].find('\t')), "2000.00 us");
    EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), "3000.00 us");
}

TEST_F(CallStackLogTest, EveryVectorFirstMakesASegmentHeader)
{
    struct Case
    {
        const char* name;
        RawBatch records;
        std::vector<uint16_t> kinds;
        std::vector<int32_t> parents;
        std::vector<int32_t> partners;
    };
    const Case cases[] = {
        {"a first discontinuity is the first header",
         {Restart(5), Call(6, 0x200, 1)},
         {3, 0},
         {-1, 0},
         {-1, -1}},
        {"any other first record gets a header at its own time",
         {Call(5, 0x200, 1), Return(7, 0)},
         {3, 0, 2},
         {-1, 0, 0},
         {-1, 2, -1}},
        {"a later discontinuity links the headers and empties the open calls",
         {Call(5, 0x200, 1), Restart(8), Return(9, 0)},
         {3, 0, 3, 2},
         {-1, 0, 0, 2},
         {2, -1, -1, -1}},
        {"exception entries open frames of their own kind",
         {Interrupt(5, 0x300, 1), Return(6, 0)},
         {3, 1, 2},
         {-1, 0, 0},
         {-1, 2, -1}},
    };
    DbuCallStackLog& log = EnabledLog();
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        log.Clear();
        log.AddTraceItems(test.records);
        DbuCallStackLog::Impl& impl = log.Internals();
        ASSERT_EQ(log.EntryCount(), test.kinds.size());
        for (uint32_t index = 0; index < test.kinds.size(); ++index)
        {
            EXPECT_EQ(impl.entries[index].kind, test.kinds[index]) << index;
            EXPECT_EQ(impl.entries[index].parent, test.parents[index]) << index;
            EXPECT_EQ(impl.entries[index].partner, test.partners[index]) << index;
        }
        EXPECT_EQ(impl.entries[0].time, test.records.front().time);
    }
}

TEST_F(CallStackLogTest, UnbalancedReturnsAndEntriesWithoutACallAreKeptOrIgnoredAsTheyCome)
{
    DbuCallStackLog& log = EnabledLog();
    // A return with nothing open, then an entry of a known function with nothing open.
    log.AddTraceItems({Return(10, -1), Entry(11, 7, -1), Return(12, -2), Call(13, 0x200, -1)});
    DbuCallStackLog::Impl& impl = log.Internals();
    ASSERT_EQ(log.EntryCount(), 4u);
    for (uint32_t index : {1u, 2u})
    {
        EXPECT_EQ(impl.entries[index].kind, kCallStackReturn);
        EXPECT_EQ(impl.entries[index].parent, 0);
        EXPECT_EQ(impl.entries[index].nameId, 0u);
    }
    EXPECT_EQ(impl.entries[0].lowLevel, -2);
    EXPECT_EQ(impl.entries[0].highLevel, -1);
    // The lines of returns with nothing open name the unknown frame.
    const std::vector<std::string> lines = Lines(Text(log));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[2].find("\t<unknown function>\t"), std::string::npos) << lines[2];
}

TEST_F(CallStackLogTest, CallTargetsAreNamedBySymbolOffsetOrLocation)
{
    DbuCallStackLog& log = EnabledLog();
    const uint32_t main = FunctionAddress("main");
    // Below every symbol of the image: no function covers it.
    const uint32_t nowhere = 0x10;
    log.AddTraceItems({Call(1, main, 1), Call(2, main + 0x10, 2), Call(3, nowhere, 3), Call(4, main, 4)});
    DbuCallStackLog::Impl& impl = log.Internals();
    EXPECT_EQ(log.NameOf(impl.entries[1].nameId), "main");
    EXPECT_EQ(log.NameOf(impl.entries[2].nameId), "[main + 0x10]");
    EXPECT_EQ(log.NameOf(impl.entries[3].nameId), "[" + LocationToText(DkLocation{0, 0, nowhere}) + "]");
    // One name per distinct target.
    EXPECT_EQ(impl.entries[4].nameId, impl.entries[1].nameId);
    EXPECT_TRUE(impl.names.IsAddressMade(impl.entries[1].nameId));
    EXPECT_EQ(log.NameOf(0), "<unknown function>");
    EXPECT_EQ(log.NameOf(1000), "<?>");
}

TEST_F(CallStackLogTest, AKnownFunctionsEntryRenamesTheOpenCall)
{
    struct Functions : DbuProfilingLink
    {
        std::string FunctionName(uint32_t identifier) override
        {
            return "function " + std::to_string(identifier);
        }
    } functions;
    SetProfilingLink(&functions);
    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(1, 0x200, 1), Entry(1, 42, 1), Return(2, 0)});
    DbuCallStackLog::Impl& impl = log.Internals();
    EXPECT_EQ(log.NameOf(impl.entries[1].nameId), "function 42");
    EXPECT_FALSE(impl.names.IsAddressMade(impl.entries[1].nameId));
    SetProfilingLink(nullptr);
}

// The name ids were 16 bits wide: the 65537th distinct target got the id of the first name
// again and was drawn and written under a wrong name.
TEST_F(CallStackLogTest, MoreThan65536DistinctCallTargetsKeepTheirOwnNames)
{
    DbuCallStackLog& log = EnabledLog();
    constexpr uint32_t kTargets = 65536 + 100;
    constexpr uint32_t kBase = 0x00100000; // below every symbol: no function covers these
    RawBatch records;
    for (uint32_t target = 0; target < kTargets; ++target)
    {
        records.push_back(Call(2 * target + 1, kBase + 2 * target, 1));
        records.push_back(Return(2 * target + 2, 0));
    }
    log.AddTraceItems(records);
    DbuCallStackLog::Impl& impl = log.Internals();
    for (uint32_t target : {0u, 65534u, 65535u, 65536u, kTargets - 1})
    {
        const uint32_t id = impl.entries[1 + 2 * target].nameId;
        EXPECT_EQ(log.NameOf(id), "[" + LocationToText(DkLocation{0, 0, kBase + 2 * target}) + "]") << target;
    }
}

TEST_F(CallStackLogTest, NavigationFindsEntriesByTimeWithAndWithoutTheExactFlag)
{
    DbuCallStackLog& log = EnabledLog();
    // Entries at 10 (header and call), 20 (return) and 30 us (header of a new segment).
    log.AddTraceItems({Call(10, 0x200, 1), Return(20, 0), Restart(30)});
    struct Case
    {
        const char* name;
        bool next;
        uint64_t at;
        bool exact;
        bool found;
        uint64_t out;
    };
    const Case cases[] = {
        {"next before the first entry gives the first", true, 5'000, false, true, 10'000},
        {"next at an entry with the exact flag gives the input", true, 20'000, true, true, 20'000},
        {"next at an entry without it gives the following entry", true, 20'000, false, true, 30'000},
        {"next between entries gives the following entry", true, 25'000, false, true, 30'000},
        {"next at the last entry without the flag finds nothing", true, 30'000, false, false, 0},
        {"previous before the first entry finds nothing", false, 5'000, false, false, 0},
        {"previous at an entry with the exact flag gives the input", false, 20'000, true, true, 20'000},
        {"previous at an entry without it gives the one before", false, 20'000, false, true, 10'000},
        {"previous between entries gives the one before", false, 25'000, false, true, 20'000},
        {"previous at the first entry without the flag finds nothing", false, 10'000, false, false, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        uint64_t out = 0;
        const bool found = test.next ? log.GetNextEntryTime(test.at, out, test.exact)
                                     : log.GetPrevEntryTime(test.at, out, test.exact);
        EXPECT_EQ(found, test.found);
        if (found)
            EXPECT_EQ(out, test.out);
    }

    uint64_t out = 0;
    DkLocation location{9, 9, 9};
    ASSERT_TRUE(log.GetEntryAtTime(15'000, out, location));
    EXPECT_EQ(out, 10'000u);
    EXPECT_EQ(location.address, 0x200u);
    // A segment header has no location.
    location = {9, 9, 9};
    ASSERT_TRUE(log.GetEntryAtTime(35'000, out, location));
    EXPECT_EQ(out, 30'000u);
    EXPECT_EQ(location.address, 9u);
    EXPECT_FALSE(log.GetEntryAtTime(5'000, out, location));
}

TEST_F(CallStackLogTest, WithoutAnUpdaterTheLogIsEmptyAndNavigatesNowhere)
{
    DbuCallStackLog& log = DbuCallStackLog::Instance();
    EXPECT_TRUE(log.IsEmpty());
    EXPECT_EQ(log.GetTimeBase(), -1);
    EXPECT_FALSE(log.GetTimeRange().first.IsValid());
    EXPECT_FALSE(log.TimeFromNanoseconds(1000).IsValid());
    uint64_t out = 0;
    EXPECT_FALSE(log.GetNextEntryTime(0, out, false));
}

TEST_F(CallStackLogTest, TheClassicUpdaterReportsTheLogsOwnRangeAndNeverChangesIt)
{
    DbuCallStackLog& log = EnabledLog();
    EXPECT_TRUE(log.IsEmpty());
    log.AddTraceItems({Call(10, 0x200, 1), Return(20, 0)});
    EXPECT_FALSE(log.IsEmpty());
    EXPECT_EQ(log.GetTimeRange(), DbuCallStackLog::TimeRange(Tick(10), Tick(20)));
    EXPECT_EQ(log.GetTimeBase(), 0);
    log.Internals().CurrentUpdater()->Update(log, {Tick(0), Tick(1000)});
    EXPECT_EQ(log.EntryCount(), 3u);
}

// Below the entry cap every record of every vector is taken: only the cap cuts a vector. (A vector
// that passes the cap is cut there and later ones are ignored; bench_callstack's
// BM_PushPastTheEntryCap shows that, since filling the log to its ten million entries takes half a
// minute of a sanitized build.)
TEST_F(CallStackLogTest, BelowTheCapEveryRecordOfEveryVectorIsTaken)
{
    DbuCallStackLog& log = EnabledLog();
    constexpr uint32_t kVector = 10'000;
    RawBatch records(kVector);
    uint64_t time = 0;
    for (uint32_t vector = 0; vector < 3; ++vector)
    {
        for (Raw& record : records)
            record = Return(++time, 0);
        log.AddTraceItems(records);
        EXPECT_EQ(log.EntryCount(), (vector + 1) * kVector + 1) << "the header and every record";
        EXPECT_EQ(log.GetEntryRange().second, records.back().time);
    }
}

TEST_F(CallStackLogTest, SettingsAreLoadedAtCreationAndStoredAtShutdown)
{
    InstallTraceProvider(std::make_unique<SymbolProvider>(), "Trace", "Function trace", "Find in trace");
    UxPersistentStorage& storage = *UxPersistentStorage::GetStorage("Debug");
    storage.Store("CallStackLog", "Enabled", 1);
    storage.Store("CallStackStripe", "ShowTiming", 1);
    DbuCallStackLog& log = DbuCallStackLog::Instance();
    EXPECT_TRUE(log.IsEnabled());
    EXPECT_TRUE(log.GetShowTiming());
    EXPECT_TRUE(log.IsDirty());
    // An updater exists, so the log has a (still empty) range.
    EXPECT_TRUE(log.IsEmpty());

    log.SetShowTiming(false);
    DbuCallStackLog::Shutdown();
    EXPECT_EQ(DbuCallStackLog::Find(), nullptr);
    int32_t value = -1;
    EXPECT_TRUE(storage.Load("CallStackLog", "Enabled", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(storage.Load("CallStackStripe", "ShowTiming", value));
    EXPECT_EQ(value, 0);
}

TEST_F(CallStackLogTest, WithoutStoredSettingsTheLogStartsOffAndWithoutTiming)
{
    DbuCallStackLog& log = DbuCallStackLog::Instance();
    EXPECT_FALSE(log.IsEnabled());
    EXPECT_FALSE(log.GetShowTiming());
}

TEST_F(CallStackLogTest, TheKernelsClearingEventEmptiesTheLog)
{
    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(10, 0x200, 1)});
    log.SetDirty(false);
    // Kernel code 4 reaches subscribers as code 2.
    DispatchKernelNotification(4);
    EXPECT_EQ(log.EntryCount(), 0u);
    EXPECT_TRUE(log.IsDirty());
    // The open call went with it: a return now has nothing to close.
    log.AddTraceItems({Return(20, 0)});
    EXPECT_EQ(log.Internals().entries[1].parent, 0);
    DispatchKernelNotification(5);
    EXPECT_EQ(log.EntryCount(), 2u);
}

// A call is named by the program that made it: after the kernel's clearing event (which a
// download brings, with the reset after it) a call to an address the program before named is
// named again from the symbols the debugger has then.
TEST_F(CallStackLogTest, AfterTheClearingEventACallIsNamedByTheProgramNowLoaded)
{
    DbuCallStackLog& log = EnabledLog();
    const uint32_t accumulate = FunctionAddress("Accumulate");
    log.AddTraceItems({Call(10, accumulate, 1), Return(20, 0)});
    EXPECT_EQ(log.NameOf(log.Internals().entries[1].nameId), "Accumulate");

    // The unoptimised build has its SysTick handler where the other build has Accumulate.
    std::string error;
    ASSERT_TRUE(sim.Target().LoadSymbols(ZEL_FIRMWARE_O0_ELF, error)) << error;
    const uint32_t handler = FunctionAddress("SysTickHandler");
    ASSERT_LT(handler, accumulate);
    ASSERT_GT(FunctionAddress("PendSvHandler"), accumulate);
    DispatchKernelNotification(4);
    log.AddTraceItems({Call(30, accumulate, 1), Return(40, 0)});
    char expected[64];
    std::snprintf(expected, sizeof expected, "[SysTickHandler + 0x%x]", accumulate - handler);
    EXPECT_EQ(log.NameOf(log.Internals().entries[1].nameId), expected);
}

TEST_F(CallStackLogTest, PushesAreTakenOnlyForCore0WhileTheLogIsOn)
{
    RawBatch records{Call(10, 0x200, 1), Return(20, 0)};
    DbuCallStackLog::OnTraceBlock(0, records); // no log yet: nothing happens
    DbuCallStackLog& log = EnabledLog();
    DbuCallStackLog::OnTraceBlock(1, records);
    EXPECT_EQ(log.EntryCount(), 0u);
    DbuCallStackLog::OnTraceBlock(0, records);
    EXPECT_EQ(log.EntryCount(), 3u);
    log.SetEnabled(false);
    EXPECT_EQ(log.EntryCount(), 0u);
    DbuCallStackLog::OnTraceBlock(0, records);
    EXPECT_EQ(log.EntryCount(), 0u);
}

// The enabled, changed and show-timing flags were plain values that the trace worker, the
// stripe's job and the UI thread read and wrote at once (a data race the thread sanitizer
// reports).
TEST_F(CallStackLogTest, TheFlagsAreSharedSafelyWithTheTraceWorker)
{
    DbuCallStackLog& log = EnabledLog();
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            uint64_t time = 0;
            while (!done)
            {
                DbuCallStackLog::OnTraceBlock(0, {Call(++time, 0x200, 1), Return(++time, 0)});
                (void)log.IsDirty();
                (void)log.GetShowTiming();
            }
        });
    for (int round = 0; round < 200; ++round)
    {
        log.SetDirty(false);
        log.SetShowTiming(round % 2 == 0);
        (void)log.IsEnabled();
        if (round % 50 == 0)
            log.SetEnabled(round % 100 == 0);
    }
    done = true;
    worker.join();
    // The last switch was off.
    EXPECT_FALSE(log.IsEnabled());
}

} // namespace
