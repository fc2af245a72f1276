/*
 * Stores memory usage samples as two-word log entries and gives the sampler thread a way to push
 * into them. PushMemUsageRecord finds the one registered keeper through a process-wide slot
 * guarded by a mutex. Each pushed record then reaches ConvertRecords as a fragment, which feeds
 * the manager's summary and the timeline stripe and, while the keeper is enabled, appends an
 * entry. OnEntryAdded then indexes each entry by its ticks. ReadRecord, WriteFile and SaveLog read
 * the entries back, taking the usage from the second word.
 */
#include "power/DbuMemUsageKeeper.h"

#include "logs/DbuLogLayout.h"
#include "logs/DbuStripeContentFeed.h"
#include "norfra/UxPersistentStorage.h"
#include "power/DbuMemUsageManager.h"
#include "power/DbuMemUsageSummary.h"
#include "runtime/DbuFeatureClient.h"

#include <mutex>

namespace
{

// Word 0 holds the time offset from the entry's base and word 1 the usage in kB, as ReadRecord
// decodes them.
constexpr uint32_t kMemUsageEntryWords = 2;

// A row of MemUsage.log after its time: the usage in kB.
bool MemUsageRowCells(const DbuLogEntryView& entry, std::string& cells)
{
    // A shorter entry gives no row rather than a row with a missing cell.
    if (entry.wordCount < kMemUsageEntryWords)
        return false;
    cells = std::to_string(entry.words[1]);
    return true;
}

struct MemUsageKeeperSlot
{
    // Held while the keeper enters or leaves the slot and while a record is pushed, so that
    // the sampler never pushes into a keeper that is going.
    std::mutex mutex;
    DbuMemUsageKeeper* keeper = nullptr;
};

MemUsageKeeperSlot& TheMemUsageKeeper()
{
    // A function-local static, so the slot and its mutex are built on first use from whichever
    // thread asks first.
    static MemUsageKeeperSlot slot;
    return slot;
}

} // namespace

bool PushMemUsageRecord(std::unique_ptr<DbuMemUsageRecord[]> record)
{
    MemUsageKeeperSlot& slot = TheMemUsageKeeper();
    // The lock is kept across PushFragment, so the keeper's destructor waits for a push that is in
    // progress before it leaves the slot.
    std::lock_guard lock(slot.mutex);
    if (!slot.keeper || !record)
        return false;
    // The record array holds exactly one sample, hence the count of 1.
    slot.keeper->PushFragment(std::move(record), 1);
    return true;
}

DbuMemUsageKeeper::DbuMemUsageKeeper(DbuMemUsageManager* manager)
    : DbuLogKeeperContainer(0, kMemUsageLogLayout), DbuFeatureManager(kCategory, "Memory Usage"),
      manager_(manager)
{
    // The time column is always time: the show-time choice is not the memory log's.
    SetTimeColumn(false);
    // Registration happens after both bases are built; a second keeper would replace the first in
    // the slot.
    MemUsageKeeperSlot& slot = TheMemUsageKeeper();
    std::lock_guard lock(slot.mutex);
    slot.keeper = this;
}

DbuMemUsageKeeper::~DbuMemUsageKeeper()
{
    {
        MemUsageKeeperSlot& slot = TheMemUsageKeeper();
        std::lock_guard lock(slot.mutex);
        // Only this keeper's own registration is cleared, so a newer keeper that took the slot
        // stays reachable.
        if (slot.keeper == this)
            slot.keeper = nullptr;
    }
    // Leaving the slot first means no new fragment can arrive while the updater winds down.
    StopUpdater();
    ReleaseFeatureClients();
}

bool DbuMemUsageKeeper::ReadRecord(uint64_t sequence, DbuMemUsageRecord& record) const
{
    uint64_t base = 0;
    uint32_t head = 0;
    uint32_t words[kMemUsageEntryWords] = {};
    uint32_t wordsRead = 0;
    if (!ReadEntry(sequence, kMemUsageEntryWords, base, head, words, wordsRead) ||
        wordsRead < kMemUsageEntryWords)
        return false;
    // The entry's time is its base plus the offset in word 0, e.g. base 5000 and word 1200 give
    // 6200.
    record.time = StampOf(base + words[0]);
    record.usage = words[1];
    return true;
}

bool DbuMemUsageKeeper::WriteFile(const std::string& path) const
{
    return WriteLogFile(path, {"Usage"}, &MemUsageRowCells);
}

bool DbuMemUsageKeeper::SaveLog() const
{
    return SaveLogAs("MemUsage.log", {"Usage"}, &MemUsageRowCells);
}

bool DbuMemUsageKeeper::SetActive(bool on)
{
    SetEnabled(on);
    // Reports the requested state, not a value read back from the feature.
    return on;
}

void DbuMemUsageKeeper::StoreSettings()
{
    DbuLogKeeper::StoreSettings(UxPersistentStorage::GetStorage("Debug"), kSection);
}

void DbuMemUsageKeeper::LoadSettings()
{
    DbuLogKeeper::LoadSettings(UxPersistentStorage::GetStorage("Debug"), kSection);
}

void DbuMemUsageKeeper::Initialise()
{
    SetFeatureClients(std::make_unique<DbuFeatureClient>(kCategory, kLogClient, "Memory Usage"),
                      std::make_unique<DbuFeatureClient>(kCategory, kGraphClient,
                                                         "Real Timeline Window Memory Usage Graph"));
    SetSourceCount(2);
    StartUpdater();
}

void DbuMemUsageKeeper::ConvertRecords(const DbuMemUsageRecord* records, uint32_t count)
{
    bool added = false;
    for (uint32_t index = 0; index < count; ++index)
    {
        const DbuMemUsageRecord& record = records[index];
        if (manager_)
            manager_->Summary().AddRecord(record);
        AddStripeSample(0, {record.time, record.usage, 1, 1});
        if (!IsEnabled())
            continue;
        AddEntry(record.time, 0, 1, &record.usage);
        added = true;
    }
    // The manager is marked dirty only when at least one entry was stored, not for records that
    // only updated the summary and stripe.
    if (added && manager_)
        manager_->SetDirty(true);
}

void DbuMemUsageKeeper::OnEntryAdded(uint32_t /*head*/, uint64_t ticks, uint64_t sequence)
{
    if (DbuLogTimeIndex* index = MutableSourceIndex(0))
        index->Insert(ticks, sequence);
    GlobalIndex().Insert(ticks, sequence);
}
