#pragma once
// What the profiling tests share: a table of symbols in place of the debugger's, trace items
// and call records written as short lists, and a wait for the consumers' worker threads.
#include "profiling/DbuProfilingSymbols.h"
#include "trace/PcSequence.h"
#include "trace/Raw.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ProfilingTest
{

// A function or label at an address; `handle` tells symbols apart (0: the next free one).
struct SymbolRow
{
    std::string name;
    uint64_t address = 0;
    bool located = true;
    DkHandle handle = 0;
};

struct RangeRow
{
    uint64_t start = 0;
    uint64_t end = 0;
    std::vector<SymbolRow> functions;
};

class FakeSymbols : public DbuProfilingSymbolSource
{
public:
    std::vector<DbuProfilingSymbol> Functions() override
    {
        ++functionQueries;
        return Describe(functions);
    }
    std::vector<DbuProfilingCodeRange> CodeRanges() override
    {
        std::vector<DbuProfilingCodeRange> described;
        for (const RangeRow& range : ranges)
            described.push_back({range.start, range.end, Describe(range.functions)});
        return described;
    }
    std::vector<DbuProfilingSymbol> CodeLabels() override { return Describe(labels); }

    std::vector<SymbolRow> functions;
    std::vector<RangeRow> ranges;
    std::vector<SymbolRow> labels;
    int32_t functionQueries = 0;

private:
    static std::vector<DbuProfilingSymbol> Describe(const std::vector<SymbolRow>& rows)
    {
        std::vector<DbuProfilingSymbol> symbols;
        for (const SymbolRow& row : rows)
        {
            DbuProfilingSymbol& symbol = symbols.emplace_back();
            symbol.symbol = DkSymbol(row.handle != 0 ? row.handle : HandleOf(row.name));
            symbol.qualifiedName = row.name;
            symbol.name = row.name;
            symbol.hasLocation = row.located;
            symbol.location = DkLocation{0, 0, row.address};
        }
        return symbols;
    }
    // One handle per name, so that a function named in a range and in the list is one symbol.
    static DkHandle HandleOf(const std::string& name)
    {
        return static_cast<DkHandle>(std::hash<std::string>{}(name)) | 1;
    }
};

// Items {pc, flags}, one tick apart from 1000 on.
inline Dbu::Trace::PcSequence Items(const std::vector<std::pair<uint32_t, uint32_t>>& items)
{
    Dbu::Trace::PcSequence sequence;
    uint64_t time = 1000;
    for (const auto& [pc, flags] : items)
        sequence.PushBack(pc, Dbu::Trace::Timestamp::OfCount(0, time++), flags);
    return sequence;
}

inline Dbu::Trace::Raw Record(int16_t kind, uint32_t address, int16_t depth, uint64_t time)
{
    return Dbu::Trace::Raw{Dbu::Trace::Timestamp::OfCount(0, time), address, depth, kind, 0};
}

template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace ProfilingTest
