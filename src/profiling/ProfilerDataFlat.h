#pragma once
// A row of the flat profile: a function (or the functions that share one address range), the
// samples that fell into it, and its address range.
#include "profiling/DbuProfilerData.h"

#include <cstdint>
#include <string>

class ProfilerDataFlat : public DbuProfilerData
{
public:
    ProfilerDataFlat(std::string name, uint32_t start, uint32_t size);

    void GetName(std::string& out) const override { out = name_; }
    // Name, sample count, its percent of the profile's total, "0x<first>-0x<last>" (or "-" for
    // a row without a range), then the symbiont's cells when the row has symbiont data.
    void GetCells(std::vector<std::string>& out, bool bars) const override;

    const std::string& Name() const { return name_; }
    uint64_t Count() const { return count_; }
    uint32_t Start() const { return start_; }
    uint32_t Size() const { return size_; }

    // Set by the profiler under its lock when it refreshes its rows.
    void SetCount(uint64_t count, uint64_t total)
    {
        count_ = count;
        total_ = total;
    }

private:
    std::string name_;
    uint64_t count_ = 0;
    uint64_t total_ = 0;
    uint32_t start_;
    uint32_t size_;
};
