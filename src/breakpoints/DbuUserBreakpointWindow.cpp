/*
 * Fills the flat list window with one row per user breakpoint and carries out the window's
 * commands on them. Refresh rebuilds the rows from the kernel and redraws only when they differ
 * from the last drawn set. A Listener, alive only while the window is shown, marks the rows dirty
 * on kernel notifications and refreshes them on idle. Commands turn a row's id back into a
 * breakpoint through FindUserBreakpointById and delete through the breakpoint's category. Going to
 * source goes through one process-wide navigator set by SetBreakpointSourceNavigator.
 */
#include "breakpoints/DbuUserBreakpointWindow.h"

#include "abi/DkLocation.h"
#include "breakpoints/DbpBreakpointPersistence.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "breakpoints/DbuBreakpointWindows.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "kernelapi/DkSourceUle.h"
#include "kernelapi/DkUle.h"
#include "kernelapi/DkUleUserBreakpointBase.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "kernelapi/DkUserBreakpointBase.h"
#include "kernelapi/DkUserBreakpoints.h"
#include "norfra/UxIdleChore.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"
#include "win/WinTicks.h"

#include <atomic>
#include <mutex>

namespace
{

// The only two notification codes that mark the list dirty; Notify ignores every other code.
constexpr uint8_t kCodeStopped = 0;
constexpr uint8_t kCodeUserBreakpointsChanged = 9;

// A function-local static, so it is built on first use. Until SetBreakpointSourceNavigator
// replaces it, all three functions are empty, and GoToSource tests each one before calling it.
DbuBreakpointSourceNavigator& Navigator()
{
    static DbuBreakpointSourceNavigator navigator;
    return navigator;
}

// The menu's texts: the built-in ones until the language module's are loaded at the first
// request.
struct MenuTexts
{
    std::wstring goToSource = L"Go to source";
    std::wstring edit = L"Edit...";
    std::wstring remove = L"Delete";
    std::wstring enable = L"Enable";
    std::wstring disable = L"Disable";
    std::wstring enableAll = L"Enable All";
    std::wstring disableAll = L"Disable All";
    std::wstring deleteAll = L"Delete All";
    std::wstring newBreakpoint = L">New Breakpoint";
};

// Built once, on the first call. An entry whose resource does not load keeps its built-in text.
const MenuTexts& Texts()
{
    static const MenuTexts texts = []
    {
        MenuTexts loaded;
        const auto load = [](uint32_t id, std::wstring& text, const wchar_t* prefix = L"")
        {
            std::string narrow;
            if (LoadResString(id, narrow))
                text = prefix + UxM2U(narrow);
        };
        load(25951, loaded.goToSource);
        load(25952, loaded.edit);
        load(25953, loaded.remove);
        load(25954, loaded.enable);
        load(25955, loaded.disable);
        load(25956, loaded.enableAll);
        load(25957, loaded.disableAll);
        load(25958, loaded.deleteAll);
        // The loaded text is given the same leading '>' as the built-in one. The menu's closing
        // "<" item pairs with it.
        load(25959, loaded.newBreakpoint, L">");
        return loaded;
    }();
    return texts;
}

// A command id for a new breakpoint is kNewBreakpoint plus an index into this list.
// HandleContextMenu therefore reads the list again and checks the index against its size.
std::vector<DkUserBreakCategoryProvider*> AllCategories()
{
    std::vector<DkUserBreakCategoryProvider*> categories;
    GetAllBreakpointCategories(categories);
    return categories;
}

void DeleteThroughCategory(DkUserBreakpointBase* breakpoint)
{
    // A breakpoint without a category is left in place.
    if (DkUserBreakCategoryProvider* category = breakpoint->GetCategory())
        category->DeleteBreakpoint(breakpoint);
}

// The locations of a breakpoint's location expression, and the expression itself.
bool ResolveBreakpoint(DkUserBreakpointBase& breakpoint, DkUle& ule, std::vector<DkLocation>& locations)
{
    // False for a breakpoint that has no location expression or whose expression has a zero
    // handle. The locations are filled only when the answer is true.
    DkUleUserBreakpointBase* located = breakpoint.AsUleBreakpoint();
    if (!located)
        return false;
    ule = located->GetUle();
    if (ule.GetHandle() == 0)
        return false;
    locations = ule.Resolve(0);
    return true;
}

} // namespace

