/*
 * Implements the classic instruction-trace list windows, one for each of slots 0 and 1. Slot 0
 * shows the primary trace, the one the function-trace window also shows. A process-wide table
 * holds each slot's window pointer and name, plus a view state per core. Static calls and posted
 * chores use the table to find the live window by slot, and a core switch uses it to restore the
 * earlier view. Only slot 0 keeps its selection in step with the function-trace window. A core
 * change saves the old core's view before the window is rebound to the new core's provider.
 */
#include "tracewindows/DbuTraceListWindow.h"

#include "mfc/DfDialogs.h"
#include "norfra/UxUiQueue.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuTraceFuncListWindow.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <array>
#include <map>

namespace
{

// The windows and names arrays are indexed by slot; viewStates is keyed by core and shared by both
// slots.
struct ListWindowTables
{
    std::array<DbuTraceListWindow*, 2> windows{};
    std::array<std::string, 2> names;
    std::map<int32_t, TraceViewState> viewStates;
};

ListWindowTables& ListTables()
{
    static ListWindowTables tables;
    return tables;
}

// Guards every array index; a window with any other slot gets no table entry and is never found by
// Window.
bool IsListSlot(int32_t slot)
{
    return slot == 0 || slot == 1;
}

} // namespace

// The window is registered only after its columns and cached row count are set, and it subscribes
// last.
DbuTraceListWindow::DbuTraceListWindow(int32_t slot) : DbuTraceWindowBase(slot, InstructionTraceMenu())
{
    RefreshColumns();
    SetCachedRowCount(0);
    if (IsListSlot(slot))
        ListTables().windows[static_cast<size_t>(slot)] = this;
    Subscribe();
}

DbuTraceListWindow::~DbuTraceListWindow()
{
    Unsubscribe();
    // Only an entry that still points at this window is cleared, so a newer window in the same
    // slot stays registered.
    if (IsListSlot(Slot()) && ListTables().windows[static_cast<size_t>(Slot())] == this)
        ListTables().windows[static_cast<size_t>(Slot())] = nullptr;
}

DbuTraceListWindow* DbuTraceListWindow::Window(int32_t slot)
{
    return IsListSlot(slot) ? ListTables().windows[static_cast<size_t>(slot)] : nullptr;
}

const std::string& DbuTraceListWindow::WindowName(int32_t slot)
{
    // Returned by reference for invalid slots, so it is a static that outlives every caller.
    static const std::string none;
    return IsListSlot(slot) ? ListTables().names[static_cast<size_t>(slot)] : none;
}

void DbuTraceListWindow::SetWindowName(int32_t slot, const std::string& name)
{
    if (IsListSlot(slot))
        ListTables().names[static_cast<size_t>(slot)] = name;
}

// The worker calls these while the user-interface thread may be closing the window: the window
// is looked up there, when the chore runs, never here.
void DbuTraceListWindow::NotifyRowsChanged(int32_t slot, int64_t count)
{
    UxPostToUiThread(
        [slot, count]
        {
            DbuTraceListWindow* window = Window(slot);
            if (!window)
                return;
            if (count < 0)
            {
                // A count of -1 redraws without rereading the row count.
                window->NormalUpdate(-1);
                return;
            }
            const int64_t cached = window->CachedRowCount();
            // The follow-the-end test uses the old cached count, taken before NumberOfRows
            // refreshes it.
            const bool followsEnd = window->LastVisibleRowOf(cached) == cached - 1;
            window->NumberOfRows();
            window->NormalUpdate(followsEnd ? count - 1 : -1);
        });
}

void DbuTraceListWindow::FreezeWindow(int32_t slot, bool on)
{
    UxPostToUiThread(
        [slot, on]
        {
            if (DbuTraceListWindow* window = Window(slot))
                window->Freeze(on);
        });
}

void DbuTraceListWindow::SelectTraceRow(int32_t slot, int32_t item, bool open)
{
    if (open)
        DfShowListWindow(WindowName(slot));
    if (DbuTraceListWindow* window = Window(slot))
        window->SelectItemLine(item);
}

void DbuTraceListWindow::RefreshTraceWindow(int32_t slot)
{
    if (DbuTraceListWindow* window = Window(slot))
        window->Rebuild();
}

void DbuTraceListWindow::SelectItemLine(int32_t item)
{
    DbuTraceDataProvider2* provider = Provider();
    TraceEntryRecord record;
    // If the provider cannot find the item, the selection stays as it was.
    if (!provider || !provider->GetItem(item, nullptr, &record))
        return;
    // The row count is refreshed before the item's line is selected.
    NumberOfRows();
    SetSelection(static_cast<int64_t>(record.line));
    // In slot 0 this also selects the item in the function-trace window.
    SyncBrowseLocation();
}

