/*
 * Serves a probe's reads and writes of the core's halting-debug registers, chosen by their offset
 * in the system control space. Status bits come from the SimRunState shared with the board, and a
 * DHCSR write hands back a RunRequest for the board to act on. A DCRSR write moves one core
 * register between the engine and DCRDR, and only while the core is halted. DFSR gathers halt
 * reasons from RecordHalt and RecordEvent until the probe clears them.
 */
#include "target/SimCoreDebug.h"

#include <array>

namespace
{
// A DHCSR write takes effect only when its upper 16 bits equal this key; on reads that same upper
// half carries the status bits below.
constexpr uint32_t kDhcsrKey = 0xA05F0000;
constexpr uint32_t kSRegRdy = 1u << 16;
constexpr uint32_t kSHalt = 1u << 17;
constexpr uint32_t kSSleep = 1u << 18;
constexpr uint32_t kSLockup = 1u << 19;
constexpr uint32_t kSRetireSt = 1u << 24;
constexpr uint32_t kSResetSt = 1u << 25;
constexpr uint32_t kDemcrWritable = 0x010F07F1;

constexpr uint32_t kRegselPc = 15;
constexpr uint32_t kRegselXpsr = 16;
constexpr uint32_t kRegselSpecial = 20; // CONTROL, FAULTMASK, BASEPRI, PRIMASK in one word
constexpr uint32_t kRegselFpscr = 33;
constexpr uint32_t kRegselS0 = 64;
constexpr uint32_t kRegselS31 = 95;

// Register numbers of DCRSR.REGSEL that map straight to an engine register.
struct CoreRegisterRow
{
    uint32_t regsel;
    int engineRegister;
};
// Searched by regsel. PC and the special word are handled before this table, and S0..S31 are
// computed from their number.
constexpr std::array<CoreRegisterRow, 19> kCoreRegisters{{
    {0, UC_ARM_REG_R0},   {1, UC_ARM_REG_R1},   {2, UC_ARM_REG_R2},     {3, UC_ARM_REG_R3},
    {4, UC_ARM_REG_R4},   {5, UC_ARM_REG_R5},   {6, UC_ARM_REG_R6},     {7, UC_ARM_REG_R7},
    {8, UC_ARM_REG_R8},   {9, UC_ARM_REG_R9},   {10, UC_ARM_REG_R10},   {11, UC_ARM_REG_R11},
    {12, UC_ARM_REG_R12}, {13, UC_ARM_REG_SP},  {14, UC_ARM_REG_LR},    {16, UC_ARM_REG_XPSR},
    {17, UC_ARM_REG_MSP}, {18, UC_ARM_REG_PSP}, {33, UC_ARM_REG_FPSCR},
}};
} // namespace

void SimCoreDebug::PowerOnReset()
{
    m_control = 0;
    m_dfsr = 0;
    m_demcr = 0;
    m_dcrdr = 0;
    m_regReady = false;
}

bool SimCoreDebug::Owns(uint32_t offset)
{
    return offset == kDhcsr || offset == kDcrsr || offset == kDcrdr || offset == kDemcr || offset == kDfsr;
}

uint32_t SimCoreDebug::Read(uint32_t offset, bool sideEffects)
{
    switch (offset)
    {
    case kDhcsr:
        return ReadDhcsr(sideEffects);
    case kDcrdr:
        return m_dcrdr;
    case kDemcr:
        return m_demcr;
    case kDfsr:
        return m_dfsr;
    default:
        return 0; // DCRSR is write-only
    }
}

// Only a DHCSR write can ask the run control for anything; every other offset answers None.
SimCoreDebug::RunRequest SimCoreDebug::Write(uint32_t offset, uint32_t value, bool refusesHalt)
{
    switch (offset)
    {
    case kDhcsr:
        return WriteDhcsr(value, refusesHalt);
    case kDcrsr:
        WriteDcrsr(value);
        break;
    case kDcrdr:
        m_dcrdr = value;
        break;
    case kDemcr:
        m_demcr = value & kDemcrWritable;
        break;
    case kDfsr:
        // Example: DFSR 0b0110 written with 0b0010 leaves 0b0100.
        m_dfsr &= ~value; // write one to clear
        break;
    default:
        break;
    }
    return RunRequest::None;
}

void SimCoreDebug::RecordHalt(uint32_t dfsrBits)
{
    m_dfsr |= dfsrBits;
    m_control |= kCHalt;
}

