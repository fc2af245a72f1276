/*
 * Implements the single function-trace list window. A process-wide pointer is set by the
 * constructor and cleared by the destructor or Detach. The static operations reach the live window
 * through that pointer. NotifyRowsChanged, FreezeWindow and Notify post chores that look the
 * window up only when they run. Rows come from the provider's function-line calls. Selection and
 * browse changes are passed to the classic trace window through DbuTraceListWindow's static calls.
 * A change of core rebinds the window to that core's primary provider and turns off browsing on
 * the provider it leaves.
 */
#include "tracewindows/DbuTraceFuncListWindow.h"

#include "mfc/DfDialogs.h"
#include "norfra/UxUiQueue.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuTraceListWindow.h"
#include "tracewindows/DbuTraceWindowTexts.h"

namespace
{

// The numbering matches the instruction menu, but Embed Source is absent, so Browse, Find and Save
// take ids 202 to 204.
constexpr DbuTraceMenuEntry kFuncListMenu[] = {
    TraceMenu::Numbered(TraceMenu::kEnable, 200), TraceMenu::Numbered(TraceMenu::kClear, 201),
    TraceMenu::Numbered(TraceMenu::kBrowse, 202), TraceMenu::Numbered(TraceMenu::kFind, 203),
    TraceMenu::Numbered(TraceMenu::kSave, 204)};

// The destructor and Detach clear this pointer only while it still points at their own window.
DbuTraceFuncListWindow*& TheFuncListWindow()
{
    static DbuTraceFuncListWindow* window = nullptr;
    return window;
}

std::string& TheName()
{
    static std::string name;
    return name;
}

} // namespace

DbuTraceFuncListWindow::DbuTraceFuncListWindow() : DbuTraceWindowBase(0, kFuncListMenu)
{
    // The window is registered only after its columns and cached row count are set, and it
    // subscribes last.
    RefreshColumns();
    SetCachedRowCount(0);
    TheFuncListWindow() = this;
    Subscribe();
}

DbuTraceFuncListWindow::~DbuTraceFuncListWindow()
{
    Unsubscribe();
    if (TheFuncListWindow() == this)
        TheFuncListWindow() = nullptr;
}

DbuTraceFuncListWindow* DbuTraceFuncListWindow::Window()
{
    return TheFuncListWindow();
}

const std::string& DbuTraceFuncListWindow::WindowName()
{
    return TheName();
}

void DbuTraceFuncListWindow::SetWindowName(const std::string& name)
{
    TheName() = name;
}

// Looked up when the chore runs on the user-interface thread (see DbuTraceListWindow).
void DbuTraceFuncListWindow::NotifyRowsChanged(int64_t count)
{
    UxPostToUiThread(
        [count]
        {
            DbuTraceFuncListWindow* window = Window();
            if (!window)
                return;
            // A negative count only redraws the window and leaves the row count and scroll
            // position alone.
            if (count < 0)
            {
                window->NormalUpdate(-1);
                return;
            }
            const int64_t cached = window->CachedRowCount();
            // The test uses the old cached count, before NumberOfRows refreshes it; if the last
            // row was in view, the view moves to the new last row. E.g. with 10 cached rows, row 9
            // visible and a count of 15, the view scrolls to row 14.
            const bool followsEnd = window->LastVisibleRowOf(cached) == cached - 1;
            window->NumberOfRows();
            window->NormalUpdate(followsEnd ? count - 1 : -1);
        });
}

void DbuTraceFuncListWindow::FreezeWindow(bool on)
{
    UxPostToUiThread(
        [on]
        {
            if (DbuTraceFuncListWindow* window = Window())
                window->Freeze(on);
        });
}

void DbuTraceFuncListWindow::SelectItem(int32_t item, bool open)
{
    if (open)
        DfShowListWindow(WindowName());
    DbuTraceFuncListWindow* window = Window();
    if (!window)
        return;
    DbuTraceDataProvider2* provider = window->Provider();
    TraceEntryRecord record;
    // The row count is refreshed before the selection is set from the item's record.
    window->NumberOfRows();
    // A failed lookup or a negative index clears the selection instead of leaving a stale one.
    if (provider && provider->GetItem(item, nullptr, &record) && record.index >= 0)
        window->SetSelection(record.index);
    else
        window->SetSelection(-1);
}

void DbuTraceFuncListWindow::RefreshFuncTraceWindow()
{
    if (DbuTraceFuncListWindow* window = Window())
        window->Rebuild();
}

