#pragma once
// A fragment whose one engine column is the item's time, for the trace tests and benchmarks;
// whoever makes one fills its items.
#include "trace/DbuTraceDataProviderFragment.h"

#include <cstdint>
#include <string>
#include <vector>

class TimeColumnFragment : public DbuTraceDataProviderFragment
{
public:
    using DbuTraceDataProviderFragment::DbuTraceDataProviderFragment;

    int32_t GetItemCount() const override { return Items().Count(); }
    bool GetItemCells(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                      bool* notCode) const override
    {
        uint64_t time = 0;
        uint32_t pc = 0;
        const bool code = Items().Read(index, time, pc);
        if (location)
            *location = {0, 0, code ? pc : 0};
        if (cells)
            cells->push_back(std::to_string(time));
        if (notCode)
            *notCode = !code;
        return true;
    }
};
