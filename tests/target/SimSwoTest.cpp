#include "target/SimSwo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// A timestamp source that counts cycles since the last timestamp it sent, and records each.
class CountingTimestamps : public SimSwoTimestampSource
{
public:
    std::vector<uint8_t> TimestampAt(uint64_t now, bool delayed) const override
    {
        return SimSwo::LocalTimestamp(static_cast<uint32_t>(now - last), delayed);
    }
    void TimestampSent(uint64_t now) override
    {
        sent.push_back(now);
        last = now;
    }
    bool TimeMovedOn(uint64_t now) const override { return now != last; }

    uint64_t last = 0;
    std::vector<uint64_t> sent;
};

TEST(SimSwoTest, LocalTimestampEncodings)
{
    struct Case
    {
        uint32_t delta;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {1, {0x10}},
        {6, {0x60}},
        {7, {0xC0, 0x07}},
        {127, {0xC0, 0x7F}},
        {128, {0xC0, 0x80, 0x01}},
        {0x0FFFFFFF, {0xC0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {0x10000000, {0xC0, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SimSwo::LocalTimestamp(c.delta), c.bytes) << c.delta;
}

TEST(SimSwoTest, SourcePacketHeaders)
{
    EXPECT_EQ(SimSwo::Instrumentation(0, 'A', 1), (std::vector<uint8_t>{0x01, 0x41}));
    EXPECT_EQ(SimSwo::Instrumentation(31, 0x1234, 2), (std::vector<uint8_t>{0xFA, 0x34, 0x12}));
    EXPECT_EQ(SimSwo::Hardware(2, 0x08000100, 4), (std::vector<uint8_t>{0x17, 0x00, 0x01, 0x00, 0x08}));
    EXPECT_EQ(SimSwo::Hardware(2, 0, 1), (std::vector<uint8_t>{0x15, 0x00}));
    EXPECT_EQ(SimSwo::Synchronisation(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x80}));
}

TEST(SimSwoTest, LineRateLimitsDelivery)
{
    SimSwo swo(32, 1024, 10);
    swo.Emit(SimSwo::Instrumentation(0, 0x04030201, 4), 0);
    swo.Drain(25);
    EXPECT_EQ(swo.Available(), 2u);
    swo.Drain(50);
    EXPECT_EQ(swo.Available(), 5u);
}

TEST(SimSwoTest, FullFifoDropsWholePacketsAndReportsOverflow)
{
    SimSwo swo(16, 1024, 10);
    for (int i = 0; i < 5; ++i)
        swo.Emit(SimSwo::Instrumentation(0, 0x11111111u * static_cast<uint32_t>(i + 1), 4), 0);
    EXPECT_FALSE(swo.Ready());
    swo.Flush(1000);
    std::vector<uint8_t> bytes(64);
    bytes.resize(swo.Read(bytes.data(), bytes.size()));
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(bytes[5], 0x03);
    EXPECT_EQ(bytes[10], 0x03);
    EXPECT_EQ(bytes[15], 0x70) << "overflow after the packets that fitted";
    EXPECT_TRUE(swo.Ready());
}

TEST(SimSwoTest, CaptureBufferCountsWhatItCannotKeep)
{
    SimSwo swo(32, 4, 1);
    swo.Emit(SimSwo::Instrumentation(0, 0x01020304, 4), 0);
    swo.Emit(SimSwo::Instrumentation(0, 0x05, 1), 0);
    swo.Flush(100);
    EXPECT_EQ(swo.Available(), 4u);
    EXPECT_EQ(swo.BytesLost(), 3u);
}

// The time of what follows an overflow is known again: the overflow packet waits until it fits
// together with the ITM's timestamp, and both go out at once. It leaves room for a packet as large
// as the one it tells of, so that it does not take what the next packet needs, or, where the FIFO
// is too small for that, goes once the FIFO is empty.
TEST(SimSwoTest, AnOverflowPacketGoesOutWithATimestampOnceBothFit)
{
    SimSwo swo(16, 1024, 10);
    CountingTimestamps timestamps;
    // Packets sent while timestamps are off fill the FIFO; they come on before the overflow goes.
    const auto fillUntimed = [&](uint64_t now)
    {
        swo.SetTimestampSource(nullptr);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(swo.Emit(SimSwo::Instrumentation(0, i, 4), now), i < 3)
                << "15 of 16 bytes hold three packets";
        swo.SetTimestampSource(&timestamps);
    };
    fillUntimed(0);
    swo.Drain(20);
    EXPECT_TRUE(timestamps.sent.empty())
        << "three bytes free: room for the overflow and its timestamp, none for the next packet";
    swo.Drain(60);
    EXPECT_TRUE(timestamps.sent.empty());
    swo.Drain(70);
    EXPECT_EQ(timestamps.sent, (std::vector<uint64_t>{70})) << "eight bytes free";
    swo.Flush(1000);
    std::vector<uint8_t> bytes(64);
    bytes.resize(swo.Read(bytes.data(), bytes.size()));
    ASSERT_EQ(bytes.size(), 18u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 3, bytes.end()), (std::vector<uint8_t>{0x70, 0xC0, 70}));

    // A flush that empties the FIFO sends a pending overflow with its timestamp too.
    fillUntimed(1000);
    swo.Flush(1100);
    bytes.assign(64, 0);
    bytes.resize(swo.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()),
              (std::vector<uint8_t>{0x70, 0xC0, 0x86, 0x08}));
    EXPECT_EQ(timestamps.sent.back(), 1100u);

    // A FIFO too small for the overflow, its timestamp and a packet like the one lost takes the
    // overflow once it is empty.
    SimSwo small(10, 1024, 10);
    small.SetTimestampSource(&timestamps);
    ASSERT_TRUE(small.Emit(SimSwo::Hardware(2, 0x08000100, 4), 1200));
    std::vector<uint8_t> pcAndValue = SimSwo::Hardware(8, 0x08000104, 4);
    const std::vector<uint8_t> value = SimSwo::Hardware(16, 0x1234, 4);
    pcAndValue.insert(pcAndValue.end(), value.begin(), value.end());
    ASSERT_FALSE(small.Emit(pcAndValue, 1210));
    small.Drain(1269);
    EXPECT_EQ(timestamps.sent.back(), 1200u);
    small.Drain(1270);
    EXPECT_EQ(timestamps.sent.back(), 1270u);
    small.SetTimestampSource(nullptr);
    swo.SetTimestampSource(nullptr);
}

// Hardware packets that take every byte the line frees starve no stimulus write: firmware that
// has found the port busy for as long as the line takes to send a full FIFO is answered first,
// the hardware packets leaving the room its write needs, so the write gets through within the
// line time of a FIFO and of that room; the hardware packets lost meanwhile are told by an
// overflow packet. A poll that answers ready keeps the room until the write comes.
TEST(SimSwoTest, APolledStimulusWriteGetsThroughAFloodOfHardwarePackets)
{
    constexpr size_t kFifoBytes = 32;
    constexpr uint64_t kCyclesPerByte = 10;
    SimSwo swo(kFifoBytes, 1 << 16, kCyclesPerByte);
    const std::vector<uint8_t> exception = SimSwo::Hardware(1, 0x0F, 2);
    uint64_t now = 0;
    while (swo.Emit(exception, now))
    {
    }
    // A hardware packet arrives at every cycle, more than the line carries.
    const uint64_t polledAt = now;
    while (!swo.PollStimulus(now))
    {
        ASSERT_LT(now - polledAt, (kFifoBytes + 10) * kCyclesPerByte) << "the write waits a bounded time";
        swo.Emit(exception, ++now);
    }
    // An interrupt between the poll and the write takes nothing from it.
    swo.Emit(exception, now);
    swo.Emit(exception, now);
    ASSERT_TRUE(swo.Emit(SimSwo::Instrumentation(0, 'A', 1), now, SimSwo::Source::Software));
    swo.StimulusWritten();
    swo.Flush(now + 1000);
    std::vector<uint8_t> bytes(256);
    bytes.resize(swo.Read(bytes.data(), bytes.size()));
    const std::vector<uint8_t> write{0x01, 'A'};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), write.begin(), write.end()), bytes.end());
    EXPECT_NE(std::find(bytes.begin(), bytes.end(), 0x70), bytes.end())
        << "the hardware packets lost are told";
}

