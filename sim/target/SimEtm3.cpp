#include "target/SimEtm3.h"

#include <algorithm>
#include <cstring>

namespace
{
// Register offsets in the ETM's block.
constexpr uint32_t kControl = 0x000;
constexpr uint32_t kConfigurationCode = 0x004;
constexpr uint32_t kTriggerEvent = 0x008;
constexpr uint32_t kStatus = 0x010;
constexpr uint32_t kSystemConfiguration = 0x014;
constexpr uint32_t kEnableControl2 = 0x01C;
constexpr uint32_t kEnableEvent = 0x020;
constexpr uint32_t kEnableControl1 = 0x024;
constexpr uint32_t kSyncFrequency = 0x1E0;
constexpr uint32_t kId = 0x1E4;
constexpr uint32_t kStartStop = 0x1F0;
constexpr uint32_t kStartStopEnable = 0x1F4;
constexpr uint32_t kTraceIdRegister = 0x200;
constexpr uint32_t kLockAccess = 0xFB0;
constexpr uint32_t kLockStatus = 0xFB4;

constexpr uint32_t kPowerDown = 1u << 0;
constexpr uint32_t kProgramming = 1u << 10;
// An ETMv3.5 with an ID register, no cycle-accurate tracing and the alternative branch
// encoding (ID bit 20), one pair of address comparators, as on a Cortex-M3/M4.
constexpr uint32_t kConfiguration = 0x8C802000;
constexpr uint32_t kEtmId = 0x4114F250;
constexpr uint32_t kSystemConfigurationValue = 0x00020D09;
constexpr uint32_t kCycleAccurate = 1u << 12;
constexpr uint32_t kAlwaysTrue = 0x6F;
constexpr uint32_t kLockAccessKey = 0xC5ACCE55;

constexpr uint8_t kSyncReasonPeriodic = 0;
constexpr uint8_t kSyncReasonTraceOn = 1;
constexpr uint32_t kNotCode = 0xF0000000;
constexpr uint32_t kShortestSyncPeriod = 12;

// Data bytes a formatter frame carries after its ID byte, and frames between full
// synchronisations.
constexpr size_t kFrameData = 14;
constexpr uint32_t kFramesPerSync = 32;
} // namespace

uint32_t SimEtm3::Read(uint32_t offset) const
{
    switch (offset)
    {
    case kControl:
        return m_control;
    case kConfigurationCode:
        return kConfiguration;
    case kTriggerEvent:
        return m_triggerEvent;
    case kStatus:
        return (m_control & kProgramming) != 0 ? 0x2 : 0x0;
    case kSystemConfiguration:
        return kSystemConfigurationValue;
    case kEnableControl2:
        return m_enableControl2;
    case kEnableEvent:
        return m_enableEvent;
    case kEnableControl1:
        return m_enableControl1;
    case kSyncFrequency:
        return m_syncFrequency;
    case kId:
        return kEtmId;
    case kStartStop:
        return m_startStop;
    case kStartStopEnable:
        return m_startStopEnable;
    case kTraceIdRegister:
        return m_traceId;
    case kLockStatus:
        return m_locked ? 0x3 : 0x1;
    default:
        return 0;
    }
}

void SimEtm3::Write(uint32_t offset, uint32_t value)
{
    switch (offset)
    {
    case kControl:
        m_control = value & ~kCycleAccurate;
        // Programming (or powering down) ends the trace; it starts again, synchronised, when
        // the core next runs.
        Tracing();
        break;
    case kTriggerEvent:
        m_triggerEvent = value & 0x1FFFF;
        break;
    case kEnableControl2:
        m_enableControl2 = value;
        break;
    case kEnableEvent:
        m_enableEvent = value & 0x1FFFF;
        Tracing();
        break;
    case kEnableControl1:
        m_enableControl1 = value;
        break;
    case kSyncFrequency:
        m_syncFrequency = value & 0xFFF;
        break;
    case kStartStop:
        m_startStop = value;
        break;
    case kStartStopEnable:
        m_startStopEnable = value;
        break;
    case kTraceIdRegister:
        m_traceId = value & 0x7F;
        break;
    case kLockAccess:
        m_locked = value != kLockAccessKey;
        break;
    default:
        break;
    }
}

void SimEtm3::PowerOnReset()
{
    m_control = kPowerDown | kProgramming;
    m_triggerEvent = 0;
    m_enableEvent = 0;
    m_enableControl1 = 0;
    m_enableControl2 = 0;
    m_syncFrequency = 0x400;
    m_startStop = 0;
    m_startStopEnable = 0;
    m_traceId = 0;
    m_locked = true;
    m_tracing = false;
    m_havePending = false;
    m_haveNext = false;
    m_executedAtoms = 0;
    m_pending.clear();
    m_port.clear();
    m_portSynchronised = false;
}

