// The manager base: round bounds for value ranges, value and percent texts, the remembered
// sources and their settings, and what a reset notification and a clear do to a log.
#include "LogTestKeeper.h"

#include "logs/DbuLogTimelineService.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using Dbu::Trace::Timestamp;

// Each case rounds a value up with RoundRangeMax or down with RoundRangeMin and holds the result
// to the bound, which is a ceiling for rounding up and a floor for rounding down. For example,
// 1234 rounded up to the step 1000 gives 2000, which is within 65535.
TEST(LogRangeRounding, RoundsToTheStepOfTheValuesMagnitudeWithinTheBound)
{
    struct Case
    {
        bool up;
        bool hex;
        int64_t value;
        int64_t bound;
        int64_t expected;
    };
    // The hex cases take steps in powers of sixteen: 0x1234 rounds up to 0x2000. A value already
    // on its step (2000) or zero comes back unchanged. Rounding -1234 down would give -2000, which
    // is below the floor -1500, so the result is -1500.
    const Case cases[] = {
        {true, false, 1234, 65535, 2000},
        {true, true, 0x1234, 0xFFFF, 0x2000},
        // A round value beyond the ceiling is held to it too.
        {true, false, 70000, 65535, 65535},
        // From -10000000 up to -1000000 the step is 100000, not 1000000.
        {true, false, -1234567, 0, -1200000},
        {true, true, -0x123456, 0, -0x100000},
        {true, false, 2000, 65535, 2000},
        {true, false, 5, 255, 10},
        {true, false, 0, 255, 0},
        {true, false, 2000000000, 4294967295, 2000000000},
        {true, false, 2100000000, 4294967295, 2100000000},
        {true, false, 2100000001, 4294967295, 2100000010},
        {false, false, -1234, -32768, -2000},
        {false, false, 1234, 0, 1000},
        {false, false, -1234567, -2147483648, -2000000},
        // From -1000000 up to -100000 the step is 10000, not 100000.
        {false, false, -234567, -2147483648, -240000},
        {false, true, -0x123456, -2147483648, -0x130000},
        {false, false, 55, 0, 50},
        {false, false, -50000000, -60000000, -50000000},
        {false, false, -1234, -1500, -1500},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.value) + (c.hex ? " hex" : " decimal") + (c.up ? " up" : " down"));
        EXPECT_EQ(c.up ? DbuLogManager::RoundRangeMax(c.hex, c.value, c.bound)
                       : DbuLogManager::RoundRangeMin(c.hex, c.value, c.bound),
                  c.expected);
    }
}

// A manager whose sources have the formats the test gives them.
class FormatManager final : public TestLogManager
{
public:
    // A source counts as in use only while its index lies inside symbols, so the test decides
    // which sources exist by the size of that vector.
    bool IsSourceInUse(uint32_t source) const override { return source < symbols.size(); }
    bool GetSourceSymbol(uint32_t source, DataLogSymbol& symbol) const override
    {
        // An index past the vector returns false and leaves the caller's symbol untouched.
        if (source >= symbols.size())
            return false;
        symbol = symbols[source];
        return true;
    }
    std::vector<DataLogSymbol> symbols;
};

// Builds a symbol marked ok with only signedness, byte width and hex set; every other field keeps
// its default.
DataLogSymbol Format(bool isSigned, uint32_t bytes, bool hex)
{
    DataLogSymbol symbol;
    symbol.ok = true;
    symbol.signedVal = isSigned;
    symbol.noOfBytes = bytes;
    symbol.hex = hex;
    return symbol;
}

