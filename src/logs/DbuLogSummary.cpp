/*
 * The shared part of every log summary: per row the smallest and largest value with their times,
 * the log's source list copy, the overflow and flag-clear counts, the feature client and the
 * stored settings. All row data and counts live under `mutex_`; derived logs feed it through the
 * `Locked` helpers while holding that lock, and the public getters take it themselves. Resize
 * gives the rows storage and creates the feature client, so until it runs every row-indexed call
 * sees empty vectors and returns false, 0 or nothing. Calls that forward to the manager fall back
 * to plain text or false when there is no manager.
 */
#include "logs/DbuLogSummary.h"

#include "logs/DbuLogTexts.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuMessages.h"
#include "runtime/GeReplacingOfstream.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <ostream>

namespace
{

// Each key gets the core's suffix when stored, so every core's summary keeps its own values.
const char* const kSumEnabledKey = "SumEnabled";
const char* const kShowTimeSumKey = "ShowTimeSum";

} // namespace

DbuLogSummary::DbuLogSummary(int32_t core, int32_t rows, DbuLogManager* manager)
    : manager_(manager), core_(core), rows_(rows)
{
}

DbuLogSummary::~DbuLogSummary() = default;

void DbuLogSummary::SetFeatureClient(std::unique_ptr<DbuFeatureClient> client)
{
    client_ = std::move(client);
}

void DbuLogSummary::SetEnabled(bool on)
{
    if (client_)
        client_->Request(on);
}

bool DbuLogSummary::IsEnabled() const
{
    return client_ && client_->IsOn();
}

void DbuLogSummary::Resize()
{
    {
        std::lock_guard lock(mutex_);
        // A negative row count yields no rows instead of a huge size after conversion, e.g. -1
        // becomes 0.
        const size_t rows = static_cast<size_t>(std::max(rows_, 0));
        sources_.assign(rows, SourceRow());
        stats_.assign(rows, DbuLogValueStats());
        // ClearRow runs after the vectors are rebuilt, with the lock held as its contract
        // requires, so each log's own counters restart with the fresh statistics.
        for (uint32_t row = 0; row < rows; ++row)
            ClearRow(row);
        // Without a manager the time column is assumed; LoadSettings reads the show-time flag only
        // when this is true.
        timeColumn_ = !manager_ || manager_->HasTimeChoice();
    }
    // Called after the lock is released; SetEnabled and IsEnabled do nothing until this client
    // exists.
    CreateFeatureClient();
}

// The caller holds `mutex_`; the source list is kept, only statistics and counts are cleared.
void DbuLogSummary::ResetLocked()
{
    flagClearCount_ = 0;
    overflowCount_ = 0;
    for (uint32_t row = 0; row < stats_.size(); ++row)
    {
        stats_[row] = DbuLogValueStats();
        ClearRow(row);
    }
}

void DbuLogSummary::Reset()
{
    {
        std::lock_guard lock(mutex_);
        ResetLocked();
    }
    // OnReset runs outside the lock.
    OnReset();
}

void DbuLogSummary::ResetRow(uint32_t row)
{
    std::lock_guard lock(mutex_);
    if (row >= stats_.size())
        return;
    stats_[row] = DbuLogValueStats();
    ClearRow(row);
}

void DbuLogSummary::SyncSources()
{
    if (!manager_)
        return;
    // The manager is asked before the summary's lock is taken: the two locks are never nested.
    std::vector<SourceRow> current;
    {
        std::lock_guard lock(mutex_);
        // Only the row count is read under the lock; the manager is then asked without it.
        current.resize(sources_.size());
    }
    for (uint32_t row = 0; row < current.size(); ++row)
    {
        SourceRow& source = current[row];
        // An invalid row keeps the default unsigned sign and zero size.
        source.valid = manager_->IsSourceInUse(row) && manager_->GetSourceName(row, source.name);
        if (!source.valid)
            continue;
        source.isSigned = manager_->IsSourceSigned(row);
        source.size = manager_->GetSourceSize(row);
    }
    std::lock_guard lock(mutex_);
    // Both sizes bound the loop because `sources_` may have been resized between the two locked
    // sections.
    for (uint32_t row = 0; row < current.size() && row < sources_.size(); ++row)
    {
        // Only a vanished source or a new name clears the row: a source renamed from "a" to "b"
        // loses its extremes, while one that keeps its name but changes size or sign keeps them.
        if (!current[row].valid || current[row].name != sources_[row].name)
        {
            stats_[row] = DbuLogValueStats();
            ClearRow(row);
        }
        sources_[row] = current[row];
    }
}

