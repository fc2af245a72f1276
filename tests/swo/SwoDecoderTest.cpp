// The stream decoder on hand-made byte sequences: packet grammar, time, routes and the rules
// for broken input.
#include "trace/swo/TdSwoDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

namespace
{

struct Decoded
{
    TdSwoDecoder decoder;
    SwoDecodeSettings settings;
    SwoDecodeOutput out;

    Decoded() { decoder.ResetCounters(); }

    const SwoDecodeOutput& Run(std::vector<uint8_t> bytes, bool continues = false, bool inserted = false)
    {
        decoder.Decode(bytes, continues, inserted, settings, out);
        return out;
    }
};

std::vector<int32_t> Types(const SwoDecodeOutput& out)
{
    std::vector<int32_t> types;
    for (const SwoPacketRecord& record : out.records)
        types.push_back(record.type);
    return types;
}

uint64_t Cycles(Dbu::Trace::Timestamp stamp)
{
    return stamp.Count();
}

TEST(SwoDecoder, PacketGrammarGivesTheRecordTypeAndValue)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        int32_t type;
        uint32_t value;
    };
    const Case cases[] = {
        {{0x70}, kSwoOverflow, 0},
        {{0x00}, kSwoInvalid, 0},
        {{0x80}, kSwoInvalid, 0},
        {{0x30}, kSwoTimestampShort, 3},
        {{0xC0, 0x81, 0x02}, kSwoTimestampTc0, 257},
        {{0xD0, 0x05}, kSwoTimestampTc1, 5},
        {{0xF0, 0x05}, kSwoTimestampTc3, 5},
        {{0x90, 0x05}, kSwoInvalid, 5},
        {{0xC0, 0xFF, 0xFF, 0xFF, 0x7F}, kSwoTimestampTc0, 0x0FFFFFFF},
        {{0x94}, kSwoInvalid, 0},
        {{0xB4}, kSwoInvalid, 0},
        {{0x58}, kSwoExtension, 5},
        {{0xD8}, kSwoInvalid, 0}, // continuation bit
        {{0x5C}, kSwoInvalid, 0}, // hardware source bit
        {{0x1B, 1, 2, 3, 4}, kSwoInstrumentation, 3},
        {{0x05, 0x21}, kSwoEventCounter, 0x21},
        {{0x0E, 0x0F, 0x10}, kSwoExceptionEntry, 15},
        {{0x0E, 0x0F, 0x20}, kSwoExceptionExit, 15},
        {{0x0E, 0x0F, 0x30}, kSwoExceptionReturn, 15},
        {{0x0E, 0x0F, 0x00}, kSwoException, 15},
        {{0x0D, 0x0F}, kSwoInvalid, 0}, // exception trace needs 2 payload bytes
        {{0x17, 0x01, 0x10, 0x00, 0x08}, kSwoPcSample, 0x08001000},
        {{0x15, 0x00}, kSwoPcSampleSleep, 0},
        {{0x16, 0x00, 0x00}, kSwoInvalid, 0},
        {{0x47, 0xAB, 0xB8, 0x00, 0x08}, kSwoDataPc, 0x0800B8AA},
        {{0x4E, 0x24, 0x00}, kSwoDataAddress, 0x24},
        {{0x4F, 0x24, 0x00, 0x00, 0x00}, kSwoInvalid, 0}, // offset must be 2 bytes
        {{0x8F, 0xC2, 0x00, 0x00, 0x00}, kSwoDataValue, 0xC2},
        {{0xC5, 0x11}, kSwoInvalid, 0}, // discriminator 24
    };
    for (const Case& c : cases)
    {
        Decoded d;
        const SwoDecodeOutput& out = d.Run(c.bytes);
        ASSERT_EQ(out.records.size(), 1u) << ::testing::PrintToString(c.bytes);
        const SwoPacketRecord& record = out.records[0];
        EXPECT_EQ(record.type, c.type) << ::testing::PrintToString(c.bytes);
        if (c.type != kSwoInvalid || c.value != 0)
            EXPECT_EQ(record.value, c.value) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(record.rawCount, c.bytes.size());
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), record.raw));
    }
}

TEST(SwoDecoder, InstrumentationRecordsCarryTheirPayload)
{
    Decoded d;
    const SwoDecodeOutput& out = d.Run({0x03, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0xAA, 0x70});
    ASSERT_EQ(Types(out), (std::vector<int32_t>{kSwoInstrumentation, kSwoInstrumentation, kSwoOverflow}));
    EXPECT_EQ(out.records[0].value, 0u);
    EXPECT_EQ(out.records[0].payloadCount, 4);
    EXPECT_EQ(std::vector<uint8_t>(out.records[0].payload, out.records[0].payload + 4),
              (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(out.records[1].payloadCount, 1);
    EXPECT_EQ(out.records[1].payload[0], 0xAA);
    EXPECT_EQ(out.records[2].byteNumber, 8u);
}

TEST(SwoDecoder, DataValueKeepsComparatorDirectionAndSize)
{
    Decoded d;
    // Discriminator 19: comparator 1, write; 2-byte payload.
    const SwoDecodeOutput& out = d.Run({0x9E, 0x34, 0x12});
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].type, kSwoDataValue);
    EXPECT_EQ(out.records[0].value, 0x1234u);
    EXPECT_EQ(out.records[0].comparator, 1);
    EXPECT_EQ(out.records[0].write, 1);
    EXPECT_EQ(out.records[0].sizeCode, 2);
}

