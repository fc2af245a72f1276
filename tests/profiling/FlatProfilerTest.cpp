// The flat profiler: PCs counted per function range, the rows made from the debugger's ranges,
// labels and loose functions, exclusions, the sample ring and time ranges, and its consumers.
#include "ProfilingTestSupport.h"

#include "profiling/DbuFlatProfiler.h"
#include "profiling/DbuProfilingTexts.h"
#include "profiling/DbuSamplingSymbiont.h"
#include "runtime/ResString.h"
#include "trace/TraceDistributors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace
{

using namespace ProfilingTest;
using Dbu::Trace::Timestamp;
using Dbu::Trace::ItemFlag::ConditionFailed;
using Dbu::Trace::ItemFlag::Discontinuity;
using Dbu::Trace::ItemFlag::NoCallDecoding;
using Dbu::Trace::ItemFlag::NotExecuted;

class FlatProfilerTest : public testing::Test
{
protected:
    // "name count percent range" per row, with the cells the window and the file show.
    std::vector<std::string> Rows()
    {
        std::vector<DbuProfilerData*> rows;
        profiler.GetRows(rows);
        std::vector<std::string> described;
        for (const DbuProfilerData* row : rows)
        {
            std::vector<std::string> cells;
            row->GetCells(cells, false);
            std::string text;
            for (const std::string& cell : cells)
                text += (text.empty() ? "" : " ") + cell;
            described.push_back(text);
        }
        return described;
    }
    ProfilerDataFlat* Row(const std::string& name)
    {
        std::vector<DbuProfilerData*> rows;
        profiler.GetRows(rows);
        for (DbuProfilerData* row : rows)
        {
            std::string rowName;
            row->GetName(rowName);
            if (rowName == name)
                return static_cast<ProfilerDataFlat*>(row);
        }
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    }

    std::string Other() const { return LoadStr(ProfilingText::kOtherRow); }
    std::string Never() const { return LoadStr(ProfilingText::kSecondFixedRow); }

    FakeSymbols symbols;
    DbuFlatProfiler profiler{symbols};
};

// f = [0x100, 0x200), g = [0x200, 0x300): an end belongs to the next range, markers and items
// that are not code count nowhere, a discontinuity alone counts, and so does an instruction that
// failed its condition (the core went through it).
TEST_F(FlatProfilerTest, PcsCountInTheirFunctionsRangeAndTheRestInOther)
{
    symbols.ranges = {{0x100, 0x200, {{"f", 0x100}}}, {0x200, 0x300, {{"g", 0x200}}}};
    profiler.SetEnabled(true, false);
    profiler.Count(Items({{0x100, 0},
                          {0x1FF, Discontinuity},
                          {0x200, 0},
                          {0x250, ConditionFailed},
                          {0x300, 0},
                          {0x150, NotExecuted},
                          {0x160, NoCallDecoding}}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"f 2 40.00 0x100-0x1ff", "g 2 40.00 0x200-0x2ff",
                                                Other() + " 1 20.00 -", Never() + " 0  0.00 -"}));

    // An excluded function's samples count nowhere, not even in the total.
    profiler.ClearCounts();
    Row("g")->SetExcluded(true);
    profiler.Count(Items({{0x100, 0}, {0x1FF, 0}, {0x200, 0}, {0x300, 0}}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"f 2 66.67 0x100-0x1ff", "g 0  0.00 0x200-0x2ff",
                                                Other() + " 1 33.33 -", Never() + " 0  0.00 -"}));
}

// Two debugger ranges of one set of functions make one row, which shows what both counted.
TEST_F(FlatProfilerTest, TwoRangesOfOneFunctionSetCountIntoOneRow)
{
    symbols.ranges = {{0x100, 0x180, {{"f", 0x100}, {"fAlias", 0x100}}},
                      {0x400, 0x480, {{"fAlias", 0x100}, {"f", 0x100}}},
                      {0x200, 0x300, {{"g", 0x200}}}};
    profiler.SetEnabled(true, false);
    profiler.Count(Items({{0x110, 0}, {0x410, 0}, {0x420, 0}, {0x210, 0}}));
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].substr(0, rows[0].find(" 0x")),
              rows[0].find("f, fAlias") == 0 ? "f, fAlias 3 75.00" : "fAlias, f 3 75.00");
    EXPECT_EQ(rows[1], "g 1 25.00 0x200-0x2ff");
    EXPECT_EQ(Row(Other())->Count(), 0u);
}

