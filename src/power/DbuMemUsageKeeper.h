#pragma once
// The memory usage log's store: one entry per sample of the host process's memory, all of
// source 0, with the usage in kB as the entry's one word. The keeper is the feature manager of
// the category "MEM_USAGE": while its list window's client ("MEM_USAGE") or its timeline
// stripe's ("MEM_USAGE_GRAPH") holds it on, samples are stored; records that arrive while it is
// off are dropped whole (no statistics, no stripe sample, no entry).
#include "logs/DbuLogKeeperContainer.h"
#include "runtime/DbuFeatureManager.h"
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <memory>
#include <string>

class DbuMemUsageManager;

// One sample as the sampler hands it over.
struct DbuMemUsageRecord
{
    // Clock 13, in whole milliseconds of real time.
    Dbu::Trace::Timestamp time;
    // The host's memory figure divided by 1000: kB.
    uint32_t usage = 0;
};

class DbuMemUsageKeeper final : public DbuLogKeeperContainer<DbuMemUsageRecord>, public DbuFeatureManager
{
public:
    static constexpr const char* kCategory = "MEM_USAGE";
    static constexpr const char* kLogClient = "MEM_USAGE";
    static constexpr const char* kGraphClient = "MEM_USAGE_GRAPH";
    static constexpr const char* kSection = "MemUsage";

    explicit DbuMemUsageKeeper(DbuMemUsageManager* manager);
    ~DbuMemUsageKeeper() override;

    // The entry of that running number; false when it is not (or no longer) held.
    bool ReadRecord(uint64_t sequence, DbuMemUsageRecord& record) const;
    // MemUsage.log at `path`: the clock's name, the titles, then one row per retained entry,
    // oldest first, its time in whole milliseconds and its usage in kB. False, having warned
    // with the path, when the file cannot be written.
    bool WriteFile(const std::string& path) const;
    // Through the host's save dialog; false when the user cancels or nothing was written.
    bool SaveLog() const;

    bool SetActive(bool on) override;
    void SaveToFile() override { SaveLog(); }
    void StoreSettings() override;
    void LoadSettings() override;
    void Initialise() override;
    std::string Name() const override { return "Memory Usage"; }

protected:
    void ConvertRecords(const DbuMemUsageRecord* records, uint32_t count) override;
    // Every entry goes into source 0's index and the global one.
    void OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence) override;

private:
    DbuMemUsageManager* manager_;
};

// Hands one sample to the live keeper (the sampler thread's only way in); false, dropping it,
// when no keeper lives.
bool PushMemUsageRecord(std::unique_ptr<DbuMemUsageRecord[]> record);
