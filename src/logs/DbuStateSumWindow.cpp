/*
 * Builds the summary list window of an interrupt log or of the state log. It shows one row per
 * used id, followed by trailer rows that hold the flagged and overflow counts when the summary is
 * detailed, and then the current time. Rows come from the manager's UsedIds into usedOrder_, in
 * order of first use. Sort copies these into displayOrder_ and reorders them by one of the orders
 * 0 to 17, and AcknowledgeUpdate runs the sort only after the window has drawn the update that
 * asked for it. The chosen order is written back to the summary, and the manager and summary are
 * fetched from the global table on every call.
 */
#include "logs/DbuStateSumWindow.h"

#include "logs/DbuStateLogManager.h"
#include "logs/DbuStateLogSummary.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"

#include <algorithm>

namespace
{

// Cell format value used by every column except the name column.
constexpr int32_t kSumAlignRight = 2;
// Title of column 3 in time mode and in cycles mode, and title of column 4.
constexpr uint32_t kSumTimeInside = 25761;
constexpr uint32_t kSumCyclesInside = 25762;
constexpr uint32_t kSumShare = 26048;

struct StateSumFlavour
{
    DbuLogWindowKind kind;
    UxColorRef family;
    const char* helpTag;
    // The titles of columns 0, 1, 2, 5, 6, 7 and 8.
    uint32_t titles[7];
};

constexpr StateSumFlavour kInterruptSumFlavour = {DbuLogWindowKind::InterruptSummary,
                                                  UxColor::kInterruptFamilyBg,
                                                  "QVW_DBU_WND_INTERRUPT_LOG_SUM",
                                                  {25755, 25759, 25760, 25763, 25764, 25765, 25766}};
constexpr StateSumFlavour kStateSumFlavour = {DbuLogWindowKind::StateSummary,
                                              UxColor::kStateFamilyBg,
                                              "QVW_DBU_WND_STATE_LOG_SUM",
                                              {26045, 25759, 25760, 26049, 26050, 25765, 25766}};

const StateSumFlavour& SumFlavourOf(bool interrupt)
{
    return interrupt ? kInterruptSumFlavour : kStateSumFlavour;
}

// The order a column's first click chooses; a second click turns it within its pair.
constexpr uint32_t kFirstOrderOfColumn[] = {0, 3, 4, 7, 9, 10, 13, 14, 17};
// Widths of the nine columns; kStateSumColumns, derived from it, is the cell count that
// GetRowCells prepares.
constexpr int32_t kStateSumWidths[] = {300, 80, 180, 100, 80, 100, 100, 140, 140};
constexpr size_t kStateSumColumns = std::size(kStateSumWidths);

// The statistic an order sorts by.
Dbu::Trace::Timestamp SortKey(const DbuStateSummaryRow& row, uint32_t order)
{
    // Sort handles orders 0 to 3 itself, so this sees orders 4 and up: 4 to 9 use the first entry,
    // 10 and 11 the shortest stay, 12 and 13 the longest stay, 14 and 15 the shortest interval,
    // and 16 and 17 the longest interval.
    if (order <= 9)
        return row.firstEnter;
    if (order <= 11)
        return row.minInside;
    if (order <= 13)
        return row.maxInside;
    if (order <= 15)
        return row.minInterval;
    return row.maxInterval;
}

} // namespace

DbuStateSumWindow::DbuStateSumWindow(bool interrupt)
    : DbuLogWindowBase(SumFlavourOf(interrupt).kind, interrupt ? GetCurrentTraceCore() : 0), interrupt_(interrupt)
{
    // Falls back to core 0 when the current core has no interrupt log.
    if (interrupt_ && !GetStateLogManager(true, Core()))
        SetCore(0);
    Rebind();
}

DbuStateLogManager* DbuStateSumWindow::Manager() const
{
    return GetStateLogManager(interrupt_, interrupt_ ? Core() : 0);
}

DbuStateLogSummary* DbuStateSumWindow::Summary() const
{
    DbuStateLogManager* manager = Manager();
    return manager ? &manager->Summary() : nullptr;
}

void DbuStateSumWindow::Rebind()
{
    const DbuStateLogSummary* summary = Summary();
    // Without a summary the window is off and shows time; the stored order is clamped to 17; the
    // rows are forced to rebuild and sort, and the selection is cleared.
    summaryOn_ = summary && summary->IsEnabled();
    showTime_ = !summary || summary->GetShowTime();
    hasTime_ = summary && summary->HasTime();
    sortOrder_ = summary ? std::min(summary->GetSortOrder(), DbuStateLogSummary::kLastSortOrder) : 0;
    needsRebuild_ = true;
    needsSort_ = true;
    UxFlatListWindowProvider::SetSelection(-1);
}

