#pragma once
// What the flat profiler asks of the companion that sampling attaches to it (power sampling):
// a per-row accumulator for each function's address range, columns and comparators of its own,
// and the same time-range and snapshot steps the flat counts take.
#include "profiling/DbuProfilerData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A row's share of the symbiont's data.
class DbuSymbiontData
{
public:
    virtual ~DbuSymbiontData() = default;
    // Appends the row's symbiont cells, given the profile's total sample count.
    virtual void AppendCells(std::vector<std::string>& cells, uint64_t totalSamples, bool bars) const = 0;
};

class DbuSamplingSymbiont
{
public:
    virtual ~DbuSamplingSymbiont() = default;
    // The accumulator of the address range [start, end); the "other" row asks with all ones,
    // the never-counting row with 0 and 0.
    virtual std::unique_ptr<DbuSymbiontData> MakeAccumulator(uint32_t start, uint32_t end) = 0;
    virtual void AddColumns(std::vector<DbuProfilingColumn>& columns) = 0;
    virtual const DbuProfilerDataLess* GetSortLess(int32_t column, bool ascending) = 0;
    virtual void SetOn(bool on) = 0;
    virtual bool IsOn() const = 0;
    // The text of the window's menu entry that shows or hides the symbiont's columns.
    virtual std::wstring DisplayName() const { return L"Power"; }
    virtual void SetTimeRange(uint64_t start, uint64_t end) = 0;
    virtual void Clear() = 0;
    virtual void Save() = 0;
    virtual void Restore() = 0;
    virtual void Swap() = 0;
};
