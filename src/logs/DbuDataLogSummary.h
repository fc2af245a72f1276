#pragma once
// The running statistics of one core's data log: per source row (the record's id AND 3) the
// accesses, reads and writes and the smallest and largest value with their times; the overflows,
// the records without an exact time stamp and those without a value. Fed with every record by
// the keeper's updater; saved as DataSummary.log.
#include "logs/DbuLogSummary.h"
#include "trace/swo/SwoPacketRecord.h"

#include <cstdint>
#include <iosfwd>

struct DataLogCounters
{
    uint64_t accesses = 0;
    uint64_t reads = 0;
    uint64_t writes = 0;
};

class DbuDataLogSummary final : public DbuLogSummary
{
public:
    static constexpr uint32_t kRows = 4;

    DbuDataLogSummary(int32_t core, DbuLogManager* manager);

    int32_t RowCount() const override;
    void Add(const SwoDataLogRecord& record);
    // The row's counters; false for a row above 3 or one without a source.
    bool GetCounters(uint32_t row, DataLogCounters& counters) const;
    bool HasNoValueRecords() const;

    // Asks the save dialog for a path and writes DataSummary.log there.
    bool Save() const;
    // The file's text: a block per row with a source, the two counts, the time of saving.
    void Write(std::ostream& stream) const;

protected:
    void CreateFeatureClient() override;
    void OnReset() override;
    void ClearRow(uint32_t row) override;

private:
    DataLogCounters rows_[kRows];
    uint64_t noValueCount_ = 0;
};
