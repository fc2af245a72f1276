/*
 * SimFaultInjectorTest drives each kind of debug-port operation against the board's fault
 * injector: a probe that vanishes, accesses that hang until their budget runs out or an Abort ends
 * them, a core that refuses halt requests, and an address range that faults. The fixture's
 * Operations list lets a test run every operation in turn and compare each result.
 */
#include "BoardFixture.h"

#include <functional>
#include <future>

using namespace debugreg;
using namespace std::chrono_literals;

namespace
{
class SimFaultInjectorTest : public BoardFixture
{
protected:
    // Every kind of operation a probe makes, each answering its result.
    std::vector<std::pair<std::string, std::function<SimAccessResult()>>> Operations()
    {
        // One static buffer serves the block, SWO and other lambdas; its contents never matter,
        // only each call's result.
        static uint8_t buffer[16];
        // The address of g_array is captured by value in each lambda, so the list stays usable
        // after this function returns.
        uint32_t ram = Sym("g_array");
        return {
            {"read8",
             [=, this]
             {
                 uint8_t v;
                 return m_port->Read8(ram, v);
             }},
            {"read16",
             [=, this]
             {
                 uint16_t v;
                 return m_port->Read16(ram, v);
             }},
            {"read32",
             [=, this]
             {
                 uint32_t v;
                 // This read goes to DHCSR rather than RAM, which puts a debug register on the
                 // list too.
                 return m_port->Read32(kDhcsr, v);
             }},
            {"write32", [=, this] { return m_port->Write32(ram, 1); }},
            {"read block", [=, this] { return m_port->ReadBlock(ram + 1, buffer, sizeof buffer); }},
            {"write block", [=, this] { return m_port->WriteBlock(ram + 1, buffer, sizeof buffer); }},
            {"reset pulse", [this] { return m_port->PulseReset(); }},
            {"swo",
             [this]
             {
                 size_t got;
                 return m_port->ReadSwo(buffer, sizeof buffer, got);
             }},
        };
    }
};

TEST_F(SimFaultInjectorTest, VanishedProbeFailsEveryOperationUntilItReturns)
{
    StartHaltedAtReset();
    m_board->Faults().SetProbeGone(true);
    for (auto& [name, operation] : Operations())
        EXPECT_EQ(operation(), SimAccessResult::ProbeGone) << name;
    m_board->Faults().SetProbeGone(false);
    // A fresh list is built, and every operation succeeds again once the probe is back.
    for (auto& [name, operation] : Operations())
        EXPECT_EQ(operation(), SimAccessResult::Ok) << name;
}

TEST_F(SimFaultInjectorTest, HangingAccessTimesOutWhenItsBudgetRunsOut)
{
    StartHaltedAtReset();
    // With a 20 ms budget, each hanging operation returns Timeout instead of blocking the test.
    m_port->SetAccessBudget(20ms);
    m_board->Faults().SetAccessesHang(true);
    for (auto& [name, operation] : Operations())
        EXPECT_EQ(operation(), SimAccessResult::Timeout) << name;
}

TEST_F(SimFaultInjectorTest, AbortEndsAHangingAccess)
{
    StartHaltedAtReset();
    // A one-hour budget means only Abort can end this access within the test.
    m_port->SetAccessBudget(std::chrono::hours(1));
    m_board->Faults().SetAccessesHang(true);
    auto access = std::async(std::launch::async,
                             [this]
                             {
                                 uint32_t value = 0;
                                 return m_port->Read32(kDhcsr, value);
                             });
    // Abort only ends accesses already waiting, so keep asking until this one has ended.
    while (access.wait_for(0ms) != std::future_status::ready)
        m_port->Abort();
    // An aborted access reports Timeout.
    EXPECT_EQ(access.get(), SimAccessResult::Timeout);
}

TEST_F(SimFaultInjectorTest, ClearingTheHangLetsAWaitingAccessFinish)
{
    StartHaltedAtReset();
    // The hour-long budget guarantees that if the read ends at all, it ends because the hang was
    // lifted.
    m_port->SetAccessBudget(std::chrono::hours(1));
    m_board->Faults().SetAccessesHang(true);
    auto access = std::async(std::launch::async,
                             [this]
                             {
                                 uint32_t value = 0;
                                 SimAccessResult result = m_port->Read32(kCpuid, value);
                                 return std::make_pair(result, value);
                             });
    m_board->Faults().SetAccessesHang(false);
    auto [result, value] = access.get();
    EXPECT_EQ(result, SimAccessResult::Ok);
    // The read completes with the core's real CPUID value, not a placeholder.
    EXPECT_EQ(value, 0x410FC241u);
}

TEST_F(SimFaultInjectorTest, TargetThatRefusesToHaltKeepsRunning)
{
    StartHaltedAtReset();
    Run();
    m_board->Faults().SetRefusesHalt(true);
    // The halt request is written with the key; the injected fault makes the core ignore it.
    Write32(kDhcsr, kKey | kDebugEn | kHalt);
    EXPECT_EQ(Read32(kDhcsr) & kSHalt, 0u);
    // The core keeps executing, so waiting for 50000 more instructions succeeds.
    EXPECT_TRUE(m_board->WaitForInstructions(50000));
    m_board->Faults().SetRefusesHalt(false);
    // Halt only takes effect once the refusal is lifted.
    Halt();
}

// A step is a halt request the core takes after one instruction: a core that ignores halt
// requests runs on from it, so that a wait for the step's halt ends once its budget of
// instructions has run, as a wait for a halt request's does.
TEST_F(SimFaultInjectorTest, ACoreThatRefusesToHaltRunsOnFromAStep)
{
    StartHaltedAtReset();
    RunFor(5000);
    m_board->Faults().SetRefusesHalt(true);
    // The instruction count at the moment the step is requested is the base for the
    // 100000-instruction check below.
    const uint64_t stepped = m_board->Instructions();
    // The step and its wait are run inside the fixture's hang bound.
    WithinHangBound(
        [this]
        {
            Write32(kDhcsr, kKey | kDebugEn | kStep);
            EXPECT_FALSE(m_board->WaitForHalt(100000)) << "the step's halt is refused";
        });
    // The core ran at least the whole 100000-instruction wait past the step request.
    EXPECT_GE(m_board->Instructions(), stepped + 100000) << "the core runs on";
    EXPECT_EQ(Read32(kDhcsr) & kSHalt, 0u);
    m_board->Faults().SetRefusesHalt(false);
    Halt();
    // Taking halt requests again, the core steps as before.
    const uint32_t pc = ReadReg(kRegPc);
    // A step with halts accepted moves the PC, showing the step mechanism is back in order.
    Step();
    EXPECT_NE(ReadReg(kRegPc), pc);
}

TEST_F(SimFaultInjectorTest, FaultingRangeFailsOnlyAccessesThatTouchIt)
{
    StartHaltedAtReset();
    // The cases show the range includes 0x20000100 and excludes 0x20000200.
    m_board->Faults().SetFaultingRange(0x20000100, 0x20000200);
    struct Case
    {
        uint32_t address;
        unsigned width;
        SimAccessResult expected;
    };
    const Case cases[] = {
        {0x200000FC, 4, SimAccessResult::Ok},    {0x200000FE, 2, SimAccessResult::Ok},
        {0x20000100, 1, SimAccessResult::Fault}, {0x200001FC, 4, SimAccessResult::Fault},
        {0x20000200, 4, SimAccessResult::Ok},
    };
    for (const auto& c : cases)
    {
        uint32_t word = 0;
        uint16_t half = 0;
        uint8_t byte = 0;
        SimAccessResult result = c.width == 4   ? m_port->Read32(c.address, word)
                                 : c.width == 2 ? m_port->Read16(c.address, half)
                                                : m_port->Read8(c.address, byte);
        EXPECT_EQ(result, c.expected) << std::hex << c.address;
    }
    // A block that runs into the range fails there, with the bytes before it transferred.
    std::vector<uint8_t> pattern(8, 0xA5);
    // The eight bytes from 0x200000F8 end at 0x200000FF, just short of the range, so the write
    // succeeds.
    ASSERT_EQ(m_port->WriteBlock(0x200000F8, pattern.data(), pattern.size()), SimAccessResult::Ok);
    std::vector<uint8_t> bytes(16, 0);
    // A 16-byte read from 0x200000F8 reaches 0x20000100 and fails there.
    EXPECT_EQ(m_port->ReadBlock(0x200000F8, bytes.data(), bytes.size()), SimAccessResult::Fault);
    // The eight bytes before the range were still transferred and hold the pattern just written.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), pattern);
}
} // namespace
