#include "profiling/ProfilerDataFlat.h"

#include "profiling/DbuSamplingSymbiont.h"

#include <cstdio>

ProfilerDataFlat::ProfilerDataFlat(std::string name, uint32_t start, uint32_t size)
    : name_(std::move(name)), start_(start), size_(size)
{
}

void ProfilerDataFlat::GetCells(std::vector<std::string>& out, bool bars) const
{
    out.push_back(name_);
    out.push_back(std::to_string(count_));
    out.push_back(FormatBarCell(bars, count_, total_));
    if (size_ == 0)
        out.emplace_back("-");
    else
    {
        char range[32];
        std::snprintf(range, sizeof range, "0x%x-0x%x", start_, start_ + size_ - 1);
        out.emplace_back(range);
    }
    if (const DbuSymbiontData* data = GetSymbiontData())
        data->AppendCells(out, total_, bars);
}