bool DbuTraceListWindow::RebindToCurrentCore()
{
    const int32_t core = GetCurrentTraceCore();
    // Slot 1 passes true to the registry and slot 0 passes false, the same choice the
    // function-trace window makes for the primary trace.
    DbuTraceDataProvider2* next = GetTraceProvider(Slot() == 1, core);
    DbuTraceDataProvider2* old = Provider();
    // The false result keeps OnCoreChanged from restoring a view when there is nothing to rebind.
    if (!next || next == old)
        return false;
    // The view is saved under the old core before Bind changes BoundCore.
    SaveViewState(BoundCore());
    Bind(core);
    NumberOfRows();
    // Browsing is turned off on the provider being left, and the function-trace window is redrawn,
    // because it shares that browse state.
    if (old && old->IsBrowsing())
    {
        old->SetBrowsing(false);
        DbuTraceFuncListWindow::NotifyRowsChanged(-1);
    }
    return true;
}

void DbuTraceListWindow::SaveViewState(int32_t core)
{
    const int64_t rows = CachedRowCount();
    TraceViewState state;
    // A negative middle row is stored as 0.
    state.middleRow = std::max<int64_t>(MiddleVisibleRow(), 0);
    state.selectedRow = GetSelection();
    // atEnd stays false for an empty view, so an empty trace is restored to its middle row rather
    // than to the end.
    state.atEnd = rows > 0 && LastVisibleRowOf(rows) == rows - 1;
    ListTables().viewStates[core] = state;
}

int64_t DbuTraceListWindow::RestoreViewState(int32_t core)
{
    TraceViewState state;
    // A core that was never saved gets TraceViewState's default values.
    if (const auto found = ListTables().viewStates.find(core); found != ListTables().viewStates.end())
        state = found->second;
    SetSelection(state.selectedRow);
    // A view that followed the end returns to the current last row, not the old one; e.g. a view
    // saved at the end with 500 rows now gives row 499.
    return state.atEnd ? NumberOfRows() - 1 : state.middleRow;
}

void DbuTraceListWindow::OnCoreChanged()
{
    if (RebindToCurrentCore())
        NormalUpdate(RestoreViewState(BoundCore()));
}

bool DbuTraceListWindow::CanClear()
{
    return !IsFrozen() && HasRows();
}

void DbuTraceListWindow::Clear()
{
    DbuTraceDataProvider2* provider = Provider();
    if (!provider)
        return;
    provider->Clear();
    SetSelection(-1);
    // Clearing here also turns browsing off on the provider.
    provider->SetBrowsing(false);
    NumberOfRows();
    NormalUpdate(-1);
}

bool DbuTraceListWindow::IsMixedMode()
{
    DbuTraceDataProvider2* provider = Provider();
    return provider && provider->GetShowSource();
}

void DbuTraceListWindow::ToggleMixedMode()
{
    DbuTraceDataProvider2* provider = Provider();
    if (!provider)
        return;
    // The item in the middle of the view stays in view.
    const int32_t item = NumberOfRows() > 0 ? ItemOfLine(MiddleVisibleRow()) : -1;
    // The item was found before the switch because its line number differs once source lines are
    // shown or hidden; afterwards the view scrolls to the item's new line.
    provider->SetShowSource(!provider->GetShowSource());
    NumberOfRows();
    TraceEntryRecord record;
    if (item >= 0 && provider->GetItem(item, nullptr, &record))
        NormalUpdate(static_cast<int64_t>(record.line));
    else
        NormalUpdate(-1);
}

bool DbuTraceListWindow::CanFind()
{
    return !IsFrozen() && HasRows();
}

void DbuTraceListWindow::Find()
{
    RunFind();
}

bool DbuTraceListWindow::CanBrowse()
{
    // Browsing can always be turned off, but turning it on needs a selected line.
    return IsBrowsing() || GetSelection() >= 0;
}

void DbuTraceListWindow::ToggleBrowse()
{
    DbuTraceDataProvider2* provider = Provider();
    if (!provider)
        return;
    const bool on = !provider->IsBrowsing();
    provider->SetBrowsing(on);
    DbuTraceFuncListWindow::NotifyRowsChanged(-1);
    if (on)
        SyncBrowseLocation();
    NormalUpdate(-1);
}

bool DbuTraceListWindow::CanSave()
{
    return !IsFrozen() && HasRows();
}

void DbuTraceListWindow::Save()
{
    DbuTraceDataProvider2* provider = Provider();
    // A true result from SaveTrace means the provider has handled the save; only on false is the
    // list written to a file through RunSave.
    if (!provider || provider->SaveTrace())
        return;
    RunSave("trace.txt");
}

void DbuTraceListWindow::GetProgress(int32_t& position, int32_t& maximum)
{
    position = 0;
    maximum = 0;
    uint64_t buffers = 0;
    // Without a provider both counters stay 0.
    if (DbuTraceDataProvider2* provider = Provider())
        provider->GetBufferStatistics(&position, &maximum, &buffers);
}

