// The sliding updater: the call-stack log reloaded from a sliding trace source for the window the
// stripe asks for, and left alone when it already holds that window.
#include "CallStackTestSupport.h"

#include "disasm/DbuInstrInfo.h"
#include "trace/DbuSlidingTraceProvider.h"
#include "tracewindows/DbuCallStackLogImpl.h"
#include "tracewindows/DbuCallStackUpdaters.h"

#include <atomic>
#include <mutex>

namespace
{

using namespace CallStackTest;
using Dbu::Trace::TraceItem;

// A place in LoopSource, kept as an item index together with the source's size when the position
// was made. An index equal to that size is one past the last item, and IsValid rejects it.
class IndexPosition : public DbuSlidingTracePosition
{
public:
    IndexPosition(int64_t index, int64_t size) : index(index), size(size) {}
    std::unique_ptr<DbuSlidingTracePosition> Clone() const override
    {
        return std::make_unique<IndexPosition>(index, size);
    }
    bool IsValid() const override { return index >= 0 && index < size; }
    // Only the index is compared, so positions taken before and after the source grows are equal.
    // The other position is cast to IndexPosition, so it must come from a LoopSource.
    bool Equals(const DbuSlidingTracePosition& other) const override
    {
        return index == static_cast<const IndexPosition&>(other).index;
    }
    int64_t index;
    int64_t size;
};

// A trace of the loop, one item per tick of clock 0, that can grow.
class LoopSource : public DbuSlidingTraceProvider
{
public:
    explicit LoopSource(int64_t items) : DbuSlidingTraceProvider(0), items_(items) {}

    DkZoneId GetCodeZone() override { return 0; }
    int32_t GetClockIndex() override { return 0; }
    std::unique_ptr<DbuSlidingTracePosition> PositionAtTime(Timestamp time) override
    {
        const int64_t size = Size();
        const int64_t index = std::min<int64_t>(static_cast<int64_t>(time.Count()), size);
        return std::make_unique<IndexPosition>(index, size);
    }
    int32_t Move(DbuSlidingTracePosition& position, int32_t delta) override
    {
        auto& at = static_cast<IndexPosition&>(position);
        const int64_t target = std::clamp<int64_t>(at.index + delta, 0, Size());
        const auto moved = static_cast<int32_t>(target > at.index ? target - at.index : at.index - target);
        at.index = target;
        return moved;
    }
    bool GetTimeRange(Timestamp& first, Timestamp& last,
                      std::unique_ptr<DbuSlidingTracePosition>& firstPosition,
                      std::unique_ptr<DbuSlidingTracePosition>& lastPosition) override
    {
        const int64_t size = Size();
        if (size == 0)
            return false;
        firstPosition = std::make_unique<IndexPosition>(0, size);
        lastPosition = std::make_unique<IndexPosition>(size - 1, size);
        first = Tick(0);
        last = Tick(static_cast<uint64_t>(size - 1));
        return true;
    }
    int32_t Read(DbuSlidingTracePosition& position, int32_t count, std::vector<TraceItem>& out) override
    {
        ++reads;
        auto& at = static_cast<IndexPosition&>(position);
        out.clear();
        const int64_t size = Size();
        // Reads until it has count items or reaches the end. Each item is the loop instruction for
        // its index mod 5, stamped with its index as its time, and the position moves past it. A
        // position already at the end reads nothing and returns 0.
        while (static_cast<int32_t>(out.size()) < count && at.index >= 0 && at.index < size)
        {
            out.push_back({0, kLoop[at.index % 5], Tick(static_cast<uint64_t>(at.index))});
            ++at.index;
        }
        return static_cast<int32_t>(out.size());
    }

    int64_t Size() const { return items_; }
    // A negative count shrinks the source; later calls see the new size through Size.
    void Grow(int64_t items) { items_ += items; }