TEST(LogManagerTexts, ValuesByTheSourcesFormatAndPercentsOfTicks)
{
    FormatManager manager;
    manager.symbols = {Format(true, 1, false), Format(false, 4, true), Format(false, 2, true),
                       Format(true, 2, false)};
    // 0xFF in a signed one-byte source is read as the byte -1, while 0x7F stays positive at 127.
    EXPECT_EQ(manager.GetValueText(0, 0xFF, 0), "-1");
    EXPECT_EQ(manager.GetValueText(0, 0x7F, 0), "127");
    // Hex texts are padded to two digits per byte: 4 bytes give eight digits and 2 bytes give
    // four.
    EXPECT_EQ(manager.GetValueText(1, 0x12, 0), "0x00000012");
    EXPECT_EQ(manager.GetValueText(2, 0x1F, 0), "0x001F");
    // Only the source's width is shown, so 0x12345 in a two-byte source keeps its low 16 bits,
    // 0x2345.
    EXPECT_EQ(manager.GetValueText(2, 0x12345, 0), "0x2345");
    EXPECT_EQ(manager.GetValueText(3, 0x8000, 0), "-32768");
    // With a size of 1, 0x18000 keeps only its low byte, 0x00, even though the source itself is
    // two bytes wide.
    EXPECT_EQ(manager.GetValueText(3, 0x18000, 1), "0") << "a size given overrides the source's";
    EXPECT_EQ(manager.GetSourceSize(1), 4u);
    // A source with no symbol, such as 9 here, has size 0.
    EXPECT_EQ(manager.GetSourceSize(9), 0u);

    // A total of zero ticks gives "-". Otherwise the text has two decimals, and 1 of 100 is padded
    // to " 1.00", the width of "33.33".
    EXPECT_EQ(manager.GetPercentText(Timestamp::OfCount(0, 1), Timestamp::OfCount(0, 0)), "-");
    EXPECT_EQ(manager.GetPercentText(Timestamp::OfCount(0, 1), Timestamp::OfCount(0, 3)), "33.33");
    EXPECT_EQ(manager.GetPercentText(Timestamp::OfCount(0, 1), Timestamp::OfCount(0, 100)), " 1.00");
}

// An unsigned hex symbol of the given width that carries name as its desc, which is the key
// remembered sources are taken by.
DataLogSymbol Named(const std::string& name, uint32_t bytes = 4)
{
    DataLogSymbol symbol = Format(false, bytes, true);
    symbol.desc = name;
    return symbol;
}

// After 21 remembers the list is capped at 20, with the newest first.
TEST(LogManagerRememberedSources, KeepTheLatestTwentyAndComeBackFromTheSettings)
{
    TestLogManager manager;
    for (int i = 0; i < 21; ++i)
        manager.RememberSource(Named("s" + std::to_string(i)));
    std::vector<DataLogSymbol> remembered = manager.RememberedSources();
    ASSERT_EQ(remembered.size(), 20u);
    EXPECT_EQ(remembered.front().desc, "s20");
    EXPECT_EQ(remembered.back().desc, "s1") << "the least recently used one went";

    DataLogSymbol taken;
    // Taking a source by name returns it and removes it from the list, so a second take of the
    // same name fails.
    EXPECT_TRUE(manager.TakeRememberedSource("s7", taken));
    EXPECT_EQ(taken.desc, "s7");
    EXPECT_FALSE(manager.TakeRememberedSource("s7", taken));
    EXPECT_EQ(manager.RememberedSources().size(), 19u);

    // StoreSourceSettings writes the 19 remaining sources under the section "S" of this storage.
    UxPersistentStorage& storage = UxPersistentStorage::Open("SourcesTest");
    manager.StoreSourceSettings(&storage, "S");
    std::string text;
    ASSERT_TRUE(storage.Load("S", "Symbol_0", text));
    // The symbol text is signedness, byte count and hex flag: s20 is unsigned, 4 bytes and hex, as
    // Named made it.
    EXPECT_EQ(text, "0 4 1");
    TestLogManager loaded;
    loaded.LoadSourceSettings(&storage, "S");
    EXPECT_EQ(loaded.RememberedSources().size(), 19u);
    EXPECT_EQ(loaded.RememberedSources().front().desc, "s20");

    // A title without its symbol adds nothing; loading stops at the first missing title.
    storage.DeleteSection("S");
    storage.Store("S", "Title_0", std::string("a"));
    storage.Store("S", "Symbol_0", std::string("1 2 0"));
    storage.Store("S", "Title_1", std::string("b"));
    storage.Store("S", "Title_3", std::string("d"));
    storage.Store("S", "Symbol_3", std::string("0 1 0"));
    // loaded already held 19 sources, and afterwards it holds one, so loading replaces the list
    // rather than adding to it.
    loaded.LoadSourceSettings(&storage, "S");
    remembered = loaded.RememberedSources();
    ASSERT_EQ(remembered.size(), 1u);
    EXPECT_EQ(remembered[0].desc, "a");
    EXPECT_TRUE(remembered[0].signedVal);
    EXPECT_EQ(remembered[0].noOfBytes, 2u);
    EXPECT_FALSE(remembered[0].hex);
    // Releases the storage opened under the same name at the start of the test.
    UxPersistentStorage::Close("SourcesTest");
}

