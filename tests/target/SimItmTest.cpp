#include "BoardFixture.h"

#include "TracePackets.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace debugreg;
using namespace tracepackets;

namespace
{
class SimItmTest : public BoardFixture
{
};

TEST_F(SimItmTest, FirmwareTextComesOutAsInstrumentationPackets)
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

TEST_F(SimItmTest, FirmwarePollingASlowLineLosesNothing)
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
    EXPECT_GE(m_board->Cycles(), uint64_t{(24 - 12) * 7200});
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

TEST_F(SimItmTest, LocalTimestampFollowsEachPacketWhenEnabled)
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
        ASSERT_LT(i + 1, packets.size());
        ASSERT_TRUE(IsTimestamp(packets[i + 1])) << "packet " << i;
        deltas += packets[i + 1].payload;
    }
    EXPECT_EQ(text, "Hello, SWO!\n");
    EXPECT_GT(deltas, 0u);
    EXPECT_LE(deltas, m_board->Cycles() - cyclesBefore);
}

TEST_F(SimItmTest, DebuggerStimulusWritesKeepTheirSize)
{
    StartHaltedAtReset();
    Write32(kItmTcr, kTcrItmEna);
    Write32(kItmTer, 1u << 3);
    ASSERT_EQ(m_port->Write8(kItmPort0 + 12, 0xAB), SimAccessResult::Ok);
    ASSERT_EQ(m_port->Write16(kItmPort0 + 12, 0xBEEF), SimAccessResult::Ok);
    ASSERT_EQ(m_port->Write32(kItmPort0 + 12, 0x12345678), SimAccessResult::Ok);
    ASSERT_EQ(m_port->Write32(kItmPort0 + 16, 0x1), SimAccessResult::Ok); // port 4 disabled
    EXPECT_EQ(DrainSwo(), (std::vector<uint8_t>{0x19, 0xAB, 0x1A, 0xEF, 0xBE, 0x1B, 0x78, 0x56, 0x34, 0x12}));
    Write32(kItmTcr, 0);
    ASSERT_EQ(m_port->Write8(kItmPort0 + 12, 0xAB), SimAccessResult::Ok);
    EXPECT_TRUE(DrainSwo().empty()) << "ITM disabled";
}

TEST_F(SimItmTest, ItmLockGuardsFirmwareButNotTheDebugger)
{
    Start();
    EXPECT_EQ(Read32(0xE0000FB4), 0u) << "the debugger sees no lock";
    Write32(kItmTcr, 1);
    EXPECT_EQ(Read32(kItmTcr) & 1u, 1u);
}

// Exception trace of the firmware's SysTick overruns a 2 MHz line, so packets are lost; every
// overflow packet comes with a timestamp, and the timestamps that did go out carry all the
// cycles run, so a decoder's time keeps up with the core's.
TEST_F(SimItmTest, AfterAnOverflowATimestampFollowsAndTheDeltasAddUpToTheRun)
{
    StartHaltedAtReset();
    Write32(kItmTcr, kTcrItmEna | kTcrTsEna | kTcrDwtEna);
    Write32(kDwtCtrl, 1u << 16); // EXCTRCENA
    const uint64_t start = m_board->Cycles();
    RunFor(400000);
    const uint64_t cycles = m_board->Cycles() - start;
    const std::vector<Packet> packets = Parse(DrainSwo());
    size_t overflows = 0;
    uint64_t deltas = 0;
    for (size_t i = 0; i < packets.size(); ++i)
    {
        if (IsTimestamp(packets[i]))
            deltas += packets[i].payload;
        if (packets[i].header != 0x70)
            continue;
        ++overflows;
        ASSERT_LT(i + 1, packets.size());
        EXPECT_TRUE(IsTimestamp(packets[i + 1])) << "packet " << i;
    }
    EXPECT_GT(overflows, 20u) << "the line is slower than the exception trace";
    EXPECT_LE(deltas, cycles);
    EXPECT_GE(deltas + 20000, cycles) << "no stretch of the run went without its time";
}