    std::atomic<int32_t> reads{0};

private:
    std::atomic<int64_t> items_;
};

// Runs the log over a LoopSource of 200,000 items, and checks that the log chose a
// SlidingTraceUpdater to feed it.
class SlidingUpdaterTest : public CallStackFixture
{
protected:
    void SetUp() override
    {
        CallStackFixture::SetUp();
        SetInstrInfoServices(&instructions);
        GetInstrInfo().Clear();
        auto owned = std::make_unique<LoopSource>(200'000);
        source = owned.get();
        ASSERT_TRUE(InstallSlidingTraceProvider(std::move(owned)));
        log = &EnabledLog();
        ASSERT_NE(dynamic_cast<SlidingTraceUpdater*>(log->Internals().CurrentUpdater().get()), nullptr);
    }
    void TearDown() override
    {
        CallStackFixture::TearDown();
        GetInstrInfo().Clear();
        SetInstrInfoServices(nullptr);
    }

    // Lets tests call Update directly, without ComputeStripeContent and its widening of the
    // request.
    DbuCallStackLog::Updater& Updater() { return *log->Internals().CurrentUpdater(); }

    LoopInstructions instructions;
    LoopSource* source = nullptr;
    DbuCallStackLog* log = nullptr;
};

TEST_F(SlidingUpdaterTest, TheRangeIsTheSourcesFromItsFirstItemToOneTickAfterItsLast)
{
    EXPECT_EQ(log->GetTimeRange(), DbuCallStackLog::TimeRange(Tick(0), Tick(200'000)));
    EXPECT_EQ(log->GetTimeBase(), 0);
    EXPECT_FALSE(log->IsEmpty());
}

TEST_F(SlidingUpdaterTest, AStripeRequestLoadsItsWindowWithMarginAndARepeatedOneDoesNoReload)
{
    // 50 ms to 60 ms: widened by 10 ms on each side.
    const CallStackStripeContent first = log->ComputeStripeContent({Tick(50'000), Tick(60'000)});
    // Recorded after the first request, so the repeat below can show that no more reads happened.
    const int32_t reads = source->reads;
    EXPECT_GT(reads, 0);
    const DbuCallStackLog::TimeRange loaded = log->GetEntryRange();
    // At 1 MHz, 10 ms is 10,000 ticks, so the loaded entries must cover 40,000 to 70,000.
    EXPECT_LE(loaded.first.Count(), 40'000u);
    EXPECT_GE(loaded.second.Count(), 70'000u);
    // Up to the first chunk that begins after the widened end, no further.
    EXPECT_LE(loaded.second.Count(), 72'000u);
    // One call per pass of the loop, each on row 0 between fillers.
    ASSERT_EQ(first.levels.size(), 1u);
    EXPECT_FALSE(first.levels[0].empty());

    const uint32_t entries = log->EntryCount();
    // The same window again: unchanged read and entry counts show that the log already held the
    // window.
    const CallStackStripeContent again = log->ComputeStripeContent({Tick(50'000), Tick(60'000)});
    EXPECT_EQ(source->reads, reads);
    EXPECT_EQ(log->EntryCount(), entries);
    EXPECT_EQ(again.levels[0].size(), first.levels[0].size());
}

TEST_F(SlidingUpdaterTest, TheSameRequestOverAnUnchangedSourceDoesNoReloadAndAGrownSourceReloads)
{
    // Near the end: the widened request reaches past the source, so every stripe request reaches
    // the updater, which knows the window.
    const DbuCallStackLog::TimeRange request{Tick(190'000), Tick(199'000)};
    (void)log->ComputeStripeContent(request);
    const int32_t reads = source->reads;
    const uint32_t entries = log->EntryCount();
    ASSERT_GT(entries, 0u);

    // Cleared first, so that IsDirty afterwards tells whether the repeated request changed the
    // log.
    log->SetDirty(false);
    (void)log->ComputeStripeContent(request);
    EXPECT_EQ(source->reads, reads);
    EXPECT_EQ(log->EntryCount(), entries);
    EXPECT_FALSE(log->IsDirty());

    // The source has grown, so the same request reads from the source again.
    source->Grow(5000);
    (void)log->ComputeStripeContent(request);
    EXPECT_GT(source->reads, reads);
    EXPECT_GT(log->EntryCount(), 0u);
}

TEST_F(SlidingUpdaterTest, RequestsWithoutExtentDoNothing)
{
    log->AddTraceItems({Call(5, 0x2000, 1)});
    for (const DbuCallStackLog::TimeRange& request :
         {DbuCallStackLog::TimeRange{Tick(100), Tick(100)}, DbuCallStackLog::TimeRange{}})
    {
        // Neither range has any extent, so the updater reads nothing and keeps the entries made
        // from the hand-fed call.
        Updater().Update(*log, request);
        EXPECT_EQ(source->reads, 0);
        EXPECT_EQ(log->EntryCount(), 2u);
    }
}

TEST_F(SlidingUpdaterTest, AReloadHoldsOneSegmentFromThePrimingToTheFirstChunkPastTheEnd)
{
    const DbuCallStackLog::TimeRange request{Tick(20'000), Tick(21'000)};
    Updater().Update(*log, request);
    DbuCallStackLog::Impl& impl = log->Internals();
    ASSERT_GT(log->EntryCount(), 1u);
    EXPECT_EQ(impl.entries[0].kind, kCallStackHeader);
    // Priming stopped after the first chunk before the start (it decodes hundreds of records).
    EXPECT_EQ(impl.entries[0].time.Count(), 19'001u);
    // A second header here would mean the reload split the window into more than one segment.
    for (uint32_t index = 1; index < log->EntryCount(); ++index)
        ASSERT_FALSE(impl.entries[index].IsHeader()) << index;
    // The last raw item read: the end of the chunk that began after the request's end.
    EXPECT_EQ(impl.lastTime.Count(), 21'999u);
}

TEST_F(SlidingUpdaterTest, ARequestBeforeTheFirstItemScansForwardFromTheStart)
{
    // Leaves 5,000 items, starting at time 0.
    source->Grow(-195'000);
    const DbuCallStackLog::TimeRange request{Tick(0), Tick(100)};
    Updater().Update(*log, request);
    ASSERT_GT(log->EntryCount(), 1u);
    // The first call is decoded at item 1.
    EXPECT_EQ(log->Internals().entries[0].time.Count(), 1u);
}

TEST_F(SlidingUpdaterTest, AnEmptySourceOnlyEmptiesTheLog)
{
    log->AddTraceItems({Call(5, 0x2000, 1)});
    // With no items, GetTimeRange fails. IsEmpty answers from the source: the hand-fed entries are
    // still held until Update runs.
    source->Grow(-200'000);
    EXPECT_TRUE(log->IsEmpty());
    Updater().Update(*log, {Tick(0), Tick(100)});
    EXPECT_EQ(log->EntryCount(), 0u);
    EXPECT_EQ(source->reads, 0);
}

TEST_F(SlidingUpdaterTest, SameTimeRangeTreatsEveryEmptyRangeAlike)
{
    using Range = DbuCallStackLog::TimeRange;
    // A default range and a range with equal ends have no extent and match each other. Ranges with
    // extent match only when both ends agree.
    EXPECT_TRUE(SameTimeRange(Range{}, Range{Tick(5), Tick(5)}));
    EXPECT_TRUE(SameTimeRange(Range{Tick(1), Tick(5)}, Range{Tick(1), Tick(5)}));
    EXPECT_FALSE(SameTimeRange(Range{Tick(1), Tick(5)}, Range{Tick(1), Tick(6)}));
    EXPECT_FALSE(SameTimeRange(Range{Tick(1), Tick(5)}, Range{}));
}

} // namespace
