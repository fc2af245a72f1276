/*
 * The common summary window: it counts and draws the log's item rows, a separator, the optional
 * count rows and the optional time row, and dispatches the shared context menu. Each use looks the
 * summary up again through the manager of the window's kind and core. Bind and NumberOfRows copy
 * the summary's switches into the window's flags, which GetRowCells and the menu then read.
 * Derived windows supply the item rows, the columns, saving and extra commands.
 */
#include "logs/DbuLogSummaryWindow.h"

#include "logs/DbuDataLogManager.h"
#include "logs/DbuEventLogManager.h"
#include "logs/DbuLogListWindow.h"
#include "logs/DbuLogSummary.h"
#include "logs/DbuStateLogManager.h"
#include "logs/DbuStateLogSummary.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"

namespace
{

// The summary's own rows count from the separator: the two counts, then the time.
constexpr int64_t kFlagClearPosition = 1;
// Positions count from the separator row at 0, which stays empty.
constexpr int64_t kOverflowPosition = 2;

} // namespace

DbuLogSummaryWindow::DbuLogSummaryWindow(DbuLogWindowKind kind, int32_t core, UxColorRef family)
    : DbuLogWindowBase(kind, core), family_(family)
{
}

DbuLogManager* DbuLogSummaryWindow::Manager() const
{
    return DbuLogWindowManager(Kind(), Core());
}

DbuLogSummary* DbuLogSummaryWindow::Summary() const
{
    DbuLogManager* manager = Manager();
    if (!manager)
        return nullptr;
    // The kind picks the manager's concrete type for the cast; interrupt and state summaries share
    // the state log manager.
    switch (Kind())
    {
    case DbuLogWindowKind::EventSummary:
        return &static_cast<DbuEventLogManager*>(manager)->Summary();
    case DbuLogWindowKind::DataSummary:
        return &static_cast<DbuDataLogManager*>(manager)->Summary();
    case DbuLogWindowKind::InterruptSummary:
    case DbuLogWindowKind::StateSummary:
        return &static_cast<DbuStateLogManager*>(manager)->Summary();
    default:
        return nullptr;
    }
}

void DbuLogSummaryWindow::Bind()
{
    const DbuLogSummary* summary = Summary();
    summaryOn_ = summary && summary->IsEnabled();
    // Without a summary the window shows time and has no time row.
    showTime_ = !summary || summary->GetShowTime();
    hasTime_ = summary && summary->HasTime();
    UxFlatListWindowProvider::SetSelection(-1);
}

bool DbuLogSummaryWindow::ShowsCounts() const
{
    const DbuLogSummary* summary = Summary();
    return summary && summary->IsDetailed();
}

int64_t DbuLogSummaryWindow::NumberOfRows()
{
    CheckThread();
    const DbuLogSummary* summary = Summary();
    // The host may switch the summary behind the window's back.
    summaryOn_ = summary && summary->IsEnabled();
    if (!summaryOn_)
        return 1;
    // With 3 item rows, the counts shown and a time, this gives 3+1+2+1 = 7 rows: items 0–2,
    // separator 3, flag clear 4, overflow 5, time 6.
    return ItemRows() + 1 + (ShowsCounts() ? 2 : 0) + (hasTime_ ? 1 : 0);
}

UxCellFormat DbuLogSummaryWindow::Format(int32_t alignment, UxColorRef background) const
{
    UxCellFormat format;
    format.readOnly = 1;
    if (alignment != 0)
        format.format = alignment;
    format.background = background;
    return format;
}

void DbuLogSummaryWindow::GetDefaultRowFormat(UxCellFormat& format)
{
    format = Format(0, family_);
}