// Hears the kernel while the window is shown and refreshes the window when the user-interface
// thread falls idle: at once after a change (notifications arrive on any thread, so they only
// mark the list dirty), and at least once a second whatever happens, so that what the kernel
// changed without a word (a hit, a task) shows too.
class DbuUserBreakpointWindow::Listener : public DkNotifySubscriber, public UxIdleChore
{
public:
    explicit Listener(DbuUserBreakpointWindow& window)
        : DkNotifySubscriber(DkSubscribeLater{}), window_(window), lastRefreshMs_(GetTickCount64())
    {
        // Subscribing in the body rather than through the base comes after window_, dirty_ and
        // lastRefreshMs_ are initialised, so a notification never finds them unset.
        Subscribe();
    }
    ~Listener() override { Unsubscribe(); }

    // May run on any thread, so it only sets the atomic flag and leaves the rows to OnIdle.
    void Notify(uint8_t code) override
    {
        if (code == kCodeStopped || code == kCodeUserBreakpointsChanged)
            dirty_ = true;
    }

    void OnIdle() override
    {
        const uint64_t now = GetTickCount64();
        // exchange(false) reads and clears the flag in one step. A notification that arrives
        // during Refresh sets it again for the next idle pass. Example: last refresh at 5000 ms,
        // not dirty: at 5600 this returns, at 6000 it refreshes.
        if (!dirty_.exchange(false) && now - lastRefreshMs_ < kRefreshPeriodMs)
            return;
        lastRefreshMs_ = now;
        window_.Refresh();
    }

private:
    static constexpr uint64_t kRefreshPeriodMs = 1000;

    DbuUserBreakpointWindow& window_;
    // Starts true, so the first idle pass after the window is shown refreshes.
    std::atomic<bool> dirty_{true};
    uint64_t lastRefreshMs_;
};

DbuUserBreakpointWindow::DbuUserBreakpointWindow() = default;

DbuUserBreakpointWindow::~DbuUserBreakpointWindow() = default;

void DbuUserBreakpointWindow::ShowWindow(bool show)
{
    if (!show)
    {
        // Destroying the listener stops both the notifications and the idle refreshes while the
        // window is hidden.
        listener_.reset();
        return;
    }
    if (!listener_)
        listener_ = std::make_unique<Listener>(*this);
    // The list is filled before it is first drawn.
    Refresh();
}

void DbuUserBreakpointWindow::Refresh()
{
    // The editor may have moved source breakpoints since.
    UpdateSourceBreakpointLocations();
    rows_.clear();
    std::vector<DkUserBreakpointBase*> all;
    GetAllUserBreakpoints(all);
    for (DkUserBreakpointBase* breakpoint : all)
    {
        Row row;
        row.description = breakpoint->GetText(0);
        row.id = breakpoint->GetId();
        row.enabled = breakpoint->IsEnabled();
        if (DkUserBreakCategoryProvider* category = breakpoint->GetCategory())
        {
            row.categoryId = category->GetName();
            row.icon = row.enabled ? category->GetMarkIcon() : category->GetDisabledMarkIcon();
        }
        row.hit = IsBreakpointHit(row.id);
        rows_.push_back(std::move(row));
    }
    // The whole rows are compared, hit state and icon included, so a change in either also
    // redraws.
    if (rows_ == lastRows_)
        return;
    lastRows_ = rows_;
    NormalUpdate(-1);
}

bool DbuUserBreakpointWindow::GetHelpTag(std::string& tag)
{
    tag = kHelpTag;
    return true;
}

bool DbuUserBreakpointWindow::GetListSpec(ListSpec& spec)
{
    BreakpointWindowListSpec(spec, {0, 0, 1, 1});
    return true;
}

int32_t DbuUserBreakpointWindow::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    // The first column shows the breakpoint's mark.
    return BreakpointWindowColumns(headers, L"", 35, 500);
}

