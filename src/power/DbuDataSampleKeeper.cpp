#include "power/DbuDataSampleKeeper.h"

#include "logs/DbuLogLayout.h"
#include "logs/DbuStripeContentFeed.h"
#include "norfra/UxPersistentStorage.h"
#include "power/DbuDataSampleManager.h"
#include "power/DbuDataSampleTexts.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/ResString.h"

#include <memory>

namespace
{

// The delta word and at most one value a slot.
constexpr uint32_t kDataSampleEntryWords = 1 + DbuDataSample::kSlots;

} // namespace

bool DbuDataSampleEntry::ShowsAny() const
{
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        if (Shows(slot))
            return true;
    return false;
}

DbuDataSampleKeeper::DbuDataSampleKeeper(DbuDataSampleManager* manager, DbuDataSampler* sampler)
    : DbuLogKeeperContainer(0, kDataSampleLogLayout), DbuFeatureManager(kCategory, "Data Samples"),
      manager_(manager), sampler_(sampler)
{
}

DbuDataSampleKeeper::~DbuDataSampleKeeper()
{
    StopUpdater();
    ReleaseFeatureClients();
}

bool DbuDataSampleKeeper::DecodeLocked(uint64_t sequence, DbuDataSampleEntry& entry) const
{
    uint64_t base = 0;
    uint32_t head = 0;
    uint32_t words[kDataSampleEntryWords] = {};
    uint32_t wordsRead = 0;
    if (!ReadEntry(sequence, kDataSampleEntryWords, base, head, words, wordsRead) || wordsRead == 0)
        return false;
    entry = DbuDataSampleEntry{};
    entry.sequence = sequence;
    entry.time = StampOf(base + words[0]);
    entry.halt = (head & kHaltBit) != 0;
    uint32_t next = 1;
    for (uint32_t slot = 0; slot < kSlots; ++slot)
    {
        entry.present[slot] = (head >> (kPresentShift + slot)) & 1u;
        entry.valid[slot] = (head >> (kValidShift + slot)) & 1u;
        entry.removed[slot] = (head >> (kRemovedShift + slot)) & 1u;
        if (entry.valid[slot])
            entry.value[slot] = next < wordsRead ? words[next++] : 0;
    }
    return true;
}

bool DbuDataSampleKeeper::ReadSample(uint64_t sequence, DbuDataSampleEntry& entry) const
{
    DbuLogKeeperLock lock(*this);
    return DecodeLocked(sequence, entry);
}

bool DbuDataSampleKeeper::ReadSampleAt(uint64_t row, DbuDataSampleEntry& entry) const
{
    DbuLogKeeperLock lock(*this);
    return DecodeLocked(GetFirstSequence() + row, entry);
}

void DbuDataSampleKeeper::PushRecord(const DbuDataSample& record)
{
    auto records = std::make_unique<DbuDataSample[]>(1);
    records[0] = record;
    PushFragment(std::move(records), 1);
}

void DbuDataSampleKeeper::RemoveSource(uint32_t slot)
{
    if (slot >= kSlots)
        return;
    DbuLogKeeperLock lock(*this);
    MarkSourceEntries(slot, 1u << (kRemovedShift + slot));
    ClearSourceIndex(slot);
    if (DbuStripeContentFeed* content = StripeContent())
        content->ResetSource(slot);
}

bool DbuDataSampleKeeper::SetActive(bool on)
{
    SetEnabled(on);
    if (sampler_)
        sampler_->SetEnabled(on);
    return on;
}

