// PC sequences: growth, views of caller storage, erasing, copies.
#include "trace/PcSequence.h"

#include <gtest/gtest.h>

#include <new>

namespace
{

using Dbu::Trace::PcSequence;
using Dbu::Trace::Timestamp;
using Dbu::Trace::TraceItem;

// Collects the pc of each item in iteration order, so each test can check the whole contents with
// a single vector comparison.
std::vector<uint32_t> Pcs(const PcSequence& sequence)
{
    std::vector<uint32_t> pcs;
    for (const TraceItem& item : sequence)
        pcs.push_back(item.pc);
    return pcs;
}

TEST(PcSequence, GrowsFromSixteenItemsByDoubling)
{
    PcSequence sequence;
    EXPECT_TRUE(sequence.Empty());
    sequence.PushBack(0x100, Timestamp::OfCount(0, 7), 4);
    EXPECT_EQ(sequence.Capacity(), 16u);
    EXPECT_EQ(sequence[0].flags, 4u);
    EXPECT_EQ(sequence[0].time.Count(), 7u);
    // Sixteen more pushes make 17 items, one past the first capacity of 16, so capacity doubles to
    // 32 while item 0 keeps its pc.
    for (uint32_t pc = 1; pc < 17; ++pc)
        sequence.PushBack(pc, Timestamp(), 0);
    EXPECT_EQ(sequence.Size(), 17u);
    EXPECT_EQ(sequence.Capacity(), 32u);
    EXPECT_EQ(sequence[0].pc, 0x100u);
}

TEST(PcSequence, NewItemsHaveAnInvalidTime)
{
    const TraceItem item;
    EXPECT_FALSE(item.time.IsValid());
}

TEST(PcSequence, ReservingTooManyItemsFailsWithAnAllocationError)
{
    PcSequence sequence;
    // One item past kMaxItems throws bad_alloc and leaves the sequence empty.
    EXPECT_THROW(sequence.Reserve(PcSequence::kMaxItems + 1), std::bad_alloc);
    EXPECT_TRUE(sequence.Empty());
}

TEST(PcSequence, AViewUsesCallerStorageUntilItGrows)
{
    TraceItem storage[4];
    storage[0].pc = 1;
    storage[1].pc = 2;
    PcSequence sequence;
    // Two items are in use with room for three, so the next push writes straight into storage[2].
    sequence.View(2, storage, 3);
    EXPECT_FALSE(sequence.OwnsStorage());
    EXPECT_EQ(sequence.begin(), storage);
    sequence.PushBack(3, Timestamp(), 0);
    EXPECT_EQ(storage[2].pc, 3u);
    sequence.PushBack(4, Timestamp(), 0); // full: moves to storage of its own
    EXPECT_TRUE(sequence.OwnsStorage());
    EXPECT_EQ(Pcs(sequence), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(PcSequence, ErasingARangeClosesTheGap)
{
    PcSequence sequence;
    for (uint32_t pc = 0; pc < 6; ++pc)
        sequence.PushBack(pc, Timestamp(), 0);
    // The range is half-open: erasing [1, 4) removes pcs 1 to 3.
    sequence.EraseRange(1, 4);
    EXPECT_EQ(Pcs(sequence), (std::vector<uint32_t>{0, 4, 5}));
    // An end past the size is clamped, so only index 2 goes.
    sequence.EraseRange(2, 99);
    EXPECT_EQ(Pcs(sequence), (std::vector<uint32_t>{0, 4}));
}

TEST(PcSequence, CopiesAreIndependent)
{
    PcSequence original;
    original.PushBack(1, Timestamp(), 0);
    PcSequence copy(original);
    copy.PushBack(2, Timestamp(), 0);
    EXPECT_EQ(Pcs(original), (std::vector<uint32_t>{1}));
    original = copy;
    EXPECT_EQ(Pcs(original), (std::vector<uint32_t>{1, 2}));
    PcSequence& same = original;
    // Self-assignment through a reference must keep the contents intact.
    original = same;
    EXPECT_EQ(Pcs(original), (std::vector<uint32_t>{1, 2}));
    // The second member of each item is the pc, as the expected 7, 8, 9 show.
    const TraceItem raw[3] = {{0, 7, Timestamp()}, {0, 8, Timestamp()}, {0, 9, Timestamp()}};
    // Building from a raw array sizes capacity to the count, 3, not the 16 of growth.
    const PcSequence fromRaw(raw, 3);
    EXPECT_EQ(fromRaw.Capacity(), 3u);
    EXPECT_EQ(Pcs(fromRaw), (std::vector<uint32_t>{7, 8, 9}));
}

} // namespace