bool DbuUserBreakpointWindow::GetRowCells(int64_t index, UxRowContent& content)
{
    // Out-of-range indexes give no content.
    if (index < 0 || index >= NumberOfRows())
        return false;
    const Row& row = rows_[static_cast<size_t>(index)];
    UxCellFormat format;
    GetDefaultRowFormat(format);
    // The first cell carries only the mark icon, and the second carries the description.
    content.cells = {std::wstring(), UxM2U(row.description)};
    content.icons = {row.icon, std::string()};
    content.formats = {format, format};
    content.cellFlags = {0, 0};
    // Only the description cell of a hit row takes the hit style and kHitColor.
    if (row.hit)
    {
        content.formats[1].style = 3;
        content.formats[1].secondColor = kHitColor;
    }
    content.checkMark = row.enabled ? UxCheckMark::kSet : UxCheckMark::kClear;
    return true;
}

DkUserBreakpointBase* DbuUserBreakpointWindow::SelectedBreakpoint()
{
    const int64_t selection = GetSelection();
    // Null when nothing is selected, when the selection is past the rows, or when the breakpoint
    // is gone.
    if (selection < 0 || selection >= NumberOfRows())
        return nullptr;
    return FindUserBreakpointById(rows_[static_cast<size_t>(selection)].id);
}

void DbuUserBreakpointWindow::ToggleCheckMark(int64_t index)
{
    if (index < 0 || index >= NumberOfRows())
        return;
    if (DkUserBreakpointBase* breakpoint = FindUserBreakpointById(rows_[static_cast<size_t>(index)].id))
        breakpoint->Enable(!breakpoint->IsEnabled());
}

void DbuUserBreakpointWindow::DoubleClick(int64_t index, int32_t column)
{
    if (column < 0 || index < 0 || index >= NumberOfRows())
        return;
    if (DkUserBreakpointBase* breakpoint = FindUserBreakpointById(rows_[static_cast<size_t>(index)].id))
        GoToSource(*breakpoint);
}

bool DbuUserBreakpointWindow::HandleChar(uint32_t character)
{
    const int64_t selection = GetSelection();
    DkUserBreakpointBase* breakpoint = SelectedBreakpoint();
    if (!breakpoint)
        return false;
    // The delete characters. When the last row is selected, the selection first moves up one, so
    // it stays on a row after the list shrinks. Example: 5 rows with row 4 selected leaves row 3
    // selected. With a single row, the selection becomes -1.
    if (character == 8 || character == 31 || character == 127)
    {
        if (selection == NumberOfRows() - 1)
        {
            SetSelection(selection - 1);
            SelectionUpdate(selection - 1);
        }
        DeleteThroughCategory(breakpoint);
        return true;
    }
    if (character == ' ')
    {
        breakpoint->Enable(!breakpoint->IsEnabled());
        return true;
    }
    return false;
}

bool DbuUserBreakpointWindow::GetContextMenu(std::vector<MenuItem>& items)
{
    const MenuTexts& texts = Texts();
    DkUserBreakpointBase* selected = SelectedBreakpoint();
    bool hasSource = false;
    if (selected)
    {
        DkUle ule;
        std::vector<DkLocation> locations;
        // Enabled only when one of GoToSource's two paths can act: a source position, or at least
        // one resolved location.
        hasSource = ResolveBreakpoint(*selected, ule, locations) &&
                    (ule.AsSourceUle().GetHandle() != 0 || !locations.empty());
    }
    const auto item = [](const std::wstring& text, int32_t id, bool enabled)
    {
        MenuItem entry;
        entry.text = text;
        entry.id = id;
        entry.enabled = enabled;
        return entry;
    };
    items.clear();
    items.push_back(item(texts.goToSource, kGoToSource, hasSource));
    items.push_back(item(L"", 0, true));
    items.push_back(item(texts.edit, kEdit, selected != nullptr));
    items.push_back(item(L"", 0, true));
    items.push_back(item(texts.remove, kDelete, selected != nullptr));
    items.push_back(
        item(selected && selected->IsEnabled() ? texts.disable : texts.enable, kToggle, selected != nullptr));
    items.push_back(item(L"", 0, true));
    items.push_back(item(texts.enableAll, kEnableAll, true));
    items.push_back(item(texts.disableAll, kDisableAll, true));
    items.push_back(item(texts.deleteAll, kDeleteAll, true));
    items.push_back(item(L"", 0, true));
    items.push_back(item(texts.newBreakpoint, 0, true));
    const std::vector<DkUserBreakCategoryProvider*> categories = AllCategories();
    for (size_t index = 0; index < categories.size(); ++index)
        items.push_back(item(UxM2U(categories[index]->GetDisplayName()),
                             kNewBreakpoint + static_cast<int32_t>(index), true));
    items.push_back(item(L"<", 0, true));
    return true;
}

