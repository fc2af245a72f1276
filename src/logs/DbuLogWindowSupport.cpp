/*
 * Keeps the registry of live log windows, one slot per kind, and the posted chores that reach a
 * window through it. Windows fill their slot when constructed and empty it when destroyed, if it
 * still holds them. Chores queued from other threads run on the user-interface thread and look the
 * window up again by kind, and by core or identity, before calling it. The row selection converts
 * a remembered row through the log's first retained sequence number. The rest builds rows, menu
 * items and sort orders for the windows, forwards a time marker to an installed sink and drives
 * the source editor.
 */
#include "logs/DbuLogWindowSupport.h"

#include "abi/DkLocation.h"
#include "logs/DbuLogManager.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "runtime/ResString.h"
#include "tracewindows/DbuEditorInterface.h"

#include <array>
#include <atomic>
#include <cassert>

namespace
{

constexpr size_t kLogWindowKinds = static_cast<size_t>(DbuLogWindowKind::Count);
// The kernel's notification that the current core may have changed.
constexpr uint8_t kCoreChangedCode = 4;

// Indexed by window kind; a null slot means there is no live window of that kind. It is made on
// first use.
std::array<DbuLogWindowBase*, kLogWindowKinds>& LiveLogWindows()
{
    static std::array<DbuLogWindowBase*, kLogWindowKinds> windows{};
    return windows;
}

// Atomic because the timeline may install or remove the sink on one thread while a window shows a
// marker on another.
std::atomic<DbuTimeMarkerSink>& TimeMarkerSink()
{
    static std::atomic<DbuTimeMarkerSink> sink{nullptr};
    return sink;
}

size_t KindIndex(DbuLogWindowKind kind)
{
    return static_cast<size_t>(kind);
}

} // namespace

DbuLogWindowBase::DbuLogWindowBase(DbuLogWindowKind kind, int32_t core)
    : DkNotifySubscriber(DkSubscribeLater{}), kind_(kind), core_(core)
{
    CheckThread();
    // A newer window of the same kind overwrites the slot, so Live answers the newest one.
    LiveLogWindows()[KindIndex(kind)] = this;
}

DbuLogWindowBase::~DbuLogWindowBase()
{
    // Cleared only when the slot still names this window, so destroying an older window of the
    // kind leaves a newer one registered.
    DbuLogWindowBase*& live = LiveLogWindows()[KindIndex(kind_)];
    if (live == this)
        live = nullptr;
}

void DbuLogWindowBase::CheckThread()
{
    assert(UxIsUiThread() && "a log window runs on the user-interface thread only");
}

void DbuLogWindowBase::Notify(uint8_t code)
{
    // Only the core-changed code is handled; every other notification is dropped here, on the
    // kernel's thread.
    if (code != kCoreChangedCode)
        return;
    const DbuLogWindowKind kind = kind_;
    const DbuLogWindowBase* self = this;
    // The window may be gone by the time the chore runs: it is found again by its kind.
    UxPostToUiThread(
        [kind, self]
        {
            // The captured pointer is only compared, never dereferenced until it equals the live
            // window of its kind, so a window destroyed before the chore runs is not called.
            DbuLogWindowBase* window = Live(kind);
            if (window && window == self)
                window->OnCoreChanged();
        });
}

DbuLogWindowBase* DbuLogWindowBase::Live(DbuLogWindowKind kind)
{
    // A kind of Count or beyond, or a negative one (which becomes a huge index), answers null.
    return KindIndex(kind) < kLogWindowKinds ? LiveLogWindows()[KindIndex(kind)] : nullptr;
}

void DbuPostLogWindowUpdate(DbuLogWindowKind kind, int32_t core, bool full)
{
    UxPostToUiThread(
        [kind, core, full]
        {
            DbuLogWindowBase* window = DbuLogWindowBase::Live(kind);
            // A window of the kind that shows another core ignores the update; for example, an
            // update for core 1 while the window shows core 0 does nothing.
            if (window && window->Core() == core)
                window->OnManagerUpdate(full);
        });
}

bool DbuLogRowSelection::Set(int64_t row, uint64_t firstSequence, int64_t rowCount)
{
    // Row -1 clears the selection; with 10 rows, rows 0 to 9 are accepted and row 10 returns
    // false.
    if (row < -1 || row >= rowCount)
        return false;
    row_ = row;
    firstSequence_ = firstSequence;
    // Selecting the last row, or none, keeps following: with 10 rows, Set(9, ...) follows, while
    // Set(8, ...) holds row 8.
    follow_ = row < 0 || row == rowCount - 1;
    return true;
}

int64_t DbuLogRowSelection::Get(uint64_t firstSequence)
{
    if (row_ < 0)
        return -1;
    // A clear starts the numbering again: the remembered entry is gone with the rest.
    const uint64_t selected = firstSequence_ + static_cast<uint64_t>(row_);
    // Example: row 5 set at first sequence 100 names entry 105. Get(103) answers 2 after three
    // entries dropped, and Get(106) clears because entry 105 has dropped.
    if (firstSequence < firstSequence_ || selected < firstSequence)
    {
        Clear();
        return -1;
    }
    return static_cast<int64_t>(selected - firstSequence);
}

