// Instruction counts: per-address execution counts in pages of 0x10000 addresses, read as
// counts or as executed flags, saturating; and the feature that picks their source.
#include "ProfilingTestSupport.h"

#include "profiling/DbuInstrCountFeatureManager.h"
#include "profiling/DbuInstrCountStore.h"
#include "runtime/DbuFeatureClient.h"
#include "trace/DbuTraceProviderRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{

using namespace ProfilingTest;
using Dbu::Trace::ItemFlag::Discontinuity;
using Dbu::Trace::ItemFlag::NoCallDecoding;
using Dbu::Trace::ItemFlag::NotExecuted;

std::vector<uint32_t> Counts(DbuInstrCountStore& store, uint64_t address, uint64_t count)
{
    std::vector<uint32_t> counts(count, 0xCCCCCCCC);
    EXPECT_EQ(store.GetCounts(address, count, counts.data()), 0);
    return counts;
}

std::vector<uint8_t> Flags(DbuInstrCountStore& store, uint64_t address, uint64_t count)
{
    std::vector<uint8_t> flags(count, 0xCC);
    EXPECT_EQ(store.GetFlags(address, count, flags.data()), 0);
    return flags;
}

TEST(InstrCountStore, CountsLiveInAlignedPagesAndReadAcrossTheirEnds)
{
    DbuInstrCountStore store;
    store.Setup(0);
    EXPECT_EQ(store.CountOne(0x20000), 1u);
    EXPECT_EQ(store.CountOne(0x2FFFF), 1u);
    EXPECT_EQ(store.CountOne(0x20000), 2u);
    for (uint64_t address = 0xFFF0; address < 0x10000; ++address)
        store.CountOne(address);
    store.CountOne(0xFFF3);

    // One page [0x20000, 0x30000) holds both ends: the read across them shows both counts.
    EXPECT_EQ(Counts(store, 0x1FFFF, 3), (std::vector<uint32_t>{0, 2, 0}));
    EXPECT_EQ(Counts(store, 0x2FFFE, 3), (std::vector<uint32_t>{0, 1, 0}));
    // Across the first page's end: its last 16 counts, then zeros where no page lies.
    std::vector<uint32_t> expected(32, 0);
    std::fill_n(expected.begin(), 16, 1u);
    expected[3] = 2;
    EXPECT_EQ(Counts(store, 0xFFF0, 32), expected);
    std::vector<uint8_t> flags(32, 0);
    std::fill_n(flags.begin(), 16, 1);
    EXPECT_EQ(Flags(store, 0xFFF0, 32), flags);
    // Far from every page, and past the top of the address space.
    EXPECT_EQ(Counts(store, 0x7'0000'0000, 4), (std::vector<uint32_t>(4, 0)));
    EXPECT_EQ(Counts(store, ~uint64_t{0} - 1, 1), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Flags(store, ~uint64_t{0} - 2, 6), (std::vector<uint8_t>(6, 0)));
    EXPECT_EQ(Counts(store, 0x100, 0), (std::vector<uint32_t>{}));
}

TEST(InstrCountStore, TheAllOnesAddressReadsTheMaximumIntoTheFirstElementOnly)
{
    DbuInstrCountStore store;
    store.Setup(0);
    store.CountOne(0x10);
    store.CountOne(0x10);
    store.CountOne(0x12);
    EXPECT_EQ(Counts(store, ~uint64_t{0}, 3), (std::vector<uint32_t>{2, 0xCCCCCCCC, 0xCCCCCCCC}));
    store.Clear();
    EXPECT_EQ(Counts(store, ~uint64_t{0}, 1), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Counts(store, 0x10, 3), (std::vector<uint32_t>{0, 0, 0})) << "the clear covers every page";
}

// Counting 2^32 executions one by one takes minutes under the sanitizers: the saturation is
// shown with a store of a small limit; every store the system makes has the 32-bit one.
TEST(InstrCountStore, ACountStopsAtItsLimit)
{
    EXPECT_EQ(DbuInstrCountStore().CountLimit(), 0xFFFFFFFFu);
    DbuInstrCountStore store(5);
    store.Setup(0);
    ASSERT_TRUE(store.MakePage(0x40000, 0x50000));
    EXPECT_FALSE(store.MakePage(0x60000, 0x60000)) << "an empty page";
    for (uint32_t expected : {1u, 2u, 3u, 4u, 5u, 5u, 5u})
        EXPECT_EQ(store.CountOne(0x40000), expected);
    store.CountSequence(Items({{0x40000, 0}, {0x40001, 0}}));
    EXPECT_EQ(Counts(store, 0x40000, 2), (std::vector<uint32_t>{5, 1}));
    EXPECT_EQ(store.Maximum(), 5u);
    EXPECT_EQ(Counts(store, ~uint64_t{0}, 1), (std::vector<uint32_t>{5}));
}