bool SimEtm3::Enabled() const
{
    return m_debug.TraceEnabled() && (m_control & (kPowerDown | kProgramming)) == 0 &&
           m_enableEvent == kAlwaysTrue;
}

bool SimEtm3::Tracing()
{
    const bool enabled = Enabled();
    if (enabled && !m_tracing)
    {
        m_tracing = true;
        m_havePending = false;
        m_haveNext = false;
        m_syncDue = true;
        m_syncReason = kSyncReasonTraceOn;
    }
    else if (!enabled && m_tracing)
    {
        if (m_havePending)
            Atom(m_pendingPassed);
        FlushAtoms();
        m_tracing = false;
        m_havePending = false;
    }
    return m_tracing;
}

uint32_t SimEtm3::NextSequential(uint32_t pc) const
{
    uint16_t halfword = 0;
    if (const uint8_t* host = m_cpu.HostPointer(pc, 2))
        std::memcpy(&halfword, host, 2);
    const bool wide = (halfword & 0xE000u) == 0xE000u && (halfword & 0xF800u) != 0xE000u;
    return pc + (wide ? 4 : 2);
}

bool SimEtm3::IsConditionalBranch(uint32_t pc) const
{
    uint16_t halfwords[2] = {};
    const uint8_t* host = m_cpu.HostPointer(pc, 4);
    if (host == nullptr)
        return false;
    std::memcpy(halfwords, host, 4);
    const uint16_t first = halfwords[0];
    // CBZ and CBNZ are traced as conditional branches: not taken, they fail.
    if ((first & 0xF500u) == 0xB100u)
        return true;
    // B<c> with an 8-bit offset; condition 0xE is undefined and 0xF is SVC.
    if ((first & 0xF000u) == 0xD000u)
        return ((first >> 8) & 0xFu) < 0xE;
    // B<c>.W: the condition in bits 9-6 of the first halfword; 0xE and 0xF are other
    // instructions in that space.
    if ((first & 0xF800u) == 0xF000u && (halfwords[1] & 0xD000u) == 0x8000u)
        return ((first >> 6) & 0xFu) < 0xE;
    return false;
}

void SimEtm3::OnArrive(uint32_t pc)
{
    // An exception return passes through an EXC_RETURN value, which is no code.
    if (m_tracing && m_havePending && pc < kNotCode)
        Retire(pc);
}

void SimEtm3::OnInstruction(uint32_t pc, bool conditionPassed)
{
    if (!Tracing())
        return;
    if (m_havePending)
        Retire(pc);
    else if (m_haveNext && pc != m_next)
        Branch(pc, false, 0);
    // The synchronisation frequency register counts trace bytes.
    if (m_sinceSync >= std::max(m_syncFrequency, kShortestSyncPeriod) && !m_syncDue)
    {
        m_syncDue = true;
        m_syncReason = kSyncReasonPeriodic;
    }
    if (m_syncDue)
    {
        Synchronise(pc, m_syncReason);
        m_syncDue = false;
    }
    m_havePending = true;
    m_pendingPassed = conditionPassed;
    m_pendingConditional = IsConditionalBranch(pc);
    m_next = NextSequential(pc);
    m_haveNext = true;
}

void SimEtm3::Retire(uint32_t arrivedAt)
{
    const bool branched = arrivedAt != m_next;
    // A conditional branch that did not branch failed its condition.
    Atom(m_pendingPassed && (branched || !m_pendingConditional));
    m_havePending = false;
    if (branched)
        Branch(arrivedAt, false, 0);
    m_next = arrivedAt;
    m_haveNext = true;
}

void SimEtm3::OnExceptionEntry(uint32_t returnAddress, uint32_t handler)
{
    if (!m_tracing)
        return;
    // The instruction before the exception retired; a branch to the return address came first
    // when the exception was taken there.
    if (m_havePending)
        Retire(returnAddress & ~1u);
    Branch(handler & ~1u, true, m_cpu.CurrentException());
    m_next = handler & ~1u;
    m_haveNext = true;
}

void SimEtm3::OnExceptionReturn(uint32_t, uint32_t returnAddress)
{
    if (!m_tracing)
        return;
    if (m_havePending)
    {
        Atom(m_pendingPassed);
        m_havePending = false;
    }
    Branch(returnAddress & ~1u, false, 0);
    m_next = returnAddress & ~1u;
    m_haveNext = true;
}

void SimEtm3::Atom(bool executed)
{
    // Format-1 P-headers: up to 15 E atoms, then at most one N atom.
    if (executed)
    {
        if (m_executedAtoms == 15)
            FlushAtoms();
        ++m_executedAtoms;
        return;
    }
    Packet(static_cast<uint8_t>(0x80 | (m_executedAtoms << 2) | 0x40));
    m_executedAtoms = 0;
}

void SimEtm3::FlushAtoms()
{
    if (m_executedAtoms == 0)
        return;
    Packet(static_cast<uint8_t>(0x80 | (m_executedAtoms << 2)));
    m_executedAtoms = 0;
}

