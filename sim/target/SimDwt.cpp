#include "target/SimDwt.h"

#include <algorithm>
#include <array>
#include <limits>

namespace
{
constexpr uint32_t kCtrl = 0x000;
constexpr uint32_t kCycCnt = 0x004;
constexpr uint32_t kPcsr = 0x01C;
constexpr uint32_t kComparators = 0x020; // COMP, MASK, FUNCTION and a gap, 16 bytes each

constexpr uint32_t kCtrlCycCntEna = 1u << 0;
constexpr uint32_t kCtrlCycTap = 1u << 9;
constexpr uint32_t kCtrlPcSampleEna = 1u << 12;
constexpr uint32_t kCtrlExcTrcEna = 1u << 16;
constexpr uint32_t kCtrlWritable = 0x007F1FFF;
constexpr uint32_t kFunctionWritable = 0x000FFDAF;
constexpr uint32_t kFunctionCycMatch = 1u << 7;
constexpr uint32_t kFunctionDataVMatch = 1u << 8;
constexpr uint32_t kFunctionEmitRange = 1u << 5;
constexpr uint32_t kFunctionMatched = 1u << 24;
constexpr uint32_t kFunctionPcMatchHalt = 0x4;
constexpr uint32_t kFunctionSamplePc = 0x1;

// Hardware source packet ids.
constexpr unsigned kIdException = 1;
constexpr unsigned kIdPcSample = 2;
constexpr unsigned kIdDataPc = 8;
constexpr unsigned kIdDataOffset = 9;
constexpr unsigned kIdDataValue = 16;

// What a comparator does for each FUNCTION value when it compares data addresses. With
// EMITRANGE set, the address offset takes the place of the PC.
struct FunctionRow
{
    uint8_t function;
    bool onRead;
    bool onWrite;
    bool halt;
    bool emitPc;
    bool emitValue;
};
constexpr std::array<FunctionRow, 10> kFunctions{{
    {0x1, true, true, false, true, false},
    {0x2, true, true, false, false, true},
    {0x3, true, true, false, true, true},
    {0x5, true, false, true, false, false},
    {0x6, false, true, true, false, false},
    {0x7, true, true, true, false, false},
    {0xC, true, false, false, false, true},
    {0xD, false, true, false, false, true},
    {0xE, true, false, false, true, true},
    {0xF, false, true, false, true, true},
}};

const FunctionRow* FindFunction(uint32_t function)
{
    for (const auto& row : kFunctions)
        if (row.function == (function & 0xF))
            return &row;
    return nullptr;
}

uint32_t IgnoreMask(uint32_t mask)
{
    return mask >= 32 ? 0xFFFFFFFF : (1u << mask) - 1;
}
} // namespace

SimDwt::SimDwt(unsigned comparators, SimRunState& run, const SimCoreDebug& debug, SimItm& itm)
    : m_run(run), m_debug(debug), m_itm(itm), m_comparators(comparators)
{
}

void SimDwt::PowerOnReset()
{
    m_ctrl = 0;
    m_cycCntBase = 0;
    m_cycCntBaseCycle = m_run.cycles;
    std::fill(m_comparators.begin(), m_comparators.end(), Comparator{});
    UpdateWatchesData();
}

bool SimDwt::CycCntRuns() const
{
    return m_debug.TraceEnabled() && (m_ctrl & kCtrlCycCntEna);
}

bool SimDwt::CycleMatchArmed() const
{
    return !m_comparators.empty() && (m_comparators[0].function & kFunctionCycMatch);
}

uint32_t SimDwt::CycCnt() const
{
    return CycCntRuns() ? uint32_t(m_cycCntBase + (m_run.cycles - m_cycCntBaseCycle)) : m_cycCntBase;
}

void SimDwt::RebaseCycCnt()
{
    m_cycCntBase = CycCnt();
    m_cycCntBaseCycle = m_run.cycles;
}

void SimDwt::ScheduleSync()
{
    // Synchronisation packets go out each time the CYCCNT bit SYNCTAP selects toggles.
    unsigned syncTap = (m_ctrl >> 10) & 3u;
    if (syncTap == 0)
        return;
    uint64_t period = uint64_t{1} << (22 + 2 * syncTap);
    m_nextSync = m_run.cycles + (period - (CycCnt() & (period - 1)));
}