// Markers (no valid PC) and items that are not code say nothing executed at their PC field:
// they never mark code as covered. A discontinuity alone is an executed instruction.
TEST(InstrCountStore, OnlyExecutedItemsAreCounted)
{
    DbuInstrCountStore store;
    store.Setup(0);
    store.CountSequence(Items({{0x100, 0},
                               {0x102, Discontinuity},
                               {0x104, NotExecuted},
                               {0x106, NoCallDecoding},
                               {0x108, NotExecuted | Discontinuity},
                               {0x100, 0}}));
    EXPECT_EQ(Counts(store, 0x100, 10), (std::vector<uint32_t>{2, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Flags(store, 0x100, 4), (std::vector<uint8_t>{1, 0, 1, 0}));
}

// A sequence counts as its PCs counted one at a time: PCs anywhere over 1 MiB of code, a hot
// loop, odd ones, ones next to page ends and at the top of the space, markers among them, in
// batches of many sizes; over pages made by counting or by hand, one of them overlapping
// others, and with a limit the hot loop reaches.
TEST(InstrCountStore, ASequenceCountsAsItsPcsCountedOneAtATime)
{
    std::mt19937 random(48);
    std::uniform_int_distribution<uint32_t> code(0x0800'0000, 0x080F'FFFF);
    std::uniform_int_distribution<uint32_t> low(0, 0x1'FFFF);
    std::uniform_int_distribution<uint32_t> flags(0, 15);
    std::vector<std::pair<uint32_t, uint32_t>> items;
    const auto add = [&](uint32_t pc) { items.emplace_back(pc, flags(random) == 0 ? NotExecuted : 0u); };
    for (int32_t index = 0; index < 20000; ++index)
        add(index % 3 == 0 ? low(random) : code(random) & ~1u);
    for (int32_t round = 0; round < 20; ++round)
        for (uint32_t pc = 0x0800'0100; pc < 0x0800'0120; pc += 2)
            add(pc);
    for (const uint32_t pc : {0xFFFFu, 0x10000u, 0x7FFFu, 0x8000u, 0x17FFFu, 0x18000u, 0x0803'FFFFu,
                              0x0804'0000u, 0xFFFF'0000u, 0xFFFF'FFFFu})
        for (int32_t again = 0; again < 3; ++again)
            add(pc);
    std::shuffle(items.begin(), items.end(), random);

    struct Case
    {
        std::string name;
        uint32_t limit;
        std::vector<std::pair<uint64_t, uint64_t>> madePages;
    };
    const std::vector<Case> cases = {
        {"pages made by counting", DbuInstrCountStore::kCountLimit, {}},
        {"a page over two blocks, overlapping the first page",
         DbuInstrCountStore::kCountLimit,
         {{0x8000, 0x18000}}},
        {"a page covering four blocks whole", DbuInstrCountStore::kCountLimit, {{0x0800'0000, 0x0804'0000}}},
        {"a limit the hot loop reaches", 7, {}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        DbuInstrCountStore batched(test.limit);
        DbuInstrCountStore single(test.limit);
        for (DbuInstrCountStore* store : {&batched, &single})
        {
            store->Setup(0);
            for (const auto& [start, end] : test.madePages)
                store->MakePage(start, end);
        }
        const Dbu::Trace::PcSequence all = Items(items);
        uint32_t done = 0;
        for (uint32_t size = 1; done < all.Size(); size = size * 3 + 1)
        {
            const uint32_t taken = std::min(size, all.Size() - done);
            batched.CountSequence(Dbu::Trace::PcSequence(all.begin() + done, taken));
            done += taken;
        }
        for (const auto& [pc, itemFlags] : items)
            if (itemFlags == 0)
                single.CountOne(pc);

        EXPECT_EQ(batched.Maximum(), single.Maximum());
        for (const auto& [start, count] : std::vector<std::pair<uint64_t, uint64_t>>{
                 {0, 0x2'0000}, {0x0800'0000, 0x10'0000}, {0xFFFF'0000, 0x1'0000}})
        {
            EXPECT_EQ(Counts(batched, start, count), Counts(single, start, count))
                << std::hex << "from 0x" << start;
            EXPECT_EQ(Flags(batched, start, count), Flags(single, start, count))
                << std::hex << "from 0x" << start;
        }
    }
}

// The feature's context: which sources the session has, the mode, and the trace mode.
class Sources : public DbuInstrCountContext
{
public:
    bool HasTraceSource() override { return trace; }
    bool HasSamplingSource() override { return sampling; }
    int32_t ProfilingMode() override { return mode; }
    bool IsSlidingTraceMode() override { return sliding; }

    bool trace = false;
    bool sampling = false;
    int32_t mode = 0;
    bool sliding = false;
};

// A source's feature that can be switched on, recording its state.
class SourceFeature : public DbuFeatureManager
{
public:
    explicit SourceFeature(const std::string& category) : DbuFeatureManager(category, category) {}
    bool SetActive(bool on) override { return on; }
};

// The source follows the sources the session has and the mode; the sampling consumer is
// attached while sampling feeds the counts, the trace consumer only in sliding trace mode.
TEST(InstrCountFeature, TheSourceFollowsTheSessionsSourcesAndTheMode)
{
    SourceFeature trace(FullTraceFeatureName(0, false));
    SourceFeature sampling("PC_SAMPLING");
    struct Case
    {
        bool trace;
        bool sampling;
        int32_t mode;
        bool sliding;
        bool sourceIsTrace;
        bool traceOn;
        bool samplingOn;
        bool traceConsumer;
        bool samplingConsumer;
    };
    const Case cases[] = {
        {false, true, 2, false, false, false, true, false, true}, //
        {true, false, 0, false, true, true, false, false, false}, // the trace hook counts
        {true, false, 0, true, true, true, false, true, false},   //
        {true, true, 1, true, true, true, false, true, false},    //
        {true, true, 2, true, false, false, true, false, true},   //
    };
    for (const Case& row : cases)
    {
        Sources sources;
        sources.trace = row.trace;
        sources.sampling = row.sampling;
        sources.mode = row.mode;
        sources.sliding = row.sliding;
        DbuInstrCountStore store;
        store.Setup(0);
        DbuInstrCountFeatureManager counting(sources, store);
        DbuFeatureClient channel(DbuInstrCountFeatureManager::kCategory, "IC_FOR_CC", "coverage");
        EXPECT_TRUE(channel.Request(true));
        EXPECT_TRUE(counting.IsCountingActive());
        EXPECT_EQ(counting.IsCountingSourceTrace(), row.sourceIsTrace);
        EXPECT_EQ(trace.IsOn(), row.traceOn);
        EXPECT_EQ(sampling.IsOn(), row.samplingOn);
        EXPECT_EQ(counting.IsTraceConsumerAttached(), row.traceConsumer);
        EXPECT_EQ(counting.IsSamplingConsumerAttached(), row.samplingConsumer);
        if (row.samplingConsumer)
        {
            GetPcSequenceDistributor().PushIfConsumers(
                std::make_shared<Dbu::Trace::PcSequence>(Items({{0x200, 0}})));
            EXPECT_TRUE(WaitUntil([&] { return store.Maximum() == 1; }));
        }
        channel.Request(false);
        EXPECT_FALSE(counting.IsCountingActive());
        EXPECT_FALSE(trace.IsOn());
        EXPECT_FALSE(sampling.IsOn());
        EXPECT_FALSE(counting.IsTraceConsumerAttached());
        EXPECT_FALSE(counting.IsSamplingConsumerAttached());
    }
    EXPECT_FALSE(GetPcSequenceDistributor().HasConsumers());
}

// Without the source's feature manager nothing can feed the counts: counting stays off.
TEST(InstrCountFeature, ASourceWithoutItsFeatureLeavesCountingOff)
{
    Sources sources;
    sources.sampling = true;
    DbuInstrCountStore store;
    DbuInstrCountFeatureManager counting(sources, store);
    DbuFeatureClient channel(DbuInstrCountFeatureManager::kCategory, "IC_FOR_IP", "profiling");
    EXPECT_FALSE(channel.Request(true));
    EXPECT_FALSE(counting.IsCountingActive());
    EXPECT_FALSE(counting.IsSamplingConsumerAttached());
}

} // namespace