void DbuUserBreakpointWindow::HandleContextMenu(int32_t commandId)
{
    // A new breakpoint is created and then edited. It is kept and enabled only when the edit is
    // confirmed; otherwise it is deleted, so a cancelled edit leaves nothing behind. Example:
    // command 102 picks the category at index 2.
    if (commandId >= kNewBreakpoint)
    {
        const std::vector<DkUserBreakCategoryProvider*> categories = AllCategories();
        const size_t index = static_cast<size_t>(commandId - kNewBreakpoint);
        if (index >= categories.size())
            return;
        DkUserBreakCategoryProvider* category = categories[index];
        DkUserBreakpointBase* created = category->CreateBreakpoint();
        if (!created)
            return;
        if (category->EditBreakpoint(created))
            created->Enable(true);
        else
            category->DeleteBreakpoint(created);
        return;
    }
    // kEnableAll to kDeleteAll covers exactly the three commands that act on every row.
    if (commandId >= kEnableAll && commandId <= kDeleteAll)
    {
        // The rows as they are now; each breakpoint is looked up again before it is touched.
        const std::vector<Row> rows = rows_;
        for (const Row& row : rows)
        {
            DkUserBreakpointBase* breakpoint = FindUserBreakpointById(row.id);
            if (!breakpoint)
                continue;
            if (commandId == kDeleteAll)
                DeleteThroughCategory(breakpoint);
            else
                breakpoint->Enable(commandId == kEnableAll);
        }
        return;
    }
    DkUserBreakpointBase* breakpoint = SelectedBreakpoint();
    if (!breakpoint)
        return;
    switch (commandId)
    {
    case kGoToSource:
        GoToSource(*breakpoint);
        break;
    case kEdit:
        if (DkUserBreakCategoryProvider* category = breakpoint->GetCategory())
            category->EditBreakpoint(breakpoint);
        break;
    case kToggle:
        breakpoint->Enable(!breakpoint->IsEnabled());
        break;
    case kDelete:
        DeleteThroughCategory(breakpoint);
        break;
    default:
        break;
    }
}

void DbuUserBreakpointWindow::GoToSource(DkUserBreakpointBase& breakpoint)
{
    DkUle ule;
    std::vector<DkLocation> locations;
    if (!ResolveBreakpoint(breakpoint, ule, locations))
        return;
    const DbuBreakpointSourceNavigator& navigator = Navigator();
    const DkSourceUle source = ule.AsSourceUle();
    // A source position opens the editor at its file, line and column. The disassembly then
    // follows the first location and is told that source was shown.
    if (source.GetHandle() != 0)
    {
        const DkUleSourcePosition position = source.GetPosition();
        if (navigator.openSource)
            navigator.openSource(position.file, position.line, position.column);
        if (!locations.empty() && navigator.navigateDisassembly)
            navigator.navigateDisassembly(locations.front(), true);
        return;
    }
    if (locations.empty())
        return;
    // Without a source position, the first location is shown as source if the navigator can do so.
    // The disassembly is told whether that worked.
    const bool shown = navigator.gotoSource && navigator.gotoSource(locations.front());
    if (navigator.navigateDisassembly)
        navigator.navigateDisassembly(locations.front(), shown);
}

void SetBreakpointSourceNavigator(DbuBreakpointSourceNavigator navigator)
{
    // Replaces all three functions at once; any left empty turns that part of going to source off.
    Navigator() = std::move(navigator);
}

// A linear search over all user breakpoints on every call. Each command uses it, so a row whose
// breakpoint is gone gets null.
DkUserBreakpointBase* FindUserBreakpointById(uint32_t id)
{
    std::vector<DkUserBreakpointBase*> all;
    GetAllUserBreakpoints(all);
    for (DkUserBreakpointBase* breakpoint : all)
        if (breakpoint->GetId() == id)
            return breakpoint;
    return nullptr;
}