TEST(SwoDecoder, EventCountersCountUntilTheRunStartsAgain)
{
    Decoded d;
    d.Run({0x05, 0x21, 0x05, 0x01});
    const SwoPacketRecord& last = d.out.records.back();
    EXPECT_EQ(last.counters[kSwoCpi], 2u);
    EXPECT_EQ(last.counters[kSwoCyc], 1u);
    EXPECT_EQ(last.counters[kSwoFold], 0u);
    d.Run({0x05, 0x01}, false);
    EXPECT_EQ(d.out.records.back().counters[kSwoCpi], 1u);
}

TEST(SwoDecoder, TimestampDeltasScaleWithThePrescalerAndDateTheRecords)
{
    Decoded d;
    d.settings.timestampPrescaler = 2; // deltas count 16 cycles
    d.decoder.ClearFirstTimestampFlag();
    const SwoDecodeOutput& out = d.Run({0x20, 0x01, 0x41, 0x30});
    ASSERT_EQ(out.records.size(), 3u);
    EXPECT_EQ(out.records[0].time, 32u);
    EXPECT_EQ(out.records[1].time, 32u);
    EXPECT_EQ(out.records[2].time, 80u);
    EXPECT_EQ(d.decoder.CurrentTime(), 80u);
}

// The first timestamp of a run may count from long before trace started; it is bounded by the
// PC-sample period (64 x 16 = 1024 cycles here) or by the last run's cycles when those are fewer.
TEST(SwoDecoder, FirstOversizedTimestampIsBoundedOnce)
{
    struct Case
    {
        uint64_t lastRun;
        uint64_t expected;
    };
    for (const Case c : {Case{100000, 1024}, Case{300, 300}})
    {
        Decoded d;
        d.settings.pcSampleCycTap = 0;
        d.settings.pcSamplePostCnt = 15;
        d.settings.lastRunCycles = c.lastRun;
        d.decoder.ClearFirstTimestampFlag();
        // Deltas 100000 and then 5000: only the first is bounded.
        const SwoDecodeOutput& out = d.Run({0xC0, 0xA0, 0x8D, 0x06, 0xC0, 0x88, 0x27});
        ASSERT_EQ(out.records.size(), 2u);
        EXPECT_EQ(out.records[0].time, c.expected);
        EXPECT_EQ(out.records[0].cyclesAdjusted, 1u);
        EXPECT_EQ(out.records[1].time, c.expected + 5000);
        EXPECT_EQ(out.records[1].cyclesAdjusted, 0u);
    }
}

// A run with PC sampling and timestamps on, a sample period of 64 cycles, a long last run, and
// the first-timestamp rule armed.
void SampleWithTimestamps(Decoded& d)
{
    d.settings.pcSampling = true;
    d.settings.timestamps = true;
    d.settings.pcSampleCycTap = 0;
    d.settings.pcSamplePostCnt = 0; // period 64
    d.settings.lastRunCycles = 1000000;
    d.decoder.ClearFirstTimestampFlag();
}

// With PC sampling and timestamps both on, every oversized delta is bounded until one within
// the period arrives; after that none is.
TEST(SwoDecoder, WithSamplingAndTimestampsOversizedDeltasAreBoundedUntilOneFits)
{
    Decoded d;
    SampleWithTimestamps(d);
    // Deltas 200, 200, 10, 200.
    const SwoDecodeOutput& out = d.Run({0xC0, 0xC8, 0x01, 0xC0, 0xC8, 0x01, 0xC0, 0x0A, 0xC0, 0xC8, 0x01});
    ASSERT_EQ(out.records.size(), 4u);
    EXPECT_EQ(out.records[0].time, 64u);
    EXPECT_EQ(out.records[1].time, 128u);
    EXPECT_EQ(out.records[2].time, 138u);
    EXPECT_EQ(out.records[3].time, 338u);
    EXPECT_EQ((std::vector<uint32_t>{out.records[0].cyclesAdjusted, out.records[1].cyclesAdjusted,
                                     out.records[2].cyclesAdjusted, out.records[3].cyclesAdjusted}),
              (std::vector<uint32_t>{1, 1, 0, 0}));
}

