#pragma once
// What the call-stack tests build on: the kernel stand-in with the test firmware's symbols, a
// 1 MHz clock 0 (one tick is one microsecond), the "Debug" storage, a primary trace provider for
// core 0 whose capture can be switched (so the log's feature client can be on), and call
// records made by hand.
#include "disasm/DbuInstrInfoServices.h"
#include "firmware/ZelFirmwarePaths.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/Raw.h"
#include "tracewindows/DbuCallStackLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace CallStackTest
{

using Dbu::Trace::Raw;
using Dbu::Trace::RawBatch;
using Dbu::Trace::Timestamp;

constexpr std::chrono::seconds kPatience{60};

template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class MicrosecondClock : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return true; }
    std::string Name() override { return "test clock"; }
};

// A primary provider that holds no trace of its own: it gives the log its symbols and lets the
// full-trace feature be switched on.
class SymbolProvider : public DbuTraceDataProvider2
{
public:
    SymbolProvider() : DbuTraceDataProvider2(0, 0) {}
    ~SymbolProvider() override { Shutdown(); }
    DbuTraceProviderTraits GetTraits() override { return {100, true}; }
    bool IsAvailable() override { return true; }
    bool SetCaptureOn(bool on) override { return on; }
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer>) override {}
};

inline Timestamp Tick(uint64_t count)
{
    return Timestamp::OfCount(0, count);
}

inline Raw Call(uint64_t time, uint32_t address, int16_t depth)
{
    return {Tick(time), address, depth, Dbu::Trace::kRawCall, 0};
}
inline Raw Interrupt(uint64_t time, uint32_t address, int16_t depth)
{
    return {Tick(time), address, depth, Dbu::Trace::kRawInterrupt, 0};
}
inline Raw Return(uint64_t time, int16_t depth, uint32_t address = 0x100)
{
    return {Tick(time), address, depth, Dbu::Trace::kRawReturn, 0};
}
inline Raw Restart(uint64_t time)
{
    return {Tick(time), 0, 0, Dbu::Trace::kRawRestart, 0};
}
inline Raw Entry(uint64_t time, uint32_t function, int16_t depth)
{
    return {Tick(time), function, depth, Dbu::Trace::kRawEntry, 0};
}

// The program the trace runs: 0x1000 calls 0x2000, which returns at 0x2002 to 0x1002; then
// 0x1004 jumps back to 0x1000. Every other address is a plain instruction.
class LoopInstructions : public DbuInstrInfoServices
{
public:
    DkZoneId ZoneForAddress(bool, uint64_t) override { return 0; }
    int16_t GetInstructionInfo(const DkLocation& location, DbuKernelInstruction& out) override
    {
        out.kind = location.address == 0x1000 ? 3 : location.address == 0x2002 ? 6 : 0;
        out.next = {0, 0, location.address + 2};
        out.target = {0, 0, location.address == 0x1000 ? 0x2000u : 0u};
        return 0;
    }
    uint32_t GetInstructionClass(const DkLocation&) override { return 2; }
    bool IsExceptionEntryLocation(const DkLocation&) override { return false; }
    bool FunctionStartsAt(uint64_t) override { return false; }
    bool StatementTextAt(const DkLocation&, std::string&) override { return false; }
    int16_t Disassemble(const DkLocation&, const uint16_t (&)[4], std::string&) override { return -1; }
    std::string LocationText(const DkLocation&) override { return {}; }
    void ReadWord32(uint64_t, uint32_t&) override {}
    std::vector<DbuImageSection> ImageSections() override { return {}; }
};

constexpr uint32_t kLoop[] = {0x1000, 0x2000, 0x2002, 0x1002, 0x1004};

class CallStackFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(BindKernel(sim.Table()), DkOk);
        std::string error;
        ASSERT_TRUE(sim.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
        Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e6);
        UxPersistentStorage::Open("Debug");
    }
    void TearDown() override
    {
        DbuCallStackLog::Shutdown();
        DestroyTraceProviderTable();
        UxPersistentStorage::Close("Debug");
    }

    // The log on, over a provider for symbols, attached to zone 0.
    DbuCallStackLog& EnabledLog()
    {
        InstallTraceProvider(std::make_unique<SymbolProvider>(), "Trace", "Function trace", "Find in trace");
        DbuCallStackLog& log = DbuCallStackLog::Instance();
        log.SetContext(0);
        log.SetEnabled(true);
        EXPECT_TRUE(log.IsEnabled());
        return log;
    }

    // The start address of a function of the test firmware.
    uint32_t FunctionAddress(const std::string& name);

    KernelSim sim;
    MicrosecondClock clock;
};

} // namespace CallStackTest
