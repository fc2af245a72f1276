// The sliding source's own answers: its defaults, capture re-application, browse switching, the
// remapper it makes for the browse location, and the reader the call-stack log pages with.
#include "SlidingTestSupport.h"

#include "trace/DbuSimpleTraceRemapper.h"

#include <atomic>

namespace
{

using namespace SlidingTest;

// A source with no items whose capture switch answers what it is told to.
class CaptureSource : public DbuSlidingTraceProvider
{
public:
    // Every trace query answers empty (no position, no time range, no items), so these tests
    // exercise only the capture switch and the state the base class keeps.
    CaptureSource() : DbuSlidingTraceProvider(0) {}
    DkZoneId GetCodeZone() override { return 0; }
    int32_t GetClockIndex() override { return 0; }
    std::unique_ptr<DbuSlidingTracePosition> PositionAtTime(Dbu::Trace::Timestamp) override
    {
        return nullptr;
    }
    int32_t Move(DbuSlidingTracePosition&, int32_t) override { return 0; }
    bool GetTimeRange(Dbu::Trace::Timestamp&, Dbu::Trace::Timestamp&,
                      std::unique_ptr<DbuSlidingTracePosition>&,
                      std::unique_ptr<DbuSlidingTracePosition>&) override
    {
        return false;
    }
    int32_t Read(DbuSlidingTracePosition&, int32_t, std::vector<Dbu::Trace::TraceItem>&) override
    {
        return 0;
    }

    // Records each request in order, so a case can compare the exact off/on sequence, then answers
    // with the result configured for that direction.
    bool SetCaptureOn(bool on) override
    {
        calls.push_back(on);
        return on ? answerOn : answerOff;
    }
    bool IsCaptureOn() override { return captureOn; }
    bool IsCaptureApplied() override { return applied; }

    // Set per case before the call; the defaults describe a source that is capturing, has its
    // capture applied and honours a switch-on request.
    bool captureOn = true;
    bool applied = true;
    bool answerOn = true;
    bool answerOff = false;
    std::vector<bool> calls;
};

// Rises in each CountedRemapper constructor and falls in its destructor, so it is the number
// alive; it is shared by every test in the process and must be back at zero when a test ends.
std::atomic<int> liveRemappers{0};

class CountedRemapper : public DbuSimpleTraceRemapper
{
public:
    CountedRemapper() { ++liveRemappers; }
    ~CountedRemapper() override { --liveRemappers; }
};

class RemapperSource : public CaptureSource
{
public:
    // Makes a new remapper on every call, so liveRemappers shows how many times the base class
    // asked for one and has not yet destroyed it.
    std::unique_ptr<DkLocationRemapper> CreateRemapper() override
    {
        return std::make_unique<CountedRemapper>();
    }
};

using SlidingProviderTest = SlidingFixture;

TEST_F(SlidingProviderTest, AFreshSourceIsPrimaryNotBrowsingMixedOffAvailableAndCapturing)
{
    CaptureSource source;
    EXPECT_EQ(source.GetWindowIndex(), 0);
    EXPECT_FALSE(source.IsBrowsing());
    EXPECT_TRUE(source.GetShowSource());
    EXPECT_FALSE(source.IsEnabled());
    // Qualified so the base class's own answer is checked, not the override that only echoes its
    // field.
    EXPECT_TRUE(source.DbuSlidingTraceProvider::IsCaptureOn());
    EXPECT_TRUE(source.IsAvailable());
    int64_t ordinal = 0;
    EXPECT_EQ(source.GetCurrent(ordinal), -1);
    EXPECT_EQ(ordinal, -1);
}

TEST_F(SlidingProviderTest, ReapplyCaptureSwitchesOffAndOnOnlyWhenNeeded)
{
    struct Case
    {
        bool force;
        bool captureOn;
        bool applied;
        bool answerOff;
        std::vector<bool> calls;
        bool result;
    } cases[] = {
        {true, true, true, false, {false, true}, true}, // forced: off, then on again
        {true, true, true, true, {false}, false},       // the source stays on when asked off
        {false, true, true, false, {}, false},          // applied already
        {false, true, false, false, {true}, true},      // not applied: on
        {true, false, true, false, {}, false},          // capture off: nothing
    };
    // A forced re-application asks off then on; an off request answering true ends the sequence
    // with a false result; unforced, only an unapplied capture gets a single on; with capture off
    // nothing is asked, even forced. The result is true just where the calls end with an on.
    for (const Case& c : cases)
    {
        CaptureSource source;
        source.captureOn = c.captureOn;
        source.applied = c.applied;
        source.answerOff = c.answerOff;
        EXPECT_EQ(source.ReapplyCapture(c.force), c.result);
        EXPECT_EQ(source.calls, c.calls);
    }
}

TEST_F(SlidingProviderTest, SwitchingBrowsingOffReturnsTheKernelsViewsOnceAndOnlyFromOn)
{
    CaptureSource source;
    // Measured against a baseline so only requests made by these SetBrowsing calls count.
    const size_t before = sim.Recorder().CountOf(DkKop_Context_Op308);
    source.SetBrowsing(false);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Context_Op308), before);
    source.SetBrowsing(true);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Context_Op308), before);
    source.SetBrowsing(false);
    // Only the change from browsing to not browsing adds a request; off while off and switching on
    // add none.
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Context_Op308), before + 1);
    EXPECT_FALSE(source.IsBrowsing());
}

