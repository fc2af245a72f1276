#pragma once
// A board running the test firmware, driven through its debug port as a probe would drive it.
#include "firmware/ZelFirmwarePaths.h"
#include "target/SimBoard.h"
#include "target/SimDebugPort.h"
#include "target/SimImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace debugreg
{
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDcrsr = 0xE000EDF4;
constexpr uint32_t kDcrdr = 0xE000EDF8;
constexpr uint32_t kDemcr = 0xE000EDFC;
constexpr uint32_t kDfsr = 0xE000ED30;
constexpr uint32_t kAircr = 0xE000ED0C;
constexpr uint32_t kCpuid = 0xE000ED00;
constexpr uint32_t kSystCsr = 0xE000E010;
constexpr uint32_t kSystRvr = 0xE000E014;
constexpr uint32_t kSystCvr = 0xE000E018;
constexpr uint32_t kFpCtrl = 0xE0002000;
constexpr uint32_t kFpComp0 = 0xE0002008;
constexpr uint32_t kDwtCtrl = 0xE0001000;
constexpr uint32_t kDwtCycCnt = 0xE0001004;
constexpr uint32_t kDwtComp0 = 0xE0001020;
constexpr uint32_t kItmPort0 = 0xE0000000;
constexpr uint32_t kItmTer = 0xE0000E00;
constexpr uint32_t kItmTcr = 0xE0000E80;
constexpr uint32_t kKey = 0xA05F0000;
constexpr uint32_t kDebugEn = 1u << 0;
constexpr uint32_t kHalt = 1u << 1;
constexpr uint32_t kStep = 1u << 2;
constexpr uint32_t kMaskInts = 1u << 3;
constexpr uint32_t kSRegRdy = 1u << 16;
constexpr uint32_t kSHalt = 1u << 17;
constexpr uint32_t kSSleep = 1u << 18;
constexpr uint32_t kSRetireSt = 1u << 24;
constexpr uint32_t kSResetSt = 1u << 25;
constexpr uint32_t kVcCoreReset = 1u << 0;
constexpr uint32_t kVcHardErr = 1u << 10;
constexpr uint32_t kTrcEna = 1u << 24;
constexpr uint32_t kDfsrHalted = 1u << 0;
constexpr uint32_t kDfsrBkpt = 1u << 1;
constexpr uint32_t kDfsrDwtTrap = 1u << 2;
constexpr uint32_t kDfsrVCatch = 1u << 3;
constexpr uint32_t kRegPc = 15;
constexpr uint32_t kRegXpsr = 16;
constexpr uint32_t kRegMsp = 17;
constexpr uint32_t kDwtComp(unsigned n)
{
    return kDwtComp0 + 16 * n;
}
constexpr uint32_t kDwtMask(unsigned n)
{
    return kDwtComp0 + 4 + 16 * n;
}
constexpr uint32_t kDwtFunction(unsigned n)
{
    return kDwtComp0 + 8 + 16 * n;
}
} // namespace debugreg

// Runs `steps` on a thread of their own: a board whose run thread holds it for ever, or a wait
// that nothing ends, answers none of them, which fails the case. Nothing can be cleaned up then
// (the run thread never lets the board go), so the process ends.
inline void WithinHangBound(const std::function<void()>& steps)
{
    auto done = std::async(std::launch::async, steps);
    const bool answered = done.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the board stopped answering its debugger";
    if (!answered)
    {
        std::fflush(stdout);
        std::abort();
    }
    done.get();
}

class BoardFixture : public ::testing::Test
{
protected:
    static constexpr uint64_t kBudget = 5000000;

    void Start(const SimBoardConfig& config = {}, const char* firmware = ZEL_FIRMWARE_ELF)
    {
        m_image = std::make_unique<SimImage>(SimImage::FromElf(firmware));
        m_board = std::make_unique<SimBoard>(config);
        m_board->Load(*m_image);
        m_board->PowerOn();
        m_port = std::make_unique<SimDebugPort>(*m_board);
    }

