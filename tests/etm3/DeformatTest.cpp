// The trace-port deformatter: framing, ID changes, synchronisation and bad captures.
#include "Etm3TestSupport.h"
#include "trace/etm3/TdEtm3Deformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace etm3test;

namespace
{

// Tests TdEtm3Deformat, which splits a trace-port capture into the ETM byte stream, the ITM byte
// stream and, for each ITM byte, how many ETM bytes came before it, by each frame's source IDs.
// Frames builds the stream and CaptureOf turns it into a capture. Raw bytes passed directly are
// read from the end: the test at 465 reverses its stream by hand, and a stream that is not
// reversed is never synchronised. kEtmData is an alignment synchronisation, an instruction
// synchronisation and an atom header, 13 bytes.
const std::vector<uint8_t> kEtmData = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08,
                                       0x21, 0x07, 0x03, 0x00, 0x08, 0x85};
const std::vector<uint8_t> kItmData = {0x03, 0x4F, 0x6E, 0xC0, 0x12};

} // namespace

TEST(Etm3Deformat, SplitsEtmAndItmSourcesAndPositionsItmBytesAfterTheirEtmBytes)
{
    const std::vector<uint8_t> stream = Frames({{0x10, kEtmData}, {1, kItmData}, {0x10, {0x91, 0x93}}});
    const TdEtm3Streams streams = TdEtm3Deformat(CaptureOf(stream));

    ASSERT_TRUE(streams.synchronised);
    std::vector<uint8_t> etm = kEtmData;
    etm.insert(etm.end(), {0x91, 0x93});
    EXPECT_EQ(streams.etmBytes, etm);
    EXPECT_EQ(streams.itmBytes, kItmData);
    // Each ITM byte's position is 13, the ETM byte count at the time, because the ITM frame lies
    // between the two ETM frames.
    EXPECT_EQ(streams.itmPositions,
              std::vector<uint32_t>(kItmData.size(), static_cast<uint32_t>(kEtmData.size())));
}

TEST(Etm3Deformat, EtmSourceIdIsAParameter)
{
    const std::vector<uint8_t> stream = Frames({{2, kEtmData}, {0x10, {0x55}}});
    // With ID 2 asked for, the source-0x10 frame is dropped; without it, the default takes only
    // source 0x10's 0x55.
    EXPECT_EQ(TdEtm3Deformat(CaptureOf(stream), 2).etmBytes, kEtmData);
    EXPECT_EQ(TdEtm3Deformat(CaptureOf(stream)).etmBytes, std::vector<uint8_t>{0x55});
}

TEST(Etm3Deformat, DelayedIdChangeLetsTheNextDataByteGoToTheOldSource)
{
    // ID 0x10, data A; at position 2 an ID change to 1 with its auxiliary bit set; the byte
    // after it still belongs to 0x10, the next ones to 1.
    std::vector<uint8_t> frame(16, 0);
    // An odd byte at an even position is an ID change to the byte shifted right by one: 0x21 gives
    // 0x10, 0x03 at position 2 gives 1, 0x01 gives 0.
    frame[0] = 0x21;
    frame[1] = 0xA0;
    frame[2] = 0x03;
    frame[3] = 0xA1;
    frame[4] = 0xB0;
    frame[5] = 0xB1;
    for (size_t position = 6; position < 15; position += 2)
        frame[position] = 0x01; // source 0 for the rest
    // Bit 1 of the last byte belongs to position 2, so that ID change waits one data byte: 0xA1
    // still goes to 0x10.
    frame[15] = 0x02;           // auxiliary bit of position 2
    const TdEtm3Streams streams = TdEtm3Deformat(CaptureOf(frame));
    EXPECT_EQ(streams.etmBytes, (std::vector<uint8_t>{0xA0, 0xA1}));
    EXPECT_EQ(streams.itmBytes, (std::vector<uint8_t>{0xB0, 0xB1}));
}