bool DbuStateSumWindow::GetHelpTag(std::string& tag)
{
    tag = SumFlavourOf(interrupt_).helpTag;
    return true;
}

bool DbuStateSumWindow::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{{1, 0, 1, 0}, SumFlavourOf(interrupt_).family};
    return true;
}

UxCellFormat DbuStateSumWindow::Format(int32_t alignment, UxColorRef background) const
{
    UxCellFormat format;
    // Every cell is read-only; an alignment of 0 keeps the default format.
    format.readOnly = 1;
    if (alignment != 0)
        format.format = alignment;
    format.background = background;
    return format;
}

void DbuStateSumWindow::GetDefaultRowFormat(UxCellFormat& format)
{
    format = Format(0, SumFlavourOf(interrupt_).family);
}

void DbuStateSumWindow::RebuildRows()
{
    const DbuStateLogManager* manager = Manager();
    const std::vector<uint32_t> used = manager ? manager->UsedIds() : std::vector<uint32_t>();
    // The rebuild is skipped unless it was requested or the number of used ids has changed.
    if (!needsRebuild_ && used.size() == rowCount_)
        return;
    rowCount_ = 0;
    for (uint32_t id : used)
    {
        // At most kIds rows are taken, and each id is masked into 0 to 1023.
        if (rowCount_ == kIds)
            break;
        usedOrder_[rowCount_] = displayOrder_[rowCount_] = id & DbuStateLogManager::kIdMask;
        ++rowCount_;
    }
    needsRebuild_ = false;
    needsSort_ = true;
}

void DbuStateSumWindow::Sort()
{
    needsSort_ = false;
    const DbuStateLogSummary* summary = Summary();
    uint32_t* begin = displayOrder_.data();
    uint32_t* end = begin + rowCount_;
    // Each sort restarts from first-use order, so order 0 is first use and order 1 its reverse.
    std::copy(usedOrder_.begin(), usedOrder_.begin() + rowCount_, begin);
    if (!summary || sortOrder_ == 0)
        return;
    if (sortOrder_ == 1)
    {
        std::reverse(begin, end);
        return;
    }
    const uint32_t order = sortOrder_;
    // Each comparison fetches both rows through GetEntry, which takes the summary's lock every
    // time.
    const auto rowOf = [summary](uint32_t id)
    {
        DbuStateSummaryRow row;
        summary->GetEntry(id, row);
        return row;
    };
    if (order <= 3)
    {
        // Orders 2 and 3 sort by enter count, ascending for 2 and descending for 3.
        const bool ascending = order == 2;
        std::sort(begin, end,
                  [&](uint32_t a, uint32_t b)
                  {
                      const uint64_t left = rowOf(a).enterCount;
                      const uint64_t right = rowOf(b).enterCount;
                      return ascending ? left < right : right < left;
                  });
        return;
    }
    // Even orders ascend, odd ones descend.
    const bool ascending = order % 2 == 0;
    // The stable sort keeps first-use order among ids with equal keys.
    std::stable_sort(begin, end,
                     [&](uint32_t a, uint32_t b)
                     {
                         const Dbu::Trace::Timestamp left = SortKey(rowOf(a), order);
                         const Dbu::Trace::Timestamp right = SortKey(rowOf(b), order);
                         return ascending ? left < right : right < left;
                     });
}

std::vector<uint32_t> DbuStateSumWindow::DisplayOrder() const
{
    return {displayOrder_.begin(), displayOrder_.begin() + rowCount_};
}

int64_t DbuStateSumWindow::NumberOfRows()
{
    CheckThread();
    const DbuStateLogSummary* summary = Summary();
    summaryOn_ = summary && summary->IsEnabled();
    // A summary that is off shows a single row.
    if (!summaryOn_)
        return 1;
    RebuildRows();
    const int64_t summaryRows = summary->IsDetailed() ? 3 : 1;
    // For example, 5 used ids in a detailed summary that has a time give 5 + 3 + 1 = 9 rows.
    return int64_t{rowCount_} + summaryRows + (hasTime_ ? 1 : 0);
}

int32_t DbuStateSumWindow::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    CheckThread();
    const StateSumFlavour& flavour = SumFlavourOf(interrupt_);
    const DbuStateLogSummary* summary = Summary();
    showTime_ = !summary || summary->GetShowTime();
    // Columns 3 and 4 take fixed ids, and the other columns take the flavour's titles in order, so
    // titles[3] to titles[6] go to columns 5 to 8.
    const uint32_t titles[kStateSumColumns] = {flavour.titles[0],
                                               flavour.titles[1],
                                               flavour.titles[2],
                                               showTime_ ? kSumTimeInside : kSumCyclesInside,
                                               kSumShare,
                                               flavour.titles[3],
                                               flavour.titles[4],
                                               flavour.titles[5],
                                               flavour.titles[6]};
    headers.clear();
    for (size_t column = 0; column < kStateSumColumns; ++column)
        headers.push_back({LoadStrW(titles[column]), kStateSumWidths[column],
                           Format(column == 0 ? 0 : kSumAlignRight, flavour.family)});
    return static_cast<int32_t>(headers.size());
}

