/*
 * Keeps running per-id statistics for one interrupt or state log, guarded by the summary's mutex.
 * AddRecord folds each record into the row of its masked id. The first record of an id enters it
 * in appearance_ and stores its name. Write copies the seen rows under the lock and formats them
 * after releasing it. Save chooses between the test path and the save dialog, and
 * CreateFeatureClient clears what has been seen before a new client is attached.
 */
#include "logs/DbuStateLogSummary.h"

#include "logs/DbuLogTexts.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <ostream>
#include <string>

namespace
{

// Bit 7 of a record's status: the record reports an overflow rather than a transition of its id.
constexpr uint8_t kSummaryOverflow = 0x80;
// Bit 3 of the status; when it is clear the record counts as flagged.
constexpr uint8_t kSummaryExact = 0x08;

} // namespace

// seen_ and rows_ are sized for all 1024 ids at the start, so AddRecord can index them directly
// with the masked id.
DbuStateLogSummary::DbuStateLogSummary(int32_t core, DbuStateLogManager* manager)
    : DbuLogSummary(core, DbuStateLogManager::kIds, manager), stateManager_(manager),
      seen_(DbuStateLogManager::kIds), rows_(DbuStateLogManager::kIds)
{
}

int32_t DbuStateLogSummary::RowCount() const
{
    std::lock_guard lock(mutex_);
    // Counts the distinct ids seen since the last clear, in order of first sight, rather than the
    // 1024 slots.
    return static_cast<int32_t>(appearance_.size());
}

void DbuStateLogSummary::CreateFeatureClient()
{
    {
        std::lock_guard lock(mutex_);
        // Clearing seen_ makes the next record of every id restart its row in AddRecord; rows_
        // itself is not touched here.
        std::fill(seen_.begin(), seen_.end(), 0);
        appearance_.clear();
    }
    // Without a manager the statistics are still cleared, but no feature client is created.
    if (!stateManager_)
        return;
    const DbuStateFeatureNames& names = stateManager_->GetFeatureNames();
    SetFeatureClient(std::make_unique<DbuFeatureClient>(names.group, names.summary,
                                                        LoadStr(stateManager_->GetTextIds().summaryClient)));
}

void DbuStateLogSummary::OnReset()
{
    if (DbuLogManager* manager = Manager())
        manager->UpdateSummaryWindow(true);
}

void DbuStateLogSummary::ClearRow(uint32_t row)
{
    if (row >= rows_.size())
        return;
    DbuStateSummaryRow& statistics = rows_[row];
    const Dbu::Trace::Timestamp total = statistics.totalInside;
    // Only the clock source of totalInside survives a clear, with its count set to zero, so later
    // stays keep adding on the same source; an invalid total becomes source 0.
    statistics = DbuStateSummaryRow();
    statistics.totalInside = Dbu::Trace::Timestamp::OfCount(total.IsValid() ? total.Source() : 0, 0);
}