// Code labels and functions no range names reach up to the next such address or the next
// range; one inside a range makes no row, nor does the last one.
TEST_F(FlatProfilerTest, LabelsAndLooseFunctionsMakeRowsUpToWhatFollows)
{
    symbols.ranges = {{0x200, 0x300, {{"ranged", 0x200}}}};
    symbols.functions = {{"ranged", 0x200}, {"loose", 0x180}, {"unlocated", 0, false}};
    symbols.labels = {{"start", 0x100}, {"inside", 0x240}, {"after", 0x300}, {"last", 0x380}};
    profiler.SetEnabled(true, false);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"ranged 0 - 0x200-0x2ff", "start 0 - 0x100-0x17f",
                                                "loose 0 - 0x180-0x1ff", "after 0 - 0x300-0x37f",
                                                Other() + " 0 - -", Never() + " 0 - -"}));
    profiler.Count(Items({{0x17F, 0}, {0x180, 0}, {0x240, 0}, {0x37F, 0}, {0x380, 0}, {0x90, 0}}));
    EXPECT_EQ(Row("start")->Count(), 1u);
    EXPECT_EQ(Row("loose")->Count(), 1u);
    EXPECT_EQ(Row("ranged")->Count(), 1u);
    EXPECT_EQ(Row("after")->Count(), 1u);
    EXPECT_EQ(Row(Other())->Count(), 2u);
}

