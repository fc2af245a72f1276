/*
 * Keeps find results in a process-wide table indexed by trace core and by slot 0 or 1, and shows
 * the entry for a window's current core and slot as a flat list. ClearResults and SetResults take
 * a provider, write the table under its mutex, and then redraw the slot's registered window,
 * either by posting to the UI thread or directly. The row queries read back through the same lock.
 * Each slot holds one registered window pointer, which is set in the constructor and cleared only
 * by the window it still names. Core-change notifications are posted to the UI thread and switch
 * the core only when the new core has a different provider.
 */
#include "tracewindows/TraceFindListWindow.h"

#include "mfc/DfDialogs.h"
#include "norfra/UxColor.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuTraceFuncListWindow.h"
#include "tracewindows/DbuTraceListWindow.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <array>
#include <mutex>

namespace
{

// results[core][slot] holds item indices and linesBefore[core][slot] holds one offset per item,
// which SetResults keeps at equal length; the mutex does not cover windows or names.
struct FindListTables
{
    std::mutex mutex; // guards results and linesBefore
    std::array<std::array<std::vector<int32_t>, 2>, kTraceCores> results;
    std::array<std::array<std::vector<uint32_t>, 2>, kTraceCores> linesBefore;
    // The one registered window per slot, or null when there is none; Window() reads it.
    std::array<TraceFindListWindow*, 2> windows{};
    std::array<std::string, 2> names;
};

// A function-local static is built on first use, and C++11 makes that first construction
// thread-safe.
FindListTables& TheFindListTables()
{
    static FindListTables tables;
    return tables;
}

bool IsFindSlot(int32_t slot)
{
    return slot == 0 || slot == 1;
}

// Both indices are range-checked before the size_t casts, so a negative core from a provider
// returns early instead of wrapping to a huge index.
bool IsPlace(int32_t core, int32_t slot)
{
    return IsFindSlot(slot) && core >= 0 && core < kTraceCores;
}

// Posts instead of drawing because ClearResults may run off the UI thread. The window is looked up
// again when the task runs, so a window destroyed in between is skipped.
void RedrawLater(int32_t slot)
{
    UxPostToUiThread(
        [slot]
        {
            if (TraceFindListWindow* window = TraceFindListWindow::Window(slot))
                window->NormalUpdate(-1);
        });
}

} // namespace

// DkSubscribeLater defers subscribing until the last line, after core_, columns_ and the slot
// registration are set up.
TraceFindListWindow::TraceFindListWindow(int32_t slot) : DkNotifySubscriber(DkSubscribeLater{}), slot_(slot)
{
    core_ = GetCurrentTraceCore();
    columns_.Refresh(Provider());
    // A slot other than 0 or 1 still builds a window but leaves it unregistered, so Window() and
    // the redraws never reach it.
    if (IsFindSlot(slot))
        TheFindListTables().windows[static_cast<size_t>(slot)] = this;
    Subscribe();
}

TraceFindListWindow::~TraceFindListWindow()
{
    Unsubscribe();
    // The entry is cleared only if it still names this window, so a newer window registered for
    // the same slot stays registered.
    if (IsFindSlot(slot_) && TheFindListTables().windows[static_cast<size_t>(slot_)] == this)
        TheFindListTables().windows[static_cast<size_t>(slot_)] = nullptr;
}

TraceFindListWindow* TraceFindListWindow::Window(int32_t slot)
{
    return IsFindSlot(slot) ? TheFindListTables().windows[static_cast<size_t>(slot)] : nullptr;
}

const std::string& TraceFindListWindow::WindowName(int32_t slot)
{
    // Returned by reference for an invalid slot, so it needs static lifetime.
    static const std::string none;
    return IsFindSlot(slot) ? TheFindListTables().names[static_cast<size_t>(slot)] : none;
}

