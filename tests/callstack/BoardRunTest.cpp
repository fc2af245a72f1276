// The call-stack log fed from a real run: the Cortex-M0+ test firmware on the simulated board,
// traced by its Micro Trace Buffer through the ST-LINK probe driver, decoded by the MTB
// provider's worker; its call records reach the log, which names the calls from the image.
#include "CallStackTestSupport.h"
#include "STLinkThroughFacade.h"

#include "disasm/DbuInstrInfo.h"
#include "disasm/DbuKernelInstrInfoServices.h"
#include "disasm/TdTraceInstructionInfoCortexM.h"
#include "kernelapi/DkZone.h"
#include "trace/mtb/TdJTagTraceMTB.h"
#include "trace/mtb/TdJTagTraceMTBDataProvider.h"
#include "tracewindows/DbuCallStackFeed.h"
#include "tracewindows/DbuCallStackLogImpl.h"

#include <algorithm>

namespace
{

using namespace CallStackTest;

constexpr uint32_t kVectorTable = 0x08000000;

// The kernel's instruction information; exception entries are the vector table's handlers.
class BoardInstructions : public DbuKernelInstrInfoServices
{
public:
    BoardInstructions() : vectors_(kVectorTable) {}
    bool IsExceptionEntryLocation(const DkLocation& location) override
    {
        return vectors_.IsExceptionEntry(static_cast<uint32_t>(location.address));
    }

private:
    TdTraceInstructionInfoCortexM vectors_;
};

class BoardRunTest : public STLinkThroughFacade
{
protected:
    void SetUp() override
    {
        STLinkThroughFacade::SetUp();
        ASSERT_EQ(BindKernel(kernel.Table()), DkOk);
        std::string error;
        ASSERT_TRUE(kernel.Target().LoadImage(ZEL_FIRMWARE_M0PLUS_ELF, error)) << error;
        LoadZoneTable();
        Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e6);
        UxPersistentStorage::Open("Debug");
        SetInstrInfoServices(&instructions);
        GetInstrInfo().Clear();
        InstallCallStackFeed();
    }
    void TearDown() override
    {
        DbuCallStackLog::Shutdown();
        DestroyTraceProviderTable();
        engine.reset();
        RemoveCallStackFeed();
        GetInstrInfo().Clear();
        SetInstrInfoServices(nullptr);
        UxPersistentStorage::Close("Debug");
        STLinkThroughFacade::TearDown();
    }

    KernelSim kernel;
    MicrosecondClock clock;
    BoardInstructions instructions;
    std::unique_ptr<TdJTagTraceMTB> engine;
};

TEST_F(BoardRunTest, TheLogNamesTheFirmwaresCallsInTheOrderItMadeThem)
{
    // A trace RAM above the firmware's RAM large enough for the whole run.
    SimBoardConfig config;
    config.core = SimCoreType::CortexM0Plus;
    config.dpIdcode = 0x0BC11477;
    config.ramSize = 0x40000;
    config.mtbRamBase = 0x20020000;
    config.mtbRamSize = 0x20000;
    Bound({"--cpu", "Cortex-M0+", "--drv_interface", "swd"}, config);
    m_board->Load(SimImage::FromElf(ZEL_FIRMWARE_M0PLUS_ELF));
    m_board->PulseReset();
    ASSERT_EQ(ErrorOf([] { JtagConnect(); }), "");
    if (!m_board->IsHalted())
        ASSERT_EQ(JtagStop(), 0);
    JtagFlushRegisters(true);

    engine = std::make_unique<TdJTagTraceMTB>();
    engine->SetEngineChosen(true);
    engine->Initialize();
    auto owned = std::make_unique<TdJTagTraceMTBDataProvider>(*engine);
    TdJTagTraceMTBDataProvider* provider = owned.get();
    engine->SetProvider(provider);
    ASSERT_TRUE(InstallTraceProvider(std::move(owned), "Trace", "Function trace", "Find in trace"));
    provider->ResetColumns();
    provider->SetShowSource(false);
    provider->SetEnabled(true);
    DbuCallStackLog::Instance().SetEnabled(true);

    m_board->RecordExecutedPcs(true);
    engine->Start();
    // Long enough for the main loop's calls and a few SysTick interrupts between them, and
    // short enough for the trace RAM whatever the machine's load.
    m_board->HaltAfterInstructions(4000);
    ASSERT_EQ(JtagGo(), 0);
    ASSERT_TRUE(m_board->WaitForHalt(1000000));
    ASSERT_EQ(JtagStop(), 0);
    JtagFlushRegisters(true);
    const std::vector<uint32_t> executed = m_board->TakeExecutedPcs();
    m_board->RecordExecutedPcs(false);
    engine->Stop();
    engine->FetchAfterStop(0, 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return provider->Handler().BuffersDecoded() == 1 && !provider->Handler().IsBusy(); }));

    // What the board says was called: each entry of one of the firmware's functions after the
    // first instruction (the reset handler the trace starts in), with the level the call is at
    // (the reset handler's calls at 1); handlers are entered by exceptions at any depth.
    const SimImage image = SimImage::FromElf(ZEL_FIRMWARE_M0PLUS_ELF);
    struct Function
    {
        const char* name;
        int16_t level; // 0: an exception handler
    } functions[] = {
        {"main", 1},       {"ItmPrint", 2},       {"ItmWriteEvents", 2}, {"LoopBody", 2},
        {"Accumulate", 3}, {"SysTickHandler", 0}, {"PendSvHandler", 0},  {"HitBreakpointInstruction", 2}};
    std::vector<std::string> expected;
    for (size_t index = 1; index < executed.size(); ++index)
        for (const Function& function : functions)
            if ((image.Symbol(function.name).value_or(1) & ~1u) == executed[index])
                expected.push_back(function.name);
    ASSERT_GE(std::count(expected.begin(), expected.end(), "LoopBody"), 2);
    ASSERT_GE(std::count(expected.begin(), expected.end(), "SysTickHandler"), 1);

    DbuCallStackLog* log = DbuCallStackLog::Find();
    ASSERT_NE(log, nullptr);
    DbuCallStackLog::Impl& impl = log->Internals();
    std::vector<std::string> called;
    for (uint32_t index = 0; index < log->EntryCount(); ++index)
    {
        const CallStackEntry& entry = impl.entries[index];
        if (!entry.IsCall())
            continue;
        const std::string name = log->NameOf(entry.nameId);
        called.push_back(name);
        for (const Function& function : functions)
            if (name == function.name)
            {
                SCOPED_TRACE(name + " at entry " + std::to_string(index));
                EXPECT_EQ(entry.kind == kCallStackInterrupt, function.level == 0);
                if (function.level != 0)
                    EXPECT_EQ(entry.level, function.level);
            }
    }
    EXPECT_EQ(called, expected);
}

} // namespace
