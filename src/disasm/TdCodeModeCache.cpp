#include "disasm/TdCodeModeCache.h"

namespace
{
constexpr int32_t kNoEarlierAnswer = 3;
}

bool HasCodeSymbol(const std::vector<TdSymbolInfo>& symbols)
{
    for (const TdSymbolInfo& symbol : symbols)
        if ((symbol.kind == TdSymbolInfo::Kind::AsmLabel || symbol.kind == TdSymbolInfo::Kind::Function) &&
            !symbol.flagSet)
            return true;
    return false;
}

int TdCodeModeCache::Lookup(const DkLocation& location)
{
    ++fillCounter_;
    const auto address = static_cast<uint32_t>(location.address);
    for (;;)
    {
        for (Line& line : lines_)
        {
            if (line.stamp == 0 || address - line.base >= kLineBytes)
                continue;
            // A hit does not renew the stamp: the line filled longest ago is replaced first.
            const uint32_t index = address - line.base;
            if (!line.known[index])
            {
                line.mode[index] = ComputeMode(location);
                line.known[index] = 1;
            }
            return line.mode[index];
        }
        Line* victim = &lines_[0];
        for (Line& line : lines_)
            if (line.stamp < victim->stamp)
                victim = &line;
        victim->base = address & ~(kLineBytes - 1);
        victim->known.fill(0);
        victim->stamp = fillCounter_++;
        if (victim->stamp == 0) // the counter wrapped; 0 would mark the line empty
            victim->stamp = fillCounter_++;
    }
}

int TdCodeModeCache::LookupLocation(DkZoneId zone, uint64_t address)
{
    const DkLocation location{zone, 0, address};
    return Lookup(location);
}

bool TdCodeModeCache::IsThumbAt(uint32_t address)
{
    return LookupLocation(0, address) == TdCodeMode::Thumb;
}

void TdCodeModeCache::Invalidate()
{
    for (Line& line : lines_)
        line.stamp = 0;
}

bool TdCodeModeCache::CodeSymbolAt(DkZoneId zone, uint64_t address)
{
    const DkLocation location{zone, 0, address};
    return HasCodeSymbol(DisasmServices().GetSymbolsAtLocation(location));
}

int TdCodeModeCache::ComputeMode(const DkLocation& location)
{
    switch (DisasmServices().GetInstructionClass(location))
    {
    case TdCodeClass::Thumb:
    case TdCodeClass::Thumb2:
        return TdCodeMode::Thumb;
    case TdCodeClass::Arm:
    case TdCodeClass::Arm2:
        return TdCodeMode::Arm;
    case TdCodeClass::Data:
        return TdCodeMode::Data;
    default:
        return SymbolHeuristic(location);
    }
}

int TdCodeModeCache::SymbolHeuristic(const DkLocation& location)
{
    const DkZoneId zone = location.zone;
    const uint64_t address = location.address;

    // 1. An address far from the last one classified starts afresh.
    if (!(lastProbed_ <= address && address <= lastProbed_ + 124))
        probeState_ = kNoEarlierAnswer;
    lastProbed_ = address & ~uint64_t{1};
    const auto probe = static_cast<uint32_t>(lastProbed_);

    // 2. A code symbol at the even address means ARM, at the odd one Thumb (which wins).
    int answer = TdCodeMode::Unknown;
    if (CodeSymbolAt(zone, lastProbed_))
        answer = TdCodeMode::Arm;
    if (CodeSymbolAt(zone, lastProbed_ + 1))
        answer = TdCodeMode::Thumb;
    // The exception vectors are ARM code.
    if (lastProbed_ < 32)
        answer = TdCodeMode::Arm;
    if (answer != TdCodeMode::Unknown)
        return probeState_ = answer;
    // No ARM instruction can start at a halfword-aligned address.
    if (probe & 2)
        return probeState_ = TdCodeMode::Thumb;

    // 3. Backward scan for the symbol of the code this address belongs to.
    const uint32_t reach = probeState_ == kNoEarlierAnswer ? 4096 : 64;
    const uint32_t lower = probe > reach ? probe - reach : 0;
    for (uint32_t a = probe + 1; a > lower; --a)
    {
        if ((a & 3) == 2 || !CodeSymbolAt(zone, a))
            continue;
        return probeState_ = (a & 1) ? TdCodeMode::Thumb : TdCodeMode::Arm;
    }
    // 4. Code shortly after an address already classified keeps its mode.
    if (probeState_ != kNoEarlierAnswer)
        return probeState_;

    // 5. Forward scan for the next code symbol.
    const uint32_t upper = probe > 0xFFFFFFFEu - 4096 ? 0xFFFFFFFEu : probe + 4096;
    for (uint32_t a = probe + 3; a < upper; a += 2)
    {
        if (CodeSymbolAt(zone, a))
            return probeState_ = TdCodeMode::Thumb;
        if (((a - 1) & 2) == 0 && CodeSymbolAt(zone, a - 1))
            return probeState_ = TdCodeMode::Arm;
    }
    probeState_ = TdCodeMode::Unknown;
    return TdCodeMode::Unknown;
}
