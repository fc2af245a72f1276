// The ETMv3 engine against a recording port: the CoreSight access sequences, the trigger
// encoding, the fetch of a capture into a provider buffer, and the exception tables.
#include "Etm3TestSupport.h"
#include "disasm/DbuInstrInfo.h"
#include "disasm/DbuKernelInstrInfoServices.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "trace/etm3/TdEtm3Deformat.h"
#include "trace/etm3/TdJTagTraceETM3.h"
#include "trace/swo/TdJTagTraceSWOTimeExtract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>
#include <unistd.h>

using namespace etm3test;

namespace
{

// Records every word access as "R 0xADDRESS" or "W 0xADDRESS=0xVALUE"; reads answer the
// scripted value of the address (0 when none).
class RecordingPort : public TdEtm3TargetPort
{
public:
    uint32_t ReadWord(uint32_t address) override
    {
        log.push_back(Text("R", address, std::nullopt));
        const auto found = words.find(address);
        return found == words.end() ? 0 : found->second;
    }
    int16_t WriteWord(uint32_t address, uint32_t value) override
    {
        log.push_back(Text("W", address, value));
        if (echoWrites)
            words[address] = value;
        return 0;
    }
    int32_t RawTraceStart() override
    {
        log.push_back("start");
        return startResult;
    }
    int32_t RawTraceStop() override
    {
        log.push_back("stop");
        return stopResult;
    }
    int32_t RawTraceFlush() override
    {
        log.push_back("flush");
        return flushResult;
    }
    int32_t RawTraceRead(uint8_t* buffer, uint32_t size) override
    {
        reads.push_back(size);
        const size_t available = std::min(capture.size(), deliverInTotal);
        const size_t left = available - std::min(available, readPosition);
        const size_t delivered = std::min<size_t>(size, left);
        std::copy_n(capture.begin() + static_cast<std::ptrdiff_t>(readPosition), delivered, buffer);
        readPosition += delivered;
        return static_cast<int32_t>(delivered);
    }
    bool ReadCode(uint32_t address, uint32_t count, uint8_t* buffer) override
    {
        ++codeReads;
        for (uint32_t index = 0; index < count; ++index)
        {
            const auto found = code.find(address + index);
            if (found == code.end())
                return false;
            buffer[index] = found->second;
        }
        return true;
    }
    bool IsMProfile() override { return mProfile; }
    void RunSetupMacro(const char* name) override { log.push_back(std::string("macro ") + name); }
    bool SettingsFile(std::string& path, std::string& section) override
    {
        path = settingsPath;
        section = "ETM3_DRIVER";
        return !settingsPath.empty();
    }

    static std::string Text(const char* kind, uint32_t address, std::optional<uint32_t> value)
    {
        char text[64];
        if (value)
            std::snprintf(text, sizeof text, "%s 0x%08X=0x%X", kind, address, *value);
        else
            std::snprintf(text, sizeof text, "%s 0x%08X", kind, address);
        return text;
    }

    std::vector<std::string> log;
    std::map<uint32_t, uint32_t> words;
    bool echoWrites = false;
    bool mProfile = true;
    int32_t startResult = 1;
    int32_t stopResult = 0;
    int32_t flushResult = 1;
    std::vector<uint8_t> capture;
    size_t readPosition = 0;
    // The probe delivers no more than this in all (a short read).
    size_t deliverInTotal = SIZE_MAX;
    std::vector<uint32_t> reads;
    std::string settingsPath;
    // Code memory, by byte address.
    std::map<uint32_t, uint8_t> code;
    int codeReads = 0;
};

struct EngineFixture
{
    EngineFixture()
    {
        engine.Settings().captureOn = true;
        // A Cortex-M3 ETM: version 3.5 with an ID register, alternative branch encoding.
        port.words[0xE0041004] = 0x8C802000;
        port.words[0xE00411E4] = 0x4114F250;
        port.words[0xE0041014] = 0x00020D09;
        port.words[0xE0040000] = 0x0000000B;
        engine.Initialize();
        engine.SetBufferSink([this](std::unique_ptr<TdAnonymousTraceETM3Buffer> buffer)
                             { buffers.push_back(std::move(buffer)); });
        port.log.clear();
    }

    RecordingPort port;
    TdJTagTraceETM3 engine{port};
    std::vector<std::unique_ptr<TdAnonymousTraceETM3Buffer>> buffers;
};

// The go's access sequence with no triggers, a 4-bit port and no stall.
const std::vector<std::string> kStartLog = {
    "R 0xE000EDFC",
    "W 0xE000EDFC=0x1000000", // trace enable in DEMCR
    "R 0xE0040004",
    "R 0xE0040300",
    "R 0xE0040304",
    "W 0xE00400F0=0x0", // TPIU: parallel port
    "W 0xE0040004=0x8", // 4-bit port
    "R 0xE0041000",
    "R 0xE0041FB4",
    "W 0xE0041FB0=0xC5ACCE55",
    "R 0xE0041FB4", // lock access
    "W 0xE0041000=0x3D00",
    "R 0xE0041000",
    "W 0xE00411E0=0x100",
    "R 0xE00411E0",
    "R 0xE0041010",
    "R 0xE0041004",
    "W 0xE0041008=0x406F",
    "R 0xE0041008",
    "R 0xE0041014",
    "W 0xE004101C=0x0",
    "W 0xE0041020=0x6F",
    "R 0xE0041020", // trace enable event: always
    "W 0xE0041024=0x1000000",
    "R 0xE00411E4",
    "R 0xE00411E8",
    "W 0xE00411F0=0x0",
    "R 0xE00411F0",
    "W 0xE00411F4=0x1",
    "W 0xE0041000=0x3900", // programming bit clear
    "R 0xE0041014",
    "R 0xE0041000",
    "R 0xE0041010",
    "W 0xE0041200=0x10", // trace ID
    "W 0xE0001000=0x1001",
    "flush",
    "start",
};

} // namespace

TEST(Etm3Engine, StartWritesTheGoldenCoreSightSequence)
{
    EngineFixture fixture;
    fixture.engine.Settings().tracePortSize = 4;
    fixture.engine.Start();
    EXPECT_EQ(fixture.port.log, kStartLog);

    // A second start stops the running capture before flushing.
    fixture.port.log.clear();
    fixture.engine.Start();
    ASSERT_GE(fixture.port.log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(fixture.port.log.end() - 3, fixture.port.log.end()),
              (std::vector<std::string>{"stop", "flush", "start"}));
}

