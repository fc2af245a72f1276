#include "target/SimDebugPort.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace
{
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDemcr = 0xE000EDFC;
constexpr uint32_t kDhcsrHalt = 0xA05F0003; // key, C_HALT and C_DEBUGEN
constexpr uint32_t kVcCoreReset = 1u << 0;

struct ResultName
{
    SimAccessResult result;
    const char* name;
};
constexpr std::array<ResultName, 4> kResultNames{{
    {SimAccessResult::Ok, "ok"},
    {SimAccessResult::ProbeGone, "probe gone"},
    {SimAccessResult::Timeout, "timeout"},
    {SimAccessResult::Fault, "fault"},
}};
} // namespace

const char* SimAccessResultName(SimAccessResult result)
{
    for (const auto& row : kResultNames)
        if (row.result == result)
            return row.name;
    return "unknown";
}

SimDebugPort::SimDebugPort(SimBoard& board, std::chrono::milliseconds accessBudget)
    : m_board(board), m_budgetMs(accessBudget.count())
{
}

void SimDebugPort::SetAccessBudget(std::chrono::milliseconds budget)
{
    m_budgetMs = budget.count();
}

SimAccessResult SimDebugPort::Gate(uint32_t address, uint32_t bytes)
{
    SimFaultInjector& faults = m_board.Faults();
    if (faults.ProbeGone())
        return SimAccessResult::ProbeGone;
    if (faults.AccessesHang() && faults.WaitWhileHanging(std::chrono::milliseconds(m_budgetMs.load())))
        return SimAccessResult::Timeout;
    if (faults.Faults(address, bytes))
        return SimAccessResult::Fault;
    return SimAccessResult::Ok;
}

SimAccessResult SimDebugPort::Read(uint32_t address, unsigned width, uint32_t& value)
{
    SimAccessResult gate = Gate(address, width);
    if (gate != SimAccessResult::Ok)
        return gate;
    return m_board.ReadMemory(address, width, value) ? SimAccessResult::Ok : SimAccessResult::Fault;
}

SimAccessResult SimDebugPort::Write(uint32_t address, unsigned width, uint32_t value)
{
    SimAccessResult gate = Gate(address, width);
    if (gate != SimAccessResult::Ok)
        return gate;
    return m_board.WriteMemory(address, width, value) ? SimAccessResult::Ok : SimAccessResult::Fault;
}

SimAccessResult SimDebugPort::Read8(uint32_t address, uint8_t& value)
{
    uint32_t word = 0;
    SimAccessResult result = Read(address, 1, word);
    value = static_cast<uint8_t>(word);
    return result;
}

SimAccessResult SimDebugPort::Read16(uint32_t address, uint16_t& value)
{
    uint32_t word = 0;
    SimAccessResult result = Read(address, 2, word);
    value = static_cast<uint16_t>(word);
    return result;
}

SimAccessResult SimDebugPort::Read32(uint32_t address, uint32_t& value)
{
    return Read(address, 4, value);
}

SimAccessResult SimDebugPort::Write8(uint32_t address, uint8_t value)
{
    return Write(address, 1, value);
}

SimAccessResult SimDebugPort::Write16(uint32_t address, uint16_t value)
{
    return Write(address, 2, value);
}

SimAccessResult SimDebugPort::Write32(uint32_t address, uint32_t value)
{
    return Write(address, 4, value);
}

SimAccessResult SimDebugPort::GateBlock(uint32_t address, size_t size, SimAccessFilter& admits)
{
    SimAccessResult gate = Gate(address, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)));
    if (gate != SimAccessResult::Fault || size == 0)
        return gate;
    // Part of the block faults: what lies before the faulting range still moves.
    SimFaultInjector& faults = m_board.Faults();
    admits = [&faults](uint32_t at, unsigned width) { return !faults.Faults(at, width); };
    return SimAccessResult::Ok;
}

SimAccessResult SimDebugPort::ReadBlock(uint32_t address, uint8_t* dst, size_t size)
{
    size_t moved = 0;
    return ReadBlock(address, dst, size, 0, moved);
}

SimAccessResult SimDebugPort::WriteBlock(uint32_t address, const uint8_t* src, size_t size)
{
    size_t moved = 0;
    return WriteBlock(address, src, size, 0, moved);
}

SimAccessResult SimDebugPort::ReadBlock(uint32_t address, uint8_t* dst, size_t size, unsigned width,
                                        size_t& moved)
{
    moved = 0;
    SimAccessFilter admits;
    SimAccessResult gate = GateBlock(address, size, admits);
    if (gate != SimAccessResult::Ok || size == 0)
        return gate;
    moved = m_board.ReadBlock(address, dst, size, width, admits);
    return moved == size ? SimAccessResult::Ok : SimAccessResult::Fault;
}

SimAccessResult SimDebugPort::WriteBlock(uint32_t address, const uint8_t* src, size_t size, unsigned width,
                                         size_t& moved)
{
    moved = 0;
    SimAccessFilter admits;
    SimAccessResult gate = GateBlock(address, size, admits);
    if (gate != SimAccessResult::Ok || size == 0)
        return gate;
    moved = m_board.WriteBlock(address, src, size, width, admits);
    return moved == size ? SimAccessResult::Ok : SimAccessResult::Fault;
}

SimAccessResult SimDebugPort::AssertReset()
{
    SimAccessResult gate = Gate(0, 0);
    if (gate == SimAccessResult::Ok)
        m_board.AssertReset();
    return gate;
}

SimAccessResult SimDebugPort::ReleaseReset()
{
    SimAccessResult gate = Gate(0, 0);
    if (gate == SimAccessResult::Ok)
        m_board.ReleaseReset();
    return gate;
}

SimAccessResult SimDebugPort::ReleaseResetCaught()
{
    if (!m_board.ResetAsserted())
        return SimAccessResult::Ok;
    uint32_t demcr = 0;
    SimAccessResult result = Read32(kDemcr, demcr);
    if (result == SimAccessResult::Ok)
        result = Write32(kDhcsr, kDhcsrHalt);
    if (result == SimAccessResult::Ok)
        result = Write32(kDemcr, demcr | kVcCoreReset);
    if (result == SimAccessResult::Ok)
        result = ReleaseReset();
    // The core halts on its reset handler as the reset is released.
    if (result != SimAccessResult::Ok)
        return result;
    return Write32(kDemcr, demcr);
}

SimAccessResult SimDebugPort::PulseReset()
{
    SimAccessResult gate = Gate(0, 0);
    if (gate == SimAccessResult::Ok)
        m_board.PulseReset();
    return gate;
}

SimAccessResult SimDebugPort::ReadSwo(uint8_t* dst, size_t maxBytes, size_t& got)
{
    got = 0;
    SimAccessResult gate = Gate(0, 0);
    if (gate == SimAccessResult::Ok)
        got = m_board.ReadSwo(dst, maxBytes);
    return gate;
}

void SimDebugPort::Abort()
{
    m_board.Faults().Release();
}
