#pragma once
// One decoded piece of ETMv3 trace as the store keeps it: the items themselves and the
// compact item table the windows and profiling read.
#include "trace/DbuTraceDataProviderFragment.h"
#include "trace/etm3/TdEtm3Decoder.h"

#include <memory>
#include <span>
#include <vector>

class TdTraceETM3DataProviderFragment : public DbuTraceDataProviderFragment
{
public:
    // Copies the items and fills the item table from `startTime` on: an item is code only
    // when it is an instruction that no exception cancelled, whether it passed its condition
    // or not (the core went through it either way).
    TdTraceETM3DataProviderFragment(std::span<const TdEtm3TraceItem> items, bool continuesPrevious,
                                    uint64_t startTime);

    int32_t GetItemCount() const override { return static_cast<int32_t>(entries_.size()); }
    bool GetItemCells(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                      bool* notCode) const override;
    bool FailedCondition(int32_t index) const override;
    int32_t GetBackendMemory() const override
    {
        return static_cast<int32_t>(entries_.size() * sizeof(TdEtm3TraceItem));
    }

    const std::vector<TdEtm3TraceItem>& Entries() const { return entries_; }

private:
    std::vector<TdEtm3TraceItem> entries_;
};