uint32_t SimCoreDebug::ReadDhcsr(bool sideEffects)
{
    uint32_t value = m_control & kControlBits;
    if (m_regReady)
        value |= kSRegRdy;
    if (m_run.halted)
        value |= kSHalt;
    else if (m_run.sleeping)
        value |= kSSleep;
    if (m_run.lockup)
        value |= kSLockup;
    // A core that runs retires instructions between any two reads of a probe, however few the
    // board ran for it between them.
    if (m_run.instructions != m_instructionsAtDhcsrRead || (m_run.CanRun() && !m_run.sleeping))
        value |= kSRetireSt;
    // S_RESET_ST stays set from a core reset until a read with side effects, and shows for as long
    // as reset is held.
    if (m_resetSinceRead || m_run.resetAsserted)
        value |= kSResetSt;
    // A read without side effects keeps the sticky reset bit and the instruction baseline, so the
    // next real read still sees them.
    if (sideEffects)
    {
        m_instructionsAtDhcsrRead = m_run.instructions;
        m_resetSinceRead = false;
    }
    return value;
}

SimCoreDebug::RunRequest SimCoreDebug::WriteDhcsr(uint32_t value, bool refusesHalt)
{
    if ((value & 0xFFFF0000u) != kDhcsrKey)
        return RunRequest::None;
    uint32_t control = value & kControlBits;
    // Without C_DEBUGEN every other control bit is dropped too, so a write of key plus C_HALT
    // alone clears control entirely.
    if (!(control & kCDebugEn))
        control = 0;
    // C_MASKINTS only changes while the core is halted.
    if (!m_run.halted)
        control = (control & ~kCMaskInts) | (m_control & kCMaskInts);
    m_control = control;
    if (m_run.halted)
        return (control & kCHalt) ? RunRequest::None : RunRequest::Resume;
    RunRequest request = RunRequest::None;
    // An unpowered core or one held in reset gets no Halt request, but C_HALT stays stored and
    // HaltRequested reports it.
    if ((control & kCHalt) && m_run.powered && !m_run.resetAsserted)
        request = RunRequest::Halt;
    // The refusing core keeps no C_HALT bit, though the Halt request is still answered.
    if (refusesHalt)
        m_control &= ~kCHalt;
    return request;
}

void SimCoreDebug::WriteDcrsr(uint32_t value)
{
    // Ready drops on every DCRSR write and stays down while the core runs, since transfers happen
    // only when it is halted.
    m_regReady = false;
    if (!m_run.halted)
        return;
    uint32_t regsel = value & 0x7F;
    bool write = (value & (1u << 16)) != 0;
    bool hasFpu = m_cpu.HasFpu();
    m_regReady = true;
    if (regsel == kRegselPc)
    {
        if (write)
        {
            // The PC is always written with the Thumb bit set and read without it: DCRDR
            // 0x08000100 writes 0x08000101.
            m_cpu.SetReg(UC_ARM_REG_PC, m_dcrdr | 1u);
            m_run.skipMatchAt = SimRunState::kNoAddress;
        }
        else
            m_dcrdr = m_cpu.Reg(UC_ARM_REG_PC) & ~1u;
        return;
    }
    // One word holds PRIMASK in bit 0, BASEPRI in 15:8, FAULTMASK in bit 16 and CONTROL in 31:24;
    // CONTROL keeps three bits with an FPU and two without.
    if (regsel == kRegselSpecial)
    {
        if (write)
        {
            m_cpu.SetReg(UC_ARM_REG_PRIMASK, m_dcrdr & 1u);
            m_cpu.SetReg(UC_ARM_REG_BASEPRI, (m_dcrdr >> 8) & 0xFF);
            m_cpu.SetReg(UC_ARM_REG_FAULTMASK, (m_dcrdr >> 16) & 1u);
            m_cpu.SetReg(UC_ARM_REG_CONTROL, (m_dcrdr >> 24) & (hasFpu ? 7u : 3u));
            m_cpu.RefreshModeState();
        }
        else
            m_dcrdr = (m_cpu.Reg(UC_ARM_REG_PRIMASK) & 1u) | ((m_cpu.Reg(UC_ARM_REG_BASEPRI) & 0xFF) << 8) |
                      ((m_cpu.Reg(UC_ARM_REG_FAULTMASK) & 1u) << 16) |
                      ((m_cpu.Reg(UC_ARM_REG_CONTROL) & 7u) << 24);
        return;
    }
    int engineRegister = -1;
    // Example: regsel 70 maps to S6, but only on a core with an FPU.
    if (regsel >= kRegselS0 && regsel <= kRegselS31 && hasFpu)
        engineRegister = UC_ARM_REG_S0 + static_cast<int>(regsel - kRegselS0);
    for (const auto& row : kCoreRegisters)
        if (row.regsel == regsel && (regsel != kRegselFpscr || hasFpu))
            engineRegister = row.engineRegister;
    if (engineRegister < 0)
        return; // not a register of this core: nothing moves
    if (!write)
    {
        m_dcrdr = m_cpu.Reg(engineRegister);
        return;
    }
    m_cpu.SetReg(engineRegister, m_dcrdr);
    // A written xPSR also sets IPSR from its low 9 bits, so handler or thread mode follows the
    // written value.
    if (regsel == kRegselXpsr)
    {
        m_cpu.SetReg(UC_ARM_REG_IPSR, m_dcrdr & 0x1FF);
        m_cpu.RefreshModeState();
    }
}