bool DbuLogSummaryWindow::GetRowCells(int64_t row, UxRowContent& content)
{
    CheckThread();
    // NumberOfRows also refreshes `summaryOn_`, so the off check below sees the current state.
    const int64_t rows = NumberOfRows();
    if (row < 0 || row >= rows)
        return false;
    if (!summaryOn_)
    {
        DbuLogOffRow(content, Columns());
        return true;
    }
    const int64_t items = ItemRows();
    if (row < items)
    {
        // Item rows alternate between the family's colour and its stripe.
        DbuLogEmptyRow(content, Columns(), Format(2, row % 2 == 0 ? family_ : UxColor::AltStripe(family_)));
        // Only the first cell goes back to the default alignment; the others keep alignment 2.
        content.formats[0].format = UxCellFormat{}.format;
        ItemCells(row, content);
        return true;
    }
    DbuLogEmptyRow(content, Columns(), Format(0, family_));
    const DbuLogSummary* summary = Summary();
    const int64_t position = row - items;
    const bool counts = ShowsCounts();
    if (counts && position == kFlagClearPosition)
        content.cells[0] = UxM2U(
            (ResFormat(DbuLogWindowText::kFlagClearCount) % std::to_string(summary->GetFlagClearCount()))
                .Str());
    else if (counts && position == kOverflowPosition)
        content.cells[0] =
            UxM2U((ResFormat(DbuLogWindowText::kOverflowCount) % std::to_string(summary->GetOverflowCount()))
                      .Str());
    else if (hasTime_ && position == (counts ? 3 : 1))
    {
        // The time row sits at position 3 after the counts, or at 1 without them; it stays empty
        // when the manager cannot tell the time.
        Dbu::Trace::Timestamp now;
        if (summary->GetCurrentTime(now))
            content.cells[0] =
                UxM2U((ResFormat(showTime_ ? DbuLogWindowText::kTimeNow : DbuLogWindowText::kCyclesNow) %
                       (summary->GetTimeText(now) + " "))
                          .Str());
    }
    return true;
}

void DbuLogSummaryWindow::SetSelection(int64_t row)
{
    CheckThread();
    // -1 is accepted as no selection, which Bind sets.
    if (row < -1 || row >= NumberOfRows())
        return;
    UxFlatListWindowProvider::SetSelection(row);
}

void DbuLogSummaryWindow::AddLeadingMenuItems(std::vector<MenuItem>& items) const
{
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kEnable, DbuLogMenu::kEnable, true, summaryOn_));
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kClear, DbuLogMenu::kClear, summaryOn_, false));
}

void DbuLogSummaryWindow::AddTimeMenuItems(std::vector<MenuItem>& items, bool withSeparator,
                                           int32_t separatorId) const
{
    // Save is always listed; the time choice is added only with a separator.
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kSave, DbuLogMenu::kSave, summaryOn_, false, true));
    if (!withSeparator)
        return;
    items.push_back(DbuLogMenuSeparator(separatorId));
    items.push_back(
        DbuLogMenuItem(DbuLogWindowText::kShowTime, DbuLogMenu::kShowTime, summaryOn_, showTime_));
    items.push_back(
        DbuLogMenuItem(DbuLogWindowText::kShowCycles, DbuLogMenu::kShowCycles, summaryOn_, !showTime_));
}

void DbuLogSummaryWindow::HandleContextMenu(int32_t commandId)
{
    CheckThread();
    DbuLogSummary* summary = Summary();
    if (!summary)
        return;
    switch (commandId)
    {
    case DbuLogMenu::kEnable:
        summary->SetEnabled(!summary->IsEnabled());
        // The state is read back rather than assumed, because SetEnabled only passes a request to
        // the client.
        summaryOn_ = summary->IsEnabled();
        NormalUpdate(-1);
        return;
    case DbuLogMenu::kClear:
        if (summaryOn_)
            summary->Reset();
        return;
    case DbuLogMenu::kSave:
        if (summaryOn_)
            Save();
        return;
    case DbuLogMenu::kShowTime:
    case DbuLogMenu::kShowCycles:
    {
        if (!summaryOn_ || !OffersTimeChoice())
            return;
        const bool on = commandId == DbuLogMenu::kShowTime;
        summary->SetShowTime(on);
        // SetShowTime ignores the choice when the manager offers none; then the window's flag
        // stays and nothing is redrawn.
        if (summary->GetShowTime() == showTime_)
            return;
        showTime_ = summary->GetShowTime();
        OnShowTimeChanged();
        FullUpdate(-1);
        return;
    }
    default:
        // Any other id goes to the derived window.
        OnCommand(commandId);
        return;
    }
}

void DbuLogSummaryWindow::OnManagerUpdate(bool full)
{
    CheckThread();
    // The manager's `full` flag picks a full or normal refresh of every row.
    if (full)
        FullUpdate(-1);
    else
        NormalUpdate(-1);
}
