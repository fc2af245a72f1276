// Times of ETMv3 trace bytes from the ITM local timestamps of the same capture: each
// timestamp dates the ETM byte just before it, the bytes between two timestamps carry the
// earlier one, and the first oversized delta of a run is bounded.
#include "trace/swo/TdJTagTraceSWOTimeExtract.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// ITM bytes with, per byte, the number of ETM bytes before it in the capture.
struct ItmStream
{
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> etmBefore;

    ItmStream& Add(std::vector<uint8_t> packet, uint32_t etmBytesBefore)
    {
        for (uint8_t byte : packet)
        {
            bytes.push_back(byte);
            etmBefore.push_back(etmBytesBefore);
        }
        return *this;
    }
};

// A multi-byte local timestamp of the delta.
std::vector<uint8_t> Timestamp(uint32_t delta)
{
    std::vector<uint8_t> packet = {0xC0};
    do
    {
        packet.push_back(static_cast<uint8_t>(delta & 0x7F));
        delta >>= 7;
        if (delta != 0)
            packet.back() |= 0x80;
    } while (delta != 0);
    return packet;
}

// One extraction, its ITM bytes in pieces that end at `cuts`.
std::vector<uint64_t> Extract(TdJTagTraceSWOTimeExtract& extract, const ItmStream& itm, uint32_t slots,
                              std::vector<uint32_t> cuts = {})
{
    std::vector<uint64_t> times(slots, 0xDEAD);
    cuts.push_back(static_cast<uint32_t>(itm.bytes.size()));
    uint32_t start = 0;
    extract.UpdateCycleBase();
    for (uint32_t cut : cuts)
    {
        extract.ExtractEtmTimes(itm.bytes.data() + start, itm.etmBefore.data() + start, cut - start,
                                times.data(), slots, false);
        start = cut;
    }
    return times;
}

struct Clock
{
    uint32_t cycles = 0;
    TdJTagTraceSWOTimeExtract extract{[this] { return cycles; }};

    // A new trace whose first run lasts `runCycles`.
    TdJTagTraceSWOTimeExtract& AfterRun(uint32_t runCycles)
    {
        extract.Reset();
        cycles += runCycles;
        return extract;
    }
};

TEST(SwoEtmTimes, EachTimestampDatesTheEtmByteBeforeIt)
{
    Clock clock;
    ItmStream itm;
    itm.Add(Timestamp(100), 3).Add({0x01, 'x'}, 4).Add(Timestamp(200), 5);
    EXPECT_EQ(Extract(clock.AfterRun(1000), itm, 6), (std::vector<uint64_t>{0, 0, 100, 100, 300, 300}));

    // Short timestamps count as well; other packets date nothing.
    ItmStream shortOnes;
    shortOnes.Add({0x30}, 1).Add({0x17, 0x00, 0x10, 0x00, 0x08}, 2).Add({0x60}, 3);
    Clock second;
    EXPECT_EQ(Extract(second.AfterRun(1000), shortOnes, 4), (std::vector<uint64_t>{3, 3, 9, 9}));
}

// The ETMv3 times and the SWO trace read the local timestamps of one capture alike: after each
// packet both clocks stand at the same cycle, also after a refused timestamp (over-long, or of
// no known form), whose cycles did pass on the target.
TEST(SwoEtmTimes, EveryPacketLeavesTheTimeWhereTheSwoDecoderLeavesIt)
{
    const std::vector<std::vector<uint8_t>> packets = {
        {0x10},                         // short: 1
        Timestamp(300),                 // of the first known form
        {0xC0, 0x81, 0x80, 0x80, 0x80}, // over-long: its fifth byte still says more follows
        {0x90, 0x05},                   // a multi-byte form of no known kind
        {0xE0, 0x87, 0x01},             // of the third known form
        {0x01, 'x'},                    // no timestamp
        {0x70},                         // overflow
        {0x60},                         // short: 6
    };
    TdSwoDecoder decoder;
    decoder.ClearFirstTimestampFlag();
    SwoDecodeSettings settings;
    settings.lastRunCycles = ~uint64_t{0};
    std::vector<uint8_t> stream;
    ItmStream itm;
    for (size_t index = 0; index < packets.size(); ++index)
    {
        stream.insert(stream.end(), packets[index].begin(), packets[index].end());
        // Each packet dates the ETM byte of its own index.
        itm.Add(packets[index], static_cast<uint32_t>(index + 1));
    }
    SwoDecodeOutput out;
    decoder.Decode(stream, false, false, settings, out);
    ASSERT_EQ(out.records.size(), packets.size());
    std::vector<uint64_t> swoTimes;
    for (const SwoPacketRecord& record : out.records)
        swoTimes.push_back(record.time);
    EXPECT_EQ(swoTimes, (std::vector<uint64_t>{1, 301, 302, 307, 442, 442, 442, 448}));

    Clock clock;
    EXPECT_EQ(Extract(clock.AfterRun(1000), itm, static_cast<uint32_t>(packets.size())), swoTimes);
}