TEST(Etm3Deformat, DataBytesAtEvenPositionsTakeBitZeroFromTheAuxiliaryByte)
{
    const std::vector<uint8_t> data = {0x11, 0x23, 0x35, 0x47, 0x59, 0x6B, 0x7D,
                                       0x8F, 0x91, 0xA3, 0xB5, 0xC7, 0xD9};
    // Every byte here is odd, so each one placed at an even position needs its bit 0 restored from
    // the auxiliary byte.
    EXPECT_EQ(TdEtm3Deformat(CaptureOf(Frames({{0x10, data}}))).etmBytes, data);
}

TEST(Etm3Deformat, WithoutFullSynchronisationNothingIsDecoded)
{
    const std::vector<uint8_t> stream = Frames({{0x10, kEtmData}, {1, kItmData}});
    const TdEtm3Streams streams = TdEtm3Deformat(CaptureOf(stream, false));
    EXPECT_FALSE(streams.synchronised);
    EXPECT_TRUE(streams.etmBytes.empty());
    EXPECT_TRUE(streams.itmBytes.empty());
}

TEST(Etm3Deformat, FramesBeforeTheFirstSynchronisationCountBackFromIt)
{
    // One frame, a full synchronisation, then another frame: the frame boundaries before the
    // synchronisation are counted back from it.
    std::vector<uint8_t> aligned = Frames({{0x10, {0x04}}});
    const std::vector<uint8_t> second = Frames({{0x10, {0x01, 0x02, 0x03}}});
    // The full synchronisation; the reverse below makes it the first thing met when reading from
    // the end.
    aligned.insert(aligned.end(), {0xFF, 0xFF, 0xFF, 0x7F});
    aligned.insert(aligned.end(), second.begin(), second.end());
    std::reverse(aligned.begin(), aligned.end());
    EXPECT_EQ(TdEtm3Deformat(aligned).etmBytes, (std::vector<uint8_t>{0x04, 0x01, 0x02, 0x03}));
}

TEST(Etm3Deformat, HalfSynchronisationsAreSkippedAndATruncatedLastFrameIsDropped)
{
    std::vector<uint8_t> stream = Frames({{0x10, {0x10, 0x12}}});
    // 0xFF 0x7F inside the frame is a half synchronisation that must not reach the output.
    stream.insert(stream.begin() + 4, {0xFF, 0x7F});
    std::vector<uint8_t> tail = Frames({{0x10, {0x20}}});
    // Only 9 of the 16 bytes are kept, so 0x20 is dropped.
    tail.resize(9);
    stream.insert(stream.end(), tail.begin(), tail.end());
    EXPECT_EQ(TdEtm3Deformat(CaptureOf(stream)).etmBytes, (std::vector<uint8_t>{0x10, 0x12}));
}

TEST(Etm3Deformat, CorruptOrReversedCapturesNeverReadPastTheBuffer)
{
    std::mt19937 random(7);
    for (size_t size : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 31u, 1000u})
    {
        std::vector<uint8_t> capture(size);
        for (uint8_t& byte : capture)
            byte = static_cast<uint8_t>(random());
        // Putting the synchronisation at the end, which is read first, makes the random bytes get
        // parsed as frames.
        if (size >= 4)
            std::copy_n(std::begin({uint8_t{0xFF}, uint8_t{0xFF}, uint8_t{0xFF}, uint8_t{0x7F}}), 4,
                        capture.end() - 4);
        const TdEtm3Streams streams = TdEtm3Deformat(capture);
        // Each output byte comes from one input byte.
        EXPECT_LE(streams.etmBytes.size() + streams.itmBytes.size(), size);
        EXPECT_EQ(streams.itmBytes.size(), streams.itmPositions.size());
    }
    // A capture handed over in stream order reads backwards: its sync is not found.
    const std::vector<uint8_t> stream = Frames({{0x10, kEtmData}});
    std::vector<uint8_t> wrongWay = {0xFF, 0xFF, 0xFF, 0x7F};
    wrongWay.insert(wrongWay.end(), stream.begin(), stream.end());
    EXPECT_FALSE(TdEtm3Deformat(wrongWay).synchronised);
}