bool DbuLogSummary::GetEntry(uint32_t row, DbuLogValueStats& stats) const
{
    std::lock_guard lock(mutex_);
    // `rows_` can be lowered by SetRowCount below the size of the vectors, so both bounds are
    // checked.
    if (row >= static_cast<uint32_t>(std::max(rows_, 0)) || row >= sources_.size() || !sources_[row].valid)
        return false;
    stats = stats_[row];
    // A row with no value yet is returned with default statistics but keeps its two times, with
    // ResetCount applied to each.
    if (!stats.valid)
    {
        const Dbu::Trace::Timestamp minimumTime = stats.minimumTime;
        const Dbu::Trace::Timestamp maximumTime = stats.maximumTime;
        stats = DbuLogValueStats();
        stats.minimumTime = minimumTime;
        stats.maximumTime = maximumTime;
        stats.minimumTime.ResetCount();
        stats.maximumTime.ResetCount();
    }
    return true;
}

// The first value sets both extremes; after that only a strictly greater or smaller value replaces
// one. Values 5, 3, 5 give minimum 3 and maximum 5 at the first 5's time.
void DbuLogSummary::AddValueLocked(uint32_t row, int64_t value, Dbu::Trace::Timestamp time, bool flagClear)
{
    if (row >= stats_.size())
        return;
    DbuLogValueStats& stats = stats_[row];
    if (!stats.valid)
    {
        stats.valid = true;
        stats.minimum = stats.maximum = value;
        stats.minimumTime = stats.maximumTime = time;
        stats.minimumFlag = stats.maximumFlag = flagClear;
        return;
    }
    // Equal values change nothing: an extreme keeps the time it was first reached.
    if (value > stats.maximum)
    {
        stats.maximum = value;
        stats.maximumTime = time;
        stats.maximumFlag = flagClear;
    }
    else if (value < stats.minimum)
    {
        stats.minimum = value;
        stats.minimumTime = time;
        stats.minimumFlag = flagClear;
    }
}

void DbuLogSummary::SetSourceSizeLocked(uint32_t row, uint32_t bytes)
{
    if (row < sources_.size())
        sources_[row].size = bytes;
}

bool DbuLogSummary::SourceValidLocked(uint32_t row) const
{
    return row < sources_.size() && sources_[row].valid;
}

const std::string& DbuLogSummary::SourceNameLocked(uint32_t row) const
{
    // A static empty string lets an unknown row still return a reference.
    static const std::string none;
    return row < sources_.size() ? sources_[row].name : none;
}

uint64_t DbuLogSummary::GetOverflowCount() const
{
    std::lock_guard lock(mutex_);
    return overflowCount_;
}

uint64_t DbuLogSummary::GetFlagClearCount() const
{
    std::lock_guard lock(mutex_);
    return flagClearCount_;
}

bool DbuLogSummary::GetSourceName(uint32_t row, std::string& name) const
{
    std::lock_guard lock(mutex_);
    if (!SourceValidLocked(row))
        return false;
    name = sources_[row].name;
    return true;
}

uint32_t DbuLogSummary::GetSourceSize(uint32_t row) const
{
    std::lock_guard lock(mutex_);
    return row < sources_.size() ? sources_[row].size : 0;
}

void DbuLogSummary::SetShowTime(bool on)
{
    // The choice is taken only when the manager offers one, or when there is no manager.
    if (!manager_ || manager_->HasTimeChoice())
        showTime_ = on;
}

bool DbuLogSummary::GetShowTime() const
{
    return showTime_;
}

std::string DbuLogSummary::GetTimeText(Dbu::Trace::Timestamp time) const
{
    return manager_ ? manager_->GetTimeText(time, showTime_) : DbuLogTimeText(time, showTime_);
}

std::string DbuLogSummary::GetValueText(uint32_t row, uint32_t value) const
{
    // GetSourceSize takes `mutex_`, so this must not be called while the summary lock is held.
    return manager_ ? manager_->GetValueText(row, value, GetSourceSize(row)) : std::to_string(value);
}

std::string DbuLogSummary::GetPercentText(Dbu::Trace::Timestamp part, Dbu::Trace::Timestamp whole) const
{
    return manager_ ? manager_->GetPercentText(part, whole) : std::string("-");
}