// The bytes the line carried, all of them sent.
std::vector<uint8_t> SentBytes(SimSwo& swo, uint64_t now)
{
    swo.Flush(now);
    std::vector<uint8_t> bytes(1024);
    bytes.resize(swo.Read(bytes.data(), bytes.size()));
    return bytes;
}

// The DWT's packets that fit while their timestamp does not go at once; the timestamp follows as
// soon as the line has made room for it, marked as delayed, and nothing goes before it: not the
// DWT's next packet (lost, as the overflow packet after the timestamp tells), nor a stimulus write
// (the port is not ready).
TEST(SimSwoTest, ATimestampThatFindsNoRoomFollowsItsPacketMarkedAsDelayed)
{
    SimSwo swo(16, 1024, 10);
    for (uint32_t i = 0; i < 2; ++i)
        ASSERT_TRUE(swo.Emit(SimSwo::Instrumentation(0, i, 4), 0));
    ASSERT_TRUE(swo.Emit(SimSwo::Hardware(1, 0x100E, 2), 0)) << "13 of 16 bytes taken";
    CountingTimestamps timestamps;
    swo.SetTimestampSource(&timestamps);
    EXPECT_TRUE(swo.Emit(SimSwo::Hardware(1, 0x100F, 2), 5)) << "the packet fits";
    EXPECT_TRUE(timestamps.sent.empty()) << "its timestamp does not";
    EXPECT_FALSE(swo.PollStimulus(6));
    EXPECT_FALSE(swo.Emit(SimSwo::Hardware(1, 0x200F, 2), 6));
    swo.Drain(10);
    EXPECT_TRUE(timestamps.sent.empty()) << "one byte free: no room for the delayed timestamp";
    swo.Drain(20);
    EXPECT_EQ(timestamps.sent, (std::vector<uint64_t>{20}));
    const std::vector<uint8_t> bytes = SentBytes(swo, 1000);
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.end()),
              (std::vector<uint8_t>{0x0E, 0x0F, 0x10, 0xD0, 20, 0x70, 0xC0, 0xD4, 0x07}))
        << "the packet, its delayed timestamp, then the overflow with its own";
    EXPECT_TRUE(swo.Ready());
    swo.SetTimestampSource(nullptr);
}

