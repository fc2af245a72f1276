#pragma once
// The running statistics of an interrupt log or of the state log: per id how often it was
// entered, its first entry, the time spent inside, the shortest and longest stay and interval
// between entries; log-wide the flagged records and the overflows. Fed record by record by the
// keeper's updater; saved as the log's summary file.
#include "logs/DbuLogSummary.h"
#include "logs/DbuStateLogManager.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

struct DbuStateSummaryRow
{
    uint64_t reserved = 0;
    uint64_t enterCount = 0;
    Dbu::Trace::Timestamp totalInside;
    Dbu::Trace::Timestamp minInside;
    Dbu::Trace::Timestamp maxInside;
    Dbu::Trace::Timestamp minInterval;
    Dbu::Trace::Timestamp maxInterval;
    Dbu::Trace::Timestamp lastEnter;
    Dbu::Trace::Timestamp lastLeave;
    Dbu::Trace::Timestamp firstEnter;
};

class DbuStateLogSummary final : public DbuLogSummary
{
public:
    static constexpr uint32_t kLastSortOrder = 17;

    DbuStateLogSummary(int32_t core, DbuStateLogManager* manager);

    int32_t RowCount() const override;
    void AddRecord(const DbuStateLog& record);
    // The id's statistics; false for an id above 1023 or one not seen since the last reset.
    bool GetEntry(uint32_t id, DbuStateSummaryRow& row) const;
    using DbuLogSummary::GetEntry;
    bool HasBreakSupport() const;
    uint32_t GetSortOrder() const { return sortOrder_; }
    void SetSortOrder(uint32_t order) { sortOrder_ = order; }
    void StoreSettings(UxPersistentStorage* storage) const;
    void LoadSettings(UxPersistentStorage* storage);

    // The summary file: in a test run under TEST_CORE_DIR, otherwise through the save dialog.
    bool Save() const;
    bool SaveAsDialog() const;
    void Write(std::ostream& stream) const;
    // The time spent inside up to `now` (when known): a stay that has not ended counts until now.
    static Dbu::Trace::Timestamp TimeInside(const DbuStateSummaryRow& row, bool haveNow,
                                            Dbu::Trace::Timestamp now);

protected:
    void CreateFeatureClient() override;
    void OnReset() override;
    void ClearRow(uint32_t row) override;

private:
    DbuStateLogManager* stateManager_;
    std::vector<uint8_t> seen_;
    std::vector<DbuStateSummaryRow> rows_;
    std::vector<uint32_t> appearance_;
    uint32_t sortOrder_ = 0;
};