// Exception trace of a SysTick every 1,000 cycles takes every byte a 2 MHz line frees, yet the
// firmware's text, whose stimulus writes go before the DWT's packets, gets through whole; the
// exception packets that find no room are lost, as overflow packets tell.
TEST_F(SimItmTest, UnderAFloodOfExceptionTraceTheFirmwaresTextStillGetsThrough)
{
    for (const uint32_t timestamps : {0u, kTcrTsEna})
    {
        SCOPED_TRACE(timestamps);
        StartHaltedAtReset();
        Write32(kItmTcr, kTcrItmEna | kTcrDwtEna | timestamps);
        Write32(kItmTer, 1);
        Write32(kDwtCtrl, 1u << 16); // EXCTRCENA
        RunFor(100000);
        DrainSwo();
        // The greeting is asked for once the flood fills the line; a greeting takes some
        // 50,000 cycles then.
        Run();
        ASSERT_TRUE(m_board->WaitForInstructions(100000));
        Write32(Sym("g_printRequest"), 1);
        ASSERT_TRUE(m_board->WaitForInstructions(2000000));
        Halt();
        std::string text;
        size_t overflows = 0;
        for (const Packet& packet : Parse(DrainSwo()))
        {
            if (packet.header == 0x01)
                text += static_cast<char>(packet.payload);
            overflows += packet.header == 0x70 ? 1 : 0;
        }
        EXPECT_EQ(text, "Hello, SWO!\n");
        EXPECT_GT(overflows, 0u) << "the line is slower than the exception trace";
    }
}

// The firmware's text and the exception trace of its SysTick share a line that the text fills,
// with timestamps on. A decoder dates whatever came since the last timestamp by the next one, and
// an overflow by the time before it. So every packet is followed right away by the timestamp that
// dates it; each SysTick entry a synchronous timestamp dates is dated when the core entered the
// handler, on SysTick's period (give or take the few cycles an IT block may hold the exception
// back), where a timestamp that found no room at once says it was delayed; and each overflow
// stands at a time of its own.
TEST_F(SimItmTest, EveryPacketIsDatedByTheTimestampRightBehindIt)
{
    constexpr uint32_t kSysTickEntry = 15 | (1u << 12);
    constexpr uint64_t kPeriod = 10000;
    constexpr uint64_t kLatestEntry = 4;
    constexpr uint8_t kDelayedTimestamp = 0xD0;
    StartHaltedAtReset();
    RunToLoopBody();
    Write32(kSystRvr, kPeriod - 1);
    Write32(kSystCvr, 0);
    Write32(kItmTcr, kTcrItmEna | kTcrTsEna | kTcrDwtEna);
    const uint64_t timestampsFrom = m_board->Cycles();
    Write32(kItmTer, 1);
    Write32(kDwtCtrl, 1u << 16); // EXCTRCENA
    std::vector<uint8_t> bytes;
    for (int greeting = 0; greeting < 4; ++greeting)
    {
        Write32(Sym("g_printRequest"), 1);
        RunFor(200000);
        const std::vector<uint8_t> more = DrainSwo();
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    const std::vector<Packet> packets = Parse(bytes);

    uint64_t time = timestampsFrom;
    size_t undatedEntries = 0;
    std::vector<uint64_t> entries;   // the SysTick entries synchronous timestamps dated
    std::vector<uint64_t> overflows; // the times they stand at
    std::string text;
    for (size_t i = 0; i < packets.size(); ++i)
    {
        const Packet& packet = packets[i];
        if (IsTimestamp(packet))
        {
            time += packet.payload;
            if (packet.header != kDelayedTimestamp)
                entries.insert(entries.end(), undatedEntries, time);
            undatedEntries = 0;
            continue;
        }
        EXPECT_TRUE(i + 1 < packets.size() && IsTimestamp(packets[i + 1]))
            << "packet " << i << " of " << packets.size() << " (header 0x" << std::hex << int{packet.header}
            << ") without its timestamp";
        if (packet.header == 0x70)
        {
            EXPECT_TRUE(overflows.empty() || time > overflows.back())
                << "overflow " << overflows.size() << " at the time of the one before it, cycle " << time;
            overflows.push_back(time);
        }
        if (packet.header == 0x01)
            text += static_cast<char>(packet.payload);
        if (packet.header == 0x0E && packet.payload == kSysTickEntry)
            ++undatedEntries;
    }
    EXPECT_EQ(text, "Hello, SWO!\nHello, SWO!\nHello, SWO!\nHello, SWO!\n");
    ASSERT_GT(entries.size(), 20u);
    // SysTick's phase: the one that holds every entry back least.
    const auto lateness = [&](uint64_t entry, uint64_t phase) { return (entry + kPeriod - phase) % kPeriod; };
    uint64_t phase = 0;
    uint64_t latest = kPeriod;
    for (const uint64_t candidate : entries)
    {
        uint64_t worst = 0;
        for (const uint64_t entry : entries)
            worst = std::max(worst, lateness(entry, candidate % kPeriod));
        if (worst < latest)
            latest = worst, phase = candidate % kPeriod;
    }
    for (size_t index = 0; index < entries.size(); ++index)
        EXPECT_LE(lateness(entries[index], phase), kLatestEntry)
            << "entry " << index << " of " << entries.size() << " dated at cycle " << entries[index];
}

} // namespace