void SimEtm3::Synchronise(uint32_t pc, uint8_t reason)
{
    FlushAtoms();
    for (int zero = 0; zero < 5; ++zero)
        Packet(0x00);
    Packet(0x80);
    Packet(0x08);
    Packet(static_cast<uint8_t>(reason << 5));
    const uint32_t address = pc | 1u; // bit 0: Thumb state
    for (int shift = 0; shift < 32; shift += 8)
        Packet(static_cast<uint8_t>(address >> shift));
    m_sinceSync = 0;
}

void SimEtm3::Branch(uint32_t target, bool exception, uint32_t exceptionNumber)
{
    FlushAtoms();
    // Every address whole: bit 0 set marks the packet (and the Thumb state), bit 7 more to come.
    Packet(static_cast<uint8_t>(0x80 | (target & 0x7E) | 1));
    Packet(static_cast<uint8_t>(0x80 | ((target >> 7) & 0x7F)));
    Packet(static_cast<uint8_t>(0x80 | ((target >> 14) & 0x7F)));
    Packet(static_cast<uint8_t>(0x80 | ((target >> 21) & 0x7F)));
    // The fifth byte of a Thumb address; bit 6 announces exception information.
    Packet(static_cast<uint8_t>((exception ? 0x50 : 0x10) | ((target >> 28) & 0x0F)));
    if (!exception)
        return;
    const bool wide = exceptionNumber > 15;
    Packet(static_cast<uint8_t>(((exceptionNumber & 0xF) << 1) | (wide ? 0x80 : 0)));
    if (wide)
        Packet(static_cast<uint8_t>((exceptionNumber >> 4) & 0x1F));
}

void SimEtm3::Packet(uint8_t byte)
{
    m_pending.push_back({kTraceId, byte});
    ++m_sinceSync;
    if (m_pending.size() > kFrameData)
        Frame(false);
}

void SimEtm3::PortItm(const uint8_t* bytes, size_t count)
{
    for (size_t index = 0; index < count; ++index)
        m_pending.push_back({kItmTraceId, bytes[index]});
    while (m_pending.size() > kFrameData)
        Frame(false);
}

void SimEtm3::Frame(bool pad)
{
    if (m_pending.empty() || (m_pending.size() <= kFrameData && !pad))
        return;
    if (!m_portSynchronised || m_framesSinceSync >= kFramesPerSync)
    {
        for (const uint8_t sync : {0xFF, 0xFF, 0xFF, 0x7F})
            m_port.push_back(sync);
        m_portSynchronised = true;
        m_framesSinceSync = 0;
    }
    ++m_framesSinceSync;

    uint8_t frame[16] = {};
    uint8_t auxiliary = 0;
    // An even position holds an ID change (bit 0 set) or a data byte whose bit 0 moves to the
    // auxiliary byte; an ID change whose auxiliary bit is set takes effect after the next byte.
    const auto changeTo = [&](size_t position, uint8_t id)
    {
        if (position % 2 == 0)
        {
            frame[position] = static_cast<uint8_t>((id << 1) | 1);
            return position + 1;
        }
        // An odd position: the byte before goes one on, behind a change announced in its place.
        const size_t before = position - 1;
        const uint8_t moved = static_cast<uint8_t>(frame[before] | ((auxiliary >> (before / 2)) & 1u));
        frame[before] = static_cast<uint8_t>((id << 1) | 1);
        auxiliary |= static_cast<uint8_t>(1u << (before / 2));
        frame[position] = moved;
        return position + 1;
    };
    const auto put = [&](size_t position, uint8_t data)
    {
        if (position % 2 == 0)
        {
            frame[position] = static_cast<uint8_t>(data & 0xFE);
            auxiliary |= static_cast<uint8_t>((data & 1u) << (position / 2));
        }
        else
            frame[position] = data;
    };

    uint8_t current = m_pending.front().first;
    frame[0] = static_cast<uint8_t>((current << 1) | 1);
    size_t position = 1;
    size_t taken = 0;
    while (position < 15 && taken < m_pending.size())
    {
        const auto [id, data] = m_pending[taken];
        if (id != current)
        {
            position = changeTo(position, id);
            current = id;
            continue;
        }
        put(position++, data);
        ++taken;
    }
    // The rest of the frame belongs to the null source, whose bytes are dropped.
    if (position < 15)
        changeTo(position, 0);
    frame[15] = auxiliary;
    m_port.insert(m_port.end(), std::begin(frame), std::end(frame));
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(taken));
    while (m_port.size() > kPortBytes)
        m_port.pop_front();
}

std::vector<uint8_t> SimEtm3::TakePortBytes()
{
    FlushAtoms();
    while (!m_pending.empty())
        Frame(true);
    std::vector<uint8_t> bytes(m_port.begin(), m_port.end());
    m_port.clear();
    m_portSynchronised = false;
    return bytes;
}
