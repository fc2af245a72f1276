#pragma once
// The data log's manager of each core, and the data log's functions for the rest of the driver:
// the session creates the managers and shuts them down; the comparator code adds a source when it
// programs a data-log comparator and removes it when the breakpoint goes; the SWO decoder pushes
// its records into the keeper of a core.
//
// A source's id is its slot in the manager's table, the lowest free one. The table starts with
// 10 slots and grows by 10 when all are taken. The head word and the summary keep only the id's
// low 2 bits: the comparator code adds one source per comparator, at most four at a time, so its
// sources take ids 0 to 3, and the SWO decoder gives each record the id of the source its
// comparator serves (DataLogSources.h).
#include "logs/DbuDataLogKeeper.h"
#include "logs/DbuDataLogSummary.h"
#include "logs/DbuLogManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A data-log source as the breakpoint system describes it; the manager keeps a copy.
struct DataLogSourceInfo
{
    uint32_t mode = 0;
    uint32_t pcSizeInBytes = 4;
    uint32_t baseAddress = 0;
    uint32_t baseAddressMask = 0xFFFF0000;
    uint32_t zone = 0;
    std::string desc;
    uint32_t extra = 0;
};

struct DataLogSourceSlot
{
    bool inUse = false;
    DataLogSourceInfo info;
    DataLogSymbol symbol;
};

class DbuDataLogManager final : public DbuLogManager
{
public:
    static constexpr uint32_t kSlotGrowth = 10;
    // What AddSource answers when it adds nothing: no slot ever has this index.
    static constexpr uint32_t kNoSource = 0xFFFFFFFF;

    explicit DbuDataLogManager(int32_t core);
    ~DbuDataLogManager() override;

    void Shutdown() override;
    // The data log's windows, on the user-interface thread (posted from any thread).
    void UpdateLogWindow(bool full) override;
    void UpdateSummaryWindow(bool full) override;
    bool IsSourceInUse(uint32_t id) const override;
    bool GetSourceName(uint32_t id, std::string& name) const override;
    bool GetSourceSymbol(uint32_t id, DataLogSymbol& symbol) const override;
    uint64_t GetSummaryTotal() const override;
    void SetHexDisplay(uint32_t id, bool hex) override;
    bool IsHexDisplay(uint32_t id) const override;
    bool GetValueRange(uint32_t id, DbuLogValueStats& range) const override;
    bool IsSourceSigned(uint32_t id) const override;
    uint32_t GetSourceSize(uint32_t id) const override;
    void ResetSources() override;
    void OnResetCleared() override;
    void OnCleared() override;
    void StoreSettings() override;
    void LoadSettings() override;
    std::string GetSourceText(uint32_t id) const override;
    void ClearSummary() override;

    // The new source's id (the lowest free slot); kNoSource once the settings were stored at the
    // end of the session.
    uint32_t AddSource(const DataLogSourceInfo& info);
    // False when no source has the id. The entries of a removed source stay, marked removed,
    // unless it was the last source: then the log is emptied.
    bool RemoveSource(uint32_t id);
    bool GetSourceInfo(uint32_t id, DataLogSourceInfo& info) const;
    bool GetSummaryEntry(uint32_t id, DbuLogValueStats& stats) const;
    void AddToSummary(const DataLogRecord& record);
    uint32_t SourceCount() const;
    uint32_t SlotCount() const;
    // The source's description for a separate front end's timeline channel: sixteen groups of a
    // key and a value; empty for a free slot.
    std::wstring DescriptorText(uint32_t id) const;

    // Writes DataLog.log or DataSummary.log through the save dialog; false when nothing was
    // written.
    bool SaveLog() override;
    bool SaveSummary() override;
    // Lets the host program list the log, switch it and save it and its summary.
    void Publish();

    // Null once shut down.
    DbuDataLogKeeper* Keeper() const { return keeper_.get(); }
    DbuDataLogSummary& Summary() { return *summary_; }
    const DbuDataLogSummary& Summary() const { return *summary_; }

private:
    // Under the manager lock.
    void GrowLocked(uint32_t size);

    std::unique_ptr<DbuDataLogKeeper> keeper_;
    std::unique_ptr<DbuDataLogSummary> summary_;
    std::vector<DataLogSourceSlot> slots_;
    uint32_t inUse_ = 0;
    uint32_t pcSize_ = 4;
};

// The most cores the data log serves.
constexpr int32_t kDbuDataLogCores = 8;

// Creates and starts a manager per core, once per load: a second call does nothing until the
// managers are destroyed.
void DbuCreateDataLogManagers(int32_t coreCount);
void DbuDestroyDataLogManagers();
DbuDataLogManager* DbuDataLogManagerForCore(int32_t core);
// Hands the records to the keeper of the core; an empty batch, or one for a core without a data
// log, is freed.
void DbuDataLogPushFragment(std::unique_ptr<DataLogRecord[]> records, uint32_t count, int32_t core);
bool DbuDataLogsBusy();
// The core's manager's AddSource and RemoveSource; kNoSource and false without a manager.
uint32_t DbuDataLogAddSource(const DataLogSourceInfo& info, int32_t core);
bool DbuDataLogRemoveSource(uint32_t id, int32_t core);
