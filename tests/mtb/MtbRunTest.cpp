// MTB trace of real runs: the Cortex-M0+ test firmware on the simulated board, its Micro Trace
// Buffer read back and decoded, against the board's own record of the instructions executed.
// Once through the decoder alone, once the whole way a session takes: the MTB engine over the
// ST-LINK probe driver, the provider's worker and its store.
#include "STLinkThroughFacade.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "trace/mtb/TdJTagTraceMTB.h"
#include "trace/mtb/TdJTagTraceMTBDataProvider.h"
#include "trace/mtb/TdMtbPacketWalk.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace
{

constexpr uint32_t kMtb = 0xF0000000;
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDemcr = 0xE000EDFC;
constexpr uint32_t kDebugKey = 0xA05F0000;

template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A board with room for a 128 KiB trace RAM above the firmware's 64 KiB (no wrap in a short run),
// or the profile's own 8 KiB (a longer run wraps).
SimBoardConfig M0PlusBoard(bool largeTraceRam)
{
    SimBoardConfig config;
    config.core = SimCoreType::CortexM0Plus;
    config.dpIdcode = 0x0BC11477;
    if (largeTraceRam)
    {
        config.ramSize = 0x40000;
        config.mtbRamBase = 0x20020000;
        config.mtbRamSize = 0x20000;
    }
    return config;
}

// The executed instructions as the decoder lists them must be the end of what the board ran.
void ExpectTailOf(const std::vector<uint32_t>& decoded, const std::vector<uint32_t>& executed, bool whole)
{
    ASSERT_FALSE(decoded.empty());
    ASSERT_LE(decoded.size(), executed.size());
    if (whole)
        EXPECT_EQ(decoded.size(), executed.size());
    const size_t offset = executed.size() - decoded.size();
    for (size_t index = 0; index < decoded.size(); ++index)
        ASSERT_EQ(decoded[index], executed[offset + index])
            << "item " << index << " of " << decoded.size() << ", executed " << offset + index;
}

// The board's memory as the decoder's code view.
class BoardCode : public TdMtbCodeView
{
public:
    BoardCode(SimBoard& board, uint32_t vectorTable) : board_(board), vectorTable_(vectorTable) {}
    bool ReadHalfword(uint32_t address, uint16_t& value) override
    {
        uint32_t word = 0;
        if (!board_.ReadMemory(address, 2, word))
            return false;
        value = static_cast<uint16_t>(word);
        return true;
    }
    uint32_t VectorNumberOf(uint32_t address) override
    {
        for (uint32_t number = 1; number < 48; ++number)
        {
            uint32_t vector = 0;
            if (board_.ReadMemory(vectorTable_ + 4 * number, 4, vector) && (vector & ~1u) == address)
                return number;
        }
        return 0;
    }

private:
    SimBoard& board_;
    uint32_t vectorTable_;
};

struct Collected : TdMtbWalkSink
{
    void Instructions(std::span<const uint32_t> addresses) override
    {
        items.insert(items.end(), addresses.begin(), addresses.end());
    }
    void BadRange(uint32_t, uint32_t) override { ++badRanges; }
    void ExceptionEntry(uint32_t handler, uint32_t) override { handlers.push_back(handler); }
    void ExceptionReturn(uint32_t) override { ++returns; }
    std::vector<uint32_t> items;
    std::vector<uint32_t> handlers;
    int badRanges = 0;
    int returns = 0;
};

TEST(MtbBoardRun, TheDecodedTraceIsWhatTheCoreExecuted)
{
    struct Case
    {
        bool largeTraceRam;
        uint64_t instructions;
        bool wraps;
    } cases[] = {{true, 4000, false}, {false, 60000, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wraps ? "wrapped" : "whole run");
        const SimBoardConfig config = M0PlusBoard(c.largeTraceRam);
        const SimImage image = SimImage::FromElf(ZEL_FIRMWARE_M0PLUS_ELF);
        SimBoard board(config);
        board.Load(image);
        board.PowerOn();
        ASSERT_TRUE(board.WriteMemory(kDhcsr, 4, kDebugKey | 3)); // halt
        ASSERT_TRUE(board.IsHalted());
        ASSERT_TRUE(board.WriteMemory(kMtb, 4, 0));
        const uint32_t mask = c.largeTraceRam ? 13 : 9;
        ASSERT_TRUE(board.WriteMemory(kMtb + 4, 4, 0x80000000u | mask));
        board.RecordExecutedPcs(true);
        board.HaltAfterInstructions(c.instructions);
        ASSERT_TRUE(board.WriteMemory(kDhcsr, 4, kDebugKey | 1)); // run
        ASSERT_TRUE(board.WaitForHalt(c.instructions + 1000000));
        ASSERT_TRUE(board.IsHalted());
        ASSERT_TRUE(board.WriteMemory(kMtb + 4, 4, 0));
        const std::vector<uint32_t> executed = board.TakeExecutedPcs();

        uint32_t position = 0;
        ASSERT_TRUE(board.ReadMemory(kMtb, 4, position));
        ASSERT_EQ((position & 4u) != 0, c.wraps);
        const uint32_t pointer = position & ~7u & (config.mtbRamSize - 1);
        std::vector<uint8_t> ram(config.mtbRamSize);
        ASSERT_EQ(board.ReadBlock(config.mtbRamBase, ram.data(), ram.size()), ram.size());
        std::vector<uint8_t> trace;
        if (c.wraps)
        {
            trace.assign(ram.begin() + pointer, ram.end());
            trace.insert(trace.end(), ram.begin(), ram.begin() + pointer);
        }
        else
        {
            // The first instruction has no packet of its own.
            const uint32_t start[2] = {executed.front() | 1u, executed.front()};
            trace.resize(8);
            std::memcpy(trace.data(), start, 8);
            trace.insert(trace.end(), ram.begin(), ram.begin() + pointer);
        }
        uint32_t stopPc = 0;
        ASSERT_TRUE(board.WriteMemory(0xE000EDF4, 4, 15));
        ASSERT_TRUE(board.ReadMemory(0xE000EDF8, 4, stopPc));

        BoardCode code(board, 0);
        Collected collected;
        TdMtbWalk(trace, stopPc & ~1u, code, collected);
        EXPECT_EQ(collected.badRanges, 0);
        ExpectTailOf(collected.items, executed, !c.wraps);
        if (c.wraps)
        {
            // Long enough for SysTick interrupts: their handler is learnt and returned from.
            EXPECT_FALSE(collected.handlers.empty());
            EXPECT_GT(collected.returns, 0);
        }
    }
}

// The session's road: the MTB engine programs the board through the ST-LINK probe driver, and
// the provider's worker decodes what the fetch read.
class MtbThroughStLink : public STLinkThroughFacade
{
protected:
    void SetUp() override
    {
        STLinkThroughFacade::SetUp();
        ASSERT_EQ(BindKernel(kernel.Table()), DkOk);
    }
    void TearDown() override
    {
        provider.reset();
        engine.reset();
        STLinkThroughFacade::TearDown();
    }

    // Connected to the Cortex-M0+ board running its own firmware, halted.
    void ConnectedToM0Plus(bool largeTraceRam)
    {
        Bound({"--cpu", "Cortex-M0+", "--drv_interface", "swd"}, M0PlusBoard(largeTraceRam));
        m_board->Load(SimImage::FromElf(ZEL_FIRMWARE_M0PLUS_ELF));
        m_board->PulseReset();
        ASSERT_EQ(ErrorOf([] { JtagConnect(); }), "");
        if (!m_board->IsHalted())
            ASSERT_EQ(JtagStop(), 0);
        ASSERT_TRUE(m_board->IsHalted());
        JtagFlushRegisters(true);
        engine = std::make_unique<TdJTagTraceMTB>();
        engine->SetEngineChosen(true);
        engine->Initialize();
        provider = std::make_unique<TdJTagTraceMTBDataProvider>(*engine);
        engine->SetProvider(provider.get());
        provider->ResetColumns();
        provider->SetShowSource(false);
        provider->SetEnabled(true);
    }

    // Go, let the core run, stop, and fetch; answers what the board executed meanwhile.
    std::vector<uint32_t> TracedRun(uint64_t instructions)
    {
        m_board->RecordExecutedPcs(true);
        engine->Start();
        // An exact run: the trace RAM holds it whatever the machine's load.
        m_board->HaltAfterInstructions(instructions);
        EXPECT_EQ(JtagGo(), 0);
        EXPECT_TRUE(m_board->WaitForHalt(instructions + 1000000));
        EXPECT_EQ(JtagStop(), 0);
        EXPECT_TRUE(m_board->IsHalted());
        JtagFlushRegisters(true);
        std::vector<uint32_t> executed = m_board->TakeExecutedPcs();
        m_board->RecordExecutedPcs(false);
        engine->Stop();
        engine->FetchAfterStop(0, 0);
        return executed;
    }

    std::vector<uint32_t> StoredPcs()
    {
        std::vector<uint32_t> pcs;
        for (int32_t index = 0; index < provider->GetItemCount(); ++index)
        {
            DkLocation location{};
            bool notCode = true;
            provider->ReadItem(index, &location, nullptr, &notCode);
            EXPECT_FALSE(notCode) << index;
            pcs.push_back(static_cast<uint32_t>(location.address));
        }
        return pcs;
    }

    bool KernelLogHas(const std::string& text)
    {
        for (const KsLogLine& line : kernel.Model().LogLines())
            if (line.text.find(text) != std::string::npos)
                return true;
        return HostLog::Instance().Contains(text);
    }

    bool Decoded(uint64_t buffers)
    {
        return WaitUntil(
            [&] { return provider->Handler().BuffersDecoded() == buffers && !provider->Handler().IsBusy(); });
    }

    KernelSim kernel;
    std::unique_ptr<TdJTagTraceMTB> engine;
    std::unique_ptr<TdJTagTraceMTBDataProvider> provider;
};

TEST_F(MtbThroughStLink, ARunDecodesIntoTheInstructionsTheBoardExecuted)
{
    ASSERT_NO_FATAL_FAILURE(ConnectedToM0Plus(true));
    const std::vector<uint32_t> executed = TracedRun(4000);
    ASSERT_TRUE(Decoded(1));
    ExpectTailOf(StoredPcs(), executed, true);
    EXPECT_TRUE(KernelLogHas("Reserved MTB Trace buffer memory: 0x20020000 - 0x2003FFFF (0x20000 bytes)."));

    // A second run continues the trace without a gap.
    const size_t before = static_cast<size_t>(provider->GetItemCount());
    const std::vector<uint32_t> second = TracedRun(3000);
    ASSERT_TRUE(Decoded(2));
    const std::vector<uint32_t> stored = StoredPcs();
    ExpectTailOf({stored.begin() + static_cast<std::ptrdiff_t>(before), stored.end()}, second, true);
}

TEST_F(MtbThroughStLink, AWrappedTraceRamDecodesIntoTheLatestInstructions)
{
    ASSERT_NO_FATAL_FAILURE(ConnectedToM0Plus(false));
    const std::vector<uint32_t> executed = TracedRun(60000);
    ASSERT_TRUE(Decoded(1));
    ExpectTailOf(StoredPcs(), executed, false);
    // The SysTick handler the trace entered is known as an exception entry from now on.
    const uint32_t sysTick = static_cast<uint32_t>(
        SimImage::FromElf(ZEL_FIRMWARE_M0PLUS_ELF).Symbol("SysTickHandler").value_or(0));
    EXPECT_TRUE(engine->IsExceptionEntryAddress(sysTick));
}

TEST_F(MtbThroughStLink, GoLeavesTheVectorCatchOfTheSessionInPlace)
{
    ASSERT_NO_FATAL_FAILURE(ConnectedToM0Plus(true));
    const uint32_t before = JtagReadWord(kDemcr);
    TracedRun(100);
    EXPECT_EQ(JtagReadWord(kDemcr), before | TdJTagTraceMTB::kDemcrTrcena);
}

} // namespace