void TraceFindListWindow::SetWindowName(int32_t slot, const std::string& name)
{
    if (IsFindSlot(slot))
        TheFindListTables().names[static_cast<size_t>(slot)] = name;
}

// Core and slot come from the provider, and an out-of-range pair makes the whole call a no-op.
void TraceFindListWindow::ClearResults(DbuTraceDataProvider2& provider)
{
    const int32_t core = provider.GetCoreIndex();
    const int32_t slot = provider.GetWindowIndex();
    if (!IsPlace(core, slot))
        return;
    {
        std::lock_guard lock(TheFindListTables().mutex);
        TheFindListTables().results[static_cast<size_t>(core)][static_cast<size_t>(slot)].clear();
        TheFindListTables().linesBefore[static_cast<size_t>(core)][static_cast<size_t>(slot)].clear();
    }
    // The redraw is requested after the lock is released.
    RedrawLater(slot);
}

void TraceFindListWindow::SetResults(DbuTraceDataProvider2& provider, const std::vector<int32_t>& items,
                                     const std::vector<uint32_t>& linesBefore)
{
    const int32_t core = provider.GetCoreIndex();
    const int32_t slot = provider.GetWindowIndex();
    if (!IsPlace(core, slot))
        return;
    {
        std::lock_guard lock(TheFindListTables().mutex);
        TheFindListTables().results[static_cast<size_t>(core)][static_cast<size_t>(slot)] = items;
        std::vector<uint32_t>& before =
            TheFindListTables().linesBefore[static_cast<size_t>(core)][static_cast<size_t>(slot)];
        before = linesBefore;
        // Pads linesBefore with 0 (the item's own line) or drops extra entries. For example, three
        // items with {2} give {2, 0, 0}, and an empty linesBefore gives all zeros.
        before.resize(items.size(), 0);
    }
    // Unlike ClearResults, this redraws in place, then opens the list window under the slot's
    // stored name.
    if (TraceFindListWindow* window = Window(slot))
        window->NormalUpdate(-1);
    DfShowListWindow(WindowName(slot));
}

// Returns a copy taken under the lock, so the caller may use it after the lock is released. An
// invalid place gives an empty vector.
std::vector<int32_t> TraceFindListWindow::Results(int32_t core, int32_t slot)
{
    if (!IsPlace(core, slot))
        return {};
    std::lock_guard lock(TheFindListTables().mutex);
    return TheFindListTables().results[static_cast<size_t>(core)][static_cast<size_t>(slot)];
}

// Re-reads the columns from the current provider before a full update, since the column set may
// have changed; the other paths use NormalUpdate.
void TraceFindListWindow::RefreshFindWindow(int32_t slot)
{
    if (TraceFindListWindow* window = Window(slot))
    {
        window->columns_.Refresh(window->Provider());
        window->FullUpdate(-1);
    }
}

DbuTraceDataProvider2* TraceFindListWindow::Provider() const
{
    // Slot 1 passes true to GetTraceProvider and every other slot passes false; callers check the
    // result for null.
    return GetTraceProvider(slot_ == 1, core_);
}

void TraceFindListWindow::Detach()
{
    if (IsFindSlot(slot_) && TheFindListTables().windows[static_cast<size_t>(slot_)] == this)
        TheFindListTables().windows[static_cast<size_t>(slot_)] = nullptr;
    // Must come last. Because the registration is already cleared, the destructor's own check
    // finds no match and leaves the table alone.
    delete this;
}

bool TraceFindListWindow::GetHelpTag(std::string& tag)
{
    tag = TraceWindowText::kFindHelp;
    return true;
}

bool TraceFindListWindow::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{};
    spec.background = UxColor::kTraceFamilyBg;
    return true;
}

int32_t TraceFindListWindow::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    return columns_.Headers(headers);
}

// Counts rows from a locked copy of the current core's and slot's results.
int64_t TraceFindListWindow::NumberOfRows()
{
    return static_cast<int64_t>(Results(core_, slot_).size());
}