bool DbuTraceFuncListWindow::CanClear()
{
    DbuTraceDataProvider2* provider = Provider();
    // Clearing needs items in the provider itself, not just rows in the cache.
    return !IsFrozen() && provider && provider->GetItemCount() != 0;
}

void DbuTraceFuncListWindow::Clear()
{
    DbuTraceDataProvider2* provider = Provider();
    if (!provider)
        return;
    provider->Clear();
    SetSelection(-1);
    NumberOfRows();
    NormalUpdate(-1);
}

bool DbuTraceFuncListWindow::CanFind()
{
    return !IsFrozen() && HasRows();
}

void DbuTraceFuncListWindow::Find()
{
    RunFind();
}

bool DbuTraceFuncListWindow::CanBrowse()
{
    // Browsing can be toggled only while a line is selected.
    return GetSelection() >= 0;
}

void DbuTraceFuncListWindow::ToggleBrowse()
{
    DbuTraceDataProvider2* provider = Provider();
    if (!provider)
        return;
    // The browse state belongs to the provider, so flipping it here also changes it for the
    // classic window of that provider's slot, which is then redrawn through a count of -1.
    const bool on = !provider->IsBrowsing();
    provider->SetBrowsing(on);
    DbuTraceListWindow::NotifyRowsChanged(provider->GetWindowIndex(), -1);
    if (on)
        SyncBrowseLocation();
    NormalUpdate(-1);
}

void DbuTraceFuncListWindow::Save()
{
    RunSave("functrace.txt");
}

void DbuTraceFuncListWindow::GetProgress(int32_t& position, int32_t& maximum)
{
    // This window reports no progress; both counters stay 0.
    position = 0;
    maximum = 0;
}

void DbuTraceFuncListWindow::Detach()
{
    if (TheFuncListWindow() == this)
        TheFuncListWindow() = nullptr;
    // The window unregisters before deleting itself, so nothing may touch the object after Detach.
    delete this;
}

bool DbuTraceFuncListWindow::GetHelpTag(std::string& tag)
{
    tag = TraceWindowText::kFunctionTraceHelp;
    return true;
}

bool DbuTraceFuncListWindow::KeyNavigate(int32_t operation, int64_t pageRows)
{
    // The base navigation moves the selection first; the browse location then follows the new
    // selection.
    const bool moved = UxFlatListWindowProvider::KeyNavigate(operation, pageRows);
    SyncBrowseLocation();
    return moved;
}

void DbuTraceFuncListWindow::Click(int64_t row, int32_t column, uint32_t flags)
{
    UxFlatListWindowProvider::Click(row, column, flags);
    SyncBrowseLocation();
}

void DbuTraceFuncListWindow::Notify(uint8_t code)
{
    // Only code 4 is acted on; the work is posted and finds the window only when it runs.
    if (code != 4)
        return;
    UxPostToUiThread(
        []
        {
            if (DbuTraceFuncListWindow* window = Window())
                window->OnCoreChanged();
        });
}

void DbuTraceFuncListWindow::OnCoreChanged()
{
    const int32_t core = GetCurrentTraceCore();
    // Passing false asks for the primary trace, the same provider that slot 0 of the classic
    // window asks for.
    DbuTraceDataProvider2* next = GetTraceProvider(false, core);
    DbuTraceDataProvider2* old = Provider();
    // Nothing happens when the current core has no provider or already uses this one.
    if (!next || next == old)
        return;
    Bind(core);
    // Browsing is turned off on the provider being left, and the classic window is redrawn, so it
    // does not go on browsing a core this window no longer shows.
    if (old && old->IsBrowsing())
    {
        old->SetBrowsing(false);
        DbuTraceListWindow::NotifyRowsChanged(old->GetWindowIndex(), -1);
    }
    SetSelection(-1);
    NumberOfRows();
    NormalUpdate(-1);
}

uint64_t DbuTraceFuncListWindow::ReadRowCount(DbuTraceDataProvider2& provider)
{
    return provider.GetFunctionRowCount64();
}

bool DbuTraceFuncListWindow::ReadLine(DbuTraceDataProvider2& provider, uint64_t row,
                                      std::vector<std::string>* cells, TraceEntryRecord* record)
{
    return provider.GetFunctionLineCells(row, cells, record);
}

void DbuTraceFuncListWindow::SyncBrowseLocation()
{
    TraceEntryRecord record;
    // When browsing reaches the selected code, the same item is selected in the classic window of
    // the provider's slot, without opening that window.
    if (BrowseToSelectedCode(record))
        DbuTraceListWindow::SelectTraceRow(Provider()->GetWindowIndex(), record.index, false);
}