TEST(Etm3Engine, StartDoesNothingWithoutCollection)
{
    EngineFixture fixture;
    fixture.engine.Settings().captureOn = false;
    fixture.engine.Start();
    EXPECT_TRUE(fixture.port.log.empty());
}

TEST(Etm3Engine, StartProgramsTheTpiuPortSizeAsOneBitPerWidth)
{
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {{1, 0x1},     {2, 0x2}, {4, 0x8}, {8, 0x80},
                                                              {16, 0x8000}, {0, 0x8}, {3, 0x8}};
    for (const auto& [width, value] : cases)
    {
        EngineFixture fixture;
        fixture.engine.Settings().tracePortSize = width;
        fixture.engine.Start();
        const std::string expected = RecordingPort::Text("W", 0xE0040004, value);
        EXPECT_NE(std::find(fixture.port.log.begin(), fixture.port.log.end(), expected),
                  fixture.port.log.end())
            << width << "-bit port";
    }
}

// The connect and the go switch trace on in DEMCR and keep the bits the user set there.
TEST(Etm3Engine, ConnectAndGoKeepTheVectorCatchBitsOfDemcr)
{
    constexpr uint32_t kDemcr = 0xE000EDFC;
    constexpr uint32_t kVectorCatch = 0x000007F1; // VC_HARDERR .. VC_CORERESET
    for (const bool atConnect : {true, false})
    {
        SCOPED_TRACE(atConnect ? "connect" : "go");
        EngineFixture fixture;
        fixture.port.echoWrites = true;
        fixture.port.words[kDemcr] = kVectorCatch;
        if (atConnect)
            fixture.engine.Initialize();
        else
            fixture.engine.Start();
        EXPECT_EQ(fixture.port.words[kDemcr], kVectorCatch | 0x01000000u);
    }
}

TEST(Etm3Engine, StallIfFifoFullSetsControlBit7)
{
    EngineFixture fixture;
    fixture.engine.Settings().stallIfFifoFull = true;
    fixture.engine.Start();
    const auto& log = fixture.port.log;
    EXPECT_NE(std::find(log.begin(), log.end(), "W 0xE0041000=0x3D80"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "W 0xE0041000=0x3980"), log.end());
}

TEST(Etm3Engine, FlushOrStartFailureThrowsFromTheGo)
{
    for (bool flushFails : {true, false})
    {
        EngineFixture fixture;
        (flushFails ? fixture.port.flushResult : fixture.port.startResult) = 0;
        EXPECT_THROW(fixture.engine.Start(), DbuErrorException);
    }
}

TEST(Etm3Engine, TraceEnableEventFollowsTheTriggerSettings)
{
    struct Case
    {
        std::vector<std::pair<uint32_t, uint32_t>> enables; // comparator, flags
        uint32_t startComparator;                           // 99: none
        uint32_t startFlags;
        uint32_t event;
    };
    const uint32_t a0 = 0x21, a1 = 0x23, ss = 0x5F;
    const std::vector<Case> cases = {
        {{}, 99, 0, 0x6F},
        {{{1, 0}}, 99, 0, a0},
        {{{1, 1}}, 99, 0, a0 | 0x4000},
        {{{1, 2}, {3, 0}}, 99, 0, (a0 << 7) | a1 | 0x8000},
        {{{1, 1}, {3, 2}}, 99, 0, (a1 << 7) | a0 | 0xC000},
        {{{1, 0}, {3, 0}}, 99, 0, (a0 << 7) | a1 | 0x14000},
        {{{1, 1}, {3, 0}}, 99, 0, (a1 << 7) | a0 | 0x18000},
        {{{1, 0}, {3, 3}}, 99, 0, (a0 << 7) | a1 | 0xC000},
        {{{1, 3}, {3, 1}}, 99, 0, (a0 << 7) | a1 | 0x10000},
        {{{1, 0}, {3, 1}}, 99, 0, (a0 << 7) | a1 | 0x18000},
        {{{1, 1}, {3, 1}}, 99, 0, (a0 << 7) | a1 | 0x1C000},
        {{}, 2, 0, ss},
        {{}, 2, 1, ss | 0x4000},
        {{{1, 2}}, 2, 0, (a0 << 7) | ss | 0x8000},
        {{{1, 0}}, 2, 0, (a0 << 7) | ss | 0x14000},
        {{{1, 3}}, 2, 0, (ss << 7) | a0 | 0xC000},
        {{{1, 1}}, 2, 0, (ss << 7) | a0 | 0x18000},
        {{{1, 2}}, 2, 1, (a0 << 7) | ss | 0xC000},
        {{{1, 3}}, 2, 1, (a0 << 7) | ss | 0x10000},
        {{{1, 0}}, 2, 1, (a0 << 7) | ss | 0x18000},
        {{{1, 1}}, 2, 1, (a0 << 7) | ss | 0x1C000},
    };
    for (size_t index = 0; index < cases.size(); ++index)
    {
        const Case& c = cases[index];
        RecordingPort port;
        TdJTagTraceETM3 engine(port);
        engine.ClearResources();
        if (c.startComparator != 99)
            engine.AddStartComparator(c.startComparator, c.startFlags);
        for (const auto& [comparator, flags] : c.enables)
            engine.AddEnableComparator(comparator, flags, false);
        EXPECT_EQ(engine.TraceEnableEvent(), c.event) << "case " << index;
    }
}

TEST(Etm3Engine, ComparatorResourcesKeepTheirLimits)
{
    EngineFixture fixture;
    fixture.engine.AddStartComparator(5, 0); // index 5 is comparator 1
    fixture.engine.AddStopComparator(2, 0);
    fixture.engine.AddEnableComparator(0, 0, false);
    fixture.engine.AddEnableComparator(1, 0, false);
    const uint32_t twoEntries = fixture.engine.TraceEnableEvent();
    fixture.engine.AddEnableComparator(2, 1, false); // a third entry changes nothing
    EXPECT_EQ(fixture.engine.TraceEnableEvent(), twoEntries);
    fixture.engine.Start();
    const auto& log = fixture.port.log;
    EXPECT_NE(std::find(log.begin(), log.end(), "W 0xE00411F0=0x40002"), log.end());
}