void SimDwt::ScheduleCycleMatch()
{
    if (!CycleMatchArmed())
        return;
    uint32_t distance = m_comparators[0].comp - CycCnt();
    m_nextCycMatch = m_run.cycles + (distance == 0 ? uint64_t{1} << 32 : distance);
}

uint64_t SimDwt::PcSamplePeriod() const
{
    return uint64_t{((m_ctrl >> 1) & 0xFu) + 1} * ((m_ctrl & kCtrlCycTap) ? 1024u : 64u);
}

uint64_t SimDwt::NextEvent() const
{
    uint64_t next = std::numeric_limits<uint64_t>::max();
    if (!CycCntRuns())
        return next;
    if ((m_ctrl & kCtrlPcSampleEna) && Tracing())
        next = std::min(next, m_nextPcSample);
    unsigned syncTap = (m_ctrl >> 10) & 3u;
    if (m_itm.Enabled() && syncTap != 0 && m_itm.SendsSynchronisation())
        next = std::min(next, m_nextSync);
    if (CycleMatchArmed())
        next = std::min(next, m_nextCycMatch);
    return next;
}

void SimDwt::Advance(uint32_t pc)
{
    if (!CycCntRuns())
        return;
    if ((m_ctrl & kCtrlPcSampleEna) && Tracing() && m_run.cycles >= m_nextPcSample)
    {
        m_nextPcSample = m_run.cycles + PcSamplePeriod();
        // A sleeping core has no PC to sample: the one-byte form says so.
        m_itm.Emit(m_run.sleeping ? SimSwo::Hardware(kIdPcSample, 0, 1)
                                  : SimSwo::Hardware(kIdPcSample, pc, 4));
    }
    unsigned syncTap = (m_ctrl >> 10) & 3u;
    if (syncTap != 0 && m_itm.SendsSynchronisation() && m_run.cycles >= m_nextSync)
    {
        m_itm.EmitSynchronisation();
        ScheduleSync();
    }
    if (CycleMatchArmed() && m_run.cycles >= m_nextCycMatch)
    {
        Comparator& comparator = m_comparators[0];
        m_nextCycMatch = m_run.cycles + (uint64_t{1} << 32);
        comparator.matched = true;
        if ((comparator.function & 0xF) == kFunctionPcMatchHalt && m_debug.DebugEnabled())
        {
            m_run.watchHit = true;
            m_run.attention = true;
        }
        else if ((comparator.function & 0xF) == kFunctionSamplePc && Tracing())
            m_itm.Emit(SimSwo::Hardware(kIdPcSample, pc, 4));
    }
}

void SimDwt::AppendCodeMatches(std::vector<SimCodeMatch>& matches) const
{
    for (size_t index = 0; index < m_comparators.size(); ++index)
    {
        const Comparator& comparator = m_comparators[index];
        if (comparator.function & (kFunctionCycMatch | kFunctionDataVMatch))
            continue;
        if ((comparator.function & 0xF) == kFunctionPcMatchHalt)
            matches.push_back({comparator.comp, IgnoreMask(comparator.mask), static_cast<int>(index)});
    }
}

void SimDwt::UpdateWatchesData()
{
    m_watchesData = false;
    for (const Comparator& comparator : m_comparators)
    {
        uint32_t function = comparator.function & 0xF;
        if (comparator.function & kFunctionCycMatch)
            continue;
        bool pcMatch = function == kFunctionPcMatchHalt && !(comparator.function & kFunctionDataVMatch);
        if (!pcMatch && FindFunction(function) != nullptr)
            m_watchesData = true;
    }
}

bool SimDwt::AddressMatch(const Comparator& comparator, uint32_t address, unsigned size) const
{
    uint32_t ignore = IgnoreMask(comparator.mask);
    for (unsigned byte = 0; byte < size; ++byte)
        if (((address + byte) & ~ignore) == (comparator.comp & ~ignore))
            return true;
    return false;
}