// An overflow packet after the run's first timestamp says the run is well under way and lost
// packets of its own: the timestamp the ITM sends after it counts whole (whatever the
// first-timestamp rule would still bound), and so the times after an overflow move on by what
// really ran.
TEST(SwoDecoder, TheTimestampAfterAnOverflowCountsWhole)
{
    Decoded d;
    SampleWithTimestamps(d);
    // Delta 200 (bounded to the period), an overflow, then deltas 5000 and 200.
    const SwoDecodeOutput& out = d.Run({0xC0, 0xC8, 0x01, 0x70, 0xC0, 0x88, 0x27, 0xC0, 0xC8, 0x01});
    ASSERT_EQ(Types(out),
              (std::vector<int32_t>{kSwoTimestampTc0, kSwoOverflow, kSwoTimestampTc0, kSwoTimestampTc0}));
    EXPECT_EQ(out.records[0].time, 64u);
    EXPECT_EQ(out.records[1].time, 64u);
    EXPECT_EQ(out.records[2].time, 5064u);
    EXPECT_EQ(out.records[2].cyclesAdjusted, 0u);
    EXPECT_EQ(out.records[3].time, 5264u);

    // So does the marker at the end of a run's bytes, as its own buffer, after a timestamp of
    // the run.
    d.decoder.ClearFirstTimestampFlag();
    d.Run({0xC0, 0xC8, 0x01}, true);
    d.Run({0x70}, true, true);
    d.Run({0xC0, 0x88, 0x27}, true);
    ASSERT_EQ(d.out.records.size(), 1u);
    EXPECT_EQ(d.out.records[0].time, 5264u + 64u + 5000u);
}

// The run's first timestamp may hold the time the core sat halted, an overflow before it or not:
// it is bounded all the same, whether the overflow is the line's or the marker that ended the
// last run's bytes; an overflow after it ends the bounding.
TEST(SwoDecoder, TheRunsFirstTimestampIsBoundedThoughAnOverflowCameFirst)
{
    for (const bool marker : {false, true})
    {
        SCOPED_TRACE(marker ? "the marker of the last run's end" : "the line's overflow");
        Decoded d;
        SampleWithTimestamps(d);
        if (marker)
            d.Run({0x70}, true, true);
        // An overflow (the line's), then deltas 100000 and 200 (both bounded, as the oversized
        // deltas of a sampling run are until one fits); an overflow, then a delta of 5000, whole.
        const std::vector<uint8_t> bytes = {0x70, 0xC0, 0xA0, 0x8D, 0x06, 0xC0,
                                            0xC8, 0x01, 0x70, 0xC0, 0x88, 0x27};
        const SwoDecodeOutput& out =
            d.Run(marker ? std::vector<uint8_t>(bytes.begin() + 1, bytes.end()) : bytes, true);
        std::vector<uint64_t> times;
        std::vector<uint32_t> adjusted;
        for (const SwoPacketRecord& record : out.records)
            if (record.type == kSwoTimestampTc0)
            {
                times.push_back(record.time);
                adjusted.push_back(record.cyclesAdjusted);
            }
        EXPECT_EQ(times, (std::vector<uint64_t>{64, 128, 5128}));
        EXPECT_EQ(adjusted, (std::vector<uint32_t>{1, 1, 0}));
    }
}

// An over-long local timestamp is refused, but the cycles its four groups counted did pass on
// the target, so its delta still moves the time.
TEST(SwoDecoder, OverlongTimestampIsInvalidButItsDeltaCounts)
{
    Decoded d;
    d.decoder.ClearFirstTimestampFlag();
    d.settings.lastRunCycles = ~uint64_t{0};
    const SwoDecodeOutput& out = d.Run({0x10, 0xC0, 0x81, 0x80, 0x80, 0x80, 0x10});
    ASSERT_EQ(Types(out), (std::vector<int32_t>{kSwoTimestampShort, kSwoInvalid, kSwoTimestampShort}));
    EXPECT_EQ(out.records[1].time, 2u);
    EXPECT_EQ(out.records[2].time, 3u);
}

TEST(SwoDecoder, PacketsContinueIntoTheNextBufferOfARun)
{
    Decoded d;
    d.Run({0x03, 0xAA, 0xBB});
    EXPECT_TRUE(d.out.records.empty());
    d.Run({0xCC, 0xDD, 0x70}, true);
    ASSERT_EQ(Types(d.out), (std::vector<int32_t>{kSwoInstrumentation, kSwoOverflow}));
    EXPECT_EQ(d.out.records[0].rawCount, 5u);
    // The first buffer of the next run starts from an idle parser.
    d.Run({0x03, 0xAA, 0xBB});
    d.Run({0x70}, false);
    EXPECT_EQ(Types(d.out), (std::vector<int32_t>{kSwoOverflow}));
}