TEST(Etm3Engine, InitialisationReadsTheEtmAndBringsThePortSizeToASupportedWidth)
{
    struct Case
    {
        uint32_t supported;
        uint32_t asked;
        uint32_t result;
    };
    for (const Case& c : {Case{0x0009, 8, 4}, Case{0x0002, 8, 2}, Case{0x8000, 4, 16}, Case{0x008B, 8, 8},
                          Case{0x0001, 0, 1}})
    {
        RecordingPort port;
        port.words[0xE0041004] = 0x8C802000;
        port.words[0xE00411E4] = 0x4114F250;
        port.words[0xE0040000] = c.supported;
        TdJTagTraceETM3 engine(port);
        engine.Settings().tracePortSize = c.asked;
        engine.Initialize();
        EXPECT_EQ(engine.Settings().tracePortSize, c.result) << std::hex << c.supported;
        EXPECT_EQ(engine.Capabilities().version, 0x35u);
    }
}

// The trace settings dialog offers stalling on a full FIFO (configuration bit 23) and the port
// clocking of system configuration bits 3 to 7 (bit 5 always set from ETMv3.0 on); the control
// image it edits starts from the defaults those bits give, branch output on and cycle-accurate
// off, and keeps the user's choice for as long as the ETM is the same.
TEST(Etm3Engine, InitialisationGivesTheSettingsDialogItsCapabilitiesAndControlImage)
{
    struct Case
    {
        uint32_t configuration;
        uint32_t id; // 0: none
        uint32_t systemConfiguration;
        bool fifoFull;
        std::array<bool, 5> bits;
        uint32_t control;
    };
    const Case cases[] = {
        // ETMv3.5 as on the simulated Cortex-M4: half rate, normal port mode.
        {0x8C802000, 0x4114F250, 0x00020D09, true, {true, false, true, false, false}, 0x2D08},
        // ETMv1.2: full rate, normal port mode.
        {0x20000000, 0, 0x70, false, {false, true, true, true, false}, 0xD08},
        // Full rate missing: half rate; normal mode missing: multiplexed.
        {0x20800000, 0, 0x40, true, {false, false, false, true, false}, 0x12D08},
        // ETMv1.0 has no system configuration register: half rate, demultiplexed.
        {0x00000000, 0, 0xFF, false, {false, false, false, false, false}, 0x22D08},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.configuration) + " " + std::to_string(c.systemConfiguration));
        RecordingPort port;
        port.words[0xE0041004] = c.configuration;
        if (c.id != 0)
            port.words[0xE00411E4] = c.id;
        port.words[0xE0041014] = c.systemConfiguration;
        TdJTagTraceETM3 engine(port);
        engine.Initialize();
        EXPECT_EQ(engine.Capabilities().fifoFullPresent, c.fifoFull);
        EXPECT_EQ(engine.Capabilities().systemConfigurationBits, c.bits);
        EXPECT_EQ(engine.Settings().control, c.control);

        // The user's port mode and cycle-accurate choice; the same ETM in the next session keeps
        // the mode, another one starts over.
        engine.Settings().control = (c.control & ~0x32000u) | 0x21000u;
        engine.Shutdown();
        engine.Initialize();
        EXPECT_EQ(engine.Settings().control, (c.control & ~0x32000u) | 0x20000u);
        engine.Shutdown();
        port.words[0xE0041004] = c.configuration ^ 0x1; // another count of comparator pairs
        engine.Initialize();
        EXPECT_EQ(engine.Settings().control, c.control);
    }
}

TEST(Etm3Engine, InitialisationClampsTheCaptureSize)
{
    for (const auto& [asked, applied] : std::vector<std::pair<uint32_t, uint32_t>>{
             {10, 256}, {256, 256}, {0x10000, 0x10000}, {0x400000, 0x400000}, {0x500000, 0x400000}})
    {
        RecordingPort port;
        TdJTagTraceETM3 engine(port);
        engine.Settings().traceBufferSize = asked;
        engine.Initialize();
        EXPECT_EQ(engine.Settings().appliedSize, applied);
    }
}

TEST(Etm3Engine, FetchDeformatsTheCaptureIntoOneProviderBuffer)
{
    EngineFixture fixture;
    const std::vector<uint8_t> etm = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08,
                                      0x21, 0x07, 0x03, 0x00, 0x08, 0x85};
    fixture.port.capture = CaptureOf(Frames({{0x10, etm}, {1, {0xC0, 0x10}}}));
    fixture.port.stopResult = static_cast<int32_t>(fixture.port.capture.size());
    fixture.engine.Start();
    fixture.engine.Stop();
    EXPECT_EQ(fixture.engine.Settings().capturedCount, fixture.port.capture.size());
    fixture.engine.FetchAfterStop(0, 1);

    ASSERT_EQ(fixture.buffers.size(), 1u);
    const TdAnonymousTraceETM3Buffer& buffer = *fixture.buffers[0];
    EXPECT_EQ(buffer.bytes, etm);
    EXPECT_EQ(buffer.marks, std::vector<uint64_t>(etm.size(), 0));
    EXPECT_FALSE(buffer.Continuation()) << "the first fetch starts a new capture";
    EXPECT_TRUE(buffer.complete);
    EXPECT_TRUE(buffer.stop);

    // The next capture continues the first; a second fetch without a stop does nothing.
    fixture.port.readPosition = 0;
    fixture.engine.Start();
    fixture.engine.Stop();
    fixture.engine.FetchAfterStop(0, 0);
    fixture.engine.FetchAfterStop(0, 0);
    ASSERT_EQ(fixture.buffers.size(), 2u);
    EXPECT_TRUE(fixture.buffers[1]->Continuation());

    // A trace reset makes the next buffer start a new capture again.
    fixture.port.readPosition = 0;
    fixture.engine.ResetBuffer();
    fixture.engine.Start();
    fixture.engine.Stop();
    fixture.engine.FetchAfterStop(0, 0);
    ASSERT_EQ(fixture.buffers.size(), 3u);
    EXPECT_FALSE(fixture.buffers[2]->Continuation());
}

