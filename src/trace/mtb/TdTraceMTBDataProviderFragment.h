/*
 * Stores the records the decoder produced for one fragment. Row text comes from the engine, which
 * the fragment holds by reference only, so the engine must outlive every fragment it lists.
 */
#pragma once
// A fragment of decoded MTB trace: its records, listed through the engine.
#include "trace/DbuTraceDataProviderFragment.h"
#include "trace/mtb/TdMtbRecord.h"

#include <vector>

class TdJTagTraceMTB;

class TdTraceMTBDataProviderFragment : public DbuTraceDataProviderFragment
{
public:
    TdTraceMTBDataProviderFragment(bool continuesPrevious, const TdJTagTraceMTB& engine)
        : DbuTraceDataProviderFragment(continuesPrevious), engine_(engine)
    {
    }

    int32_t GetItemCount() const override { return static_cast<int32_t>(records_.size()); }
    bool GetItemCells(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                      bool* notCode) const override;
    int32_t GetBackendMemory() const override
    {
        // Counts only the records' own bytes, the vector's size times the record size, not the
        // vector's spare capacity.
        return static_cast<int32_t>(records_.size() * sizeof(TdMtbRecord));
    }

    // Takes the vector by value and moves it in, replacing any earlier records.
    void SetRecords(std::vector<TdMtbRecord> records) { records_ = std::move(records); }
    const std::vector<TdMtbRecord>& Records() const { return records_; }

private:
    const TdJTagTraceMTB& engine_;
    std::vector<TdMtbRecord> records_;
};
