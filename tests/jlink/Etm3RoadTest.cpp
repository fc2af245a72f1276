// The ETMv3 engine over the probe-driver facade with the J-Link driver bound, on the board: a
// go with trace switched on flushes and starts the probe's raw capture, the stop takes the
// captured count, and the fetch reads back what the board's ETM sent through its trace port,
// which decodes into exactly the instructions the core executed.
#include "Etm3TestSupport.h"
#include "JLinkFixture.h"

#include "driver/TdJtagFacade.h"
#include "trace/etm3/TdAnonymousTraceETM3Buffer.h"
#include "trace/etm3/TdEtm3Decoder.h"
#include "trace/etm3/TdEtm3Deformat.h"
#include "trace/etm3/TdJTagTraceETM3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// Code from the board; the instructions decoded, in order.
class BoardCodeSink : public TdEtm3DecoderSink
{
public:
    explicit BoardCodeSink(SimBoard& board) : board_(board) {}

    bool ReadCodeHalfword(uint32_t address, uint16_t& halfword) override
    {
        if (const auto known = code_.find(address); known != code_.end())
        {
            halfword = known->second;
            return true;
        }
        uint32_t value = 0;
        if (!board_.ReadMemory(address, 2, value))
            return false;
        halfword = static_cast<uint16_t>(value);
        code_[address] = halfword;
        return true;
    }
    void ExceptionEntrySeen(uint32_t, uint32_t) override { ++exceptionEntries; }
    void ExceptionReturnSeen(uint32_t, uint32_t) override {}
    bool IsInterruptLogEnabled() override { return false; }
    void RecordInterrupts(std::vector<TdEtm3InterruptRecord>) override {}
    void AddFragment(std::span<const TdEtm3TraceItem> items, bool, uint64_t) override
    {
        for (const TdEtm3TraceItem& item : items)
            if ((item.kind & 0x0F) == kEtm3Instruction)
            {
                instructions.push_back(item.address);
                executed.push_back((item.kind & kEtm3NotExecuted) == 0);
            }
    }

    std::vector<uint32_t> instructions;
    std::vector<bool> executed;
    int exceptionEntries = 0;

private:
    SimBoard& board_;
    // The code does not change while the target is stopped.
    std::unordered_map<uint32_t, uint16_t> code_;
};

class Etm3OverTheFacade : public JLinkTest
{
protected:
    void SetUp() override
    {
        JLinkTest::SetUp();
        int type = 0;
        ASSERT_EQ(JtagBindDriver(type), 0);
    }
    void TearDown() override
    {
        JtagEndSession();
        JLinkTest::TearDown();
    }

    void ConnectThroughTheFacade(const char* firmware = ZEL_FIRMWARE_ELF)
    {
        StartBoard({}, firmware);
        UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"});
        info->SetDriverType(TdDriverType::JLink);
        ParseDriverOptions({});
        ASSERT_EQ(JtagConnect(), 0) << ShownMessages::Instance().All();
    }

    const TdProbeDriverRegistration registration{driver, TdDriverType::JLink};
};

// Each go captures its own run: from reset to the breakpoint, then once more round the
// firmware's loop back to it, through an exception handler.
TEST_F(Etm3OverTheFacade, EachGoWithTraceOnCapturesAndFetchesWhatTheCoreExecuted)
{
    ConnectThroughTheFacade();
    TdJTagTraceETM3 engine;
    engine.Settings().captureOn = true;
    engine.Initialize();
    std::vector<std::unique_ptr<TdAnonymousTraceETM3Buffer>> buffers;
    engine.SetBufferSink([&buffers](std::unique_ptr<TdAnonymousTraceETM3Buffer> buffer)
                         { buffers.push_back(std::move(buffer)); });
    const uint32_t accumulate = Symbol("Accumulate") & ~1u;
    ASSERT_NE(JtagSetCodeBreak(100, accumulate, true), 0u);
    board->RecordExecutedPcs(true);

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run == 0 ? "from reset" : "round the loop");
        JLinkSim_ClearCalls();
        ASSERT_NO_THROW(engine.Start()) << ShownMessages::Instance().All();
        EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_RAWTRACE_Control").size(), 2u) << "flush and start";
        ASSERT_EQ(JtagGo(), 0);
        ASSERT_EQ(JtagWaitForStop(nullptr, false), 0);
        engine.Stop();
        const uint32_t captured = engine.Settings().capturedCount;
        EXPECT_GT(captured, 0u);
        EXPECT_LT(captured, engine.Settings().traceBufferSize) << "the run fits the capture";

        buffers.clear();
        engine.FetchAfterStop(0, 1);
        ASSERT_EQ(buffers.size(), 1u) << ShownMessages::Instance().All();
        EXPECT_TRUE(buffers[0]->complete);
        EXPECT_EQ(buffers[0]->Continuation(), run != 0) << "the first capture starts a trace";

        BoardCodeSink sink(*board);
        TdEtm3Decoder decoder(sink,
                              {engine.Capabilities().version, (engine.Capabilities().etmId & 0x100000) != 0});
        decoder.Decode(buffers[0]->bytes, buffers[0]->marks, false, true);
        const std::vector<uint32_t> executed = board->TakeExecutedPcs();
        ASSERT_GT(executed.size(), 20u);
        EXPECT_EQ(sink.instructions, executed);
        if (run == 1)
            EXPECT_NE(std::find(executed.begin(), executed.end(), Symbol("PendSvHandler") & ~1u),
                      executed.end())
                << "the run took an exception, which the trace follows too";

        // Round the loop the firmware pends an exception for itself.
        uint8_t request[4] = {1, 0, 0, 0};
        ASSERT_EQ(JtagWriteMemory(Symbol("g_pendSvRequest"), 0, 4, request, nullptr), 0);
    }
}