void DbuLogRowSelection::Clear()
{
    row_ = -1;
    follow_ = true;
}

bool DbuLogRowSelection::FollowNewest(int64_t rowCount, int64_t& newest)
{
    if (!follow_)
        return false;
    Clear();
    // With 10 rows newest is 9; with no rows it is 0.
    newest = rowCount > 0 ? rowCount - 1 : 0;
    return true;
}

void DbuLogOffRow(UxRowContent& content, size_t columns)
{
    DbuLogEmptyRow(content, columns, UxFlatListWindowProvider::DisabledRowFormat());
    // Cell 0 is written after the row is sized, so columns must be at least one.
    content.cells[0] = L"     " + LoadStrW(DbuLogWindowText::kLogOff);
}

void DbuLogEmptyRow(UxRowContent& content, size_t columns, const UxCellFormat& format)
{
    content.cells.assign(columns, std::wstring());
    content.formats.assign(columns, format);
}

void DbuLogMenuFromTable(std::vector<UxListModel2::MenuItem>& items, const DbuLogMenuEntry* table,
                         size_t count, const uint32_t* texts)
{
    for (size_t i = 0; i < count; ++i)
    {
        UxListModel2::MenuItem item;
        // A null texts array, or a zero id in it, keeps the table's narrow text widened by UxM2U.
        // Items start disabled and unchecked for the window to set.
        item.text = texts && texts[i] != 0 ? LoadStrW(texts[i]) : UxM2U(table[i].text);
        item.id = table[i].id;
        item.enabled = false;
        item.checked = false;
        items.push_back(std::move(item));
    }
}

UxListModel2::MenuItem DbuLogMenuItem(uint32_t textId, int32_t id, bool enabled, bool checked, bool ellipsis)
{
    std::wstring text = LoadStrW(textId);
    if (ellipsis)
        text += L"...";
    return {std::move(text), id, enabled, checked};
}

UxListModel2::MenuItem DbuLogMenuSeparator(int32_t id)
{
    // An empty text marks a separator, as in the menu tables.
    return {std::wstring(), id, false, false};
}

bool DbuLogNextSortOrder(int32_t column, const int32_t* firstOrders, size_t columns, int32_t& lastColumn,
                         int32_t& order)
{
    if (column < 0 || static_cast<size_t>(column) >= columns)
        return false;
    // On the same column the low bit of the current order flips, so 4 becomes 5 and 5 becomes 4. A
    // different column starts from its first order.
    order = column == lastColumn ? (order ^ 1) : firstOrders[column];
    lastColumn = column;
    return true;
}

UxListModel2::MenuItem DbuLogHexMenuItem(const std::string& name, uint32_t source, bool enabled, bool hex)
{
    return {UxM2U((ResFormat(DbuLogWindowText::kHexDisplay) % name).Str()),
            DbuLogMenu::kFirstHex + static_cast<int32_t>(source), enabled, hex};
}

bool DbuLogToggleHexCommand(DbuLogManager* manager, int32_t commandId, uint32_t sources)
{
    // Accepts ids from kFirstHex to kFirstHex + sources - 1: with 4 sources that is 6 to 9, and
    // command 8 toggles source 2.
    if (!manager || commandId < DbuLogMenu::kFirstHex ||
        commandId >= DbuLogMenu::kFirstHex + static_cast<int32_t>(sources))
        return false;
    const auto source = static_cast<uint32_t>(commandId - DbuLogMenu::kFirstHex);
    manager->SetHexDisplay(source, !manager->IsHexDisplay(source));
    return true;
}

std::wstring DbuLogCountText(uint64_t count)
{
    return std::to_wstring(count);
}

void DbuSetTimeMarkerSink(DbuTimeMarkerSink sink)
{
    TimeMarkerSink().store(sink);
}

bool DbuShowTimeMarker(uint64_t time, const std::string& owner)
{
    const DbuTimeMarkerSink sink = TimeMarkerSink().load();
    // The sink is loaded once, so the test and the call use the same pointer; without a sink the
    // answer is false.
    return sink && sink(time, owner);
}

bool DbuShowTimeMarkerAt(Dbu::Trace::Timestamp time, const std::string& owner)
{
    // The short circuit converts to nanoseconds only when the log's clock can tell them.
    return DbuLogClockTellsTime(time) && DbuShowTimeMarker(time.ToNanoseconds(), owner);
}

void DbuLogGotoSourceAtAddress(uint32_t address)
{
    const DkLocation location{0, 0, address};
    const bool shown = DbuEditorInterface::GotoSource(location);
    // The disassembly is asked to navigate in every case and is told whether the source editor
    // failed to show the address.
    DbuEditorInterface::NavigateDisassembly(location, !shown);
}

void DbuLogClearSourceHighlight()
{
    DbuEditorInterface::ClearEditorMarker();
    DbuEditorInterface::UnshowDisassemblyNavigation();
}