    // Debug on, vector catch on reset, trace enabled; pulse the reset pin: the core halts on
    // the reset handler.
    void StartHaltedAtReset(const SimBoardConfig& config = {}, const char* firmware = ZEL_FIRMWARE_ELF)
    {
        Start(config, firmware);
        Write32(debugreg::kDhcsr, debugreg::kKey | debugreg::kDebugEn);
        Write32(debugreg::kDemcr, debugreg::kVcCoreReset | debugreg::kTrcEna);
        ASSERT_EQ(m_port->PulseReset(), SimAccessResult::Ok);
        ASSERT_TRUE(m_board->IsHalted());
    }

    uint32_t Sym(const std::string& name) const
    {
        auto address = m_image->Symbol(name);
        EXPECT_TRUE(address.has_value()) << name;
        return address.value_or(0);
    }

    uint32_t Read32(uint32_t address)
    {
        uint32_t value = 0;
        EXPECT_EQ(m_port->Read32(address, value), SimAccessResult::Ok) << std::hex << address;
        return value;
    }

    uint16_t ReadHalf(uint32_t address)
    {
        uint16_t value = 0;
        EXPECT_EQ(m_port->Read16(address, value), SimAccessResult::Ok) << std::hex << address;
        return value;
    }

    void Write32(uint32_t address, uint32_t value)
    {
        EXPECT_EQ(m_port->Write32(address, value), SimAccessResult::Ok) << std::hex << address;
    }

    void Halt()
    {
        Write32(debugreg::kDhcsr, debugreg::kKey | debugreg::kDebugEn | debugreg::kHalt);
        ASSERT_NE(Read32(debugreg::kDhcsr) & debugreg::kSHalt, 0u);
    }

    void Run() { Write32(debugreg::kDhcsr, debugreg::kKey | debugreg::kDebugEn); }

    void Step(uint32_t extra = 0)
    {
        Write32(debugreg::kDhcsr, debugreg::kKey | debugreg::kDebugEn | debugreg::kStep | extra);
        ASSERT_TRUE(m_board->WaitForHalt(kBudget));
    }

    // Runs until the core halts on its own.
    void RunToHalt()
    {
        Run();
        ASSERT_TRUE(m_board->WaitForHalt(kBudget));
    }

    // Runs for a number of instructions and halts.
    void RunFor(uint64_t instructions)
    {
        Run();
        ASSERT_TRUE(m_board->WaitForInstructions(instructions));
        Halt();
    }

    // Runs to the top of the main loop's body, where the loop's globals agree with each other.
    void RunToLoopBody()
    {
        Write32(debugreg::kFpComp0, (Sym("LoopBody") & 0x1FFFFFFCu) | (1u << 30) | 1u);
        Write32(debugreg::kFpCtrl, 3);
        RunToHalt();
        Write32(debugreg::kFpCtrl, 2);
    }

    // Every loop pass calls Accumulate once; the counter starts at -5.
    void ExpectLoopStateConsistent()
    {
        RunToLoopBody();
        int32_t counter = static_cast<int32_t>(Read32(Sym("g_counter")));
        EXPECT_EQ(Read32(Sym("g_calls")), static_cast<uint32_t>(counter + 5));
    }

    uint32_t ReadReg(uint32_t regsel)
    {
        Write32(debugreg::kDcrsr, regsel);
        EXPECT_NE(Read32(debugreg::kDhcsr) & debugreg::kSRegRdy, 0u);
        return Read32(debugreg::kDcrdr);
    }

    void WriteReg(uint32_t regsel, uint32_t value)
    {
        Write32(debugreg::kDcrdr, value);
        Write32(debugreg::kDcrsr, regsel | (1u << 16));
        EXPECT_NE(Read32(debugreg::kDhcsr) & debugreg::kSRegRdy, 0u);
    }

    std::vector<uint8_t> DrainSwo()
    {
        std::vector<uint8_t> bytes(1 << 16);
        size_t got = 0;
        EXPECT_EQ(m_port->ReadSwo(bytes.data(), bytes.size(), got), SimAccessResult::Ok);
        bytes.resize(got);
        return bytes;
    }

    std::unique_ptr<SimImage> m_image;
    std::unique_ptr<SimBoard> m_board;
    std::unique_ptr<SimDebugPort> m_port;
};