void DbuStateLogSummary::AddRecord(const DbuStateLog& record)
{
    // The name is asked of the manager before the summary's lock is taken.
    const uint32_t id = record.number & DbuStateLogManager::kIdMask;
    std::string name;
    bool needName = false;
    {
        std::lock_guard lock(mutex_);
        // Overflow records never look up a name. If another record marks the id seen between the
        // two locks, the fetched name simply goes unused.
        needName = !(record.status & kSummaryOverflow) && !seen_[id];
    }
    if (needName && Manager())
        Manager()->GetSourceName(id, name);
    std::lock_guard lock(mutex_);
    // Passes whether bit 7 is set and whether bit 3 is clear; a false answer keeps the record out
    // of the per-id rows.
    if (!CountRecordLocked((record.status & kSummaryOverflow) != 0, (record.status & kSummaryExact) == 0))
        return;
    DbuStateSummaryRow& row = rows_[id];
    if (!seen_[id])
    {
        seen_[id] = 1;
        appearance_.push_back(id);
        SetSourceNameLocked(id, name);
        // First sight of the id: the row restarts, and totalInside takes the record's clock source
        // with count 0.
        row = DbuStateSummaryRow();
        row.totalInside = Dbu::Trace::Timestamp::OfCount(record.time.Source(), 0);
    }
    const Dbu::Trace::Timestamp time = record.time;
    // Only status 3 (enter) and 4 (leave) change the row; any other status only counts the record
    // and marks the id seen.
    switch (record.status & 7u)
    {
    case 3:
    {
        ++row.enterCount;
        const Dbu::Trace::Timestamp previous = row.lastEnter;
        row.lastEnter = time;
        if (!row.firstEnter.IsValid())
            row.firstEnter = time;
        // An interval needs an earlier valid enter. For example, enters at 100, 250 and 300 give
        // intervals 150 and 50, so the minimum is 50 and the maximum 150.
        if (row.enterCount == 1 || !previous.IsValid())
            break;
        const Dbu::Trace::Timestamp interval = time - previous;
        if (!row.maxInterval.IsValid() || row.maxInterval < interval)
            row.maxInterval = interval;
        if (!row.minInterval.IsValid() || interval < row.minInterval)
            row.minInterval = interval;
        break;
    }
    case 4:
    {
        row.lastLeave = time;
        // A leave with no recorded enter only sets lastLeave. Otherwise the stay is measured from
        // the latest enter: entering at 100 and leaving at 130 adds 30 to totalInside.
        if (!row.lastEnter.IsValid())
            break;
        const Dbu::Trace::Timestamp stay = time - row.lastEnter;
        row.totalInside =
            Dbu::Trace::Timestamp::OfCount(row.totalInside.Source(), row.totalInside.Count() + stay.Count());
        if (!row.maxInside.IsValid() || row.maxInside < stay)
            row.maxInside = stay;
        if (!row.minInside.IsValid() || stay < row.minInside)
            row.minInside = stay;
        break;
    }
    default:
        break;
    }
}

bool DbuStateLogSummary::GetEntry(uint32_t id, DbuStateSummaryRow& row) const
{
    if (id >= DbuStateLogManager::kIds)
        return false;
    std::lock_guard lock(mutex_);
    // The stored row is copied even for an unseen id, but the answer is false in that case.
    row = rows_[id];
    return seen_[id] != 0;
}

bool DbuStateLogSummary::HasBreakSupport() const
{
    return stateManager_ && stateManager_->HasBreakSupport();
}

void DbuStateLogSummary::StoreSettings(UxPersistentStorage* storage) const
{
    if (!storage || !stateManager_)
        return;
    const std::string& section = stateManager_->GetSectionName();
    DbuLogSummary::StoreSettings(storage, section);
    // The key carries the core suffix, so the interrupt summary of each core keeps its own sort
    // order.
    storage->Store(section, stateManager_->GetSortOrderKey() + DbuLogCoreSuffix(Core()),
                   static_cast<int32_t>(sortOrder_));
}

void DbuStateLogSummary::LoadSettings(UxPersistentStorage* storage)
{
    if (!storage || !stateManager_)
        return;
    const std::string& section = stateManager_->GetSectionName();
    DbuLogSummary::LoadSettings(storage, section);
    int32_t order = 0;
    // A stored order outside 0 to 17 is ignored and the current order stays.
    if (storage->Load(section, stateManager_->GetSortOrderKey() + DbuLogCoreSuffix(Core()), order) &&
        order >= 0 && static_cast<uint32_t>(order) <= kLastSortOrder)
        sortOrder_ = static_cast<uint32_t>(order);
}

Dbu::Trace::Timestamp DbuStateLogSummary::TimeInside(const DbuStateSummaryRow& row, bool haveNow,
                                                     Dbu::Trace::Timestamp now)
{
    Dbu::Trace::Timestamp inside = row.totalInside;
    if (!haveNow)
        return inside;
    // When no stay has completed yet, the whole span since the first enter counts as inside.
    if (inside.Count() == 0 && row.firstEnter.IsValid())
        return now - row.firstEnter;
    // Still inside when the last enter is later than the last leave. For example, total 30, last
    // enter 200, last leave 130 and now 260 give 30 + 60 = 90.
    if (row.lastEnter.IsValid() && (!row.lastLeave.IsValid() || row.lastLeave < row.lastEnter))
        inside =
            Dbu::Trace::Timestamp::OfCount(inside.Source(), inside.Count() + (now - row.lastEnter).Count());
    return inside;
}