// The fetch hands the ITM bytes to the time extraction in pieces; a timestamp in the second
// piece dates the ETM bytes after those the first piece dated, and leaves theirs alone.
TEST(Etm3Engine, FetchTimesTheEtmBytesFromItmTimestampsAcrossPieces)
{
    EngineFixture fixture;
    TdJTagTraceSWOTimeExtract extract([] { return 0u; });
    TdSwoEtm3ItmConsumer consumer(extract);
    fixture.engine.SetItmConsumer(&consumer);
    std::vector<uint8_t> filler; // ITM port 0 text, more than one piece of it
    while (filler.size() < TdJTagTraceETM3::kItmPiece)
        filler.insert(filler.end(), {0x01, 'x'});
    const std::vector<uint8_t> etm(10, 0x00);
    fixture.port.capture = CaptureOf(Frames({{0x10, {etm.begin(), etm.begin() + 4}},
                                             {1, {0xC0, 100}}, // delta 100
                                             {1, filler},
                                             {0x10, {etm.begin() + 4, etm.begin() + 8}},
                                             {1, {0xC0, 0xC8, 0x01}}, // delta 200
                                             {0x10, {etm.begin() + 8, etm.end()}}}));
    fixture.engine.Settings().traceBufferSize = TdJTagTraceETM3::kMaximumCapture;
    fixture.port.stopResult = static_cast<int32_t>(fixture.port.capture.size());
    fixture.engine.Start();
    fixture.engine.Stop();
    fixture.engine.FetchAfterStop(0, 0);
    ASSERT_EQ(fixture.buffers.size(), 1u);
    EXPECT_EQ(fixture.buffers[0]->bytes, etm);
    EXPECT_EQ(fixture.buffers[0]->marks, (std::vector<uint64_t>{0, 0, 0, 100, 100, 100, 100, 300, 300, 300}));
}