// A stimulus write promised its room goes before the overflow packet that tells of a loss before
// it, with its timestamp. The overflow does not follow in the same cycle, where its timestamp would
// not move the time on (a decoder would put it at the time of the write's): it waits for the next
// cycle. A packet of the same event goes whole or not at all.
TEST(SimSwoTest, AnOverflowWaitsForTheTimeToMoveOnAfterTheLastTimestamp)
{
    SimSwo swo(32, 1024, 10);
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(swo.Emit(SimSwo::Instrumentation(0, i, 4), 0));
    CountingTimestamps timestamps;
    swo.SetTimestampSource(&timestamps);
    ASSERT_TRUE(swo.PollStimulus(5)) << "20 of 32 bytes taken";
    EXPECT_FALSE(swo.Emit(SimSwo::Hardware(1, 0x100F, 2), 6)) << "into the room kept for the write";
    ASSERT_TRUE(swo.Emit(SimSwo::Instrumentation(0, 'A', 1), 7, SimSwo::Source::Software));
    swo.StimulusWritten();
    swo.Drain(7);
    EXPECT_EQ(timestamps.sent, (std::vector<uint64_t>{7})) << "the write's timestamp alone";
    swo.Drain(8);
    EXPECT_EQ(timestamps.sent, (std::vector<uint64_t>{7, 8}));
    const std::vector<uint8_t> bytes = SentBytes(swo, 1000);
    ASSERT_EQ(bytes.size(), 26u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.end()),
              (std::vector<uint8_t>{0x01, 'A', 0xC0, 7, 0x70, 0x10}));
    swo.SetTimestampSource(nullptr);
}

} // namespace
