/*
 * Maps a log window's kind and core to the manager that feeds it, and implements the list window
 * that the log windows share. Each method finds the keeper through Manager() again on every call,
 * so rows, cells, selection and commands always reflect the keeper as it is now. NumberOfRows also
 * refreshes logOn_, which is why the other methods call it before they read that flag. Rows are
 * indexes counted from the oldest retained entry, and while the log is off there is a single
 * notice row. The manager's refresh arrives through OnManagerUpdate, and AcknowledgeUpdate lets
 * the manager carry out a clear it had put off.
 */
#include "logs/DbuLogListWindow.h"

#include "logs/DbuDataLogManager.h"
#include "logs/DbuEventLogManager.h"
#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogManager.h"
#include "logs/DbuStateLogManager.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"

namespace
{

constexpr int32_t kTimeColumnWidth = 180;
// Cell alignments of the framework: text to the left, numbers to the right.
constexpr int32_t kAlignRight = 2;

} // namespace

// Event and data kinds use their core's own manager. Interrupt kinds use the state manager with
// true and the given core. State kinds always use the state manager with false and core 0,
// whatever core is passed. An unknown kind gets null.
DbuLogManager* DbuLogWindowManager(DbuLogWindowKind kind, int32_t core)
{
    switch (kind)
    {
    case DbuLogWindowKind::EventLog:
    case DbuLogWindowKind::EventSummary:
        return DbuEventLogManagerForCore(core);
    case DbuLogWindowKind::DataLog:
    case DbuLogWindowKind::DataSummary:
        return DbuDataLogManagerForCore(core);
    case DbuLogWindowKind::InterruptLog:
    case DbuLogWindowKind::InterruptSummary:
        return GetStateLogManager(true, core);
    case DbuLogWindowKind::StateLog:
    case DbuLogWindowKind::StateSummary:
    case DbuLogWindowKind::StateBreak:
        return GetStateLogManager(false, 0);
    default:
        return nullptr;
    }
}

namespace
{

// State-log kinds always use core 0 in DbuLogWindowManager, so only the other kinds move with the
// trace's current core.
bool FollowsCurrentCore(DbuLogWindowKind kind)
{
    return kind != DbuLogWindowKind::StateLog && kind != DbuLogWindowKind::StateSummary &&
           kind != DbuLogWindowKind::StateBreak;
}

} // namespace

// A following kind starts on the current trace core only if that core has a manager for it;
// otherwise it starts on 0. For example, current core 2 with no data manager gives 0.
int32_t DbuLogWindowStartCore(DbuLogWindowKind kind)
{
    if (!FollowsCurrentCore(kind))
        return 0;
    const int32_t core = GetCurrentTraceCore();
    return DbuLogWindowManager(kind, core) ? core : 0;
}

// Changes `core` in place and returns true only when the current trace core differs and has a
// manager for this kind. A core without a manager leaves the window where it was.
bool DbuLogWindowCoreMoved(DbuLogWindowKind kind, int32_t& core)
{
    if (!FollowsCurrentCore(kind))
        return false;
    const int32_t current = GetCurrentTraceCore();
    if (current == core || !DbuLogWindowManager(kind, current))
        return false;
    core = current;
    return true;
}

DbuLogListWindow::DbuLogListWindow(DbuLogWindowKind kind, int32_t core, UxColorRef family)
    : DbuLogWindowBase(kind, core), family_(family)
{
    // Each window binds once its own part, which finds the manager, is whole.
}

DbuLogKeeper* DbuLogListWindow::Keeper() const
{
    DbuLogManager* manager = Manager();
    return manager ? manager->GetKeeper() : nullptr;
}

void DbuLogListWindow::SaveLog()
{
    if (DbuLogKeeper* keeper = Keeper())
        keeper->SaveToFile();
}

void DbuLogListWindow::Bind()
{
    const DbuLogKeeper* keeper = Keeper();
    logOn_ = keeper && keeper->IsLogEnabled();
    showTime_ = !keeper || keeper->GetShowTime();
    selection_.Clear();
}

int64_t DbuLogListWindow::NumberOfRows()
{
    CheckThread();
    const DbuLogKeeper* keeper = Keeper();
    // The host may switch the log behind the window's back (its own logs command).
    logOn_ = keeper && keeper->IsLogEnabled();
    // A missing keeper and a switched-off log both give the one notice row. Because logOn_ is true
    // only when a keeper exists, the keeper is non-null whenever it is dereferenced here.
    return logOn_ ? static_cast<int64_t>(keeper->GetEntryCount()) : 1;
}

bool DbuLogListWindow::GetRowCells(int64_t row, UxRowContent& content)
{
    CheckThread();
    const int64_t rows = NumberOfRows();
    // columnCount_ stays zero until GetColumnHeaders has run. The headers built here are thrown
    // away; only the count they set is needed.
    if (columnCount_ == 0)
    {
        // A row asked for before the columns: they are set up as the window would.
        std::vector<UxColumnHeader> headers;
        GetColumnHeaders(headers);
    }
    const size_t columns = columnCount_;
    if (!logOn_)
    {
        if (row != 0)
            return false;
        DbuLogOffRow(content, columns);
        return true;
    }
    if (row < 0 || row >= rows)
        return false;
    // The row is filled empty first, so cells that EntryCells leaves unset still carry the default
    // format. A failed read resets the row to empty again in case EntryCells wrote part of it.
    DbuLogEmptyRow(content, columns, CellFormat(0));
    if (!EntryCells(static_cast<uint64_t>(row), content))
        DbuLogEmptyRow(content, columns, CellFormat(0));
    return true;
}