// From the capture to the items: the ITM timestamps date the ETM bytes, and the instructions
// of those bytes take their times from them.
TEST(Etm3Engine, InstructionsTakeTheirTimesFromTheItmTimestamps)
{
    EngineFixture fixture;
    TdJTagTraceSWOTimeExtract extract([] { return 0u; });
    TdSwoEtm3ItmConsumer consumer(extract);
    fixture.engine.SetItmConsumer(&consumer);
    std::vector<TdEtm3TraceItem> items;
    fixture.engine.SetFragmentSink([&](std::span<const TdEtm3TraceItem> fragment, bool, uint64_t)
                                   { items.insert(items.end(), fragment.begin(), fragment.end()); });
    constexpr uint8_t kOneAtom = 0x84; // one instruction executed
    // An alignment and an instruction synchronisation, as a capture begins.
    const std::vector<uint8_t> isync = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
                                        0x08, 0x20, 0x01, 0x03, 0x00, 0x08};
    std::vector<uint8_t> first = isync;
    first.push_back(kOneAtom);
    fixture.port.capture = CaptureOf(Frames({{0x10, first},
                                             {1, {0xC0, 100}},
                                             {0x10, {kOneAtom}},
                                             {1, {0xC0, 50}},
                                             {0x10, {kOneAtom, kOneAtom}},
                                             {1, {0xC0, 30}}}));
    fixture.port.stopResult = static_cast<int32_t>(fixture.port.capture.size());
    fixture.engine.Start();
    fixture.engine.Stop();
    fixture.engine.FetchAfterStop(0, 1);
    ASSERT_EQ(fixture.buffers.size(), 1u);
    EXPECT_EQ(fixture.buffers[0]->marks,
              (std::vector<uint64_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 150, 150, 180}));
    fixture.engine.Decode(*fixture.buffers[0]);

    std::vector<uint32_t> times;
    for (const TdEtm3TraceItem& item : items)
        if ((item.kind & 0x0F) == kEtm3Instruction)
            times.push_back(item.time);
    ASSERT_EQ(times.size(), 4u); // one per atom
    EXPECT_EQ(times[0], 100u);
    EXPECT_EQ(times[1], 150u);
    EXPECT_EQ(times[3], 180u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

TEST(Etm3Engine, FetchReadsInPiecesAndAShortReadLeavesTheBufferIncomplete)
{
    // Synchronisations recur in the stream, so the newest part of the capture decodes alone.
    std::vector<uint8_t> stream;
    for (int chunk = 0; chunk < 0x300; ++chunk)
    {
        stream.insert(stream.end(), {0xFF, 0xFF, 0xFF, 0x7F});
        const std::vector<uint8_t> frame = Frames(
            {{0x10, {0x08, 0x21, 0x07, 0x03, 0x00, 0x08, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84}}});
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const std::vector<uint8_t> capture = CaptureOf(stream, false);
    ASSERT_EQ(capture.size(), 0x3C00u);

    for (const auto& [deliverInTotal, buffers] :
         std::vector<std::pair<size_t, size_t>>{{0x3000, 1}, {0x1000, 0}})
    {
        EngineFixture fixture;
        fixture.port.capture = capture;
        fixture.port.deliverInTotal = deliverInTotal;
        fixture.port.stopResult = static_cast<int32_t>(capture.size());
        fixture.engine.Start();
        fixture.engine.Stop();
        fixture.engine.FetchAfterStop(0, 0);
        for (uint32_t asked : fixture.port.reads)
            EXPECT_LE(asked, TdJTagTraceETM3::kReadPiece);
        ASSERT_EQ(fixture.buffers.size(), buffers) << "a first call that falls short reads nothing";
        if (buffers == 0)
            continue;
        // The complete first call is kept; the short second call's bytes count as unread.
        EXPECT_FALSE(fixture.buffers[0]->complete);
        EXPECT_EQ(fixture.buffers[0]->bytes.size(), 0x2000u / 20 * 14);
    }
}

// What the engine hands the ITM consumer, in order.
class RecordingItmConsumer : public TdEtm3ItmConsumer
{
public:
    void ResetForNewCapture() override { calls.push_back("new capture"); }
    void UpdateCycleBase() override { calls.push_back("cycle base"); }
    void ConsumeItm(std::span<const uint8_t> itm, std::span<const uint32_t> positions,
                    std::span<uint64_t>) override
    {
        calls.push_back("itm");
        bytes.insert(bytes.end(), itm.begin(), itm.end());
        etmBefore.insert(etmBefore.end(), positions.begin(), positions.end());
    }
    void ItmStartLost() override { calls.push_back("start lost"); }
    void ItmEnded() override { calls.push_back("ended"); }

    std::vector<std::string> calls;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> etmBefore;
};

// The trace port interleaves the sources: the ITM's bytes (ID 1) go to the ITM consumer in stream
// order, each with the number of ETM bytes before it, and other sources are dropped. A capture
// that may have lost its oldest bytes (within 128 bytes of the buffer size, or read short) says so
// before its ITM bytes, which then begin at the first packet certain to be whole (the stream may
// begin inside one); the consumer hears the end of every fetch's ITM.
TEST(Etm3Engine, FetchHandsTheItmBytesOnAndSaysWhenTheCaptureMayHaveLostItsStart)
{
    const std::vector<uint8_t> etm = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08,
                                      0x21, 0x07, 0x03, 0x00, 0x08, 0x85};
    const std::vector<uint8_t> firstItm = {0x09, 0x41, 0xC0, 0x10};        // port 1, a timestamp
    const std::vector<uint8_t> secondItm = {0x1B, 0x01, 0x02, 0x03, 0x04}; // port 3, 4 bytes
    const std::vector<uint8_t> capture =
        CaptureOf(Frames({{0x10, etm}, {1, firstItm}, {2, {0x55, 0x66}}, {0x10, {0x84}}, {1, secondItm}}));
    std::vector<uint8_t> itm = firstItm;
    itm.insert(itm.end(), secondItm.begin(), secondItm.end());
    std::vector<uint32_t> etmBefore(firstItm.size(), 13);
    etmBefore.resize(itm.size(), 14);
    std::vector<uint8_t> allEtm = etm;
    allEtm.push_back(0x84);

    const auto size = static_cast<uint32_t>(capture.size());
    for (const auto& [bufferSize, lost] : std::vector<std::pair<uint32_t, bool>>{
             {TdJTagTraceETM3::kMaximumCapture, false}, {size + 129, false}, {size + 128, true}})
    {
        SCOPED_TRACE(bufferSize);
        EngineFixture fixture;
        RecordingItmConsumer consumer;
        fixture.engine.SetItmConsumer(&consumer);
        fixture.engine.Settings().traceBufferSize = bufferSize;
        fixture.port.capture = capture;
        fixture.port.stopResult = static_cast<int32_t>(size);
        fixture.engine.Start();
        fixture.engine.Stop();
        fixture.engine.FetchAfterStop(0, 0);
        std::vector<std::string> calls = {"new capture", "cycle base", "itm", "ended"};
        if (lost)
            calls.insert(calls.begin() + 2, "start lost");
        EXPECT_EQ(consumer.calls, calls);
        // Read from its second byte, the first port-1 write would take the timestamp after it:
        // every reading agrees from the port-3 write on.
        const size_t certain = lost ? firstItm.size() : 0;
        EXPECT_EQ(consumer.bytes, std::vector<uint8_t>(itm.begin() + certain, itm.end()));
        EXPECT_EQ(consumer.etmBefore, std::vector<uint32_t>(etmBefore.begin() + certain, etmBefore.end()));
        ASSERT_EQ(fixture.buffers.size(), 1u);
        EXPECT_EQ(fixture.buffers[0]->bytes, allEtm);
    }

    // A short read keeps the capture's newest bytes: the ITM bytes handed on are the stream's last
    // ones, and the consumer first hears that the start is lost.
    std::vector<uint8_t> stream;
    std::vector<uint8_t> allItm;
    for (int chunk = 0; chunk < 0x200; ++chunk)
    {
        stream.insert(stream.end(), {0xFF, 0xFF, 0xFF, 0x7F});
        const uint8_t value = static_cast<uint8_t>(chunk);
        const std::vector<uint8_t> frames =
            Frames({{0x10, {0x08, 0x21, 0x07, 0x03, 0x00, 0x08, 0x84}}, {1, {0x09, value}}});
        stream.insert(stream.end(), frames.begin(), frames.end());
        allItm.insert(allItm.end(), {0x09, value});
    }
    EngineFixture fixture;
    RecordingItmConsumer consumer;
    fixture.engine.SetItmConsumer(&consumer);
    fixture.port.capture = CaptureOf(stream, false);
    ASSERT_GT(fixture.port.capture.size(), TdJTagTraceETM3::kReadPiece + 0x100);
    fixture.port.deliverInTotal = TdJTagTraceETM3::kReadPiece + 0x100;
    fixture.port.stopResult = static_cast<int32_t>(fixture.port.capture.size());
    fixture.engine.Start();
    fixture.engine.Stop();
    fixture.engine.FetchAfterStop(0, 0);
    EXPECT_EQ(consumer.calls,
              (std::vector<std::string>{"new capture", "cycle base", "start lost", "itm", "ended"}));
    ASSERT_FALSE(consumer.bytes.empty());
    ASSERT_LT(consumer.bytes.size(), allItm.size());
    EXPECT_TRUE(std::equal(consumer.bytes.rbegin(), consumer.bytes.rend(), allItm.rbegin()));
}

TEST(Etm3Engine, StopWarnsOnFailureAndFetchesNothing)
{
    EngineFixture fixture;
    fixture.port.capture = CaptureOf(Frames({{0x10, {0x08, 0x21, 0x07, 0x03, 0x00, 0x08}}}));
    fixture.port.stopResult = -1;
    fixture.engine.Start();
    fixture.engine.Stop();
    fixture.engine.FetchAfterStop(0, 0);
    EXPECT_TRUE(fixture.buffers.empty());
    EXPECT_TRUE(fixture.port.reads.empty());
}

// Captures the decoders cannot read give no buffer, and a warning that names the bytes lost
// instead of an empty trace.
TEST(Etm3Engine, CapturesWithoutSynchronisationGiveAWarningAndNoBuffer)
{
    static std::vector<std::string> warnings;
    const UxUsingMode mode = UxGetUsingMode();
    UxSetUsingMode(UxUsingMode::Testing);
    SetHostLogWriter(
        [](int kind, const std::string& text)
        {
            if (kind == 2)
                warnings.push_back(text);
        });
    const std::vector<uint8_t> stream = Frames({{0x10, {0x08, 0x21, 0x07, 0x03, 0x00, 0x08, 0x85}}});
    std::vector<uint8_t> reversed = CaptureOf(stream);
    std::reverse(reversed.begin(), reversed.end());
    std::vector<uint8_t> random(3000);
    std::mt19937 generator(3);
    for (uint8_t& byte : random)
        byte = static_cast<uint8_t>(generator() & 0x7E); // never an 0xFF, so never a synchronisation
    for (const auto& [name, capture] : std::vector<std::pair<const char*, std::vector<uint8_t>>>{
             {"without synchronisation", CaptureOf(stream, false)},
             {"in stream order", reversed},
             {"of noise", random}})
    {
        warnings.clear();
        EngineFixture fixture;
        fixture.port.capture = capture;
        fixture.port.stopResult = static_cast<int32_t>(capture.size());
        fixture.engine.Start();
        fixture.engine.Stop();
        fixture.engine.FetchAfterStop(0, 0);
        EXPECT_TRUE(fixture.buffers.empty()) << name;
        ASSERT_EQ(warnings.size(), 1u) << name;
        EXPECT_NE(warnings[0].find(std::to_string(capture.size())), std::string::npos) << warnings[0];
    }
    SetHostLogWriter(nullptr);
    UxSetUsingMode(mode);
}

TEST(Etm3Engine, CaptureNearTheBufferSizeStartsANewSegment)
{
    // The capture is 20 bytes; within 128 bytes of the buffer size it may have wrapped.
    for (const auto& [bufferSize, continues] :
         std::vector<std::pair<uint32_t, bool>>{{148, false}, {149, true}})
    {
        EngineFixture fixture;
        fixture.port.capture = CaptureOf(Frames({{0x10, {0x08, 0x21, 0x07, 0x03, 0x00, 0x08, 0x85}}}));
        ASSERT_EQ(fixture.port.capture.size(), 20u);
        fixture.port.stopResult = 20;
        fixture.engine.Settings().traceBufferSize = bufferSize;
        for (int run = 0; run < 2; ++run)
        {
            fixture.port.readPosition = 0;
            fixture.engine.Start();
            fixture.engine.Stop();
            fixture.engine.FetchAfterStop(0, 0);
        }
        ASSERT_EQ(fixture.buffers.size(), 2u);
        EXPECT_EQ(fixture.buffers[1]->Continuation(), continues) << bufferSize;
    }
}

TEST(Etm3Engine, ExceptionTablesKeepOneRecordPerAddressUpTo512)
{
    RecordingPort port;
    TdJTagTraceETM3 engine(port);
    EXPECT_EQ(engine.AddExceptionEntry(0x08000401, 3), 0);
    EXPECT_EQ(engine.AddExceptionEntry(0x08000400, 4), 0) << "bit 0 is cleared before the lookup";
    EXPECT_TRUE(engine.IsExceptionEntryAddress(0x08000400));
    EXPECT_FALSE(engine.IsExceptionEntryAddress(0x08000401)) << "lookups take the address as passed";
    for (uint32_t index = 1; index < 600; ++index)
        engine.AddExceptionReturn(0x08001000 + 2 * index, 0);
    EXPECT_TRUE(engine.IsExceptionReturnAddress(0x08001000 + 2 * 512));
    EXPECT_FALSE(engine.IsExceptionReturnAddress(0x08001000 + 2 * 513));
    EXPECT_EQ(engine.AddExceptionReturn(0x08009000, 0), -1);
}

// Whether an address enters an exception handler is what the engine learned from the trace (the
// driver core asks it). Information built for a handler before the trace showed it to be one is
// refreshed when the decoder sees the entry, so that the call decoding of the handler's first
// instruction takes it as an interrupt.
TEST(Etm3Engine, AHandlerSeenAfterItsInformationWasBuiltIsAnEntryFromThenOn)
{
    EngineFixture fixture;
    TdJTagTraceETM3& engine = fixture.engine;
    // The services the deliverables install, but for the kernel's answers: plain 16-bit
    // instructions everywhere; entries as the engine knows them, as the driver core answers.
    class EngineAnswers : public DbuKernelInstrInfoServices
    {
    public:
        explicit EngineAnswers(TdJTagTraceETM3& engine) : engine_(engine) {}
        int16_t GetInstructionInfo(const DkLocation& location, DbuKernelInstruction& out) override
        {
            out.next = {0, 0, location.address + 2};
            return 0;
        }
        uint32_t GetInstructionClass(const DkLocation&) override { return 2; }
        bool IsExceptionEntryLocation(const DkLocation& location) override
        {
            return engine_.IsExceptionEntryAddress(static_cast<uint32_t>(location.address));
        }

    private:
        TdJTagTraceETM3& engine_;
    } answers(engine);
    SetInstrInfoServices(&answers);
    GetInstrInfo().Clear();
    GetInstrInfo().SetZone(0);
    constexpr uint32_t kHandler = 0x080000D0;
    InstrClassCache view(&GetInstrInfo());
    GetInstrInfo().GetBlock(kHandler, view);
    ASSERT_TRUE(view.start <= kHandler && kHandler < view.end);
    const uint32_t* slot = view.slots + (kHandler - view.start);
    EXPECT_EQ(*slot & DbuInstrWord::ExceptionEntry, 0u);

    // The synchronisations, then a branch into the handler taken for an exception.
    const std::vector<uint8_t> etm = {0x00,
                                      0x00,
                                      0x00,
                                      0x00,
                                      0x00,
                                      0x80,
                                      0x08,
                                      0x21,
                                      0x01,
                                      0x03,
                                      0x00,
                                      0x08,
                                      static_cast<uint8_t>(0x80 | (kHandler & 0x7E) | 1),
                                      static_cast<uint8_t>(0x80 | ((kHandler >> 7) & 0x7F)),
                                      static_cast<uint8_t>(0x80 | ((kHandler >> 14) & 0x7F)),
                                      static_cast<uint8_t>(0x80 | ((kHandler >> 21) & 0x7F)),
                                      static_cast<uint8_t>(0x50 | (kHandler >> 28)),
                                      0x06,
                                      0x84,
                                      0x76};
    engine.Decode(TdAnonymousTraceETM3Buffer(false, true, false, etm, std::vector<uint64_t>(etm.size(), 5)));
    ASSERT_TRUE(engine.IsExceptionEntryAddress(kHandler));
    EXPECT_NE(*slot & DbuInstrWord::ExceptionEntry, 0u);
    EXPECT_EQ(slot[2] & DbuInstrWord::ExceptionEntry, 0u) << "the next instruction is none";
    GetInstrInfo().Clear();
    SetInstrInfoServices(nullptr);
}

TEST(Etm3Engine, DecodingOnTheWorkerWhileTheHostAsksAboutExceptionsAndFetchesANewCapture)
{
    EngineFixture fixture;
    std::atomic<size_t> fragments{0};
    fixture.engine.SetFragmentSink([&](std::span<const TdEtm3TraceItem>, bool, uint64_t) { ++fragments; });
    // Exception entries at changing addresses, so that the tables grow while they are read.
    std::vector<uint8_t> etm = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08, 0x21, 0x01, 0x03, 0x00, 0x08};
    for (uint32_t handler = 0; handler < 64; ++handler)
    {
        const uint32_t address = 0x08000400 + 4 * handler;
        etm.insert(etm.end(), {static_cast<uint8_t>(0x80 | (address & 0x7E) | 1),
                               static_cast<uint8_t>(0x80 | ((address >> 7) & 0x7F)),
                               static_cast<uint8_t>(0x80 | ((address >> 14) & 0x7F)),
                               static_cast<uint8_t>(0x80 | ((address >> 21) & 0x7F)),
                               static_cast<uint8_t>(0x50 | (address >> 28)), 0x06, 0x84, 0x76});
    }
    const TdAnonymousTraceETM3Buffer buffer(false, true, false, etm, std::vector<uint64_t>(etm.size(), 5));

    // The worker decodes for as long as the host works, so that the two overlap; the host starts
    // once the worker does (on a machine with few cores the host could otherwise finish first).
    constexpr int kHostRounds = 60;
    std::atomic<int> hostRounds{0};
    std::atomic<bool> workerStarted{false};
    std::thread worker(
        [&]
        {
            do
            {
                workerStarted = true;
                fixture.engine.Decode(buffer);
            } while (hostRounds.load() < kHostRounds);
        });
    while (!workerStarted.load())
        std::this_thread::yield();
    fixture.port.capture = CaptureOf(Frames({{0x10, {0x08, 0x21, 0x07, 0x03, 0x00, 0x08}}}));
    fixture.port.stopResult = static_cast<int32_t>(fixture.port.capture.size());
    for (int round = 0; round < kHostRounds; ++round)
    {
        fixture.engine.IsExceptionEntryAddress(0x08000400 + 4 * (round % 64));
        fixture.engine.IsExceptionReturnAddress(0x08000400 + 4 * (round % 64));
        fixture.port.readPosition = 0;
        fixture.engine.ResetBuffer();
        fixture.engine.Start();
        fixture.engine.Stop();
        fixture.engine.FetchAfterStop(0, 0);
        hostRounds.store(round + 1);
    }
    worker.join();
    EXPECT_GT(fragments.load(), 0u);
    fixture.engine.Decode(buffer);
    EXPECT_TRUE(fixture.engine.IsExceptionEntryAddress(0x08000400));
    EXPECT_TRUE(fixture.engine.IsExceptionReturnAddress(0x08000400));
}