TEST(SwoEtmTimes, ACaptureWithoutTimestampsKeepsTimeZero)
{
    Clock clock;
    ItmStream itm;
    itm.Add({0x01, 'a'}, 0).Add({0x17, 0x00, 0x10, 0x00, 0x08}, 2);
    EXPECT_EQ(Extract(clock.AfterRun(1000), itm, 4), std::vector<uint64_t>(4, 0));
    EXPECT_EQ(Extract(clock.extract, ItmStream{}, 3), std::vector<uint64_t>(3, 0));
}

TEST(SwoEtmTimes, OversizedFirstDeltasAreBoundedByTheRunUntilOneFits)
{
    struct Case
    {
        uint32_t runCycles;
        std::vector<uint32_t> deltas;
        std::vector<uint64_t> times; // of the ETM byte each delta dates
    };
    const Case cases[] = {
        {1000, {100000}, {500}},
        {300, {100000}, {300}},
        {1000, {100000, 100000, 10, 100000}, {500, 1000, 1010, 101010}},
        {1000, {400, 100000}, {400, 100400}},
    };
    for (const Case& c : cases)
    {
        Clock clock;
        ItmStream itm;
        for (size_t i = 0; i < c.deltas.size(); ++i)
            itm.Add(Timestamp(c.deltas[i]), static_cast<uint32_t>(i + 1));
        const std::vector<uint64_t> times =
            Extract(clock.AfterRun(c.runCycles), itm, static_cast<uint32_t>(c.deltas.size()));
        EXPECT_EQ(times, c.times) << "run of " << c.runCycles << " cycles";
    }
}

// The fetch hands a capture's ITM bytes over in pieces, all over the one time array of the
// capture: a later piece must carry on from the slots the earlier ones dated.
TEST(SwoEtmTimes, PiecesOfOneCaptureGiveTheTimesOfTheWhole)
{
    ItmStream itm;
    itm.Add(Timestamp(10), 2).Add({0x01, 'a'}, 2).Add(Timestamp(20), 5).Add({0x03, 'a', 'b', 'c', 'd'}, 6);
    itm.Add(Timestamp(30), 6).Add({0x20}, 9).Add(Timestamp(40), 12);
    constexpr uint32_t kSlots = 14;
    Clock whole;
    const std::vector<uint64_t> expected = Extract(whole.AfterRun(1000), itm, kSlots);
    EXPECT_EQ(expected, (std::vector<uint64_t>{0, 10, 10, 10, 30, 60, 60, 60, 62, 62, 62, 102, 102, 102}));
    const std::vector<std::vector<uint32_t>> cutSets = {{1}, {2},     {5},
                                                        {9}, {3, 10}, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const std::vector<uint32_t>& cuts : cutSets)
    {
        Clock pieces;
        EXPECT_EQ(Extract(pieces.AfterRun(1000), itm, kSlots, cuts), expected) << "first cut " << cuts[0];
    }
}

TEST(SwoEtmTimes, LaterCapturesContinueTheTimeOfTheTrace)
{
    Clock clock;
    ItmStream first;
    first.Add(Timestamp(300), 1);
    EXPECT_EQ(Extract(clock.AfterRun(1000), first, 2), (std::vector<uint64_t>{300, 300}));
    // The next run's capture: its bytes before the first timestamp ran after time 300.
    clock.cycles += 5000;
    ItmStream second;
    second.Add(Timestamp(50), 2);
    EXPECT_EQ(Extract(clock.extract, second, 4), (std::vector<uint64_t>{300, 350, 350, 350}));
    EXPECT_EQ(clock.extract.LastRunCycles(), 5000u);
    // A new trace starts again from 0.
    EXPECT_EQ(Extract(clock.AfterRun(1000), second, 3), (std::vector<uint64_t>{0, 50, 50}));
}

TEST(SwoEtmTimes, BadInputStaysInsideTheSlots)
{
    Clock clock;
    ItmStream itm;
    // An index beyond the slot count, an over-long timestamp (refused, parser back to idle, its
    // delta counted), reserved headers, then a timestamp.
    itm.Add(Timestamp(7), 50).Add({0xC0, 0x81, 0x81, 0x81, 0x81}, 50).Add({0x04, 0x0C}, 50);
    itm.Add(Timestamp(5), 60);
    const std::vector<uint64_t> times = Extract(clock.AfterRun(1000), itm, 3);
    constexpr uint64_t kOverlong = 1 + (1u << 7) + (1u << 14) + (1u << 21);
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 0, 7 + kOverlong + 5}));

    // A packet cut by the end of one piece completes in the next.
    Clock cut;
    ItmStream split;
    split.Add(Timestamp(1000), 1).Add(Timestamp(200), 2);
    const std::vector<uint64_t> whole = Extract(cut.AfterRun(100000), split, 3);
    Clock again;
    EXPECT_EQ(Extract(again.AfterRun(100000), split, 3, {4}), whole);
    EXPECT_EQ(whole, (std::vector<uint64_t>{500, 700, 700}));
}

} // namespace