void DbuLogListWindow::SetSelection(int64_t row)
{
    CheckThread();
    const DbuLogKeeper* keeper = Keeper();
    // The selection is stored against the keeper's first retained sequence and read back with the
    // current one.
    const uint64_t first = keeper ? keeper->GetFirstSequence() : 0;
    const int64_t rows = NumberOfRows();
    // While the log is off its one row stands for no entry: nothing can be selected.
    if (!selection_.Set(row, first, logOn_ ? rows : 0))
        return;
    UxFlatListWindowProvider::SetSelection(row);
}

int64_t DbuLogListWindow::GetSelection()
{
    CheckThread();
    const DbuLogKeeper* keeper = Keeper();
    return selection_.Get(keeper ? keeper->GetFirstSequence() : 0);
}

void DbuLogListWindow::DoubleClick(int64_t row, int32_t /*column*/)
{
    CheckThread();
    if (!logOn_ || row < 0 || row >= NumberOfRows())
        return;
    OnDoubleClick(static_cast<uint64_t>(row));
}

void DbuLogListWindow::GetDefaultRowFormat(UxCellFormat& format)
{
    format = CellFormat(0);
}

std::wstring DbuLogListWindow::TimeColumnTitle() const
{
    return LoadStrW(showTime_ ? DbuLogWindowText::kTimeColumn : DbuLogWindowText::kCyclesColumn);
}

UxCellFormat DbuLogListWindow::CellFormat(int32_t alignment) const
{
    UxCellFormat format;
    format.readOnly = 1;
    // An alignment of 0 keeps the framework's default format.
    format.format = alignment == 0 ? UxCellFormat{}.format : alignment;
    format.background = family_;
    // Cells take the window's colour family as background and its alternate stripe as second
    // colour.
    format.secondColor = UxColor::AltStripe(family_);
    return format;
}

UxCellFormat DbuLogListWindow::TimeFormat(bool notExact) const
{
    UxCellFormat format = CellFormat(kAlignRight);
    if (notExact)
        format.style = 2;
    return format;
}

int32_t DbuLogListWindow::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    CheckThread();
    const DbuLogKeeper* keeper = Keeper();
    showTime_ = !keeper || keeper->GetShowTime();
    headers.clear();
    // The time column always comes first and AddColumns appends the log's own columns after it.
    // The count is stored for GetRowCells.
    headers.push_back({TimeColumnTitle(), kTimeColumnWidth, TimeFormat(false)});
    AddColumns(headers);
    columnCount_ = headers.size();
    return static_cast<int32_t>(headers.size());
}

void DbuLogListWindow::AcknowledgeUpdate(uint64_t sequence)
{
    CheckThread();
    DbuLogWindowBase::AcknowledgeUpdate(sequence);
    // A clear the manager could not do while the window read the log is done once the window has
    // drawn what it was last told.
    if (sequence == LatestIssuedUpdate())
        if (DbuLogManager* manager = Manager())
            manager->ApplyPendingClear();
}

void DbuLogListWindow::OnManagerUpdate(bool full)
{
    CheckThread();
    // Called first so logOn_ is fresh even before a full update.
    const int64_t rows = NumberOfRows();
    if (full)
    {
        FullUpdate(-1);
        return;
    }
    if (!logOn_)
        return;
    int64_t newest = 0;
    // While the selection follows the newest entry, FollowNewest supplies that row; otherwise the
    // current selection is kept.
    NormalUpdate(selection_.FollowNewest(rows, newest) ? newest : GetSelection());
}

void DbuLogListWindow::SwitchLog()
{
    DbuLogKeeper* keeper = Keeper();
    if (!keeper)
        return;
    keeper->SetLogEnabled(!keeper->IsLogEnabled());
    const int64_t rows = NumberOfRows();
    // Once the log is on, the last row is shown; once it is off, the notice row 0 is shown.
    NormalUpdate(logOn_ ? rows - 1 : 0);
}

void DbuLogListWindow::ChooseShowTime(bool on)
{
    DbuLogKeeper* keeper = Keeper();
    if (!keeper)
        return;
    keeper->SetShowTime(on);
    // The keeper always gets the setting. The window redraws in full only when its own choice
    // changes, because that changes the time column's title and cells.
    if (showTime_ == on)
        return;
    showTime_ = on;
    FullUpdate(-1);
}

void DbuLogListWindow::HandleContextMenu(int32_t commandId)
{
    CheckThread();
    DbuLogManager* manager = Manager();
    if (!manager)
        return;
    switch (commandId)
    {
    // The enable item works even while the log is off, so the log can be switched on again. Clear
    // and save obey CommandsEnabled. The time items need the log on and OffersTimeChoice. Every
    // other id goes to the log's OnCommand.
    case DbuLogMenu::kEnable:
        SwitchLog();
        return;
    case DbuLogMenu::kClear:
        if (CommandsEnabled())
            manager->Clear();
        return;
    case DbuLogMenu::kSave:
        if (CommandsEnabled())
            SaveLog();
        return;
    case DbuLogMenu::kShowTime:
    case DbuLogMenu::kShowCycles:
        if (logOn_ && OffersTimeChoice())
            ChooseShowTime(commandId == DbuLogMenu::kShowTime);
        return;
    default:
        OnCommand(commandId);
        return;
    }
}