TEST(Etm3Engine, InterruptLogGetsMappedExceptionEventsWhenEnabled)
{
    EngineFixture fixture;
    std::vector<TdEtm3InterruptRecord> records;
    fixture.engine.SetInterruptLogTarget([&](std::vector<TdEtm3InterruptRecord> block)
                                         { records.insert(records.end(), block.begin(), block.end()); });
    const std::vector<uint8_t> etm = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08, 0x21, 0x01, 0x03,
                                      0x00, 0x08, 0x81, 0x88, 0x80, 0x80, 0x50, 0x12, 0x76};
    const TdAnonymousTraceETM3Buffer buffer(false, true, false, etm, std::vector<uint64_t>(etm.size(), 7));
    fixture.engine.Decode(buffer);
    EXPECT_TRUE(records.empty());
    fixture.engine.SetInterruptLogEnabled(true);
    fixture.engine.Decode(buffer);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].exceptionNumber, 6u); // ETM exception 9: UsageFault
    EXPECT_EQ(records[0].code, 3u);
    EXPECT_EQ(records[1].code, 4u);
}

TEST(Etm3Engine, SetupMacroRunsOnlyWhileCollectionIsWanted)
{
    EngineFixture fixture;
    fixture.engine.RunConfigureMacro();
    EXPECT_EQ(fixture.port.log, std::vector<std::string>{"macro execConfigureTraceETM"});
    fixture.port.log.clear();
    fixture.engine.Settings().captureOn = false;
    fixture.engine.RunConfigureMacro();
    EXPECT_TRUE(fixture.port.log.empty());
}

