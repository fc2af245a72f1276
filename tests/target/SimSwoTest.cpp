#include "target/SimSwo.h"

#include <gtest/gtest.h>

namespace
{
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
    swo.Drain(1000);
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
} // namespace
