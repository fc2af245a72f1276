/*
 * Keeps the per-row counters of one core's data log summary and writes them out. Add takes each
 * record under the summary lock and lets the base class count overflows and records without an
 * exact time. It then updates the row chosen by the record's id AND 3. Save and Write copy the
 * valid rows under the lock and format them afterwards, so the stream is never written while the
 * lock is held.
 */
#include "logs/DbuDataLogSummary.h"

#include "logs/DbuDataLogKeeper.h"
#include "logs/DbuDataLogManager.h"
#include "logs/DbuLogTexts.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/ResString.h"

#include <ostream>
#include <string>
#include <vector>

namespace
{

// One indented line of the saved file: the label from the text table, a tab, then the value.
std::string DataSummaryLine(uint32_t textId, const std::string& value)
{
    return "  " + LoadStr(textId) + ": \t" + value + "\n";
}

} // namespace

DbuDataLogSummary::DbuDataLogSummary(int32_t core, DbuLogManager* manager)
    : DbuLogSummary(core, kRows, manager)
{
}

int32_t DbuDataLogSummary::RowCount() const
{
    // Zero rows when there is no manager or it is not a data log manager.
    const auto* manager = dynamic_cast<const DbuDataLogManager*>(Manager());
    return manager ? static_cast<int32_t>(manager->SourceCount()) : 0;
}

void DbuDataLogSummary::CreateFeatureClient()
{
    SetFeatureClient(std::make_unique<DbuFeatureClient>(DbuDataLogGroupName(Core()),
                                                        DbuDataLogSummaryClientName(Core()),
                                                        LoadStr(DbuLogText::kDataSummaryClient)));
}

void DbuDataLogSummary::OnReset()
{
    {
        std::lock_guard lock(mutex_);
        // Only the count of records without a value is cleared here; the refresh runs after the
        // lock is released so the window can read the summary again.
        noValueCount_ = 0;
    }
    if (DbuLogManager* manager = Manager())
        manager->UpdateSummaryWindow(true);
}

void DbuDataLogSummary::ClearRow(uint32_t row)
{
    if (row < kRows)
        rows_[row] = DataLogCounters();
}

void DbuDataLogSummary::Add(const SwoDataLogRecord& record)
{
    bool firstWithoutValue = false;
    {
        std::lock_guard lock(mutex_);
        const bool flagClear = (record.flags & kSwoLogExactTime) == 0;
        // The base class decides whether the record counts at all; when it does not, no row
        // counter moves.
        if (!CountRecordLocked((record.flags & kSwoLogOverflow) != 0, flagClear))
            return;
        const uint32_t row = record.id & 3u;
        DataLogCounters& counters = rows_[row];
        ++counters.accesses;
        if (record.flags & kSwoDataHasValue)
        {
            if (record.flags & kSwoDataWrite)
                ++counters.writes;
            else
                ++counters.reads;
            AddValueLocked(row, SourceValueLocked(row, record.value), record.time, flagClear);
        }
        else
            firstWithoutValue = ++noValueCount_ == 1;
    }
    if (firstWithoutValue)
        if (DbuLogManager* manager = Manager())
            manager->UpdateSummaryWindow(true);
}

bool DbuDataLogSummary::GetCounters(uint32_t row, DataLogCounters& counters) const
{
    if (row >= kRows)
        return false;
    std::lock_guard lock(mutex_);
    // The counters are copied even for a row without a source; the result only tells whether they
    // mean anything.
    counters = rows_[row];
    return SourceValidLocked(row);
}

bool DbuDataLogSummary::HasNoValueRecords() const
{
    std::lock_guard lock(mutex_);
    return noValueCount_ != 0;
}

bool DbuDataLogSummary::Save() const
{
    return SaveAs("DataSummary.log", [this](std::ostream& stream) { Write(stream); });
}

void DbuDataLogSummary::Write(std::ostream& stream) const
{
    struct Block
    {
        std::string name;
        DataLogCounters counters;
    };
    std::vector<Block> blocks;
    {
        std::lock_guard lock(mutex_);
        for (uint32_t row = 0; row < kRows; ++row)
            if (SourceValidLocked(row))
                blocks.push_back({SourceNameLocked(row), rows_[row]});
    }
    for (const Block& block : blocks)
    {
        const DataLogCounters& counters = block.counters;
        stream << block.name << "\n";
        stream << DataSummaryLine(DbuLogText::kAccessesLine, std::to_string(counters.accesses));
        stream << DataSummaryLine(DbuLogText::kReadsLine, std::to_string(counters.reads));
        stream << DataSummaryLine(DbuLogText::kWritesLine, std::to_string(counters.writes));
        // Accesses that were neither reads nor writes had no value: for example 10 accesses, 4
        // reads and 3 writes give 3.
        const auto withoutValue = static_cast<int64_t>(counters.accesses - counters.reads - counters.writes);
        if (withoutValue > 0)
            stream << DataSummaryLine(DbuLogText::kNoValueLine, std::to_string(withoutValue));
        stream << "\n\n";
    }
    stream << "\n"
           << (ResFormat(DbuLogText::kFlagClearLine) % std::to_string(GetFlagClearCount())).Str() << "\n\n";
    stream << (ResFormat(DbuLogText::kOverflowLine) % std::to_string(GetOverflowCount())).Str() << "\n";
    WriteSaveTime(stream);
}