// Returns -1 for an invalid place, a negative row, or a row past the end; the last can happen when
// results were replaced after NumberOfRows. A missing linesBefore entry reads as 0.
int32_t TraceFindListWindow::ItemOfRow(int64_t row, uint32_t* linesBefore) const
{
    if (!IsPlace(core_, slot_) || row < 0)
        return -1;
    std::lock_guard lock(TheFindListTables().mutex);
    const auto& items = TheFindListTables().results[static_cast<size_t>(core_)][static_cast<size_t>(slot_)];
    const auto& before =
        TheFindListTables().linesBefore[static_cast<size_t>(core_)][static_cast<size_t>(slot_)];
    const auto at = static_cast<size_t>(row);
    if (at >= items.size())
        return -1;
    if (linesBefore)
        *linesBefore = at < before.size() ? before[at] : 0;
    return items[at];
}

bool TraceFindListWindow::GetRowCells(int64_t row, UxRowContent& content)
{
    DbuTraceDataProvider2* provider = Provider();
    uint32_t linesBefore = 0;
    const int32_t item = ItemOfRow(row, &linesBefore);
    std::vector<std::string> cells;
    TraceEntryRecord record;
    // The row is reported as not available when there is no provider, no item, or GetItem fails.
    if (!provider || item < 0 || !provider->GetItem(item, &cells, &record))
        return false;
    // A line above the item's own line: shown as the trace window shows it, while it still
    // belongs to the item (the mixed display may have changed since).
    std::vector<std::string> lineCells;
    TraceEntryRecord line;
    if (linesBefore > 0 && linesBefore <= record.line &&
        provider->GetLineCells(record.line - linesBefore, &lineCells, &line) && line.index == item &&
        !line.isItemLine)
        cells.swap(lineCells);
    // Even rows use the plain background and odd rows use the alternate stripe.
    const UxColorRef background =
        row % 2 == 0 ? UxColor::kTraceFamilyBg : UxColor::AltStripe(UxColor::kTraceFamilyBg);
    content.cells.clear();
    content.formats.clear();
    content.cellFlags.clear();
    // Emits one cell per configured column: missing provider cells become empty strings and extra
    // provider cells are dropped.
    for (size_t column = 0; column < columns_.Columns().size(); ++column)
    {
        content.cells.push_back(column < cells.size() ? UxM2U(cells[column]) : std::wstring());
        UxCellFormat format = TraceCellTemplate();
        format.format = columns_.Columns()[column].format ? 4 : 0;
        format.background = background;
        content.formats.push_back(format);
        content.cellFlags.push_back(0);
    }
    content.contentFlag = 0;
    return true;
}

// Slot 0 also selects the item in the function list, and both slots select its row in the slot's
// trace window.
void TraceFindListWindow::DoubleClick(int64_t row, int32_t)
{
    const int32_t item = ItemOfRow(row);
    if (item < 0)
        return;
    if (slot_ == 0)
        DbuTraceFuncListWindow::SelectItem(item, false);
    DbuTraceListWindow::SelectTraceRow(slot_, item, true);
}

// Only code 4 is acted on, and the handling is posted to the UI thread, where the window is looked
// up again by slot.
void TraceFindListWindow::Notify(uint8_t code)
{
    if (code != 4)
        return;
    const int32_t slot = slot_;
    UxPostToUiThread(
        [slot]
        {
            if (TraceFindListWindow* window = Window(slot))
                window->OnCoreChanged();
        });
}

void TraceFindListWindow::OnCoreChanged()
{
    const int32_t core = GetCurrentTraceCore();
    DbuTraceDataProvider2* next = GetTraceProvider(slot_ == 1, core);
    // Keeps the current core when the new core has no provider or shares the current one.
    // Otherwise it switches core_, so the rows come from the new core's results.
    if (!next || next == Provider())
        return;
    core_ = core;
    NormalUpdate(-1);
}