// A reset clears the log, its stripe content and the latest times' counts; a log that keeps its
// entries on reset keeps them. A clear asked for is applied once, when the windows apply it.
TEST(LogManagerClears, AResetClearsTheLogUnlessItKeepsItsEntries)
{
    // Sets keep-on-reset before the manager is used and counts ClearSummary calls, so the test can
    // tell when a clear has reached the summary.
    struct KeepingManager final : TestLogManager
    {
        explicit KeepingManager(bool keep) { SetKeepOnReset(keep); }
        void ClearSummary() override { ++summaryClears; }
        int summaryClears = 0;
    };
    for (const bool keep : {false, true})
    {
        SCOPED_TRACE(keep ? "keeps its entries" : "clears on reset");
        TestLogKeeper keeper(kEventLogLayout);
        KeepingManager manager(keep);
        manager.SetKeeper(&keeper);
        manager.Start();
        // The source number sits in the top two bits of the second argument, so 1u << 30 tags the
        // entry with source 1.
        keeper.Add(100, 1u << 30);
        manager.GetStripeContent()->AddSample(1, {Timestamp::OfCount(0, 100), 7, 1, 1});
        DbuLogManager::AdvanceLatestTime(DbuLogManager::kTargetClockDomain, Timestamp::OfCount(0, 500));
        // Notification 1 leaves the manager running and 2 is the reset that clears a non-keeping
        // log; 0 is checked further down to stop it.
        manager.Notify(1);
        EXPECT_TRUE(manager.IsRunning());
        manager.Notify(2);
        EXPECT_EQ(keeper.GetEntryCount(), keep ? 1u : 0u);
        EXPECT_EQ(manager.GetStripeContent()->SampleCount(1), keep ? 1u : 0u);
        const Timestamp latest = DbuLogManager::GetLatestTime(DbuLogManager::kTargetClockDomain);
        // The reset zeroes the target domain's latest count unless the log keeps its entries, in
        // which case it stays at 500.
        EXPECT_EQ(latest.Count(), keep ? 500u : 0u);
        EXPECT_EQ(latest.Source(), 0);
        manager.Notify(0);
        EXPECT_FALSE(manager.IsRunning());

        // With no request pending, applying clears nothing. After one request, two applies clear
        // only once.
        manager.ApplyPendingClear();
        EXPECT_EQ(manager.summaryClears, 0);
        manager.RequestClear();
        manager.ApplyPendingClear();
        manager.ApplyPendingClear();
        EXPECT_EQ(manager.summaryClears, 1);
        // A requested clear empties even a log that keeps its entries on reset.
        EXPECT_EQ(keeper.GetEntryCount(), 0u);
        // Detaching the keeper and zeroing the shared latest counts lets the next round start from
        // the same state.
        manager.SetKeeper(nullptr);
        DbuLogManager::ResetLatestCounts();
    }
    // Runs whatever the managers posted to the user-interface queue, so no chore outlives the
    // managers and keepers of this test.
    UxPumpUiQueue();
}

// The CPU clocks the logs announced, one per notification.
class ClockAnnouncements final : public DbuLogTimelineService
{
public:
    // Only CPU clock changes are recorded, under the mutex; the other notifications are ignored.
    void SendDataAvailableNotification(const std::string&, uint64_t, uint64_t) override {}
    void SendCpuClockChangedNotification(uint64_t cpuClock) override
    {
        std::lock_guard lock(mutex);
        clocks.push_back(cpuClock);
    }
    void SendChannelAvailableNotification(const std::string&, const std::wstring&) override {}
    void SendChannelRemovedNotification(const std::string&) override {}
    void SendEnablementChangedNotification(const std::string&, bool) override {}
    std::mutex mutex;
    std::vector<uint64_t> clocks;
};

class CpuCycles final : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return "CPU cycles"; }
};