TEST(Etm3Engine, SettingsFileKeepsTheThreeKeysInTheDriversSection)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("etm3-settings-" + std::to_string(::getpid()) + ".ini"))
            .string();
    {
        std::ofstream file(path);
        file << "[OTHER]\nTracePortSize=0x00000010\n[ETM3_DRIVER]\nKeep=1\nTracePortSize=bad\n"
                "TraceBufferSize=0x00001000\n";
    }
    RecordingPort port;
    port.settingsPath = path;
    TdJTagTraceETM3 engine(port);
    engine.Settings().tracePortSize = 2;
    engine.Initialize();
    EXPECT_EQ(engine.Settings().traceBufferSize, 0x1000u);
    EXPECT_EQ(engine.Settings().tracePortSize, 2u) << "an unparsable value keeps the value it had";
    engine.Settings().stallIfFifoFull = true;
    engine.Shutdown();

    std::ifstream file(path);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "[OTHER]\nTracePortSize=0x00000010\n[ETM3_DRIVER]\nKeep=1\nTracePortSize=0x00000002\n"
                    "TraceBufferSize=0x00001000\nTraceStallIfFIFOFull=0x00000001\n");
    std::filesystem::remove(path);
}

// Settings that cannot be saved are not lost without a word.
TEST(Etm3Engine, SettingsThatCannotBeWrittenAreReported)
{
    static std::vector<std::string> lines;
    lines.clear();
    SetHostLogWriter([](int, const std::string& text) { lines.push_back(text); });
    RecordingPort port;
    port.settingsPath =
        (std::filesystem::temp_directory_path() / "etm3-no-such-folder" / "settings.ini").string();
    TdJTagTraceETM3 engine(port);
    engine.Initialize();
    engine.Shutdown();
    SetHostLogWriter(nullptr);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&port](const std::string& line)
                            { return line.find(port.settingsPath) != std::string::npos; }),
              1);
}

