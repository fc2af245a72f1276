#pragma once
// The keeper of the data-sample log: every sampler record becomes one entry, a sample per read
// slot for the timeline, and a line of DataSample.log. An entry's head word:
//
//   bits 28-31 slot i read (and its expression existed), 24-27 slot i's value valid and stored as
//   an extra word (in slot order), 19-22 slot i's expression removed since, 23 a halt mark (no
//   slot bits, no words), 0-16 the word position.
//
// The keeper is the feature manager of "DATA_SAMPLES": while its log client (the list window's
// enable) or its graph client (a data-sample stripe) holds it on, the sampler samples and the
// keeper stores; records that come while it is off are dropped.
#include "logs/DbuLogKeeperContainer.h"
#include "power/DbuDataSampler.h"
#include "runtime/DbuFeatureManager.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuDataSampleManager;

// One decoded entry.
struct DbuDataSampleEntry
{
    static constexpr uint32_t kSlots = DbuDataSample::kSlots;

    Dbu::Trace::Timestamp time;
    uint64_t sequence = 0;
    bool halt = false;
    bool present[kSlots] = {};
    bool valid[kSlots] = {};
    bool removed[kSlots] = {};
    uint32_t value[kSlots] = {};

    // Whether a slot still shows: read, and its expression not removed since.
    bool Shows(uint32_t slot) const { return present[slot] && !removed[slot]; }
    bool ShowsAny() const;
};

class DbuDataSampleKeeper final : public DbuLogKeeperContainer<DbuDataSample>, public DbuFeatureManager
{
public:
    static constexpr uint32_t kSlots = DbuDataSample::kSlots;
    static constexpr uint32_t kPresentShift = 28;
    static constexpr uint32_t kValidShift = 24;
    static constexpr uint32_t kRemovedShift = 19;
    static constexpr uint32_t kHaltBit = 1u << 23;
    static constexpr const char* kCategory = "DATA_SAMPLES";
    static constexpr const char* kLogClient = "DATA_SAMPLES";
    static constexpr const char* kGraphClient = "DATA_SAMPLE_GRAPH";
    static constexpr const char* kSection = "DataSample";

    // The sampler whose sampling follows the feature (may be null in tests).
    DbuDataSampleKeeper(DbuDataSampleManager* manager, DbuDataSampler* sampler);
    ~DbuDataSampleKeeper() override;

    // False when the entry is not (or no longer) retained.
    bool ReadSample(uint64_t sequence, DbuDataSampleEntry& entry) const;
    // The entry `row` places after the oldest one retained.
    bool ReadSampleAt(uint64_t row, DbuDataSampleEntry& entry) const;
    // The sampler's hand-over: one record, one fragment.
    void PushRecord(const DbuDataSample& record);

    // Marks the slot's retained values removed, empties its time index and its stripe samples.
    void RemoveSource(uint32_t slot) override;

    // The feature switch: the sampler samples and the keeper stores while it is on.
    bool SetActive(bool on) override;

    // DataSample.log through the save dialog.
    void SaveToFile() override;
    // DataSample.log at a path; false, with the warning, when it cannot be written.
    bool WriteDataSampleLog(const std::string& path) const;
    void StoreSettings() override;
    void LoadSettings() override;
    void Initialise() override;
    std::string Name() const override { return "Data Sample"; }

protected:
    void ConvertRecords(const DbuDataSample* records, uint32_t count) override;
    // Every read slot's own index, and the global one.
    // An entry belongs to every slot it carries a value of.
    bool IsOfSource(uint32_t head, uint32_t slot) const override;
    void OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence) override;

private:
    bool DecodeLocked(uint64_t sequence, DbuDataSampleEntry& entry) const;
    bool RowCells(const DbuLogEntryView& view, std::string& cells) const;
    // The halt-mark column, then the title of every slot whose expression exists.
    std::vector<std::string> FileTitles() const;

    DbuDataSampleManager* manager_;
    DbuDataSampler* sampler_;
};
