#pragma once
// A fragment of decoded ETM trace: its entries, listed through the engine, and the item table
// the windows and profiling read.
#include "trace/DbuTraceDataProviderFragment.h"
#include "trace/etm/TdEtmTypes.h"

#include <vector>

class TdJTagTraceETM;

class TdTraceDataProviderFragment : public DbuTraceDataProviderFragment
{
public:
    // Fills the item table from `startTime` on: a resolved entry is code at its address, any
    // other is not code.
    TdTraceDataProviderFragment(std::vector<TdEtmEntry> entries, bool continuesPrevious, uint64_t startTime,
                                TdJTagTraceETM& engine);

    int32_t GetItemCount() const override { return static_cast<int32_t>(entries_.size()); }
    bool GetItemCells(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                      bool* notCode) const override;
    int32_t GetBackendMemory() const override
    {
        return static_cast<int32_t>(entries_.size() * sizeof(TdEtmEntry));
    }

    const std::vector<TdEtmEntry>& Entries() const { return entries_; }
    TdJTagTraceETM& Engine() const { return engine_; }

private:
    std::vector<TdEtmEntry> entries_;
    TdJTagTraceETM& engine_;
};