// A capture that wrapped keeps only the run's newest bytes, and so begins anywhere: inside a
// formatter frame, inside a packet. Cut at every byte, the capture of a run lists the run's last
// instructions, in order, and never an address the core did not run.
TEST_F(Etm3OverTheFacade, ACaptureCutAtAnyByteListsOnlyTheRunsLastInstructions)
{
    ConnectThroughTheFacade();
    TdJTagTraceETM3 engine;
    engine.Settings().captureOn = true;
    engine.Initialize();
    board->RecordExecutedPcs(true);
    // From reset through the firmware's greeting into its loop and its first exception: every
    // cut is decoded on its own, so the work grows with the square of the capture.
    ASSERT_NO_THROW(engine.Start()) << ShownMessages::Instance().All();
    board->HaltAfterInstructions(1500);
    ASSERT_EQ(JtagGo(), 0);
    ASSERT_EQ(JtagWaitForStop(nullptr, false), 0);
    engine.Stop();
    const uint32_t captured = engine.Settings().capturedCount;
    ASSERT_GT(captured, 2000u);
    ASSERT_LT(captured, engine.Settings().traceBufferSize);
    // The probe hands the newest byte first: what a wrapped capture keeps is the front.
    std::vector<uint8_t> capture(captured);
    ASSERT_EQ(JtagRawTraceRead(capture.data(), captured), static_cast<int32_t>(captured));
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_GE(executed.size(), 1500u);

    BoardCodeSink sink(*board);
    const TdEtm3DecoderConfig config{engine.Capabilities().version,
                                     (engine.Capabilities().etmId & 0x100000) != 0};
    size_t longest = 0;
    for (uint32_t kept = captured; kept > 0; --kept)
    {
        const TdEtm3Streams streams = TdEtm3Deformat(std::span<const uint8_t>(capture.data(), kept));
        sink.instructions.clear();
        sink.executed.clear();
        TdEtm3Decoder decoder(sink, config);
        decoder.Decode(streams.etmBytes, std::vector<uint64_t>(streams.etmBytes.size(), 0), false, true);
        const std::vector<uint32_t>& listed = sink.instructions;
        ASSERT_LE(listed.size(), executed.size()) << kept << " bytes kept";
        ASSERT_TRUE(
            std::equal(listed.begin(), listed.end(), executed.end() - static_cast<ptrdiff_t>(listed.size())))
            << kept << " of " << captured << " bytes kept: " << listed.size() << " instructions listed";
        if (kept == captured)
        {
            EXPECT_EQ(listed, executed) << "the whole capture lists the whole run";
            EXPECT_GT(sink.exceptionEntries, 0) << "the run took an exception";
        }
        longest = std::max(longest, listed.size());
    }
    EXPECT_EQ(longest, executed.size());
}

// CBZ and CBNZ at an address of the image.
bool IsCompareAndBranch(const SimImage& image, uint32_t address)
{
    const SimImage::Segment& code = image.Segments().front();
    if (address < code.address || address + 2 > code.address + code.bytes.size())
        return false;
    const size_t at = address - code.address;
    return ((code.bytes[at] | code.bytes[at + 1] << 8) & 0xF500) == 0xB100;
}

// The instructions of the reference lister's full decode, each instruction range walked through
// the image's code.
std::vector<uint32_t> ListedInstructions(const std::string& listing, const SimImage& image)
{
    const SimImage::Segment& code = image.Segments().front();
    std::vector<uint32_t> instructions;
    const std::regex range("exec range=0x([0-9A-Fa-f]+):\\[0x([0-9A-Fa-f]+)\\]");
    std::istringstream lines(listing);
    std::smatch match;
    for (std::string line; std::getline(lines, line);)
    {
        if (!std::regex_search(line, match, range))
            continue;
        const uint32_t end = static_cast<uint32_t>(std::stoul(match[2], nullptr, 16));
        for (uint32_t at = static_cast<uint32_t>(std::stoul(match[1], nullptr, 16)); at < end;)
        {
            instructions.push_back(at);
            const size_t offset = at - code.address;
            if (at < code.address || offset + 2 > code.bytes.size())
                break;
            at += TdEtm3InstructionSize(
                static_cast<uint16_t>(code.bytes[offset] | code.bytes[offset + 1] << 8));
        }
    }
    return instructions;
}

