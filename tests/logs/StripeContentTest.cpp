// The stripe content: a ring per source that never holds more than the point limit, samples
// and marks of a time range, and trims to what the log still holds.
#include "LogTestKeeper.h"

#include "logs/DbuStripeContent.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <gtest/gtest.h>

namespace
{

using Dbu::Trace::Timestamp;

// Reduces the samples to their tick counts, so a whole answer can be compared in one check.
std::vector<uint64_t> Ticks(const std::vector<DbuStripeSample>& samples)
{
    std::vector<uint64_t> ticks;
    for (const DbuStripeSample& sample : samples)
        ticks.push_back(sample.time.Count());
    return ticks;
}

TEST(StripeContent, ASourcesRingHoldsAtMostThePointLimit)
{
    DbuStripeContent content(nullptr, nullptr);
    EXPECT_EQ(content.PointLimit(), 100000u);
    // 100001 samples at ticks 0 to 100000 on source 3, one more than the limit.
    for (uint32_t i = 0; i < 100001; ++i)
        content.AddSample(3, {At(i), i, 1, 1});
    EXPECT_EQ(content.SampleCount(3), 100000u);
    uint32_t position = 99;
    std::vector<DbuStripeSample> samples;
    // The sample at tick 0 has gone, so no sample lies at or before the start: the answer begins
    // with tick 1 inside the range and ends with tick 2, the first after it. Position is the ring
    // index of the first returned sample, here the new oldest.
    content.CollectSamples(3, At(0), At(1), position, samples);
    EXPECT_EQ(Ticks(samples), (std::vector<uint64_t>{1, 2})) << "the oldest, at tick 0, went";
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(content.SampleCount(0), 0u) << "no ring for a source without samples";
}

TEST(StripeContent, CollectsTheSampleInForceAtTheStartAndTheFirstAfterTheEnd)
{
    DbuStripeContent content(nullptr, nullptr);
    for (const uint64_t tick : {10, 20, 30, 40})
        content.AddSample(0, {At(tick), uint32_t(tick), 1, 1});
    struct Case
    {
        uint64_t from;
        uint64_t to;
        std::vector<uint64_t> ticks;
        uint32_t position;
    };
    // With ticks 10, 20, 30 and 40 at ring indices 0 to 3: for 25..30 the sample in force is 20 at
    // index 1, 30 lies inside and 40 is the next one. For 20..25 the sample exactly at the start
    // is not the one in force, so 10 at index 0 comes first. For 50..60 only 40, at index 3, is
    // returned.
    const Case cases[] = {
        {25, 30, {20, 30, 40}, 1}, {20, 25, {10, 20, 30}, 0},     {0, 15, {10, 20}, 0},
        {50, 60, {40}, 3},         {0, 100, {10, 20, 30, 40}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        uint32_t position = 99;
        std::vector<DbuStripeSample> samples;
        content.CollectSamples(0, At(c.from), At(c.to), position, samples);
        EXPECT_EQ(Ticks(samples), c.ticks);
        EXPECT_EQ(position, c.position);
    }
    uint32_t position = 99;
    std::vector<DbuStripeSample> samples{{}};
    // A reversed range empties the vector that held one element and leaves the position at 99.
    content.CollectSamples(0, At(30), At(20), position, samples);
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(position, 99u) << "an empty answer writes no position";
    // Source 1 never had a sample, so the answer is empty.
    content.CollectSamples(1, At(0), At(100), position, samples);
    EXPECT_TRUE(samples.empty());
}

// Clock 0 at 1 GHz: a tick is a nanosecond.
class NanosecondClock final : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return "ns"; }
};

class StripeMarks : public testing::Test
{
protected:
    // Clock 0 is registered at 1e9, so a mark's tick and its nanosecond value are the same number;
    // `TearDown` resets the registry so that no later test sees this clock.
    void SetUp() override { Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock_, 1e9); }
    void TearDown() override { Dbu::Trace::TimepieceRegistry::Instance().Reset(); }
    NanosecondClock clock_;
};

TEST_F(StripeMarks, MarksAfterTheStartUpToTheEnd)
{
    DbuStripeContent content(nullptr, nullptr);
    for (const uint64_t tick : {10, 20, 30})
        content.AddMark(At(tick));
    const uint64_t ns10 = 10;
    const uint64_t ns20 = 20;
    const uint64_t ns30 = 30;
    std::vector<uint64_t> marks;
    // The range excludes its start and includes its end, so of marks 10, 20 and 30 only 20 and 30
    // are returned.
    content.CollectMarks(ns10, ns30, marks);
    EXPECT_EQ(marks, (std::vector<uint64_t>{ns20, ns30})) << "a mark exactly at the start is not returned";
    // A reversed range leaves the earlier answer in the list; a valid range replaces the list, as
    // the empty answer after `Clear` shows.
    content.CollectMarks(ns30, ns10, marks);
    EXPECT_EQ(marks, (std::vector<uint64_t>{ns20, ns30})) << "a reversed range leaves the list alone";
}

TEST_F(StripeMarks, TrimmingDropsWhatLiesBeforeTheOldestEntry)
{
    DbuStripeContent content(nullptr, nullptr);
    for (const uint64_t tick : {10, 20, 30})
    {
        content.AddSample(0, {At(tick), 0, 1, 1});
        content.AddMark(At(tick));
    }
    content.AddSample(1, {At(20), 0, 1, 1});
    content.AddSample(1, {At(25), 0, 1, 1});
    // Source 0 keeps 20 and 30, but source 1's sample at 20 was its ring's oldest and goes; the
    // marks at 10 and 20 both go.
    content.TrimBefore(At(20));
    uint32_t position = 0;
    std::vector<DbuStripeSample> samples;
    content.CollectSamples(0, At(0), At(100), position, samples);
    EXPECT_EQ(Ticks(samples), (std::vector<uint64_t>{20, 30})) << "a sample at the time stays";
    content.CollectSamples(1, At(0), At(100), position, samples);
    EXPECT_EQ(Ticks(samples), (std::vector<uint64_t>{25})) << "unless it was its ring's oldest";
    std::vector<uint64_t> marks;
    // The start of 0 is excluded, but no mark is at 0, so the list holds only the marks that
    // survived the trim.
    content.CollectMarks(0, 100, marks);
    EXPECT_EQ(marks, (std::vector<uint64_t>{30}));

    // `ResetSource` empties source 0 alone; `Clear` then empties the other rings and the marks.
    content.ResetSource(0);
    EXPECT_EQ(content.SampleCount(0), 0u);
    content.Clear();
    EXPECT_EQ(content.SampleCount(1), 0u);
    content.CollectMarks(0, 100, marks);
    EXPECT_TRUE(marks.empty());
}

TEST(StripeContent, TheGraphSwitchSetsTheChangedFlag)
{
    DbuStripeContent content(nullptr, nullptr);
    // A new content reads as changed; in the calls shown the flag then follows the switch, false
    // after switching it off and true after switching it on, until `ClearChanged`.
    EXPECT_TRUE(content.IsChanged());
    content.SetGraphEnabled(false);
    EXPECT_FALSE(content.IsChanged());
    content.SetGraphEnabled(true);
    EXPECT_TRUE(content.IsChanged());
    content.ClearChanged();
    EXPECT_FALSE(content.IsChanged());
}

} // namespace
