/*
 * Fills the data summary window of one core. Each row is a source that the summary names, with the
 * access, read and write counts from DbuDataLogSummary::GetCounters. The source list is rebuilt
 * when the summary's row count changes, on a core change, and after a time display change clears
 * it. GetColumnHeaders decides once per header build whether the fifth column, the accesses
 * without a value, is shown, and ItemCells fills it only when the row has that many cells.
 */
#include "logs/DbuDataSumWindowProvider.h"

#include "logs/DbuDataLogManager.h"
#include "logs/DbuDataLogSummary.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"

namespace
{

struct DataSumColumn
{
    uint32_t title;
    int32_t width;
};

// Titles and widths in the order of the cells ItemCells fills.
constexpr DataSumColumn kDataSumColumns[] = {{DbuLogWindowText::kSourceColumn, 200},
                                             {DbuLogWindowText::kAccessesColumn, 120},
                                             {DbuLogWindowText::kReadsColumn, 120},
                                             {DbuLogWindowText::kWritesColumn, 120},
                                             {DbuLogWindowText::kNoValueColumn, 150}};
// The column of accesses without a value is shown only once there were some.
constexpr size_t kDataSumBaseColumns = 4;

} // namespace

DbuDataSumWindowProvider::DbuDataSumWindowProvider()
    : DbuLogSummaryWindow(DbuLogWindowKind::DataSummary, DbuLogWindowStartCore(DbuLogWindowKind::DataSummary),
                          UxColor::kDataLogFamilyBg)
{
    Bind();
    SyncSources();
    Subscribe();
}

DbuDataSumWindowProvider::~DbuDataSumWindowProvider()
{
    Unsubscribe();
}

DbuDataLogSummary* DbuDataSumWindowProvider::DataSummary() const
{
    DbuDataLogManager* manager = DbuDataLogManagerForCore(Core());
    // Null without a manager for the core; every caller here checks for it.
    return manager ? &manager->Summary() : nullptr;
}

bool DbuDataSumWindowProvider::GetHelpTag(std::string& tag)
{
    tag = "QVW_DBU_WND_DATA_LOG_SUM";
    return true;
}

bool DbuDataSumWindowProvider::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{{0, 0, 1, 0}, UxColor::kDataLogFamilyBg};
    return true;
}

void DbuDataSumWindowProvider::SyncSources()
{
    const DbuDataLogSummary* summary = DataSummary();
    if (!summary)
    {
        sources_.clear();
        return;
    }
    // RowCount is the manager's count of sources, so the list is rebuilt only when that count
    // changes.
    if (sources_.size() == static_cast<size_t>(summary->RowCount()))
        return;
    sources_.clear();
    // Only the four rows the summary keeps are asked for; a row whose name cannot be got is left
    // out, so a row's position can differ from its source id.
    for (uint32_t id = 0; id < DbuDataLogSummary::kRows; ++id)
    {
        std::string name;
        if (summary->GetSourceName(id, name))
            sources_.push_back({id, name});
    }
}

bool DbuDataSumWindowProvider::ShowsCounts() const
{
    const DbuDataLogSummary* summary = DataSummary();
    return summary && summary->HasNoValueRecords();
}

int64_t DbuDataSumWindowProvider::ItemRows()
{
    SyncSources();
    return static_cast<int64_t>(sources_.size());
}

size_t DbuDataSumWindowProvider::Columns() const
{
    return hasOther_ ? std::size(kDataSumColumns) : kDataSumBaseColumns;
}

int32_t DbuDataSumWindowProvider::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    CheckThread();
    // Fixed when the headers are built; Columns and the cells follow this value until the next
    // header build.
    hasOther_ = ShowsCounts();
    headers.clear();
    for (size_t column = 0; column < Columns(); ++column)
        headers.push_back({LoadStrW(kDataSumColumns[column].title), kDataSumColumns[column].width,
                           Format(column == 0 ? 0 : 2, Family())});
    return static_cast<int32_t>(headers.size());
}

void DbuDataSumWindowProvider::ItemCells(int64_t row, UxRowContent& content)
{
    const Source& source = sources_[static_cast<size_t>(row)];
    const DbuDataLogSummary* summary = DataSummary();
    DataLogCounters counters;
    // A source that has lost its row leaves the cells as they were.
    if (!summary || !summary->GetCounters(source.id, counters))
        return;
    content.cells[0] = UxM2U(source.name);
    content.cells[1] = DbuLogCountText(counters.accesses);
    content.cells[2] = DbuLogCountText(counters.reads);
    content.cells[3] = DbuLogCountText(counters.writes);
    if (content.cells.size() > kDataSumBaseColumns)
        content.cells[4] = DbuLogCountText(counters.accesses - counters.reads - counters.writes);
}

bool DbuDataSumWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    CheckThread();
    items.clear();
    AddLeadingMenuItems(items);
    AddTimeMenuItems(items, true, 3);
    return true;
}

void DbuDataSumWindowProvider::Save()
{
    if (const DbuDataLogSummary* summary = DataSummary())
        summary->Save();
}

void DbuDataSumWindowProvider::OnCoreChanged()
{
    int32_t core = Core();
    if (!DbuLogWindowCoreMoved(Kind(), core))
        return;
    SetCore(core);
    Bind();
    // Emptying the list makes SyncSources rebuild it for the new core even when the counts are
    // equal.
    sources_.clear();
    SyncSources();
    FullUpdate(-1);
}