void SimDwt::OnDataAccess(bool write, uint32_t address, unsigned size, uint32_t value)
{
    if (!m_watchesData)
        return;
    for (size_t index = 0; index < m_comparators.size(); ++index)
    {
        Comparator& comparator = m_comparators[index];
        const FunctionRow* row = FindFunction(comparator.function);
        if (row == nullptr || (comparator.function & kFunctionCycMatch) ||
            !(write ? row->onWrite : row->onRead))
            continue;
        if (comparator.function & kFunctionDataVMatch)
        {
            unsigned valueBytes = 1u << ((comparator.function >> 10) & 3u);
            uint32_t valueMask = valueBytes == 4 ? 0xFFFFFFFF : (1u << (valueBytes * 8)) - 1;
            if (size != valueBytes || (value & valueMask) != (comparator.comp & valueMask))
                continue;
            size_t linked = (comparator.function >> 12) & 0xF;
            if (linked != index && linked < m_comparators.size() &&
                !AddressMatch(m_comparators[linked], address, size))
                continue;
        }
        else if (!AddressMatch(comparator, address, size))
            continue;
        comparator.matched = true;
        if (row->halt && m_debug.DebugEnabled())
        {
            m_run.watchHit = true;
            m_run.attention = true;
        }
        if (!Tracing())
            continue;
        // The packets of one access go together, dated by one timestamp.
        unsigned base = static_cast<unsigned>(index) * 2;
        std::vector<uint8_t> packets;
        if (comparator.function & kFunctionEmitRange)
            packets = SimSwo::Hardware(kIdDataOffset + base, address & 0xFFFF, 2);
        else if (row->emitPc)
            packets = SimSwo::Hardware(kIdDataPc + base, m_run.pc, 4);
        if (row->emitValue)
        {
            const std::vector<uint8_t> valuePacket =
                SimSwo::Hardware(kIdDataValue + base + (write ? 1 : 0), value, size);
            packets.insert(packets.end(), valuePacket.begin(), valuePacket.end());
        }
        if (!packets.empty())
            m_itm.Emit(packets);
    }
}

void SimDwt::EmitExceptionTrace(unsigned number, unsigned function)
{
    if ((m_ctrl & kCtrlExcTrcEna) && Tracing())
        m_itm.Emit(SimSwo::Hardware(kIdException, (number & 0x1FF) | (function << 12), 2));
}

uint32_t SimDwt::Read(uint32_t offset, bool sideEffects)
{
    switch (offset)
    {
    case kCtrl:
        return (static_cast<uint32_t>(m_comparators.size()) << 28) | m_ctrl;
    case kCycCnt:
        return CycCnt();
    case kPcsr:
        return m_run.halted ? 0xFFFFFFFF : m_run.pc;
    default:
        break;
    }
    if (offset < kComparators || offset >= kComparators + 16 * m_comparators.size())
        return 0;
    Comparator& comparator = m_comparators[(offset - kComparators) / 16];
    switch ((offset - kComparators) % 16)
    {
    case 0x0:
        return comparator.comp;
    case 0x4:
        return comparator.mask;
    case 0x8:
    {
        uint32_t value = comparator.function | (comparator.matched ? kFunctionMatched : 0);
        if (sideEffects)
            comparator.matched = false;
        return value;
    }
    default:
        return 0;
    }
}

void SimDwt::Write(uint32_t offset, uint32_t value)
{
    if (offset == kCtrl)
    {
        RebaseCycCnt();
        uint32_t previous = m_ctrl;
        m_ctrl = value & kCtrlWritable;
        // The sample counter counts the running core's cycles down from its period: a core
        // halted when sampling is switched on is not sampled where it sits.
        if ((m_ctrl & kCtrlPcSampleEna) && !(previous & kCtrlPcSampleEna))
            m_nextPcSample = m_run.cycles + PcSamplePeriod();
        ScheduleSync();
    }
    else if (offset == kCycCnt)
    {
        m_cycCntBase = value;
        m_cycCntBaseCycle = m_run.cycles;
        ScheduleSync();
    }
    else if (offset >= kComparators && offset < kComparators + 16 * m_comparators.size())
    {
        size_t index = (offset - kComparators) / 16;
        Comparator& comparator = m_comparators[index];
        switch ((offset - kComparators) % 16)
        {
        case 0x0:
            comparator.comp = value;
            break;
        case 0x4:
            comparator.mask = value & 0x1F;
            break;
        case 0x8:
            // Only the first comparator compares the cycle count.
            comparator.function = value & kFunctionWritable & (index == 0 ? ~0u : ~kFunctionCycMatch);
            break;
        default:
            break;
        }
        UpdateWatchesData();
    }
    ScheduleCycleMatch();
}
