#include "BoardFixture.h"

#include "TracePackets.h"

#include "target/SimSwo.h"

using namespace debugreg;
using namespace tracepackets;

namespace
{
class SimDwtTest : public BoardFixture
{
};

struct WatchCase
{
    const char* name;
    const char* symbol;
    uint32_t function;
    uint32_t mask;
    bool storeBeforeHalt;
};

TEST_F(SimDwtTest, DwtWatchpointHaltsRightAfterTheAccessingInstruction)
{
    const WatchCase cases[] = {
        {"write", "g_watched", 0x6, 0, true},
        {"read", "g_counter", 0x5, 0, false},
        {"read or write", "g_watched", 0x7, 0, true},
        {"write into a masked range", "g_array", 0x6, 6, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartHaltedAtReset();
        RunFor(5000);
        Write32(kDwtComp(1), Sym(c.symbol));
        Write32(kDwtMask(1), c.mask);
        Write32(kDwtFunction(1), c.function);
        RunToHalt();
        EXPECT_NE(Read32(kDfsr) & kDfsrDwtTrap, 0u);
        EXPECT_NE(Read32(kDwtFunction(1)) & (1u << 24), 0u) << "MATCHED";
        EXPECT_EQ(Read32(kDwtFunction(1)) & (1u << 24), 0u) << "MATCHED clears on read";
        // The core stops one instruction after the access: the previous one is a load or store.
        uint32_t pc = ReadReg(kRegPc);
        uint16_t previous = ReadHalf(pc - 2);
        bool store = (previous & 0xF800u) == 0x6000u || (previous & 0xFE00u) == 0x5000u;
        bool load = (previous & 0xF800u) == 0x6800u || (previous & 0xFE00u) == 0x5800u;
        EXPECT_TRUE(c.storeBeforeHalt ? store : (store || load)) << std::hex << previous << " at " << pc;
    }
}

TEST_F(SimDwtTest, DataValueMatchHaltsOnlyWhenTheValueIsWritten)
{
    StartHaltedAtReset();
    Write32(kDwtComp(0), Sym("g_watched"));
    Write32(kDwtMask(0), 0);
    Write32(kDwtFunction(0), 0);
    Write32(kDwtComp(1), 100);
    // DATAVMATCH, word size, linked to comparator 0's address, halt on write.
    Write32(kDwtFunction(1), (1u << 8) | (2u << 10) | (0u << 12) | 0x6);
    RunToHalt();
    EXPECT_EQ(Read32(Sym("g_watched")), 100u);
    EXPECT_NE(Read32(kDfsr) & kDfsrDwtTrap, 0u);
}

TEST_F(SimDwtTest, CycleCounterCountsOnlyWhileEnabled)
{
    StartHaltedAtReset();
    Write32(kDwtCycCnt, 0);
    RunFor(10000);
    EXPECT_EQ(Read32(kDwtCycCnt), 0u) << "CYCCNTENA clear";
    Write32(kDwtCtrl, 1);
    uint64_t cyclesBefore = m_board->Cycles();
    uint32_t countBefore = Read32(kDwtCycCnt);
    RunFor(10000);
    EXPECT_EQ(Read32(kDwtCycCnt) - countBefore, m_board->Cycles() - cyclesBefore);
    EXPECT_EQ(Read32(kDwtCtrl) >> 28, 4u) << "NUMCOMP";
    Write32(kDemcr, 0); // without TRCENA the DWT stops
    uint32_t frozen = Read32(kDwtCycCnt);
    RunFor(10000);
    EXPECT_EQ(Read32(kDwtCycCnt), frozen);
}

TEST_F(SimDwtTest, CycleCountMatchHaltsAtTheComparedCount)
{
    StartHaltedAtReset();
    Write32(kDwtCycCnt, 0);
    Write32(kDwtCtrl, 1);
    Write32(kDwtComp(0), 12345);
    Write32(kDwtFunction(0), (1u << 7) | 0x4);
    RunToHalt();
    EXPECT_EQ(Read32(kDwtCycCnt), 12345u);
    EXPECT_NE(Read32(kDfsr) & kDfsrDwtTrap, 0u);
}

TEST_F(SimDwtTest, PcSamplesArriveAtTheConfiguredPeriod)
{
    StartHaltedAtReset(FastSwo());
    Write32(kItmTcr, kTcrItmEna | kTcrDwtEna);
    Write32(kDwtCtrl, 1u | (1u << 12) | (1u << 1)); // CYCCNTENA, PCSAMPLENA, every 2 x 64 cycles
    uint64_t cyclesBefore = m_board->Cycles();
    RunFor(64000);
    uint64_t expected = (m_board->Cycles() - cyclesBefore) / 128;
    auto packets = Parse(DrainSwo());
    // The firmware's code is the first segment of its image.
    const SimImage::Segment& code = m_image->Segments().front();
    size_t samples = 0;
    for (const auto& packet : packets)
    {
        ASSERT_EQ(packet.header, 0x17);
        EXPECT_GE(packet.payload, code.address);
        EXPECT_LT(packet.payload, code.address + code.bytes.size());
        ++samples;
    }
    EXPECT_GE(samples + 1, expected);
    EXPECT_LE(samples, expected + 1);
}

// The sample counter counts the running core's cycles: sampling switched on while the core is
// halted samples no PC where it sits, the first sample comes a period into the run.
TEST_F(SimDwtTest, AHaltedCoreIsNotSampledWhereItSits)
{
    StartHaltedAtReset(FastSwo());
    const uint32_t haltedAt = Sym("ResetHandler") & ~1u;
    Write32(kItmTcr, kTcrItmEna | kTcrDwtEna);
    Write32(kDwtCtrl, 1u | (1u << 12) | (15u << 1) | (1u << 9)); // every 16 x 1024 cycles
    constexpr uint64_t kPeriod = 16 * 1024;
    const uint64_t cyclesBefore = m_board->Cycles();
    RunFor(40000);
    const uint64_t elapsed = m_board->Cycles() - cyclesBefore;
    const auto packets = Parse(DrainSwo());
    ASSERT_FALSE(packets.empty());
    EXPECT_LE(packets.size(), elapsed / kPeriod) << "a sample for each whole period run, none at the start";
    for (const auto& packet : packets)
        EXPECT_NE(packet.payload, haltedAt);
}

// PC samples with their timestamps on the board's 2 MHz line (ten bit times a byte, 360 cycles
// of the 72 MHz core): at a fifth and at a little over half of what the line carries every sample
// gets through; at rates the line cannot carry, the line still carries samples, most of its bytes,
// with overflow packets between them telling of the samples lost, and never more than it can.
TEST_F(SimDwtTest, PcSamplesGetThroughAsFarAsTheLineCarriesThem)
{
    constexpr uint64_t kCyclesPerByte = 72000000 / 2000000 * 10;
    constexpr uint32_t kCycTap = 1u << 9;
    constexpr uint32_t kPcSampleEna = 1u << 12;
    constexpr uint64_t kSampleBytes = 5;
    struct Case
    {
        uint32_t postPreset;
        uint32_t tap;
        uint64_t period;
        bool lineCarriesAll;
    };
    const Case cases[] = {
        {15, kCycTap, 16 * 1024, true}, // 9 bytes with the timestamp: a fifth of the line
        {4, kCycTap, 5 * 1024, true},   // 8 bytes: 56 %
        {0, kCycTap, 1024, false},      // 8 bytes: 2.8 times what the line carries
        {0, 0, 64, false},              // 7 bytes: 39 times
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.period);
        StartHaltedAtReset();
        Write32(kItmTcr, kTcrItmEna | kTcrTsEna | kTcrDwtEna);
        Write32(kDwtCtrl, 1u | kPcSampleEna | c.tap | (c.postPreset << 1));
        const uint64_t start = m_board->Cycles();
        RunFor(2000000);
        const uint64_t cycles = m_board->Cycles() - start;
        const std::vector<uint8_t> bytes = DrainSwo();
        const std::vector<Packet> packets = Parse(bytes);
        uint64_t samples = 0;
        uint64_t sampleBytes = 0;
        uint64_t overflows = 0;
        for (size_t i = 0; i < packets.size(); ++i)
        {
            overflows += packets[i].header == 0x70 ? 1 : 0;
            if (packets[i].header != 0x17)
                continue;
            ++samples;
            sampleBytes += kSampleBytes;
            if (i + 1 < packets.size() && IsTimestamp(packets[i + 1]))
                sampleBytes +=
                    SimSwo::LocalTimestamp(packets[i + 1].payload, packets[i + 1].header == 0xD0).size();
        }
        const uint64_t lineBytes = cycles / kCyclesPerByte;
        if (c.lineCarriesAll)
        {
            EXPECT_EQ(overflows, 0u);
            EXPECT_GE(samples + 1, cycles / c.period);
            EXPECT_LE(samples, cycles / c.period + 1);
            continue;
        }
        EXPECT_GT(overflows, 0u);
        EXPECT_LE(bytes.size(), lineBytes + 64) << "the line carries no more than its rate";
        EXPECT_GE(bytes.size(), lineBytes * 9 / 10) << "the line is kept busy";
        EXPECT_GE(sampleBytes, bytes.size() / 2)
            << samples << " samples of " << cycles / c.period << ", " << overflows << " overflows, in "
            << bytes.size() << " bytes";
    }
}

TEST_F(SimDwtTest, DataTraceSendsPcAndValueOfEachWrite)
{
    StartHaltedAtReset(FastSwo());
    RunFor(5000);
    Write32(kItmTcr, kTcrItmEna | kTcrDwtEna);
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

TEST_F(SimDwtTest, ExceptionTraceShowsEntryExitAndReturn)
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
    EXPECT_EQ(packets[first].header, 0x0E);
    EXPECT_EQ(packets[first + 1].payload, 0x200Fu);
    EXPECT_EQ(packets[first + 2].payload, 0x3000u);
}

TEST_F(SimDwtTest, SynchronisationGoesOutWhenTheTappedCycleCountBitToggles)
{
    StartHaltedAtReset();
    Write32(kItmTcr, kTcrItmEna | (1u << 2)); // SYNCENA
    Write32(kDwtCycCnt, 0x01000000 - 100000); // bit 24 toggles 100000 cycles from now
    Write32(kDwtCtrl, 1u | (1u << 10));       // CYCCNTENA, SYNCTAP = bit 24
    // Cycle-count matches stop the core just before and just after the tap.
    Write32(kDwtFunction(0), (1u << 7) | 0x4);
    Write32(kDwtComp(0), 0x01000000 - 10);
    RunToHalt();
    EXPECT_TRUE(DrainSwo().empty()) << "nothing before the tap";
    Write32(kDwtComp(0), 0x01000000 + 10);
    RunToHalt();
    EXPECT_EQ(DrainSwo(), SimSwo::Synchronisation());
}
} // namespace
