#pragma once
// The running statistics of one core's event log: per channel the number of events, the
// average, smallest and largest value and the average, shortest and longest interval between
// consecutive events; the overflows and the events without an exact time stamp. Fed with every
// record by the keeper's updater; saved as EventSummary.log.
#include "logs/DbuLogSummary.h"
#include "trace/swo/SwoPacketRecord.h"

#include <cstdint>
#include <iosfwd>

struct EventChannelStatistics
{
    uint64_t count = 0;
    Dbu::Trace::Timestamp firstTime;
    Dbu::Trace::Timestamp lastTime;
    Dbu::Trace::Timestamp minInterval; // a difference; invalid until the second event
    Dbu::Trace::Timestamp maxInterval;
    uint64_t sum = 0;
    uint32_t minValue = 0;
    uint32_t maxValue = 0;
};

class DbuEventLogSummary final : public DbuLogSummary
{
public:
    static constexpr uint32_t kChannels = 4;
    // The orders the summary window offers.
    static constexpr int32_t kLastSortOrder = 1;

    DbuEventLogSummary(int32_t core, DbuLogManager* manager);

    void AddRecord(const SwoEventRecord& record);
    bool GetChannelStatistics(uint32_t channel, EventChannelStatistics& statistics) const;
    void SetSourceSize(uint32_t channel, uint32_t bytes);
    void StoreSettings(UxPersistentStorage* storage) const;
    void LoadSettings(UxPersistentStorage* storage);
    int32_t GetSortOrder() const { return sortOrder_; }
    void SetSortOrder(int32_t order) { sortOrder_ = order; }

    // Asks the save dialog for a path and writes EventSummary.log there.
    bool Save() const;
    // The file's text: a block per channel in use, the two counts, the time of saving.
    void Write(std::ostream& stream) const;

protected:
    void CreateFeatureClient() override;
    void OnReset() override;
    void ClearRow(uint32_t row) override;

private:
    EventChannelStatistics channels_[kChannels];
    int32_t sortOrder_ = 0;
};

// (last - first) / (count - 1) on the clock of the difference; invalid below two events.
Dbu::Trace::Timestamp DbuEventAverageInterval(const EventChannelStatistics& statistics);