TEST_F(SlidingProviderTest, TheBrowseLocationGoesThroughOneRemapperThatDiesWithTheSource)
{
    {
        RemapperSource source;
        EXPECT_EQ(liveRemappers, 0) << "made on first need only";
        source.SetCurrentLocation(DkLocation{0, 0, 0x1234});
        source.SetCurrentLocation(DkLocation{0, 0, 0x1236});
        // Two location changes and a notification still leave one remapper, so it is reused once
        // made.
        source.NotifyLocationChanged();
        EXPECT_EQ(liveRemappers, 1);
    }
    EXPECT_EQ(liveRemappers, 0);
}

TEST_F(SlidingProviderTest, ReadingPreviousAtTheFirstItemFailsAndReadNextStopsAtTheEnd)
{
    MemorySlidingSource source(FirmwareTile(), 2500);
    DbuCallSequenceDecoder decoder;
    SlidingTraceReader reader(source, decoder);
    SlidingTraceReader::Chunk chunk;
    chunk.start = source.PositionAtFraction(0.0);
    EXPECT_FALSE(reader.ReadPrevious(chunk));

    // End set to the start, so the first ReadNext reads from the beginning; the 2500 items then
    // arrive in three chunks.
    chunk.end = source.PositionAtFraction(0.0);
    int64_t items = 0;
    int chunks = 0;
    while (reader.ReadNext(chunk))
    {
        items += static_cast<int64_t>(chunk.items.size());
        ++chunks;
    }
    EXPECT_EQ(items, 2500);
    EXPECT_EQ(chunks, 3);
    // Back from the end: the last chunk again, at most 1000 items.
    EXPECT_TRUE(reader.ReadPrevious(chunk));
    // The time count is the ordinal under the fixture's one-tick-per-item clock, so 2499 is the
    // trace's last item.
    EXPECT_EQ(chunk.items.size(), 1000u);
    EXPECT_EQ(chunk.items.back().time.Count(), 2499u);
}

TEST_F(SlidingProviderTest, InstallingMakesTheSourceThePrimaryOfItsCore)
{
    auto source = std::make_unique<MemorySlidingSource>(FirmwareTile(), 10);
    source->SetWindowIndex(1);
    MemorySlidingSource* installed = source.get();
    // Ownership passes to the registry, leaving the raw pointer as the only handle; installing
    // resets window index 1 to 0, and a null source is refused.
    ASSERT_TRUE(InstallSlidingTraceProvider(std::move(source)));
    EXPECT_EQ(installed->GetWindowIndex(), 0);
    EXPECT_EQ(GetCurrentSlidingTraceProvider(false), installed);
    EXPECT_EQ(GetCurrentSlidingTraceProvider(true), nullptr);
    EXPECT_FALSE(InstallSlidingTraceProvider(nullptr));
}

} // namespace