// The board's ETM traces CBZ and CBNZ as the architecture traces a conditional branch: an E atom
// when it branches, an N atom when it falls through. One pass of the firmware's loop through a
// hand-written routine whose compare-and-branch instructions go both ways: the decoder lists
// those that fell through as not executed and those that branched as executed, and the
// instructions it lists are those the core ran. So are those of an independent decoder (Debian
// libopencsd-bin's trc_pkt_lister) that follows the same capture's atoms through the code.
TEST_F(Etm3OverTheFacade, CompareAndBranchInstructionsTraceTakenAsEAndFallingThroughAsN)
{
    ConnectThroughTheFacade(ZEL_FIRMWARE_HAND_ELF);
    TdJTagTraceETM3 engine;
    engine.Settings().captureOn = true;
    engine.Initialize();
    ASSERT_NE(JtagSetCodeBreak(100, Symbol("HandStep") & ~1u, true), 0u);
    // To the routine untraced, then once round the loop from it back to it.
    ASSERT_EQ(JtagGo(), 0);
    ASSERT_EQ(JtagWaitForStop(nullptr, false), 0);
    board->RecordExecutedPcs(true);
    ASSERT_NO_THROW(engine.Start()) << ShownMessages::Instance().All();
    ASSERT_EQ(JtagGo(), 0);
    ASSERT_EQ(JtagWaitForStop(nullptr, false), 0);
    engine.Stop();
    const uint32_t captured = engine.Settings().capturedCount;
    ASSERT_GT(captured, 0u);
    ASSERT_LT(captured, engine.Settings().traceBufferSize);
    std::vector<uint8_t> capture(captured);
    ASSERT_EQ(JtagRawTraceRead(capture.data(), captured), static_cast<int32_t>(captured));
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_GT(executed.size(), 50u);
    ASSERT_EQ(executed.front(), Symbol("HandStep") & ~1u);

    // What the architecture says of each compare-and-branch instruction the core went through.
    std::string expected;
    std::vector<size_t> where;
    for (size_t index = 0; index + 1 < executed.size(); ++index)
        if (IsCompareAndBranch(*image, executed[index]))
        {
            expected += executed[index + 1] == executed[index] + 2 ? 'N' : 'E';
            where.push_back(index);
        }
    ASSERT_NE(expected.find('N'), std::string::npos) << "one falls through";
    ASSERT_NE(expected.find('E'), std::string::npos) << "one branches";

    BoardCodeSink sink(*board);
    const TdEtm3Streams streams = TdEtm3Deformat(capture);
    TdEtm3Decoder decoder(sink,
                          {engine.Capabilities().version, (engine.Capabilities().etmId & 0x100000) != 0});
    decoder.Decode(streams.etmBytes, std::vector<uint64_t>(streams.etmBytes.size(), 0), false, true);
    ASSERT_EQ(sink.instructions, executed);
    std::string listed;
    for (const size_t index : where)
        listed += sink.executed[index] ? 'E' : 'N';
    EXPECT_EQ(listed, expected);

    if (!etm3test::HaveTool("trc_pkt_lister"))
        GTEST_SKIP() << "trc_pkt_lister (Debian libopencsd-bin) is not installed: no cross-check";
    etm3test::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    etm3test::ListerSnapshot snapshot;
    snapshot.core = "Cortex-M4";
    snapshot.etmControl = BoardRead32(0xE0041000);
    snapshot.etmId = engine.Capabilities().etmId;
    snapshot.traceId = 0x10;
    snapshot.codeAddress = image->Segments().front().address;
    snapshot.code = image->Segments().front().bytes;
    // The probe hands the newest byte first.
    etm3test::WriteListerSnapshot(dir.Path(), std::vector<uint8_t>(capture.rbegin(), capture.rend()),
                                  snapshot);
    const std::string listing = etm3test::RunLister(dir.Path(), "-tpiu -decode_only");
    EXPECT_EQ(ListedInstructions(listing, *image), executed) << listing;
}

// A probe whose trace memory does not answer fails the go with the engine's error.
TEST_F(Etm3OverTheFacade, AGoWhoseCaptureCannotBeEmptiedFails)
{
    ConnectThroughTheFacade();
    TdJTagTraceETM3 engine;
    engine.Settings().captureOn = true;
    engine.Initialize();
    JLinkSim_SetRawTraceFails(true);
    ShownMessages::Instance().Clear();
    EXPECT_THROW(engine.Start(), DbuErrorException);
    EXPECT_NE(ShownMessages::Instance().All().find(Text(32417)), std::string::npos)
        << ShownMessages::Instance().All();
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_RAWTRACE_Control").size(), 1u) << "no start after the flush failed";
}

} // namespace