TEST(SwoDecoder, ProbeMarkerBecomesOneInvalidRecordAndTheRestIsParsed)
{
    Decoded d;
    const SwoDecodeOutput& out = d.Run({0x7A, 0xC0, 0xFF, 0x88});
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].type, kSwoInvalid);
    EXPECT_EQ(out.records[0].rawCount, 1u);
    EXPECT_EQ(out.records[0].raw[0], 0x7A);
    // C0 FF 88: a local timestamp that goes on into the next buffer.
    d.Run({0x01}, true);
    ASSERT_EQ(Types(d.out), (std::vector<int32_t>{kSwoTimestampTc0}));
    EXPECT_EQ(d.out.records[0].value, 0x7Fu | (0x08u << 7) | (0x01u << 14));
}

// A marker cut by the buffer's end is not looked for beyond it: its first byte starts an
// ordinary packet (here a 2-byte instrumentation packet of port 15).
TEST(SwoDecoder, MarkerCutByTheBufferEndIsParsedAsOrdinaryBytes)
{
    Decoded d;
    EXPECT_TRUE(d.Run({0x7A, 0xC0, 0xFF}).records.size() == 1);
    EXPECT_EQ(d.out.records[0].type, kSwoInstrumentation);
    EXPECT_EQ(d.out.records[0].value, 15u);
    d.Run({0x88}, true); // an extension header with its continuation bit: refused
    EXPECT_EQ(Types(d.out), (std::vector<int32_t>{kSwoInvalid}));
}

TEST(SwoDecoder, OverflowsAreLoggedUnlessInsertedByTheDriver)
{
    Decoded d;
    d.settings.eventLog = true;
    d.settings.interruptLog = true;
    d.settings.dataLog = true;
    const SwoDecodeOutput& out = d.Run({0x70, 0x70});
    EXPECT_EQ(out.records.size(), 2u);
    ASSERT_EQ(out.events.size(), 2u);
    EXPECT_EQ(out.events[0].flags, kSwoLogOverflow);
    EXPECT_EQ(out.interrupts.size(), 2u);
    EXPECT_EQ(out.dataLogs.size(), 2u);
    EXPECT_EQ(out.interrupts[0].status, kSwoInterruptOverflow);

    // The end-of-run marker flushes what is pending without an overflow entry.
    d.settings.itmOn = true;
    d.Run({0x09, 0x41}, false); // event on port 1, waiting for its time
    EXPECT_TRUE(d.out.events.empty());
    d.Run({0x70}, true, true);
    ASSERT_EQ(d.out.events.size(), 1u);
    EXPECT_EQ(d.out.events[0].value, 0x41u);
    EXPECT_EQ(d.out.events[0].flags, 0);
}

TEST(SwoDecoder, EventsTakeTheNextTimestampAndAPcPrefix)
{
    Decoded d;
    d.settings.eventLog = true;
    d.settings.itmOn = true;
    d.decoder.ClearFirstTimestampFlag();
    // Port 5 PC prefix, port 2 2-byte value, timestamp 7 (TC 0: exact), port 4 1-byte value.
    const SwoDecodeOutput& out =
        d.Run({0x2B, 0x00, 0x10, 0x00, 0x08, 0x12, 0x34, 0x12, 0xC0, 0x07, 0x21, 0x05, 0x70});
    ASSERT_EQ(out.events.size(), 3u);
    EXPECT_EQ(out.events[0].channel, 1);
    EXPECT_EQ(out.events[0].value, 0x1234u);
    EXPECT_EQ(out.events[0].pc, 0x08001000u);
    EXPECT_EQ(out.events[0].flags, kSwoLogHasPc | kSwoEventValue2 | kSwoLogExactTime);
    EXPECT_EQ(Cycles(out.events[0].time), 7u);
    EXPECT_EQ(out.events[1].channel, 3);
    EXPECT_EQ(out.events[1].flags, 0);
    EXPECT_EQ(out.events[2].flags, kSwoLogOverflow);
}

// A stream that lost its start: the first packet certain is where every reading from its first
// five bytes meets the others; the bytes before it may be the rest of a packet the loss cut.
TEST(SwoDecoder, TheFirstCertainPacketOfAStreamThatLostItsStartIsWhereEveryReadingMeets)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t certain;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        // Port 1, a timestamp, port 3. Read from the second byte, port 8 takes the timestamp's
        // first byte: the readings meet at the port-3 write.
        {"whole packets", {0x09, 0x41, 0xC0, 0x10, 0x1B, 0x01, 0x02, 0x03, 0x04}, 4},
        // The last two payload bytes of a port-3 write, then its timestamp, a port-4 write, its
        // timestamp, a port-1 write and its timestamp. Read from the first byte, they give port 17,
        // port 1 (0x23) and port 2 (0xC0008AA1): the readings meet only at the last timestamp.
        {"the rest of a cut packet",
         {0x8A, 0x00, 0xC0, 0x0D, 0x23, 0x13, 0xA1, 0x8A, 0x00, 0xC0, 0x0D, 0x09, 0x14, 0xC0, 0x0D},
         13},
        // Too short for the readings to meet: nothing is certain.
        {"never met", {0x8A, 0x00, 0xC0}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TdSwoDecoder::CertainPacketStart(c.bytes), c.certain) << c.name;
}