bool DbuLogSummary::HasTime() const
{
    return manager_ && manager_->HasTime();
}

bool DbuLogSummary::GetCurrentTime(Dbu::Trace::Timestamp& time) const
{
    return manager_ && manager_->GetCurrentTime(time);
}

bool DbuLogSummary::IsDetailed() const
{
    // Details are shown only while `DbuLogManager::NotTesting()` is false, and the manager, if
    // any, reports itself detailed.
    return (!manager_ || manager_->IsDetailed()) && !DbuLogManager::NotTesting();
}

void DbuLogSummary::StoreSettings(UxPersistentStorage* storage, const std::string& section) const
{
    if (!storage)
        return;
    const std::string suffix = DbuLogCoreSuffix(core_);
    // Booleans are stored as 0 or 1.
    storage->Store(section, kSumEnabledKey + suffix, int32_t{IsEnabled()});
    storage->Store(section, kShowTimeSumKey + suffix, int32_t{showTime_});
}

void DbuLogSummary::LoadSettings(UxPersistentStorage* storage, const std::string& section)
{
    if (!storage)
        return;
    const std::string suffix = DbuLogCoreSuffix(core_);
    bool on = false;
    if (DbuLoadLogFlag(*storage, section, kSumEnabledKey + suffix, on))
        SetEnabled(on);
    // LoadSettings only takes effect after Resize. Before it, no client exists to take the enabled
    // flag, and `timeColumn_` still holds its default.
    if (timeColumn_ && DbuLoadLogFlag(*storage, section, kShowTimeSumKey + suffix, on))
        showTime_ = on;
}

void DbuLogSummary::WriteSaveTime(std::ostream& stream) const
{
    Dbu::Trace::Timestamp now;
    if (!GetCurrentTime(now))
        return;
    // `showTime_` picks both the timestamp's text form and the message that frames it.
    const std::string text = showTime_ ? now.ToString(1, 0) : now.ToString(0, 0);
    stream << "\n"
           << (ResFormat(showTime_ ? DbuLogText::kSavedAtTime : DbuLogText::kSavedAtCycles) % text).Str();
}

bool DbuLogSummary::SaveAs(const std::string& defaultName,
                           const std::function<void(std::ostream&)>& write) const
{
    DfFileSaveRequest request;
    request.title = LoadStr(DbuLogText::kSaveTitle);
    request.defaultName = defaultName;
    request.extension = "log";
    request.filter = LoadStr(DbuLogText::kSaveFilter);
    std::string path;
    // The file is written only when the dialog returns a path.
    return DfFileSaveDialog(request, path) && WriteSummaryFile(path, write);
}

bool DbuLogSummary::WriteSummaryFile(const std::string& path, const std::function<void(std::ostream&)>& write)
{
    bool written = false;
    {
        // The inner block closes the stream before any warning is reported.
        GeReplacingOfstream file(path, std::ios::out | std::ios::binary);
        if (file.is_open())
        {
            write(file);
            file.flush();
            // Checking `good()` after the flush also reports errors raised by `write` or the flush
            // itself, not only a failed open.
            written = file.good();
        }
    }
    if (!written)
        ReportWarning((ResFormat(DbuLogText::kCannotOpenFile) % path).Str());
    return written;
}

uint32_t DbuLogSummary::SourceSizeLocked(uint32_t row) const
{
    return row < sources_.size() ? sources_[row].size : 0;
}

bool DbuLogSummary::SourceSignedLocked(uint32_t row) const
{
    return row < sources_.size() && sources_[row].isSigned;
}

int64_t DbuLogSummary::SourceValueLocked(uint32_t row, uint32_t value) const
{
    const uint32_t bytes = SourceSizeLocked(row);
    if (bytes == 0)
        return 0;
    const uint32_t masked = value & DbuLogValueMask(bytes);
    // The sign bit lies at the top of the source's size, capped at 4 bytes so the shift is at most
    // 31.
    const uint32_t signBit = 1u << (8 * std::min<uint32_t>(bytes, 4) - 1);
    // Signed source of 1 byte whose masked value is 0xF0: the sign bit is 0x80, so the result is
    // 240 - 256 = -16.
    if (SourceSignedLocked(row) && (masked & signBit) != 0)
        return int64_t{masked} - (int64_t{signBit} << 1);
    return int64_t{masked};
}

void DbuLogSummary::SetSourceNameLocked(uint32_t row, const std::string& name)
{
    if (row < sources_.size())
        sources_[row].name = name;
}