void DbuStateSumWindow::IdRowCells(uint32_t id, UxRowContent& content, UxColorRef background)
{
    const DbuStateLogManager* manager = Manager();
    const DbuStateLogSummary* summary = Summary();
    DbuStateSummaryRow row;
    // An id without statistics keeps the empty cells that GetRowCells prepared.
    if (!manager || !summary || !summary->GetEntry(id, row))
        return;
    std::string name;
    manager->GetSourceName(id, name);
    content.cells[0] = UxM2U(name);
    content.cells[1] = DbuLogCountText(row.enterCount);
    // An id that was never entered shows only its name and count.
    if (row.enterCount == 0)
        return;
    // Every time cell ends with a trailing space.
    const auto time = [&](Dbu::Trace::Timestamp value) { return UxM2U(summary->GetTimeText(value) + " "); };
    content.cells[2] = time(row.firstEnter);
    Dbu::Trace::Timestamp now;
    const bool haveNow = summary->GetCurrentTime(now);
    // Shows "--" when no stay has completed and the current time is unknown; the share needs the
    // current time.
    if (row.totalInside.Count() == 0 && !haveNow)
        content.cells[3] = L"--";
    else
    {
        const Dbu::Trace::Timestamp inside = DbuStateLogSummary::TimeInside(row, haveNow, now);
        content.cells[3] = time(inside);
        if (haveNow)
            content.cells[4] = UxM2U(summary->GetPercentText(inside, now));
    }
    if (row.minInside.IsValid())
    {
        content.cells[5] = time(row.minInside);
        content.cells[6] = time(row.maxInside);
    }
    // The interval cells need at least two enters.
    if (row.enterCount > 1)
    {
        content.cells[7] = time(row.minInterval);
        content.cells[8] = time(row.maxInterval);
    }
    (void)background;
}

bool DbuStateSumWindow::GetRowCells(int64_t row, UxRowContent& content)
{
    CheckThread();
    // NumberOfRows also refreshes summaryOn_ and rebuilds the rows when that is needed.
    const int64_t rows = NumberOfRows();
    if (row < 0 || row >= rows)
        return false;
    if (!summaryOn_)
    {
        DbuLogOffRow(content, kStateSumColumns);
        return true;
    }
    const UxColorRef family = SumFlavourOf(interrupt_).family;
    // Stripes alternate by row index across id rows and trailer rows alike.
    const UxColorRef background = row % 2 == 0 ? family : UxColor::AltStripe(family);
    if (row < int64_t{rowCount_})
    {
        DbuLogEmptyRow(content, kStateSumColumns, Format(kSumAlignRight, background));
        // Id rows are right-aligned except the name column, which gets the default format back.
        content.formats[0].format = UxCellFormat{}.format;
        IdRowCells(displayOrder_[static_cast<size_t>(row)], content, background);
        return true;
    }
    DbuLogEmptyRow(content, kStateSumColumns, Format(0, family));
    const DbuStateLogSummary* summary = Summary();
    // Position 0 of the trailer stays blank. A detailed summary puts the flagged count at 1, the
    // overflows at 2 and the time at 3; otherwise the time is at 1. Without a time that row is not
    // counted, so it is never reached: with 4 ids, detailed, rows 5, 6 and 7 hold the flagged
    // count, the overflows and the time.
    const int64_t position = row - int64_t{rowCount_};
    const bool detailed = summary->IsDetailed();
    const int64_t timePosition = detailed ? 3 : 1;
    if (detailed && position == 1)
        content.cells[0] = UxM2U((ResFormat(DbuLogWindowText::kFlagClearCount) %
                                  std::to_string(summary->GetFlagClearCount()))
                                     .Str());
    else if (detailed && position == 2)
        content.cells[0] = UxM2U(
            (ResFormat(DbuLogWindowText::kOverflowCount) % std::to_string(summary->GetOverflowCount())).Str());
    else if (position == timePosition && hasTime_)
    {
        Dbu::Trace::Timestamp now;
        // The time row stays empty when the current time is unavailable.
        if (summary->GetCurrentTime(now))
            content.cells[0] = UxM2U(
                (ResFormat(showTime_ ? DbuLogWindowText::kTimeNow : DbuLogWindowText::kCyclesNow) %
                 (summary->GetTimeText(now) + " "))
                    .Str());
    }
    return true;
}

