#include "target/SimDebugPort.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace
{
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

unsigned WidestFit(uint32_t address, size_t left)
{
    if (address % 4 == 0 && left >= 4)
        return 4;
    if (address % 2 == 0 && left >= 2)
        return 2;
    return 1;
}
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

SimAccessResult SimDebugPort::ReadBlock(uint32_t address, uint8_t* dst, size_t size)
{
    if (size == 0)
        return Gate(address, 0);
    SimAccessResult gate = Gate(address, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)));
    if (gate == SimAccessResult::Fault)
    {
        // Part of the block faults: move what lies before the faulting range, word by word.
        size_t done = 0;
        while (done < size)
        {
            uint32_t at = address + static_cast<uint32_t>(done);
            unsigned width = WidestFit(at, size - done);
            uint32_t word = 0;
            SimAccessResult result = Read(at, width, word);
            if (result != SimAccessResult::Ok)
                return result;
            for (unsigned byte = 0; byte < width; ++byte)
                dst[done + byte] = static_cast<uint8_t>(word >> (8 * byte));
            done += width;
        }
        return SimAccessResult::Ok;
    }
    if (gate != SimAccessResult::Ok)
        return gate;
    return m_board.ReadBlock(address, dst, size) == size ? SimAccessResult::Ok : SimAccessResult::Fault;
}

SimAccessResult SimDebugPort::WriteBlock(uint32_t address, const uint8_t* src, size_t size)
{
    if (size == 0)
        return Gate(address, 0);
    SimAccessResult gate = Gate(address, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)));
    if (gate == SimAccessResult::Fault)
    {
        size_t done = 0;
        while (done < size)
        {
            uint32_t at = address + static_cast<uint32_t>(done);
            unsigned width = WidestFit(at, size - done);
            uint32_t word = 0;
            for (unsigned byte = 0; byte < width; ++byte)
                word |= static_cast<uint32_t>(src[done + byte]) << (8 * byte);
            SimAccessResult result = Write(at, width, word);
            if (result != SimAccessResult::Ok)
                return result;
            done += width;
        }
        return SimAccessResult::Ok;
    }
    if (gate != SimAccessResult::Ok)
        return gate;
    return m_board.WriteBlock(address, src, size) == size ? SimAccessResult::Ok : SimAccessResult::Fault;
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