void DbuDataSampleKeeper::ConvertRecords(const DbuDataSample* records, uint32_t count)
{
    if (count == 0)
        return;
    DbuStripeContentFeed* content = StripeContent();
    // Which slots' expressions exist, asked once a fragment: the manager's lock is not taken per
    // record.
    bool exists[kSlots] = {};
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        exists[slot] = manager_ && manager_->IsSourceInUse(slot);
    bool added = false;
    for (uint32_t index = 0; index < count; ++index)
    {
        const DbuDataSample& record = records[index];
        if (manager_)
            manager_->AddToSummary(record);
        if (record.IsHalt())
        {
            if (content)
                content->AddMark(record.time);
            added = AddEntry(record.time, kHaltBit, 0, nullptr) || added;
            continue;
        }
        uint32_t head = 0;
        uint32_t extra[kSlots] = {};
        uint32_t extraCount = 0;
        for (uint32_t slot = 0; slot < kSlots; ++slot)
        {
            const uint8_t status = record.status[slot];
            if (status == DbuDataSample::kNotRead || !exists[slot])
                continue;
            const bool valid = status == DbuDataSample::kValid;
            AddStripeSample(slot, {record.time, record.value[slot], 1, uint8_t(valid ? 1 : 0)});
            head |= 1u << (kPresentShift + slot);
            if (valid)
            {
                head |= 1u << (kValidShift + slot);
                extra[extraCount++] = record.value[slot];
            }
        }
        added = AddEntry(record.time, head, extraCount, extra) || added;
    }
    if (added && manager_)
        manager_->SetDirty(true);
    if (added)
        DbuLogManager::SetSampledTimelineDirty(true);
    DbuLogManager::AdvanceLatestTime(DbuLogManager::kSampledClockDomain, records[count - 1].time);
}

bool DbuDataSampleKeeper::IsOfSource(uint32_t head, uint32_t slot) const
{
    return slot < kSlots && (head & (1u << (kPresentShift + slot))) != 0;
}

void DbuDataSampleKeeper::OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence)
{
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        if (IsOfSource(head, slot))
            if (DbuLogTimeIndex* index = MutableSourceIndex(slot))
                index->Insert(ticks, sequence);
    GlobalIndex().Insert(ticks, sequence);
}

bool DbuDataSampleKeeper::RowCells(const DbuLogEntryView& view, std::string& cells) const
{
    DbuDataSampleEntry entry;
    if (!DecodeLocked(view.sequence, entry))
        return false;
    if (entry.halt)
    {
        cells = LoadStr(DbuDataSampleText::kHaltMark);
        return true;
    }
    if (!entry.ShowsAny())
        return false;
    // The marker column stays empty. A cell per slot whose expression exists, under its title: a
    // slot switched off since (its values marked removed) leaves no cell, so the cells never move
    // under another expression's title.
    for (uint32_t slot = 0; slot < kSlots; ++slot)
    {
        if (!manager_ || !manager_->IsSourceInUse(slot))
            continue;
        cells += "\t";
        if (entry.Shows(slot))
            cells += entry.valid[slot] ? manager_->GetValueText(slot, entry.value[slot], 0) : "---";
    }
    cells += "\t";
    return true;
}

std::vector<std::string> DbuDataSampleKeeper::FileTitles() const
{
    std::vector<std::string> titles{LoadStr(DbuDataSampleText::kHaltMark)};
    for (uint32_t slot = 0; slot < kSlots; ++slot)
    {
        std::string name;
        if (manager_ && manager_->IsSourceInUse(slot) && manager_->GetSourceName(slot, name))
            titles.push_back(name);
    }
    return titles;
}

bool DbuDataSampleKeeper::WriteDataSampleLog(const std::string& path) const
{
    return WriteLogFile(path, FileTitles(),
                        [this](const DbuLogEntryView& view, std::string& cells)
                        { return RowCells(view, cells); });
}

void DbuDataSampleKeeper::SaveToFile()
{
    SaveLogAs("DataSample.log", FileTitles(),
              [this](const DbuLogEntryView& view, std::string& cells) { return RowCells(view, cells); });
}

void DbuDataSampleKeeper::StoreSettings()
{
    DbuLogKeeper::StoreSettings(UxPersistentStorage::GetStorage("Debug"), kSection);
}

void DbuDataSampleKeeper::LoadSettings()
{
    DbuLogKeeper::LoadSettings(UxPersistentStorage::GetStorage("Debug"), kSection);
}

void DbuDataSampleKeeper::Initialise()
{
    SetUpLimitsAndClients(kCategory, kLogClient, DbuDataSampleText::kLogClient, kGraphClient,
                          DbuDataSampleText::kGraphClient, kSlots);
    StartUpdater();
}
