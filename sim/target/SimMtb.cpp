/*
 * Decodes the MTB register block relative to m_registerBase and writes trace packets straight into
 * guest memory through the CPU's host pointer. Trace records each executed instruction as m_last
 * and predicts m_next, the address that follows without a branch. OnArrive compares the next PC
 * with that prediction and emits a packet when they differ. The exception hooks emit their own
 * packets and set m_next to the handler or return address, so the arrival there is not reported
 * again. WritePacket stores at POSITION, then advances the pointer within the MASK window and sets
 * WRAP.
 */
#include "target/SimMtb.h"

#include <algorithm>
#include <cstring>

uint32_t SimMtb::Read(uint32_t address) const
{
    switch (address - m_registerBase)
    {
    case kPosition:
        return m_position;
    case kMaster:
        return m_master;
    case kFlow:
        return m_flow;
    case kBase:
        return m_ramBase;
    default:
        return 0;
    }
}

void SimMtb::Write(uint32_t address, uint32_t value)
{
    switch (address - m_registerBase)
    {
    case kPosition:
        // The pointer has as many bits as the SRAM has packets.
        m_position = value & (((m_ramSize - 1) & ~7u) | kWrap);
        break;
    case kMaster:
    {
        const bool wasEnabled = (m_master & kEnable) != 0;
        m_master = value & (kEnable | 0x7F);
        // Only an EN transition from 0 to 1 restarts tracing: the stale m_last is forgotten and
        // the next packet carries the S bit.
        if (!wasEnabled && (m_master & kEnable) != 0)
        {
            m_haveLast = false;
            m_startBit = true;
        }
        break;
    }
    case kFlow:
        m_flow = value;
        break;
    default:
        break;
    }
}

void SimMtb::PowerOnReset()
{
    m_position = 0;
    m_master = 0;
    m_flow = 0;
    m_haveLast = false;
}

uint32_t SimMtb::WindowBytes() const
{
    const uint32_t mask = m_master & 0x1F;
    // MASK n gives 16 << n bytes, capped at the SRAM size; MASK 3 gives a 128-byte window.
    return std::min<uint64_t>(uint64_t{16} << mask, m_ramSize);
}

uint32_t SimMtb::NextSequential(uint32_t pc)
{
    uint16_t halfword = 0;
    if (const uint8_t* host = m_cpu.HostPointer(pc, 2))
        std::memcpy(&halfword, host, 2);
    // First halfwords from 0xE800 upward begin 32-bit instructions; 0xE000-0xE7FF is the narrow B.
    const bool wide = (halfword & 0xE000u) == 0xE000u && (halfword & 0xF800u) != 0xE000u;
    return pc + (wide ? 4 : 2);
}

void SimMtb::Trace(uint32_t pc)
{
    OnArrive(pc);
    m_last = pc;
    m_next = NextSequential(pc);
    m_haveLast = true;
}

void SimMtb::OnExceptionEntry(uint32_t returnAddress, uint32_t handler)
{
    if ((m_master & kEnable) == 0)
        return;
    returnAddress &= ~1u;
    // A branch to the return address came first when the exception was taken there.
    if (m_haveLast && returnAddress != m_next)
        WritePacket(m_last, returnAddress);
    WritePacket(returnAddress | 1u, handler & ~1u);
    m_next = handler & ~1u;
    m_haveLast = true;
}

void SimMtb::OnExceptionReturn(uint32_t excReturn, uint32_t returnAddress)
{
    if ((m_master & kEnable) == 0)
        return;
    if (m_haveLast)
        WritePacket(m_last, excReturn);
    WritePacket(excReturn | 1u, returnAddress & ~1u);
    m_next = returnAddress & ~1u;
    m_haveLast = true;
}

void SimMtb::WritePacket(uint32_t source, uint32_t destination)
{
    if (m_startBit)
    {
        destination |= 1u;
        m_startBit = false;
    }
    else
        destination &= ~1u;
    const uint32_t window = WindowBytes();
    const uint32_t pointer = m_position & ~7u & (m_ramSize - 1);
    if (uint8_t* host = m_cpu.HostPointer(m_ramBase + pointer, 8))
    {
        std::memcpy(host, &source, 4);
        std::memcpy(host + 4, &destination, 4);
    }
    // The pointer's bits above the window stay; the ones inside it count up and wrap.
    const uint32_t next = (pointer & ~(window - 1)) | ((pointer + 8) & (window - 1));
    const bool wrapped = ((pointer + 8) & (window - 1)) == 0;
    // WRAP is ORed in and never cleared here, so once set it stays until POSITION is written.
    m_position = next | (m_position & kWrap) | (wrapped ? kWrap : 0);
}