TEST(Etm3Engine, PublicCaptureRunsTheWholeRoadFromFetchToFragments)
{
    // The recorded stream with the engine's own trace ID: its ETM source renumbered from 2 to
    // 0x10 in every ID byte (an even position with bit 0 set).
    const std::vector<uint8_t> recorded = ReadFile(SharedTestData("stm32f105-trace/tpiu_stream.bin"));
    ASSERT_EQ(recorded.size() % 16, 0u);
    const TdEtm3Streams reference = TdEtm3Deformat(CaptureOf(recorded), 2);
    std::vector<uint8_t> stream = recorded;
    for (size_t frame = 0; frame < stream.size(); frame += 16)
        for (size_t position = 0; position < 15; position += 2)
        {
            uint8_t& byte = stream[frame + position];
            if ((byte & 1) != 0 && (byte >> 1) == 2)
                byte = (0x10 << 1) | 1;
        }

    EngineFixture fixture;
    // Its ITM stream (source 1) carries PC samples but no local timestamps: the ETM bytes keep
    // time 0.
    TdJTagTraceSWOTimeExtract extract([] { return 0u; });
    TdSwoEtm3ItmConsumer consumer(extract);
    fixture.engine.SetItmConsumer(&consumer);
    std::vector<TdEtm3TraceItem> items;
    fixture.engine.SetFragmentSink([&](std::span<const TdEtm3TraceItem> fragment, bool, uint64_t)
                                   { items.insert(items.end(), fragment.begin(), fragment.end()); });
    fixture.port.capture = CaptureOf(stream);
    fixture.port.stopResult = static_cast<int32_t>(fixture.port.capture.size());
    fixture.engine.Settings().traceBufferSize = 0x10000;
    fixture.engine.Start();
    fixture.engine.Stop();
    fixture.engine.FetchAfterStop(0, 0);
    ASSERT_EQ(fixture.buffers.size(), 1u);
    EXPECT_EQ(fixture.buffers[0]->bytes, reference.etmBytes);
    EXPECT_GT(reference.itmBytes.size(), 1000u);
    EXPECT_EQ(fixture.buffers[0]->marks, std::vector<uint64_t>(reference.etmBytes.size(), 0));
    fixture.engine.Decode(*fixture.buffers[0]);

    RecordingSink sink;
    TdEtm3Decoder decoder(sink, {0x35, true});
    decoder.Decode(reference.etmBytes, std::vector<uint64_t>(reference.etmBytes.size(), 0), false, false);
    EXPECT_EQ(AtomsOf(items), AtomsOf(sink.items));
    EXPECT_GT(items.size(), 1000u);
}

// Instruction sizes need the code: where the disassembly context cannot read it, the decoder
// reads it through the port, so a 32-bit instruction is one item, not two.
TEST(Etm3Engine, InstructionSizesComeFromThePortWhereTheDisassemblyContextCannotRead)
{
    EngineFixture fixture;
    // bic.w r0, r0, #3 then adds r0, #4, in a block of readable code.
    for (uint32_t address = 0x08000040; address < 0x08000080; ++address)
        fixture.port.code[address] = 0;
    const uint8_t code[] = {0x20, 0xF0, 0x03, 0x00, 0x04, 0x30};
    for (uint32_t index = 0; index < sizeof code; ++index)
        fixture.port.code[0x08000052 + index] = code[index];
    fixture.engine.SetCodeReader([](uint32_t, uint16_t&) { return false; });
    std::vector<uint32_t> addresses;
    fixture.engine.SetFragmentSink(
        [&](std::span<const TdEtm3TraceItem> fragment, bool, uint64_t)
        {
            for (const TdEtm3TraceItem& item : fragment)
                if (item.kind == kEtm3Instruction)
                    addresses.push_back(item.address);
        });
    // A-sync, I-sync at 0x08000052 (Thumb), two E atoms.
    std::vector<uint8_t> etm = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08, 0x20, 0x53, 0x00, 0x00, 0x08, 0x88};
    const TdAnonymousTraceETM3Buffer buffer(false, true, true, etm, std::vector<uint64_t>(etm.size(), 0));
    fixture.engine.Decode(buffer);
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x08000052, 0x08000056}));
}

// The provider's shutdown waits for the decode while the host holds the probe, so a decode told
// to stop reads no more code, through the disassembly context or the port.
TEST(Etm3Engine, ADecodeToldToStopReadingCodeReadsNoMore)
{
    EngineFixture fixture;
    int contextReads = 0;
    fixture.engine.SetCodeReader(
        [&](uint32_t, uint16_t& halfword)
        {
            ++contextReads;
            halfword = 0x3004; // adds r0, #4
            return true;
        });
    // A-sync, I-sync at 0x08000052 (Thumb), then E atoms over twenty instructions.
    std::vector<uint8_t> etm = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08, 0x20, 0x53, 0x00, 0x00, 0x08};
    etm.insert(etm.end(), 10, 0x88);
    const TdAnonymousTraceETM3Buffer buffer(false, true, true, etm, std::vector<uint64_t>(etm.size(), 0));

    fixture.engine.Decode(buffer);
    EXPECT_GE(contextReads, 20) << "a decode reads the code of every instruction";

    contextReads = 0;
    // The shutdown begins after the first read.
    fixture.engine.Decode(buffer, [&] { return contextReads > 0; });
    EXPECT_EQ(contextReads, 1);
    EXPECT_EQ(fixture.port.codeReads, 0);
}

TEST(Etm3Engine, ExceptionTablesAreSafeToReadWhileTheDecoderFillsThem)
{
    RecordingPort port;
    TdJTagTraceETM3 engine(port);
    std::atomic<bool> filled{false};
    std::thread worker(
        [&]
        {
            for (uint32_t index = 0; index < TdJTagTraceETM3::kExceptionTableSize; ++index)
            {
                engine.AddExceptionEntry(0x08000000 + 2 * index, index);
                engine.AddExceptionReturn(0x08000000 + 2 * index, index);
            }
            filled = true;
        });
    size_t found = 0;
    while (!filled)
        found += engine.IsExceptionEntryAddress(0x08000000) + engine.IsExceptionReturnAddress(0x08000002);
    worker.join();
    EXPECT_TRUE(engine.IsExceptionEntryAddress(0x08000000 + 2 * 511));
    EXPECT_TRUE(engine.IsExceptionReturnAddress(0x08000000 + 2 * 511));
    EXPECT_GE(found, 0u);
}