TEST(SwoDecoder, StimulusPortsFeedTheTerminalAndTheLogFileByTheirMasks)
{
    Decoded d;
    d.settings.itmOn = true;
    d.settings.termIoPorts = 1u << 0;
    d.settings.logFilePorts = 1u << 0 | 1u << 2;
    d.settings.logFileOpen = true;
    const SwoDecodeOutput& out = d.Run({0x01, 'h', 0x02, 'i', '!', 0x11, 'x'});
    EXPECT_EQ(out.terminal, "hi!");
    EXPECT_EQ(out.logFile, "hi!x");
    d.settings.itmOn = false;
    EXPECT_EQ(d.Run({0x01, 'h'}).terminal, "");
}

// The most text a buffer can give: a largest buffer of four-byte payloads that starts by ending a
// payload begun in the buffer before. Every byte reaches both texts, in order, and the next
// buffer's text starts empty.
TEST(SwoDecoder, ABufferOfPayloadsOnlyReachesTheTextsWhole)
{
    Decoded d;
    d.settings.itmOn = true;
    d.settings.termIoPorts = 1u << 0;
    d.settings.logFilePorts = 1u << 0;
    d.settings.logFileOpen = true;
    EXPECT_EQ(d.Run({0x03, 'a', 'b'}).terminal, "");

    std::vector<uint8_t> bytes = {'c', 'd'};
    std::string expected = "abcd";
    while (bytes.size() + 5 <= TdSwoDecoder::kMaxBufferBytes)
    {
        const char payload[4] = {static_cast<char>('A' + bytes.size() % 26), '1', '2',
                                 static_cast<char>('a' + bytes.size() % 26)};
        bytes.push_back(0x03);
        bytes.insert(bytes.end(), payload, payload + 4);
        expected.append(payload, 4);
    }
    while (bytes.size() + 2 <= TdSwoDecoder::kMaxBufferBytes)
    {
        bytes.insert(bytes.end(), {0x01, 'z'});
        expected += 'z';
    }
    ASSERT_EQ(bytes.size(), TdSwoDecoder::kMaxBufferBytes);
    const SwoDecodeOutput& out = d.Run(bytes, true);
    EXPECT_EQ(out.terminal, expected);
    EXPECT_EQ(out.logFile, expected);
    EXPECT_EQ(d.Run({0x70}, true).terminal, "");
}

TEST(SwoDecoder, PcSamplesTakeTheTimeOfTheFollowingTimestamp)
{
    Decoded d;
    d.settings.pcSampling = true;
    d.decoder.ClearFirstTimestampFlag();
    const SwoDecodeOutput& out =
        d.Run({0x17, 0x01, 0x10, 0x00, 0x08, 0xC0, 0x20, 0x17, 0x05, 0x10, 0x00, 0x08, 0x70});
    ASSERT_EQ(out.pcSamples.size(), 2u);
    EXPECT_EQ(out.pcSamples[0].pc, 0x08001000u);
    EXPECT_EQ(Dbu::Trace::Timestamp::FromWord(out.pcSamples[0].time).Count(), 32u);
    EXPECT_EQ(out.pcSamples[1].pc, 0x08001004u);
    EXPECT_EQ(d.decoder.LastSample().pc, 0x08001004u);
    EXPECT_TRUE(d.decoder.LastSample().known);
    d.Run({0x15, 0x00}, true);
    EXPECT_FALSE(d.decoder.LastSample().known);
}

TEST(SwoDecoder, ExceptionTraceReconcilesMissingEntriesAndExits)
{
    Decoded d;
    d.settings.interruptLog = true;
    // Exit 15 with nothing entered, then entry 11 twice, then a timestamp.
    const SwoDecodeOutput& out = d.Run({0x0E, 0x0F, 0x20, 0x0E, 0x0B, 0x10, 0x0E, 0x0B, 0x10, 0xC0, 0x05});
    struct Expected
    {
        uint16_t number;
        uint8_t status;
    };
    const std::vector<Expected> expected = {
        {15, kSwoInterruptEnter}, // synthesised: left without a seen entry
        {15, kSwoInterruptLeave}, // the pending exit, emitted by the next entry
        {11, kSwoInterruptEnter}, // emitted by the re-entry
        {11, kSwoInterruptLeave}, // synthesised: entered again without a seen exit
        {11, kSwoInterruptEnter | kSwoInterruptExactTime},
    };
    ASSERT_EQ(out.interrupts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(out.interrupts[i].number, expected[i].number) << i;
        EXPECT_EQ(out.interrupts[i].status, expected[i].status) << i;
    }
}