// A manager that counts its list window's redraws under its name.
class RedrawCountingManager final : public TestLogManager
{
public:
    // redraws is held by reference, so the map must outlive every manager that counts into it.
    RedrawCountingManager(std::map<std::string, int>& redraws, std::string name)
        : redraws_(redraws), name_(std::move(name))
    {
    }
    void UpdateLogWindow(bool) override { ++redraws_[name_]; }

private:
    std::map<std::string, int>& redraws_;
    std::string name_;
};

// A base-frequency change reaches every live manager, whatever its core and whether it has a
// keeper, and no deleted one: each redraws its windows once, and behind a separate front end
// each whose keeper took the timeline service announces the CPU clock (1 without SWO). Beside
// another hook on the same change; a service taken down since stays silent.
TEST(LogManagerClockChanges, ReachEveryLiveManagerAndBehindAFrontEndAnnounceTheCpuClock)
{
    struct Case
    {
        const char* name;
        UxUsingMode mode;
        bool serviceInstalled;
        size_t announcements;
    };
    // Announcements are expected only when the mode is the front end and the timeline service is
    // still installed; there are two, one for each keeper made while the service was set.
    const Case cases[] = {
        {"behind a front end", UxUsingMode::Eclipse, true, 2},
        {"in the native IDE", UxUsingMode::IDE, true, 0},
        {"the service taken down", UxUsingMode::Eclipse, false, 0},
    };
    // Static, so the lambda can use it without a capture and still convert to the hook type.
    static std::atomic<int> otherHookCalls{0};
    constexpr Dbu::Trace::TimepieceRegistry::ClockChangedHook otherHook = [] { ++otherHookCalls; };
    const UxUsingMode mode = UxGetUsingMode();
    auto& registry = Dbu::Trace::TimepieceRegistry::Instance();
    CpuCycles cycles;
    // Clock 0 starts at 16e6 so that the change to 72e6 below is a real change of its base
    // frequency.
    registry.Register(0, &cycles, 16e6);
    Dbu::Trace::TimepieceRegistry::AddClockChangedHook(otherHook);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClockAnnouncements timeline;
        DbuSetLogTimelineService(&timeline);
        // Keepers take the service as they are made behind the front end.
        UxSetUsingMode(UxUsingMode::Eclipse);
        std::map<std::string, int> redraws;
        TestLogKeeper firstKeeper(kEventLogLayout);
        TestLogKeeper secondKeeper(kEventLogLayout, 1);
        TestLogKeeper goneKeeper(kEventLogLayout);
        RedrawCountingManager first(redraws, "first");
        RedrawCountingManager second(redraws, "second");
        RedrawCountingManager withoutKeeper(redraws, "without keeper");
        first.SetKeeper(&firstKeeper);
        second.SetKeeper(&secondKeeper);
        {
            // gone is destroyed at the end of this block, so it must not appear among the redraws.
            RedrawCountingManager gone(redraws, "gone");
            gone.SetKeeper(&goneKeeper);
        }
        // The case's mode is set only after the keepers exist, so every keeper has already taken
        // the service whatever mode the case runs in.
        UxSetUsingMode(c.mode);
        if (!c.serviceInstalled)
            DbuSetLogTimelineService(nullptr);
        otherHookCalls = 0;

        // The change posts the redraws, and pumping the queue runs them before they are counted.
        registry.SetBaseFrequency(0, 72e6);
        UxPumpUiQueue();

        EXPECT_EQ(otherHookCalls.load(), 1);
        EXPECT_EQ(redraws, (std::map<std::string, int>{{"first", 1}, {"second", 1}, {"without keeper", 1}}));
        EXPECT_EQ(timeline.clocks, std::vector<uint64_t>(c.announcements, 1));
        // Managers drop their keepers before both go out of scope at the end of the round.
        first.SetKeeper(nullptr);
        second.SetKeeper(nullptr);
        DbuSetLogTimelineService(nullptr);
    }
    // Removes the extra hook, the registered clock and the changed mode, so later tests see none
    // of them.
    Dbu::Trace::TimepieceRegistry::RemoveClockChangedHook(otherHook);
    registry.Reset();
    UxSetUsingMode(mode);
}

} // namespace
