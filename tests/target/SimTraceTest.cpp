/*
 * Drives the simulated board's ITM and DWT through debugger register writes, runs the firmware,
 * drains the SWO capture and checks the bytes, either raw or as Parse splits them into header,
 * payload and size. FastSwo gives a line quick enough that no counted packet is dropped. The
 * SimSwoTest cases drive SimSwo on its own: the packet encoders, the line rate, FIFO overflow and
 * the capture's limit.
 */
#include "BoardFixture.h"

#include "target/SimSwo.h"

using namespace debugreg;

namespace
{
constexpr uint32_t kTcrItmEna = 1u << 0;
constexpr uint32_t kTcrTsEna = 1u << 1;
constexpr uint32_t kTcrDwtEna = 1u << 3;

// size counts payload bytes and is 0 for synchronisation, overflow and timestamps. A timestamp's
// delta goes in payload.
struct Packet
{
    uint8_t header;
    uint32_t payload;
    unsigned size;
};

// Splits an SWO stream into packets; local timestamps come back with their delta as payload.
std::vector<Packet> Parse(const std::vector<uint8_t>& bytes)
{
    std::vector<Packet> packets;
    size_t at = 0;
    // Headers are tried in order: the two zero-payload ones, one-byte timestamps, multi-byte
    // timestamps, and then source packets. A truncated stream makes at() throw.
    while (at < bytes.size())
    {
        uint8_t header = bytes[at++];
        if (header == 0x00 || header == 0x70)
        {
            packets.push_back({header, 0, 0});
            continue;
        }
        // The delta rides in the header's upper bits, so 0x60 gives 6.
        if ((header & 0x0F) == 0 && !(header & 0x80))
        {
            packets.push_back({header, static_cast<uint32_t>(header >> 4), 0});
            continue;
        }
        if ((header & 0xCF) == 0xC0)
        {
            uint32_t delta = 0;
            unsigned shift = 0;
            uint8_t byte = 0;
            // Each byte holds seven bits, low group first, and reading goes on while bit 7 is set:
            // 0xC0 0x80 0x01 gives 1 << 7 = 128.
            do
            {
                byte = bytes.at(at++);
                delta |= static_cast<uint32_t>(byte & 0x7F) << shift;
                shift += 7;
            } while (byte & 0x80);
            packets.push_back({header, delta, 0});
            continue;
        }
        // The low two bits give the size, with 3 meaning four bytes: 0x19 carries one byte and
        // 0x1B four, both little-endian.
        unsigned size = (header & 3u) == 3 ? 4 : (header & 3u);
        uint32_t payload = 0;
        for (unsigned i = 0; i < size; ++i)
            payload |= static_cast<uint32_t>(bytes.at(at++)) << (8 * i);
        packets.push_back({header, payload, size});
    }
    return packets;
}

bool IsTimestamp(const Packet& packet)
{
    return packet.size == 0 && packet.header != 0x00 && packet.header != 0x70;
}

class SimTraceTest : public BoardFixture
{
protected:
    static SimBoardConfig FastSwo()
    {
        SimBoardConfig config;
        config.swoBaud = 720000000; // one byte per cycle: nothing overflows
        return config;
    }
};

TEST_F(SimTraceTest, FirmwareTextComesOutAsInstrumentationPackets)
{
    StartHaltedAtReset();
    Write32(kItmTcr, kTcrItmEna);
    Write32(kItmTer, 1);
    RunFor(100000);
    auto bytes = DrainSwo();
    std::vector<uint8_t> expected;
    for (char c : std::string("Hello, SWO!\n"))
    {
        expected.push_back(0x01);
        expected.push_back(static_cast<uint8_t>(c));
    }
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(m_board->SwoBytesLost(), 0u);
}

TEST_F(SimTraceTest, FirmwarePollingASlowLineLosesNothing)
{
    SimBoardConfig config;
    config.swoBaud = 100000; // 7200 cycles per byte at 72 MHz
    config.itmFifoBytes = 12;
    StartHaltedAtReset(config);
    Write32(kItmTcr, kTcrItmEna);
    Write32(kItmTer, 1);
    // The firmware has to wait for the line before it can leave its print loop.
    Write32(kFpComp0, (Sym("LoopBody") & 0x1FFFFFFCu) | (1u << 30) | 1u);
    Write32(kFpCtrl, 3);
    RunToHalt();
    // The text is 12 two-byte packets, 24 bytes in all. 12 fit the FIFO, and the other 12 wait for
    // the line at 7200 cycles each before LoopBody's breakpoint is reached.
    EXPECT_GE(m_board->Cycles(), uint64_t{(24 - 12) * 7200});
    // 2 keeps FP_CTRL's key bit with enable clear, so the next run does not stop at LoopBody.
    Write32(kFpCtrl, 2);
    RunFor(1000);
    std::string text;
    for (const auto& packet : Parse(DrainSwo()))
    {
        ASSERT_EQ(packet.header, 0x01);
        text += static_cast<char>(packet.payload);
    }
    EXPECT_EQ(text, "Hello, SWO!\n");
}

TEST_F(SimTraceTest, LocalTimestampFollowsEachPacketWhenEnabled)
{
    StartHaltedAtReset();
    Write32(kItmTcr, kTcrItmEna | kTcrTsEna);
    Write32(kItmTer, 1);
    uint64_t cyclesBefore = m_board->Cycles();
    RunFor(100000);
    auto packets = Parse(DrainSwo());
    std::string text;
    uint64_t deltas = 0;
    for (size_t i = 0; i < packets.size(); ++i)
    {
        if (packets[i].header != 0x01)
            continue;
        text += static_cast<char>(packets[i].payload);
        // A timestamp must follow each port-0 character at once, and the deltas, summed, must fit
        // within the cycles run.
        ASSERT_LT(i + 1, packets.size());
        ASSERT_TRUE(IsTimestamp(packets[i + 1])) << "packet " << i;
        deltas += packets[i + 1].payload;
    }
    EXPECT_EQ(text, "Hello, SWO!\n");
    EXPECT_GT(deltas, 0u);
    EXPECT_LE(deltas, m_board->Cycles() - cyclesBefore);
}

TEST_F(SimTraceTest, DebuggerStimulusWritesKeepTheirSize)
{
    StartHaltedAtReset();
    Write32(kItmTcr, kTcrItmEna);
    Write32(kItmTer, 1u << 3);
    ASSERT_EQ(m_port->Write8(kItmPort0 + 12, 0xAB), SimAccessResult::Ok);
    ASSERT_EQ(m_port->Write16(kItmPort0 + 12, 0xBEEF), SimAccessResult::Ok);
    ASSERT_EQ(m_port->Write32(kItmPort0 + 12, 0x12345678), SimAccessResult::Ok);
    ASSERT_EQ(m_port->Write32(kItmPort0 + 16, 0x1), SimAccessResult::Ok); // port 4 disabled
    // TER enables port 3 alone, and ports sit 4 bytes apart, so offset 12 is port 3. Its headers
    // are 3 << 3 = 0x18 plus 1, 2 or 3 for 8, 16 or 32 bits, and port 4 adds nothing.
    EXPECT_EQ(DrainSwo(), (std::vector<uint8_t>{0x19, 0xAB, 0x1A, 0xEF, 0xBE, 0x1B, 0x78, 0x56, 0x34, 0x12}));
    Write32(kItmTcr, 0);
    ASSERT_EQ(m_port->Write8(kItmPort0 + 12, 0xAB), SimAccessResult::Ok);
    EXPECT_TRUE(DrainSwo().empty()) << "ITM disabled";
}

TEST_F(SimTraceTest, PcSamplesArriveAtTheConfiguredPeriod)
{
    StartHaltedAtReset(FastSwo());
    Write32(kItmTcr, kTcrItmEna | kTcrDwtEna);
    Write32(kDwtCtrl, 1u | (1u << 12) | (1u << 1)); // CYCCNTENA, PCSAMPLENA, every 2 x 64 cycles
    uint64_t cyclesBefore = m_board->Cycles();
    RunFor(64000);
    // 64000 cycles at one sample per 128 give about 500, give or take one.
    uint64_t expected = (m_board->Cycles() - cyclesBefore) / 128;
    auto packets = Parse(DrainSwo());
    size_t samples = 0;
    for (const auto& packet : packets)
    {
        // 0x17 is Hardware(2, pc, 4), that is 0x10 | 0x04 | 3, and each PC lies between 0x08000000
        // and 0x080001FF.
        ASSERT_EQ(packet.header, 0x17);
        EXPECT_GE(packet.payload, 0x08000000u);
        EXPECT_LT(packet.payload, 0x08000200u);
        ++samples;
    }
    EXPECT_GE(samples + 1, expected);
    EXPECT_LE(samples, expected + 1);
}

TEST_F(SimTraceTest, DataTraceSendsPcAndValueOfEachWrite)
{
    StartHaltedAtReset(FastSwo());
    RunFor(5000);
    Write32(kItmTcr, kTcrItmEna | kTcrDwtEna);
    // Each write to g_watched yields a PC packet followed by a data-value packet, which the loop
    // reads in pairs.
    Write32(kDwtComp(0), Sym("g_watched"));
    Write32(kDwtFunction(0), 0x3);
    RunFor(20000);
    auto packets = Parse(DrainSwo());
    ASSERT_GE(packets.size(), 10u);
    uint32_t loopBody = Sym("LoopBody");
    uint32_t previous = 0;
    for (size_t i = 0; i + 1 < packets.size(); i += 2)
    {
        EXPECT_EQ(packets[i].header, 0x47) << "PC value, comparator 0";
        EXPECT_GT(packets[i].payload, loopBody);
        EXPECT_LT(packets[i].payload, loopBody + 0x30);
        EXPECT_EQ(packets[i + 1].header, 0x8F) << "data value write, comparator 0, word";
        if (i > 0)
        {
            EXPECT_EQ(packets[i + 1].payload, previous + 1);
        }
        previous = packets[i + 1].payload;
    }
}

TEST_F(SimTraceTest, ExceptionTraceShowsEntryExitAndReturn)
{
    StartHaltedAtReset(FastSwo());
    RunFor(5000);
    Write32(kItmTcr, kTcrItmEna | kTcrDwtEna);
    Write32(kDwtCtrl, 1u << 16);
    RunFor(3000);
    auto packets = Parse(DrainSwo());
    ASSERT_GE(packets.size(), 3u);
    size_t first = 0;
    while (first < packets.size() && packets[first].payload != 0x100F)
        ++first;
    ASSERT_LT(first + 2, packets.size());
    // 0x0E is Hardware(1, ..., 2), that is 0x08 | 0x04 | 2. 0x100F and 0x200F share 15 in their
    // low bits, and the top nibbles 1, 2 and 3 follow entry, exit and return as the test's name
    // orders them.
    EXPECT_EQ(packets[first].header, 0x0E);
    EXPECT_EQ(packets[first + 1].payload, 0x200Fu);
    EXPECT_EQ(packets[first + 2].payload, 0x3000u);
}

TEST_F(SimTraceTest, SynchronisationGoesOutWhenTheTappedCycleCountBitToggles)
{
    StartHaltedAtReset();
    Write32(kItmTcr, kTcrItmEna | (1u << 2)); // SYNCENA
    Write32(kDwtCycCnt, 0x01000000 - 100000); // bit 24 toggles 100000 cycles from now
    Write32(kDwtCtrl, 1u | (1u << 10));       // CYCCNTENA, SYNCTAP = bit 24
    // Cycle-count matches stop the core just before and just after the tap.
    Write32(kDwtFunction(0), (1u << 7) | 0x4);
    // The first halt comes 10 cycles before bit 24 flips, so nothing has gone out yet. With the
    // comparator moved to 10 cycles past, what drains is exactly one synchronisation packet.
    Write32(kDwtComp(0), 0x01000000 - 10);
    RunToHalt();
    EXPECT_TRUE(DrainSwo().empty()) << "nothing before the tap";
    Write32(kDwtComp(0), 0x01000000 + 10);
    RunToHalt();
    EXPECT_EQ(DrainSwo(), SimSwo::Synchronisation());
}

TEST(SimSwoTest, LocalTimestampEncodings)
{
    struct Case
    {
        uint32_t delta;
        std::vector<uint8_t> bytes;
    };
    // Up to 6, a delta fits one byte as delta << 4 (7 << 4 would be 0x70, the overflow header).
    // Larger deltas take 0xC0 and 7-bit groups, saturating at four groups.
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
    // The numbers fit a 32-byte FIFO, a 1024-byte capture and ten cycles a byte: 2 of the packet's
    // 5 bytes are out by 25, and all 5 by 50.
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
    // Seven bytes are flushed into a 4-byte capture: the first four are kept and three are counted
    // as lost.
    swo.Flush(100);
    EXPECT_EQ(swo.Available(), 4u);
    EXPECT_EQ(swo.BytesLost(), 3u);
}
} // namespace