// Many PCs counted at once land where a plain look at every range puts them: functions back to
// back and with gaps, odd bounds, code in flash and in RAM, one function excluded; PCs anywhere,
// next to every bound, odd, outside every range, markers among them.
TEST_F(FlatProfilerTest, EachPcCountsWhereAPlainLookAtTheRangesPutsIt)
{
    std::mt19937 random(48);
    std::uniform_int_distribution<uint32_t> length(1, 300);
    std::uniform_int_distribution<uint32_t> gap(0, 3);
    for (const auto& [first, functions] : {std::pair{0x0800'0000u, 1200u}, std::pair{0x2000'0000u, 300u}})
    {
        uint32_t at = first;
        for (uint32_t index = 0; index < functions; ++index)
        {
            at += gap(random) == 0 ? length(random) : 0;
            const uint32_t end = at + length(random);
            const std::string name = "f" + std::to_string(symbols.ranges.size());
            symbols.ranges.push_back({at, end, {{name, at}}});
            at = end;
        }
    }
    std::shuffle(symbols.ranges.begin(), symbols.ranges.end(), random);
    profiler.SetEnabled(true, false);
    Row("f7")->SetExcluded(true);

    std::vector<std::pair<uint32_t, uint32_t>> items;
    std::uniform_int_distribution<uint32_t> flags(0, 15);
    const auto add = [&](uint32_t pc) { items.emplace_back(pc, flags(random) == 0 ? NoCallDecoding : 0u); };
    for (const RangeRow& range : symbols.ranges)
        for (const uint64_t pc : {range.start - 1, range.start, range.start + 1, range.end - 1, range.end})
            add(static_cast<uint32_t>(pc));
    std::uniform_int_distribution<uint32_t> flash(0x07FF'FF00, 0x0806'0000);
    std::uniform_int_distribution<uint32_t> ram(0x1FFF'FF00, 0x2002'0000);
    for (int32_t index = 0; index < 10000; ++index)
        add(index % 4 == 0 ? ram(random) : flash(random));
    for (const uint32_t pc : {0u, 0xFFFFu, 0x10000u, 0xFFFF'FFFFu})
        add(pc);
    std::shuffle(items.begin(), items.end(), random);
    profiler.Count(Items(items));

    std::map<std::string, uint64_t> expected;
    for (const RangeRow& range : symbols.ranges)
        expected[range.functions.front().name] = 0;
    expected[Other()] = 0;
    uint64_t excludedPcs = 0;
    for (const auto& [pc, itemFlags] : items)
    {
        if (itemFlags != 0)
            continue;
        std::string holder = Other();
        for (const RangeRow& range : symbols.ranges)
            if (pc >= range.start && pc < range.end)
                holder = range.functions.front().name;
        if (holder == "f7")
            ++excludedPcs;
        else
            ++expected[holder];
    }
    std::map<std::string, uint64_t> counted;
    std::vector<DbuProfilerData*> rows;
    profiler.GetRows(rows);
    for (const DbuProfilerData* row : rows)
    {
        std::string name;
        row->GetName(name);
        if (name != Never())
            counted[name] = static_cast<const ProfilerDataFlat*>(row)->Count();
    }
    EXPECT_EQ(counted, expected);
    EXPECT_GT(excludedPcs, 0u);
    EXPECT_GT(expected[Other()], 0u);
}

TEST_F(FlatProfilerTest, WithoutRowsNothingIsCountedAndSwitchingOffRemovesThem)
{
    symbols.ranges = {{0x100, 0x200, {{"f", 0x100}}}};
    profiler.Count(Items({{0x100, 0}}));
    std::vector<DbuProfilerData*> rows;
    EXPECT_EQ(profiler.GetRows(rows), 0);
    profiler.SetEnabled(true, false);
    EXPECT_TRUE(profiler.IsEnabled());
    EXPECT_EQ(profiler.GetRows(rows), 3);
    profiler.SetEnabled(false, false);
    EXPECT_EQ(profiler.GetRows(rows), 0);
    EXPECT_EQ(profiler.GetSortLess(4, true), nullptr);
}

// The ring reserved for sampling holds 2^20 - 1 samples; a full ring drops its oldest.
TEST_F(FlatProfilerTest, TheSampleRingKeepsTheNewestSamples)
{
    EXPECT_EQ(profiler.RingCapacity(), 4u);
    profiler.SetEnabled(true, false);
    profiler.AppendAndCount(Items({{0x100, 0}, {0x102, 0}, {0x104, 0}, {0x106, 0}, {0x108, 0}}));
    EXPECT_EQ(profiler.RingSize(), 3u) << "four slots, one kept free";
    profiler.PrepareForEnable(nullptr);
    EXPECT_EQ(profiler.RingCapacity(), 1u << 20);
    EXPECT_EQ(profiler.RingSize(), 3u) << "growing keeps the samples";
    profiler.ResetRing();
    EXPECT_EQ(profiler.RingSize(), 0u);
    EXPECT_EQ(profiler.RingCapacity(), 1u << 20);
    Dbu::Trace::PcSequence many;
    for (uint32_t index = 0; index < (1u << 20) + 5; ++index)
        many.PushBack(0x100, Timestamp::OfCount(0, index), 0);
    profiler.AppendAndCount(many);
    EXPECT_EQ(profiler.RingSize(), (1u << 20) - 1);
}

// A symbiont that records what the flat profiler tells it.
class RecordingSymbiont : public DbuSamplingSymbiont
{
public:
    class Data : public DbuSymbiontData
    {
    public:
        explicit Data(std::string range) : range_(std::move(range)) {}
        void AppendCells(std::vector<std::string>& cells, uint64_t total, bool) const override
        {
            cells.push_back(range_ + "/" + std::to_string(total));
        }

    private:
        std::string range_;
    };

    std::unique_ptr<DbuSymbiontData> MakeAccumulator(uint32_t start, uint32_t end) override
    {
        return std::make_unique<Data>(std::to_string(start) + ":" + std::to_string(end));
    }
    void AddColumns(std::vector<DbuProfilingColumn>&) override {}
    const DbuProfilerDataLess* GetSortLess(int32_t, bool) override { return nullptr; }
    void SetOn(bool on) override { on_ = on; }
    bool IsOn() const override { return on_; }
    void SetTimeRange(uint64_t, uint64_t) override { steps += "range "; }
    void Clear() override { steps += "clear "; }
    void Save() override { steps += "save "; }
    void Restore() override { steps += "restore "; }
    void Swap() override { steps += "swap "; }

    std::string steps;

private:
    bool on_ = true;
};

// Samples at times 1000.. in f; a time range counts the ring's samples in it on their own, and
// the full profile comes back as it was, or swaps with the kept range result.
TEST_F(FlatProfilerTest, ATimeRangeCountsTheRingsSamplesInIt)
{
    symbols.ranges = {{0x100, 0x200, {{"f", 0x100}}}, {0x200, 0x300, {{"g", 0x200}}}};
    RecordingSymbiont symbiont;
    profiler.PrepareForEnable(&symbiont);
    profiler.SetEnabled(true, true);
    // Times 1000 to 1005.
    profiler.AppendAndCount(Items({{0x100, 0}, {0x110, 0}, {0x200, 0}, {0x210, 0}, {0x120, 0}, {0x220, 0}}));
    EXPECT_EQ(Rows()[0], "f 3 50.00 0x100-0x1ff 256:512/6");
    EXPECT_EQ(Row(Other())->GetSymbiontData(), profiler.GetOtherSymbiontData());
    EXPECT_EQ(profiler.FindSymbiontData(0x150), Row("f")->GetSymbiontData());
    EXPECT_EQ(profiler.FindSymbiontData(0x50), profiler.GetOtherSymbiontData());

    profiler.SetTimeRange(Timestamp::OfCount(0, 1001), Timestamp::OfCount(0, 1003), "range one");
    EXPECT_TRUE(profiler.IsRangeMode());
    EXPECT_EQ(profiler.GetLabel(), "range one");
    EXPECT_EQ(Row("f")->Count(), 1u);
    EXPECT_EQ(Row("g")->Count(), 2u);
    // A second range replaces the first; the full profile kept aside stays the one from before.
    profiler.SetTimeRange(Timestamp::OfCount(0, 1004), Timestamp::OfCount(0, 1100), "range two");
    EXPECT_EQ(Row("f")->Count(), 1u);
    EXPECT_EQ(Row("g")->Count(), 1u);
    // New samples count into the live (range) counts.
    profiler.AppendAndCount(Items({{0x130, 0}}));
    EXPECT_EQ(Row("f")->Count(), 2u);

    profiler.LeaveTimeRange(true);
    EXPECT_FALSE(profiler.IsRangeMode());
    EXPECT_TRUE(profiler.IsRangeShown());
    EXPECT_EQ(profiler.GetLabel(), "range two");
    EXPECT_EQ(Row("f")->Count(), 3u);
    EXPECT_EQ(Row("g")->Count(), 3u);
    profiler.ShowKeptRange();
    EXPECT_TRUE(profiler.IsRangeMode());
    EXPECT_EQ(Row("f")->Count(), 2u);
    profiler.LeaveTimeRange(false);
    EXPECT_EQ(Row("f")->Count(), 3u);
    EXPECT_FALSE(profiler.IsRangeShown());
    EXPECT_EQ(profiler.GetLabel(), "");
    // Nothing to leave or show: the live profile stays.
    profiler.LeaveTimeRange(true);
    profiler.ShowKeptRange();
    profiler.DropTimeRange();
    EXPECT_EQ(Row("f")->Count(), 3u);
    EXPECT_EQ(symbiont.steps, "save clear range clear range swap swap restore ");

    // A range older than the ring's samples counts nothing.
    profiler.SetTimeRange(Timestamp::OfCount(0, 10), Timestamp::OfCount(0, 20), "before");
    EXPECT_EQ(Row("f")->Count(), 0u);
    profiler.DropTimeRange();
    EXPECT_EQ(Row("f")->Count(), 3u);
}

// The consumers: traced PCs through the PC-sequence distributor are counted; sampled ones are
// kept in the ring as well.
TEST_F(FlatProfilerTest, TheConsumersCountWhatTheDistributorBrings)
{
    symbols.ranges = {{0x100, 0x200, {{"f", 0x100}}}};
    profiler.SetEnabled(true, false);
    profiler.AttachTraceConsumer(true);
    EXPECT_TRUE(profiler.IsTraceConsumerAttached());
    auto& distributor = GetPcSequenceDistributor();
    distributor.PushIfConsumers(std::make_shared<Dbu::Trace::PcSequence>(Items({{0x100, 0}, {0x900, 0}})));
    ASSERT_TRUE(WaitUntil([&] { return Row(Other())->Count() == 1; }));
    profiler.AttachTraceConsumer(false);
    EXPECT_FALSE(profiler.IsTraceConsumerAttached());

    profiler.AttachSamplingConsumer(true);
    EXPECT_TRUE(profiler.IsSamplingConsumerAttached());
    distributor.PushIfConsumers(std::make_shared<Dbu::Trace::PcSequence>(Items({{0x110, 0}})));
    ASSERT_TRUE(WaitUntil([&] { return profiler.RingSize() == 1; }));
    profiler.AttachSamplingConsumer(false);
    EXPECT_EQ(Row("f")->Count(), 2u);
    EXPECT_FALSE(distributor.HasConsumers());
}

} // namespace