TEST(SwoDecoder, DataTraceMergesPcAndValueOfOneComparator)
{
    Decoded d;
    d.settings.dataLog = true;
    d.settings.dataLogIds = {7, 8, 9, 10};
    // PC and value of comparator 0, timestamp; value of comparator 1 then PC of comparator 2.
    const SwoDecodeOutput& out =
        d.Run({0x47, 0xAB, 0xB8, 0x00, 0x08, 0x8F, 0xC2, 0,    0,    0,    0xC0, 0x05,
               0x97, 0x01, 0x00, 0x00, 0x00, 0x67, 0x00, 0x10, 0x00, 0x20, 0x70});
    ASSERT_EQ(out.dataLogs.size(), 4u);
    EXPECT_EQ(out.dataLogs[0].id, 7);
    EXPECT_EQ(out.dataLogs[0].pc, 0x0800B8AAu);
    EXPECT_EQ(out.dataLogs[0].value, 0xC2u);
    EXPECT_EQ(out.dataLogs[0].flags,
              kSwoLogHasPc | kSwoDataHasValue | kSwoDataWrite | (3 << 5) | kSwoLogExactTime);
    EXPECT_EQ(out.dataLogs[1].id, 8);
    EXPECT_EQ(out.dataLogs[1].flags & (kSwoDataHasValue | kSwoDataWrite), kSwoDataHasValue);
    EXPECT_EQ(out.dataLogs[2].id, 9);
    EXPECT_EQ(out.dataLogs[2].pc, 0x20001000u);
    EXPECT_EQ(out.dataLogs[3].flags, kSwoLogOverflow);
}

// Garbage, truncated packets and streams that never synchronise: every byte is consumed,
// every record is one of the known types, nothing is read outside the buffer (the address
// sanitizer watches the span), and the decoder goes on afterwards.
TEST(SwoDecoder, RandomBytesNeverStallOrEscapeTheBuffer)
{
    std::mt19937 random(12345);
    Decoded d;
    d.settings = {true, true, true, true, true, true, ~0u, ~0u, true, 1, 1, 15, 1000, {1, 2, 3, 4}};
    for (int round = 0; round < 200; ++round)
    {
        std::vector<uint8_t> bytes(1 + random() % 700);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        if (round % 7 == 0 && bytes.size() >= 3)
        {
            static constexpr uint8_t kCutMarker[] = {0x7A, 0xC0, 0xFF};
            std::copy_n(kCutMarker, 3, bytes.end() - 3);
        }
        const std::vector<uint8_t> copy = bytes;
        d.decoder.Decode(std::span<const uint8_t>(copy.data(), copy.size()), round % 5 != 0, false,
                         d.settings, d.out);
        ASSERT_LE(d.out.records.size(), bytes.size());
        for (const SwoPacketRecord& record : d.out.records)
        {
            ASSERT_GE(record.type, kSwoInvalid);
            ASSERT_LE(record.type, kSwoDataPc);
            ASSERT_NE(record.type, kSwoIncomplete);
            ASSERT_GE(record.rawCount, 1u);
            ASSERT_LE(record.rawCount, 6u);
        }
    }
    d.Run({0x01, 'k'}, false);
    EXPECT_EQ(Types(d.out), (std::vector<int32_t>{kSwoInstrumentation}));
}

// A packet that lies whole in a buffer is parsed at once, one cut by a buffer's end byte by
// byte: both roads must give the same records and routes. The same random stream is decoded
// whole and in buffers of one to seven bytes, where most packets are cut.
TEST(SwoDecoder, PacketsGiveTheSameRecordsWholeOrCutAnywhere)
{
    std::mt19937 random(777);
    std::vector<uint8_t> stream(6000);
    for (uint8_t& byte : stream)
        byte = static_cast<uint8_t>(random());
    // The probe's marker is only recognised whole within one buffer; keep it out of the stream.
    for (size_t i = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0x7A && stream[i + 1] == 0xC0)
            stream[i + 1] = 0xC1;
    const SwoDecodeSettings settings = {true, true, true, true, true, true, ~0u,
                                        ~0u,  true, 0,    1,    15,   1000, {1, 2, 3, 4}};

    const auto decode = [&](size_t pieceMax)
    {
        TdSwoDecoder decoder;
        decoder.ResetCounters();
        SwoDecodeOutput out;
        SwoDecodeOutput all;
        std::mt19937 pieces(99);
        for (size_t start = 0; start < stream.size();)
        {
            const size_t length = std::min(stream.size() - start, 1 + pieces() % pieceMax);
            decoder.Decode(std::span<const uint8_t>(stream.data() + start, length), start != 0, false,
                           settings, out);
            all.records.insert(all.records.end(), out.records.begin(), out.records.end());
            all.pcSamples.insert(all.pcSamples.end(), out.pcSamples.begin(), out.pcSamples.end());
            all.interrupts.insert(all.interrupts.end(), out.interrupts.begin(), out.interrupts.end());
            all.terminal += out.terminal;
            start += length;
        }
        return all;
    };
    const SwoDecodeOutput whole = decode(stream.size());
    const SwoDecodeOutput cut = decode(7);
    ASSERT_EQ(whole.records.size(), cut.records.size());
    ASSERT_GT(whole.records.size(), 1000u);
    for (size_t i = 0; i < whole.records.size(); ++i)
    {
        const SwoPacketRecord& a = whole.records[i];
        const SwoPacketRecord& b = cut.records[i];
        const auto fields = [](const SwoPacketRecord& r)
        {
            return std::make_tuple(r.type, r.time,
                                   std::vector<uint32_t>(r.counters, r.counters + kSwoCounterCount), r.value,
                                   r.cyclesAdjusted, r.comparator, r.write, r.sizeCode, r.payloadCount,
                                   std::vector<uint8_t>(r.payload, r.payload + 5), r.rawCount,
                                   std::vector<uint8_t>(r.raw, r.raw + 6), r.byteNumber);
        };
        ASSERT_EQ(fields(a), fields(b)) << "record " << i;
    }
    EXPECT_EQ(whole.terminal, cut.terminal);
    ASSERT_EQ(whole.pcSamples.size(), cut.pcSamples.size());
    for (size_t i = 0; i < whole.pcSamples.size(); ++i)
        EXPECT_EQ(std::tie(whole.pcSamples[i].pc, whole.pcSamples[i].time),
                  std::tie(cut.pcSamples[i].pc, cut.pcSamples[i].time));
    EXPECT_EQ(whole.interrupts.size(), cut.interrupts.size());
}

