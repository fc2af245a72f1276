#include "breakpoints/DbuPhysicalBreakpointsWindow.h"

#include "breakpoints/DbpBreakpointBase.h"
#include "breakpoints/DbuBreakpointWindows.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "kernelapi/DkExecution.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "runtime/ResString.h"

#include <atomic>

namespace
{

constexpr const char* kRowPrefix = "{PHB}:";

DbuPhysicalBreakpointsWindow* current = nullptr;
std::atomic<bool> targetRunning{false};

// On the user-interface thread: the update a change asks for, unless the window went away,
// is hidden or the target runs.
void PostToCurrent(bool onlyWhenStopped)
{
    UxPostToUiThread(
        [onlyWhenStopped]
        {
            DbuPhysicalBreakpointsWindow* window = DbuPhysicalBreakpointsWindow::Current();
            if (!window || !window->IsVisible())
                return;
            if (onlyWhenStopped && targetRunning)
                return;
            window->PostEvent(0);
        });
}

} // namespace

DbuPhysicalBreakpointsWindow::DbuPhysicalBreakpointsWindow() : DkNotifySubscriber(DkSubscribeLater{})
{
    targetRunning = IsCoreRunning(-1);
    current = this;
    Rebuild();
    Subscribe();
}

DbuPhysicalBreakpointsWindow::~DbuPhysicalBreakpointsWindow()
{
    Unsubscribe();
    if (current == this)
        current = nullptr;
}

DbuPhysicalBreakpointsWindow* DbuPhysicalBreakpointsWindow::Current()
{
    return current;
}

bool DbuPhysicalBreakpointsWindow::TargetRunning()
{
    return targetRunning;
}

void DbuPhysicalBreakpointsWindow::NotifyTableChanged()
{
    if (!Dbp::IsBreakpointSystemLive() || targetRunning)
        return;
    PostToCurrent(true);
}

void DbuPhysicalBreakpointsWindow::Notify(uint8_t code)
{
    switch (code)
    {
    case 0:
        targetRunning = false;
        break;
    case 1:
        targetRunning = true;
        break;
    case 4:
    case 5:
    case 9:
        break;
    default:
        return;
    }
    PostToCurrent(false);
}

void DbuPhysicalBreakpointsWindow::PostEvent(int64_t argument)
{
    if (!IsVisible())
        return;
    const uint64_t sequence = NextUpdateNumber();
    if (listener_)
        listener_->OnListUpdate(UxListUpdate{kUxUpdateRowsChanged, sequence, argument, 0});
}

void DbuPhysicalBreakpointsWindow::AcknowledgeUpdate(uint64_t sequence)
{
    UxListWindowProvider::AcknowledgeUpdate(sequence);
    if (sequence == LatestIssuedUpdate() && !targetRunning)
        Rebuild();
}

void DbuPhysicalBreakpointsWindow::Rebuild()
{
    roots_.clear();
    std::vector<PhysicalBreakRow> rows;
    if (GetPhysicalBreakpointRows(rows) != 0)
        return;
    for (PhysicalBreakRow& row : rows)
    {
        Item item;
        item.name = kRowPrefix + row.line;
        item.text = std::move(row.line);
        item.owners = std::move(row.owners);
        // An expanded breakpoint stays open across rebuilds.
        item.expanded = !item.owners.empty() && expandedNames_.count(item.name) != 0;
        roots_.push_back(std::move(item));
    }
    if (selection_ >= RowCount())
        selection_ = -1;
}

bool DbuPhysicalBreakpointsWindow::GetHelpTag(std::string& tag)
{
    tag = kHelpTag;
    return true;
}

bool DbuPhysicalBreakpointsWindow::GetListSpec(ListSpec& spec)
{
    BreakpointWindowListSpec(spec, {0, 1, 1, 0});
    return true;
}

int32_t DbuPhysicalBreakpointsWindow::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    return BreakpointWindowColumns(headers, L"#", 60, 400);
}

bool DbuPhysicalBreakpointsWindow::Locate(int64_t row, size_t& root, int64_t& owner) const
{
    if (row < 0)
        return false;
    int64_t at = 0;
    for (root = 0; root < roots_.size(); ++root)
    {
        if (at == row)
        {
            owner = -1;
            return true;
        }
        ++at;
        const Item& item = roots_[root];
        if (!item.expanded)
            continue;
        const auto children = static_cast<int64_t>(item.owners.size());
        if (row < at + children)
        {
            owner = row - at;
            return true;
        }
        at += children;
    }
    return false;
}

int64_t DbuPhysicalBreakpointsWindow::RowCount()
{
    int64_t rows = 0;
    for (const Item& item : roots_)
        rows += 1 + (item.expanded ? static_cast<int64_t>(item.owners.size()) : 0);
    return rows;
}

bool DbuPhysicalBreakpointsWindow::RowInfo(int64_t row, UxRowContent& content, UxRowInfo& info)
{
    size_t root = 0;
    int64_t owner = -1;
    if (!Locate(row, root, owner))
        return false;
    const Item& item = roots_[root];
    UxCellFormat format;
    if (targetRunning)
        format.secondColor = kRunningColor;
    content.formats = {format, format};
    content.icons = {std::string(), std::string()};
    content.cellFlags = {0, 0};
    content.checkMark = UxCheckMark::kNone;
    if (owner < 0)
    {
        content.cells = {item.owners.empty() ? std::wstring() : std::to_wstring(item.owners.size()),
                         UxM2U(item.text)};
        info.indent = 0;
        info.treeText = item.owners.empty() ? "    " : item.expanded ? "[-] " : "[+] ";
        return true;
    }
    // A child row: its line kind is 1 for the last child, 2 for the others.
    const bool last = static_cast<size_t>(owner) + 1 == item.owners.size();
    content.cells = {std::wstring(), UxM2U(item.owners[static_cast<size_t>(owner)])};
    info.indent = 1;
    info.treeText = last ? "    `-- " : "    |-- ";
    return true;
}

int32_t DbuPhysicalBreakpointsWindow::ToggleExpansion(int64_t row)
{
    size_t root = 0;
    int64_t owner = -1;
    if (!Locate(row, root, owner) || owner >= 0)
        return 0;
    Item& item = roots_[root];
    if (item.owners.empty())
        return 0;
    item.expanded = !item.expanded;
    const auto children = static_cast<int32_t>(item.owners.size());
    if (item.expanded)
    {
        expandedNames_.insert(item.name);
        return children;
    }
    expandedNames_.erase(item.name);
    if (selection_ > row && selection_ <= row + children)
        selection_ = row;
    else if (selection_ > row + children)
        selection_ -= children;
    return -children;
}

void DbuPhysicalBreakpointsWindow::GetSelectedRows(std::vector<int64_t>& rows)
{
    rows.clear();
    if (selection_ >= 0)
        rows.push_back(selection_);
}

void DbuPhysicalBreakpointsWindow::Click(int64_t row, int32_t, uint32_t)
{
    selection_ = row >= 0 && row < RowCount() ? row : -1;
}

int32_t DbuPhysicalBreakpointsWindow::ToolTip(int64_t row, int32_t, std::wstring& text)
{
    size_t root = 0;
    int64_t owner = -1;
    if (!Locate(row, root, owner))
        return 0;
    std::string joined;
    // A child row has no owners of its own.
    if (owner < 0)
        for (const std::string& name : roots_[root].owners)
            joined += (joined.empty() ? "" : "\n") + name;
    text = UxM2U(joined);
    return 2;
}

void DbuPhysicalBreakpointsWindow::Scroll(UxScrollRequest& request)
{
    ScrollHelper(request, RowCount());
}