bool DbuStateLogSummary::Save() const
{
    // Outside a test run, or without a manager, the user picks the file.
    if (!UxUsingModeIsTesting() || !stateManager_)
        return SaveAsDialog();
    std::string path;
    if (!stateManager_->GetTestSummaryPath(path))
    {
        ReportWarning("Failed to find TEST_CORE_DIR environment variable");
        return false;
    }
    return WriteSummaryFile(path, [this](std::ostream& stream) { Write(stream); });
}

bool DbuStateLogSummary::SaveAsDialog() const
{
    // Falls back to "Summary.log" when there is no manager.
    return SaveAs(stateManager_ ? stateManager_->GetSummaryFileName() : std::string("Summary.log"),
                  [this](std::ostream& stream) { Write(stream); });
}

void DbuStateLogSummary::Write(std::ostream& stream) const
{
    struct Block
    {
        std::string name;
        DbuStateSummaryRow row;
    };
    std::vector<Block> blocks;
    {
        // The snapshot is taken in id order, not in order of first sight, and all formatting below
        // runs without holding the mutex.
        std::lock_guard lock(mutex_);
        for (uint32_t id = 0; id < DbuStateLogManager::kIds; ++id)
            if (seen_[id])
                blocks.push_back({SourceNameLocked(id), rows_[id]});
    }
    // Without a manager the text ids are default-constructed.
    const DbuStateTextIds ids = stateManager_ ? stateManager_->GetTextIds() : DbuStateTextIds();
    const bool showTime = GetShowTime();
    Dbu::Trace::Timestamp now;
    const bool haveNow = GetCurrentTime(now);
    const auto time = [&](Dbu::Trace::Timestamp value) { return GetTimeText(value); };
    for (const Block& block : blocks)
    {
        const DbuStateSummaryRow& row = block.row;
        stream << block.name << "\n";
        stream << "  " << LoadStr(DbuLogText::kCountLine) << ":        \t" << row.enterCount << "\n";
        // An id that was never entered gets only its name and count lines.
        if (row.enterCount == 0)
        {
            stream << "\n\n";
            continue;
        }
        stream << "  " << LoadStr(DbuLogText::kFirstEnterLine) << ":     \t" << time(row.firstEnter) << "\n";
        const Dbu::Trace::Timestamp inside = TimeInside(row, haveNow, now);
        if (showTime)
            stream << "  " << LoadStr(DbuLogText::kTimeInsideLine) << ":     \t";
        else
            stream << "  " << LoadStr(DbuLogText::kCyclesInsideLine) << ":   \t";
        stream << time(inside) << "\n";
        // Prints "-" when the current time is not known.
        stream << "  " << LoadStr(DbuLogText::kShareInsideLine) << ":     \t"
               << (haveNow ? GetPercentText(inside, now) : std::string("-")) << "%\n";
        // The stay lines appear only after at least one completed stay; the interval lines also
        // need two or more enters.
        if (row.minInside.IsValid())
        {
            stream << "  " << LoadStr(ids.minimumDuration) << ":        \t" << time(row.minInside) << "\n";
            stream << "  " << LoadStr(ids.maximumDuration) << ":        \t" << time(row.maxInside) << "\n";
            if (row.enterCount > 1)
            {
                stream << "  " << LoadStr(DbuLogText::kMinimumIntervalLine) << ": \t" << time(row.minInterval)
                       << "\n";
                stream << "  " << LoadStr(DbuLogText::kMaximumIntervalLine) << ": \t" << time(row.maxInterval)
                       << "\n";
            }
        }
        stream << "\n\n";
    }
    // Only the detailed summary ends with the flagged and overflow counters.
    if (IsDetailed())
    {
        stream << "\n"
               << (ResFormat(DbuLogText::kFlagClearLine) % std::to_string(GetFlagClearCount())).Str()
               << "\n\n";
        stream << (ResFormat(DbuLogText::kOverflowLine) % ("          " + std::to_string(GetOverflowCount())))
                      .Str()
               << "\n";
    }
    WriteSaveTime(stream);
}