void DbuTraceListWindow::Detach()
{
    if (IsListSlot(Slot()) && ListTables().windows[static_cast<size_t>(Slot())] == this)
        ListTables().windows[static_cast<size_t>(Slot())] = nullptr;
    delete this;
}

bool DbuTraceListWindow::GetHelpTag(std::string& tag)
{
    tag = Slot() == 1 ? TraceWindowText::kExtraTraceHelp : TraceWindowText::kTraceHelp;
    return true;
}

bool DbuTraceListWindow::KeyNavigate(int32_t operation, int64_t pageRows)
{
    // When browsing is not possible, no key moves the selection, and false tells the caller that
    // the key was not handled.
    if (!CanBrowse())
        return false;
    const int64_t selected = GetSelection();
    // While browsing, up and down step by whole items instead of by lines.
    if (IsBrowsing() && selected >= 0 && (operation == kUxNavUp || operation == kUxNavDown))
        BrowseStep(operation == kUxNavDown);
    else
    {
        DbuTraceDataProvider2* provider = Provider();
        if (provider && selected >= 0 &&
            (operation == kUxNavNextSegment || operation == kUxNavPreviousSegment))
        {
            // A segment key first moves the selection to the start line the provider finds for the
            // item; the base navigation then runs with the same key.
            const int32_t item = ItemOfLine(selected);
            const int64_t line =
                item >= 0 ? provider->FindSegmentStartLine(item, operation == kUxNavNextSegment) : -1;
            if (line >= 0 && line != selected)
                SetSelection(line);
        }
        UxFlatListWindowProvider::KeyNavigate(operation, pageRows);
    }
    SyncBrowseLocation();
    return true;
}

void DbuTraceListWindow::BrowseStep(bool down)
{
    const int64_t rows = NumberOfRows();
    const int64_t selected = GetSelection();
    const int32_t item = ItemOfLine(selected);
    if (!down)
    {
        // Going up selects the nearest line above that belongs to another item, which is the
        // previous item's last line; at the top nothing changes.
        for (int64_t line = selected - 1; line >= 0; --line)
            if (ItemOfLine(line) != item)
            {
                SetSelection(line);
                return;
            }
        return;
    }
    int64_t line = selected;
    while (line + 1 < rows && ItemOfLine(line + 1) == item)
        ++line;
    if (line + 1 < rows)
    {
        ++line;
        const int32_t next = ItemOfLine(line);
        while (line + 1 < rows && ItemOfLine(line + 1) == next)
            ++line;
    }
    SetSelection(line);
}

bool DbuTraceListWindow::SaveContent(UxContentStorage*)
{
    // Only the view state is saved, under the bound core.
    SaveViewState(BoundCore());
    return true;
}

bool DbuTraceListWindow::RestoreContent(UxContentStorage*)
{
    NormalUpdate(RestoreViewState(BoundCore()));
    return true;
}

void DbuTraceListWindow::Click(int64_t row, int32_t column, uint32_t flags)
{
    UxFlatListWindowProvider::Click(row, column, flags);
    SyncBrowseLocation();
}

void DbuTraceListWindow::Notify(uint8_t code)
{
    // Only code 4 leads to a core check; the slot is copied into the chore, so the chore does not
    // read this object before Window finds it.
    if (code != 4)
        return;
    // Kernel notifications arrive on the kernel's threads; the window lives on the UI thread.
    const int32_t slot = Slot();
    UxPostToUiThread(
        [slot]
        {
            if (DbuTraceListWindow* window = Window(slot))
                window->OnCoreChanged();
        });
}

uint64_t DbuTraceListWindow::ReadRowCount(DbuTraceDataProvider2& provider)
{
    return provider.GetRowCount64();
}

bool DbuTraceListWindow::ReadLine(DbuTraceDataProvider2& provider, uint64_t row,
                                  std::vector<std::string>* cells, TraceEntryRecord* record)
{
    return provider.GetLineCells(row, cells, record);
}

void DbuTraceListWindow::SyncBrowseLocation()
{
    TraceEntryRecord record;
    // The function trace shows the primary trace only.
    if (BrowseToSelectedCode(record) && Slot() == 0)
        DbuTraceFuncListWindow::SelectItem(record.index, false);
}

int32_t DbuTraceListWindow::ItemOfLine(int64_t line)
{
    DbuTraceDataProvider2* provider = Provider();
    TraceEntryRecord record;
    // Returns -1 when there is no provider, the line is negative or the line cannot be read.
    if (!provider || line < 0 || !provider->GetLineCells(static_cast<uint64_t>(line), nullptr, &record))
        return -1;
    return record.index;
}