void DbuStateSumWindow::SetSelection(int64_t row)
{
    CheckThread();
    // -1 clears the selection; rows outside the current count are ignored.
    if (row < -1 || row >= NumberOfRows())
        return;
    UxFlatListWindowProvider::SetSelection(row);
}

void DbuStateSumWindow::ColumnClick(int32_t column)
{
    CheckThread();
    if (column < 0 || static_cast<size_t>(column) >= std::size(kFirstOrderOfColumn))
        return;
    // A second click on the same column flips the low bit: column 1 gives 3, then 2, then 3 again;
    // column 8 gives 17, then 16. Storing the order in the summary lets its StoreSettings keep it.
    sortOrder_ = column == lastColumn_ ? (sortOrder_ ^ 1u) : kFirstOrderOfColumn[column];
    lastColumn_ = column;
    if (DbuStateLogSummary* summary = Summary())
        summary->SetSortOrder(sortOrder_);
    needsSort_ = true;
    NormalUpdate(-1);
}

void DbuStateSumWindow::AcknowledgeUpdate(uint64_t sequence)
{
    CheckThread();
    DbuLogWindowBase::AcknowledgeUpdate(sequence);
    // The rows are sorted again once the window has drawn the update that asked for it.
    if (needsSort_)
    {
        // Rows are rebuilt before sorting so that pending new ids are included.
        RebuildRows();
        Sort();
    }
}

bool DbuStateSumWindow::GetContextMenu(std::vector<MenuItem>& items)
{
    CheckThread();
    items.clear();
    const DbuStateLogSummary* summary = Summary();
    const DbuStateLogManager* manager = Manager();
    const bool on = summaryOn_;
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kEnable, DbuLogMenu::kEnable, true, on));
    // Clear and Save are enabled only while the summary is on; setup appears only when the summary
    // reports break support.
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kClear, DbuLogMenu::kClear, on, false));
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kSave, DbuLogMenu::kSave, on, false, true));
    if (manager && manager->HasTimeChoice())
    {
        items.push_back(DbuLogMenuSeparator(0));
        items.push_back(DbuLogMenuItem(DbuLogWindowText::kShowTime, DbuLogMenu::kShowTime, on, showTime_));
        items.push_back(DbuLogMenuItem(DbuLogWindowText::kShowCycles, DbuLogMenu::kShowCycles, on, !showTime_));
    }
    if (summary && summary->HasBreakSupport())
    {
        items.push_back(DbuLogMenuSeparator(0));
        items.push_back(DbuLogMenuItem(DbuLogWindowText::kOpenSetup, DbuLogMenu::kOpenSetup, true, false));
    }
    return true;
}

void DbuStateSumWindow::HandleContextMenu(int32_t commandId)
{
    CheckThread();
    DbuStateLogSummary* summary = Summary();
    const DbuStateLogManager* manager = Manager();
    if (!summary || !manager)
        return;
    switch (commandId)
    {
    case DbuLogMenu::kClear:
        summary->Reset();
        return;
    case DbuLogMenu::kSave:
        summary->Save();
        return;
    case DbuLogMenu::kShowTime:
    case DbuLogMenu::kShowCycles:
    {
        // Ignored unless the manager offers the time choice; the window redraws only when the mode
        // actually changes.
        if (!manager->HasTimeChoice())
            return;
        const bool on = commandId == DbuLogMenu::kShowTime;
        summary->SetShowTime(on);
        if (on != showTime_)
        {
            showTime_ = on;
            FullUpdate(-1);
        }
        return;
    }
    case DbuLogMenu::kOpenSetup:
        if (summary->HasBreakSupport())
            DfShowListWindow("DRIVER_STATE_BREAK");
        return;
    // Any other command id, the enable item included, toggles the summary on or off and forces a
    // rebuild.
    default:
        summary->SetEnabled(!summary->IsEnabled());
        summaryOn_ = summary->IsEnabled();
        needsRebuild_ = true;
        NormalUpdate(-1);
        return;
    }
}

void DbuStateSumWindow::OnManagerUpdate(bool full)
{
    CheckThread();
    // A full update rebuilds the rows; every update asks for a new sort.
    if (full)
        needsRebuild_ = true;
    needsSort_ = true;
    if (full)
        FullUpdate(-1);
    else
        NormalUpdate(-1);
}

void DbuStateSumWindow::OnCoreChanged()
{
    if (!interrupt_)
        return;
    const int32_t core = GetCurrentTraceCore();
    // Only the interrupt window follows the trace core, and only to a core that has an interrupt
    // log.
    if (core == Core() || !GetStateLogManager(true, core))
        return;
    SetCore(core);
    Rebind();
    FullUpdate(-1);
}