// Routes are skipped for a buffer in which none is on and nothing is pending, and the records of
// whole packets are routed as they are made. A stream cut into stretches of random settings
// (routes switched off with entries still pending, inserted overflows, fresh starts) is decoded
// once a stretch per buffer and once byte by byte, where every multi-byte packet is cut; in the
// second, the stretches with every route off have ITM on with no port feeding anything, which
// routes every record to no effect. Every output must be the same.
TEST(SwoDecoder, RoutesSwitchedBetweenBuffersGiveTheSameOutputsWholeOrByteByByte)
{
    std::mt19937 random(2026);
    // Mostly well-formed packets of every kind, with stray bytes in between.
    static const std::vector<std::vector<uint8_t>> kPackets = {{0x03, 'a', 'b', 'c', 'd'},
                                                               {0x01, '\n'},
                                                               {0x0B, 1, 2, 3, 4},
                                                               {0x2A, 7, 0},
                                                               {0x09, 0x41},
                                                               {0x17, 0x01, 0x10, 0x00, 0x08},
                                                               {0x15, 0x00},
                                                               {0xC0, 0x81, 0x02},
                                                               {0xD0, 0x05},
                                                               {0xC0, 0x85, 0x81, 0x81, 0x81},
                                                               {0x20},
                                                               {0x70},
                                                               {0x05, 0x21},
                                                               {0x0E, 0x0F, 0x10},
                                                               {0x0E, 0x0F, 0x20},
                                                               {0x0E, 0x0F, 0x30},
                                                               {0x47, 0xAB, 0xB8, 0x00, 0x08},
                                                               {0x4E, 0x34, 0x12},
                                                               {0x8F, 0xC2, 0x00, 0x00, 0x00},
                                                               {0x95, 0x12},
                                                               {0x08},
                                                               {0x94}};
    std::vector<uint8_t> stream;
    while (stream.size() < 20000)
    {
        if (random() % 16 == 0)
            stream.push_back(static_cast<uint8_t>(random()));
        const std::vector<uint8_t>& packet = kPackets[random() % kPackets.size()];
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    for (size_t i = 0; i + 1 < stream.size(); ++i) // the marker is only recognised whole
        if (stream[i] == 0x7A && stream[i + 1] == 0xC0)
            stream[i + 1] = 0xC1;

    struct Stretch
    {
        size_t start = 0;
        size_t length = 0;
        SwoDecodeSettings settings;
        bool continues = true;
        bool inserted = false;
    };
    std::vector<Stretch> stretches;
    for (size_t start = 0; start < stream.size();)
    {
        Stretch stretch;
        stretch.start = start;
        stretch.length = std::min(stream.size() - start, size_t{1} + random() % 600);
        if (random() % 3 != 0) // else every route off
            stretch.settings = {random() % 2 == 0,
                                random() % 2 == 0,
                                random() % 2 == 0,
                                random() % 2 == 0,
                                random() % 2 == 0,
                                random() % 2 == 0,
                                random() % 2 == 0 ? 0u : static_cast<uint32_t>(random()),
                                static_cast<uint32_t>(random()),
                                random() % 2 == 0,
                                static_cast<uint32_t>(random() % 4),
                                static_cast<uint32_t>(random() % 2),
                                static_cast<uint32_t>(random() % 16),
                                random() % 5000,
                                {1, 2, 3, 4}};
        stretch.continues = start != 0 && random() % 12 != 0;
        stretch.inserted = random() % 8 == 0;
        stretches.push_back(stretch);
        start += stretch.length;
    }

    struct All
    {
        SwoDecodeOutput out;
        std::vector<std::tuple<uint32_t, uint64_t, bool>> lastSamples;
    };
    const auto decode = [&](bool byteByByte)
    {
        TdSwoDecoder decoder;
        decoder.ResetCounters();
        SwoDecodeOutput out;
        All all;
        const auto take = [&]
        {
            all.out.records.insert(all.out.records.end(), out.records.begin(), out.records.end());
            all.out.pcSamples.insert(all.out.pcSamples.end(), out.pcSamples.begin(), out.pcSamples.end());
            all.out.interrupts.insert(all.out.interrupts.end(), out.interrupts.begin(), out.interrupts.end());
            all.out.dataLogs.insert(all.out.dataLogs.end(), out.dataLogs.begin(), out.dataLogs.end());
            all.out.events.insert(all.out.events.end(), out.events.begin(), out.events.end());
            all.out.terminal += out.terminal;
            all.out.logFile += out.logFile;
        };
        for (const Stretch& stretch : stretches)
        {
            const size_t step = byteByByte ? 1 : stretch.length;
            SwoDecodeSettings settings = stretch.settings;
            if (byteByByte && !settings.pcSampling && !settings.interruptLog && !settings.dataLog &&
                !settings.eventLog && !settings.itmOn)
            {
                settings.itmOn = true;
                settings.logFileOpen = true;
                settings.termIoPorts = 0;
                settings.logFilePorts = 0;
            }
            for (size_t offset = 0; offset < stretch.length; offset += step)
            {
                decoder.Decode(std::span<const uint8_t>(stream.data() + stretch.start + offset, step),
                               stretch.continues || offset != 0, stretch.inserted, settings, out);
                take();
            }
            const TdSwoDecoder::LastPcSample last = decoder.LastSample();
            all.lastSamples.emplace_back(last.pc, last.time, last.known);
        }
        return all;
    };
    const All whole = decode(false);
    const All bytes = decode(true);

    const auto record = [](const SwoPacketRecord& r)
    {
        return std::make_tuple(r.type, r.time,
                               std::vector<uint32_t>(r.counters, r.counters + kSwoCounterCount), r.value,
                               r.cyclesAdjusted, r.comparator, r.write, r.sizeCode, r.payloadCount,
                               std::vector<uint8_t>(r.payload, r.payload + 5), r.rawCount,
                               std::vector<uint8_t>(r.raw, r.raw + 6), r.byteNumber);
    };
    ASSERT_EQ(whole.out.records.size(), bytes.out.records.size());
    for (size_t i = 0; i < whole.out.records.size(); ++i)
        ASSERT_EQ(record(whole.out.records[i]), record(bytes.out.records[i])) << "record " << i;

    const auto samples = [](const SwoDecodeOutput& out)
    {
        std::vector<std::tuple<uint64_t, uint32_t>> rows;
        for (const auto& s : out.pcSamples)
            rows.emplace_back(s.time, s.pc);
        return rows;
    };
    const auto interrupts = [](const SwoDecodeOutput& out)
    {
        std::vector<std::tuple<uint64_t, uint32_t, uint16_t, uint8_t, uint8_t>> rows;
        for (const SwoInterruptRecord& i : out.interrupts)
            rows.emplace_back(i.time.Word(), i.address, i.number, i.status, i.level);
        return rows;
    };
    const auto dataLogs = [](const SwoDecodeOutput& out)
    {
        std::vector<std::tuple<uint64_t, uint32_t, uint32_t, uint16_t, uint8_t, uint8_t>> rows;
        for (const SwoDataLogRecord& d : out.dataLogs)
            rows.emplace_back(d.time.Word(), d.pc, d.value, d.addressOffset, d.id, d.flags);
        return rows;
    };
    const auto events = [](const SwoDecodeOutput& out)
    {
        std::vector<std::tuple<uint64_t, uint32_t, uint32_t, uint8_t, uint8_t>> rows;
        for (const SwoEventRecord& e : out.events)
            rows.emplace_back(e.time.Word(), e.value, e.pc, e.flags, e.channel);
        return rows;
    };
    EXPECT_EQ(samples(whole.out), samples(bytes.out));
    EXPECT_EQ(interrupts(whole.out), interrupts(bytes.out));
    EXPECT_EQ(dataLogs(whole.out), dataLogs(bytes.out));
    EXPECT_EQ(events(whole.out), events(bytes.out));
    EXPECT_EQ(whole.out.terminal, bytes.out.terminal);
    EXPECT_EQ(whole.out.logFile, bytes.out.logFile);
    EXPECT_EQ(whole.lastSamples, bytes.lastSamples);
    // The stream exercised every route.
    EXPECT_FALSE(whole.out.pcSamples.empty());
    EXPECT_FALSE(whole.out.interrupts.empty());
    EXPECT_FALSE(whole.out.dataLogs.empty());
    EXPECT_FALSE(whole.out.events.empty());
    EXPECT_FALSE(whole.out.terminal.empty());
}

} // namespace
