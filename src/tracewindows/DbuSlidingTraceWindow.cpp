/*
 * Runs the instruction-level sliding trace window. A batch of trace items is expanded into rows:
 * source and disassembly lines ending in one instruction row for each executed item, or one marker
 * row for an item that was not executed. rowItems_ and kinds_ give each row its batch index and
 * kind, and every fetch or navigation shifts those indexes to stay aligned with batch_. Browsing
 * makes the code location, the time marker and the function window follow the current item. Loop
 * exits are found by scans run here under a progress bar, discontinuities by steps on the thread
 * pool reported back to the user-interface thread.
 */
#include "tracewindows/DbuSlidingTraceWindow.h"

#include "disasm/DbuInstrInfo.h"
#include "kernelapi/DkExecution.h"
#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkLog.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxColor.h"
#include "norfra/UxProgressBar.h"
#include "norfra/UxText.h"
#include "norfra/UxThreadPoolExecutor.h"
#include "norfra/UxUiQueue.h"
#include "runtime/GeCpuTimes.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuSlidingTraceFindWindow.h"
#include "tracewindows/DbuSlidingTraceFuncWindow.h"
#include "tracewindows/DbuSlidingTraceScan.h"
#include "tracewindows/DbuTraceCommandSupport.h"
#include "tracewindows/DbuTraceFind.h"
#include "tracewindows/DbuTraceTimeMarker.h"
#include "tracewindows/DbuTraceWindowColumns.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <set>

using Dbu::Trace::TraceItem;
namespace ItemFlag = Dbu::Trace::ItemFlag;

namespace
{

// Holds the window the constructor registered last; a destructor clears it only while it still
// names that window, so Window() is null once that window is gone.
DbuSlidingTraceWindow*& TheTraceWindow()
{
    static DbuSlidingTraceWindow* window = nullptr;
    return window;
}

bool IsCode(const TraceItem& item)
{
    return (item.flags & ItemFlag::NotExecuted) == 0;
}

bool IsDiscontinuity(const TraceItem& item)
{
    return (item.flags & ItemFlag::Discontinuity) != 0;
}

// A progress bar over a span of ordinals, which may exceed the bar's integer range.
class ScanProgress
{
public:
    // A span of at least 1 keeps the division in Set defined for an empty trace.
    explicit ScanProgress(int64_t span)
        : span_(std::max<int64_t>(span, 1)), bar_("Scanning", "", 0, kSteps, 0, 10, true, false)
    {
    }
    // True when the user cancelled.
    bool Set(int64_t done)
    {
        // Counts beyond the span are clamped, so the bar stops at its end; for a span of
        // 3,000,000,000 and 1,500,000,000 items done it shows step 5,000 of 10,000.
        const int64_t clamped = std::clamp<int64_t>(done, 0, span_);
        return bar_.Set(static_cast<int>(clamped * kSteps / span_));
    }

private:
    static constexpr int kSteps = 10000;
    int64_t span_;
    UxProgressBar bar_;
};

// Runs a scan to its end on this thread, a chunk at a time under a progress bar that can
// cancel it.
bool RunScan(DbuSlidingTraceScan& scan)
{
    // The bar lives for the whole run; cancelling it stops the scan before its next chunk, and
    // Stop marks the scan done, which ends the loop.
    ScanProgress progress(scan.Span());
    while (!scan.Done())
    {
        if (progress.Set(scan.Count()))
            scan.Stop();
        else
            scan.Advance(DbuSlidingTraceScan::kChunk);
    }
    return scan.Found();
}

std::string LocationText(DkZoneId zone, uint32_t pc)
{
    return LocationToText(DkLocation{zone, 0, pc});
}

} // namespace

// A discontinuity scan under way: the scan itself, which only the step on the pool touches while
// it runs, its progress bar on the user-interface thread, and the pool's task of its step.
class DbuSlidingTraceWindow::DiscontinuityScan
{
public:
    // scan is declared before progress, so scan.Span() is known when the bar is made; the limit of
    // -1 lets the scan run to the trace's end.
    DiscontinuityScan(DbuSlidingTraceProvider& source, const DbuSlidingTracePosition& start, bool forward)
        // Neither way is the current item itself examined: a scan from a discontinuity finds
        // the next one.
        : scan(source, start, forward, false, -1, IsDiscontinuity), progress(scan.Span())
    {
    }

    DbuSlidingTraceScan scan;
    ScanProgress progress;
    // The CPU time the steps took on their threads.
    double seconds = 0;
    // Set on the user-interface thread at each submission and reset when the step reports back;
    // StopScan waits on it.
    std::shared_ptr<Ux::AsyncWorker::Task> step;
    // Written on the user-interface thread and read between chunks on the pool, so a stopped scan
    // ends its step after the chunk under way.
    std::atomic<bool> stopped{false};
};

DbuSlidingTraceWindow::DbuSlidingTraceWindow()
{
    RebuildColumns();
    TheTraceWindow() = this;
    Subscribe();
}

DbuSlidingTraceWindow::~DbuSlidingTraceWindow()
{
    // Notifications stop first; StopScan then waits for any step on the pool, and that step's
    // posted result finds no matching scan_.
    Unsubscribe();
    StopScan();
    if (TheTraceWindow() == this)
        TheTraceWindow() = nullptr;
}

void DbuSlidingTraceWindow::StopScan()
{
    // Taking scan_ out first makes the step's posted callback see no matching scan, so
    // ScanStepDone never runs for a stopped scan.
    const std::shared_ptr<DiscontinuityScan> scan = std::move(scan_);
    if (!scan)
        return;
    // The step checks the flag between chunks; once Wait returns the pool no longer holds the
    // scan, so it is released on this thread when this function returns.
    scan->stopped = true;
    if (scan->step)
        scan->step->Wait();
}

void DbuSlidingTraceWindow::StopSlidingScans()
{
    if (DbuSlidingTraceWindow* window = Window())
        window->StopScan();
}

DbuSlidingTraceWindow* DbuSlidingTraceWindow::Window()
{
    return TheTraceWindow();
}

void DbuSlidingTraceWindow::ShowSlidingTraceAt(int32_t, const DbuSlidingTracePosition* position, bool open)
{
    if (open)
        DfShowListWindow(TraceWindowText::kSlidingTraceWindow);
    DbuSlidingTraceWindow* window = Window();
    if (!window || !window->provider_)
        return;
    // A disabled trace is switched on first; when that does not take, or no position is given, the
    // call ends after opening and enabling.
    if (!window->IsEnabled())
        window->ToggleEnable();
    if (!window->IsEnabled() || !position)
        return;
    const int64_t ordinal = window->provider_->OrdinalOf(*position);
    window->GoToOrdinal(ordinal);
}

void DbuSlidingTraceWindow::RefreshSlidingTraceWindow()
{
    if (DbuSlidingTraceWindow* window = Window())
    {
        window->RebuildColumns();
        window->FullUpdate(-1);
    }
}

void DbuSlidingTraceWindow::UpdateSlidingTraceWindow()
{
    if (DbuSlidingTraceWindow* window = Window())
        window->NormalUpdate(-1);
}

void DbuSlidingTraceWindow::RebuildColumns()
{
    columns_.Rebuild(provider_);
}

std::span<const DbuTraceMenuEntry> DbuSlidingTraceWindow::Menu() const
{
    return InstructionTraceMenu();
}

void DbuSlidingTraceWindow::Notify(uint8_t code)
{
    FollowTarget(code, []() -> DbuSlidingWindowBase* { return Window(); });
}

int32_t DbuSlidingTraceWindow::RowOfItem(int32_t item) const
{
    // Searching from the back finds the last of the item's rows, which for a code item is its
    // instruction row: for rowItems_ 0,0,1,1,1,2 and item 1 the answer is 4. An item without rows
    // gives the last row, -1 when there are none.
    const auto found = std::find(rowItems_.rbegin(), rowItems_.rend(), item);
    if (found != rowItems_.rend())
        return static_cast<int32_t>(rowItems_.rend() - found) - 1;
    return static_cast<int32_t>(rowItems_.size()) - 1;
}

int32_t DbuSlidingTraceWindow::BuildRows(int32_t from, int32_t to, std::vector<uint8_t>& kinds,
                                         std::vector<int32_t>& items) const
{
    const bool showSource = provider_ && provider_->GetShowSource();
    const size_t before = kinds.size();
    for (int32_t index = from; index < to; ++index)
    {
        const TraceItem& item = batch_[static_cast<size_t>(index)];
        if (!IsCode(item))
        {
            kinds.push_back(kMarkerRow);
            items.push_back(index);
            continue;
        }
        DbuInstrText text;
        SlidingInstructionText(item.pc, text);
        const size_t first = kinds.size();
        if (showSource)
            for (uint32_t line = 0; line < text.sourceLines; ++line)
            {
                kinds.push_back(static_cast<uint8_t>(std::min<uint32_t>(line, 99)));
                items.push_back(index);
            }
        for (uint32_t line = 0; line < text.disassemblyLines; ++line)
        {
            kinds.push_back(static_cast<uint8_t>(100 + std::min<uint32_t>(line, 99)));
            items.push_back(index);
        }
        // Every code address has its instruction's own row, even without a text.
        if (kinds.size() == first)
        {
            kinds.push_back(kInstructionRow);
            items.push_back(index);
        }
        // The item's last row becomes its instruction row, so an item with 2 source and 3
        // disassembly lines gets kinds 0, 1, 100, 101 and the instruction row.
        kinds.back() = kInstructionRow;
    }
    return static_cast<int32_t>(kinds.size() - before);
}

void DbuSlidingTraceWindow::RebuildAllRows()
{
    kinds_.clear();
    rowItems_.clear();
    BuildRows(0, static_cast<int32_t>(batch_.size()), kinds_, rowItems_);
}

int32_t DbuSlidingTraceWindow::ItemOfRowForFetch(int32_t row) const
{
    // Maps a row to the batch index handed to the provider: rows at or before 0 give item 0, rows
    // past the end give one past the last item.
    if (row <= 0 || rowItems_.empty())
        return 0;
    if (row >= static_cast<int32_t>(rowItems_.size()))
        return rowItems_.back() + 1;
    return rowItems_[static_cast<size_t>(row)];
}

void DbuSlidingTraceWindow::UpdateState()
{
    state_ = SlidingWindowState{};
    // A disabled window reports no rows at all, and an empty one keeps the default edges and
    // counts rather than the provider's.
    if (!IsEnabled())
        return;
    state_.rows = static_cast<int32_t>(kinds_.size());
    if (state_.rows == 0)
        return;
    state_.before = info_.before;
    state_.after = info_.after;
    state_.atStart = info_.atStart;
    state_.atEnd = info_.atEnd;
}

int32_t DbuSlidingTraceWindow::FetchForward(int32_t count, int32_t keepRow, SlidingWindowState& state)
{
    int32_t removedRows = 0;
    if (provider_)
    {
        // The provider keeps the items from keepFrom on and may drop those before it; the dropped
        // count is clamped to that range and added to the batch's size.
        const int32_t keepFrom = ItemOfRowForFetch(keepRow);
        int32_t added = 0;
        const int32_t dropped =
            std::clamp(provider_->ReadForward(count, keepFrom, added, batch_, info_), 0, keepFrom);
        added = std::clamp(added, 0, static_cast<int32_t>(batch_.size()));
        if (dropped > 0)
        {
            // Rows up to the last row of the last dropped item go: with rowItems_ 0,0,1,2,2 and
            // one item dropped, 2 rows are erased and the rest become 0,1,1.
            removedRows = RowOfItem(dropped - 1) + 1;
            kinds_.erase(kinds_.begin(), kinds_.begin() + removedRows);
            rowItems_.erase(rowItems_.begin(), rowItems_.begin() + removedRows);
            for (int32_t& item : rowItems_)
                item -= dropped;
        }
        // An odd drop changes the parity of every kept item's index; stripe_ flips with it.
        if (dropped % 2 != 0)
            stripe_ = !stripe_;
        const auto size = static_cast<int32_t>(batch_.size());
        // The added items are the last ones of batch_, so only they get new rows.
        BuildRows(size - added, size, kinds_, rowItems_);
    }
    UpdateState();
    state = state_;
    return removedRows;
}

int32_t DbuSlidingTraceWindow::FetchBackward(int32_t count, int32_t droppableRows, SlidingWindowState& state)
{
    int32_t removedRows = 0;
    if (provider_)
    {
        const auto rows = static_cast<int32_t>(rowItems_.size());
        int32_t droppable = 0;
        // droppableRows counts trailing rows the caller allows to lose; it becomes a count of
        // whole trailing items.
        if (droppableRows > 0 && rows > 0)
        {
            const int32_t last = rowItems_.back();
            if (droppableRows >= rows)
                droppable = last + 1;
            else
            {
                const int32_t tail = rowItems_[static_cast<size_t>(rows - droppableRows)];
                const int32_t before = rowItems_[static_cast<size_t>(rows - droppableRows - 1)];
                // When the first droppable row shares its item with the row above, that item must
                // stay: with rowItems_ 0,0,1,1,2,2,2 and 4 droppable rows only item 2 may go, with
                // 5 rows items 1 and 2.
                droppable = tail == before ? last - tail : last - before;
            }
        }
        int32_t added = 0;
        const int32_t dropped =
            std::clamp(provider_->ReadBackward(count, droppable, added, batch_, info_), 0, droppable);
        if (dropped > 0)
        {
            // Rows are popped from the end while they belong to the dropped tail of items.
            const int32_t firstDropped = (rows > 0 ? rowItems_.back() + 1 : 0) - dropped;
            while (!rowItems_.empty() && rowItems_.back() >= firstDropped)
            {
                rowItems_.pop_back();
                kinds_.pop_back();
                ++removedRows;
            }
        }
        added = std::clamp(added, 0, static_cast<int32_t>(batch_.size()));
        // Prepending shifts every old index by added, so an odd count flips the stripe parity.
        if (added % 2 != 0)
            stripe_ = !stripe_;
        std::vector<uint8_t> kinds;
        std::vector<int32_t> items;
        BuildRows(0, added, kinds, items);
        // Old indexes are shifted before the new rows go in front, so the new rows, numbered from
        // 0, stay as built.
        for (int32_t& item : rowItems_)
            item += added;
        kinds_.insert(kinds_.begin(), kinds.begin(), kinds.end());
        rowItems_.insert(rowItems_.begin(), items.begin(), items.end());
    }
    UpdateState();
    state = state_;
    return removedRows;
}

void DbuSlidingTraceWindow::NavigateToOrdinal(int64_t ordinal, int32_t count, int32_t& row,
                                              SlidingWindowState& state)
{
    if (!CanNavigate(state))
        return;
    // The row's item is passed to the provider as the anchor and read back as its batch index
    // after the load.
    int32_t item = ItemOfRowForFetch(row);
    if (!provider_->GoToOrdinal(ordinal, count, item, batch_, info_))
    {
        state = state_;
        return;
    }
    RebuildAllRows();
    UpdateState();
    state = state_;
    // The anchor row is the item's last row, and the stripes restart with the new batch.
    row = RowOfItem(item);
    stripe_ = false;
    BrowseSync();
}

void DbuSlidingTraceWindow::NavigateToFraction(double fraction, int32_t count, int32_t& row,
                                               SlidingWindowState& state)
{
    if (!CanNavigate(state))
        return;
    int32_t item = -1;
    provider_->GoToFraction(SlidingFraction(fraction), count, item, batch_, info_);
    RebuildAllRows();
    UpdateState();
    state = state_;
    // When the provider names no item the first row is the anchor, or -1 for an empty window.
    row = item < 0 ? (state_.rows > 0 ? 0 : -1) : RowOfItem(item);
    stripe_ = false;
    BrowseSync();
}

int32_t DbuSlidingTraceWindow::GetCurrentRow(int64_t& ordinal)
{
    ordinal = -1;
    if (!provider_)
        return -1;
    // The provider answers a batch index, or below 0 when there is no current item; the row is
    // that item's last.
    const int32_t item = provider_->GetCurrent(ordinal);
    return item < 0 ? -1 : RowOfItem(item);
}

int32_t DbuSlidingTraceWindow::SetCurrentRow(int32_t row, int64_t& ordinal)
{
    ordinal = -1;
    if (!provider_)
        return row;
    // A row outside the rows clears the provider's current item with -1; the row is handed back
    // either way.
    const bool inRows = row >= 0 && row < static_cast<int32_t>(rowItems_.size());
    provider_->SetCurrentItem(inRows ? rowItems_[static_cast<size_t>(row)] : -1, ordinal);
    BrowseSync();
    return row;
}

int32_t DbuSlidingTraceWindow::KeyNav(int32_t operation, int32_t, int32_t n)
{
    const auto rows = static_cast<int32_t>(rowItems_.size());
    int64_t ordinal = -1;
    const int32_t current = provider_ ? provider_->GetCurrent(ordinal) : -1;
    // With no current item, moves start from the last row: operations 2 and 3 step n rows back or
    // forward and any other lands on it.
    if (current < 0)
    {
        const int32_t last = rows - 1;
        switch (operation)
        {
        case 2:
            return last - n;
        case 3:
            return last + n;
        default:
            return last;
        }
    }
    // r is the current item's last row and first its first row; an item not among the rows gives
    // the last row as r and the row count as first.
    const int32_t r = RowOfItem(current);
    const auto first =
        static_cast<int32_t>(std::find(rowItems_.begin(), rowItems_.end(), current) - rowItems_.begin());
    switch (operation)
    {
    // Operations 0 and 7 go to the row before the item's first row, 1 and 6 to the row after its
    // last, so a multi-row item is crossed in one step.
    case 0:
    case 7:
        return first - 1;
    case 1:
    case 6:
    {
        int32_t next = r + 1;
        while (next < rows && rowItems_[static_cast<size_t>(next)] == current)
            ++next;
        return next;
    }
    case 2:
        return r - n;
    case 3:
        return r + n;
    default:
        return r;
    }
}

void DbuSlidingTraceWindow::GoToOrdinal(int64_t ordinal)
{
    provider_->SetCurrentOrdinal(ordinal);
    NavigationUpdate(ordinal);
}

void DbuSlidingTraceWindow::BrowseSync()
{
    // Syncing happens only while browsing and when the provider does not suppress it; an invalid
    // row or index ends it quietly.
    if (!provider_ || !provider_->IsBrowsing() || provider_->IsBrowseSyncSuppressed())
        return;
    int64_t ordinal = -1;
    const int32_t row = GetCurrentRow(ordinal);
    if (row < 0 || row >= static_cast<int32_t>(rowItems_.size()))
        return;
    const int32_t index = rowItems_[static_cast<size_t>(row)];
    if (index < 0 || index >= static_cast<int32_t>(batch_.size()))
        return;
    const TraceItem& item = batch_[static_cast<size_t>(index)];
    // Only executed items move the code location; an item with a valid time also moves the time
    // marker and the function window's selection, without opening that window.
    if (IsCode(item))
        provider_->SetCurrentLocation(DkLocation{codeZone_, 0, item.pc});
    if (item.time.IsValid())
    {
        DbuShowTraceTimeMarker(item.time);
        DbuSlidingTraceFuncWindow::SelectSlidingFunctionTraceTime(item.time, false);
    }
}

bool DbuSlidingTraceWindow::GetRowCells(int64_t row, UxRowContent& content)
{
    content.Clear();
    if (row < 0 || row >= static_cast<int64_t>(rowItems_.size()))
        return false;
    const int32_t index = rowItems_[static_cast<size_t>(row)];
    const uint8_t kind = kinds_[static_cast<size_t>(row)];
    if (index < 0 || index >= static_cast<int32_t>(batch_.size()))
        return false;
    const TraceItem& item = batch_[static_cast<size_t>(index)];
    // Stripes follow the item's batch index, so all rows of one item share a background.
    const UxColorRef background = StripeBackground(index);
    const bool discontinuity = IsDiscontinuity(item);
    // Kinds up to 99 are source rows and take the source colors; discontinuities get their own
    // pair.
    const bool sourceRow = kind <= 99;
    UxColorRef textColor = sourceRow ? DbuTraceColors::kSourceText : DbuTraceColors::kTraceText;
    if (discontinuity)
        textColor = sourceRow ? DbuTraceColors::kSegmentSourceText : DbuTraceColors::kSegmentTraceText;

    DbuInstrText text;
    if (IsCode(item))
        SlidingInstructionText(item.pc, text);
    const auto lineCount = static_cast<uint32_t>(text.lines ? text.lines->size() : 0);
    // Out-of-range lines read as empty, so a row past the text's end shows nothing.
    auto line = [&](uint32_t at) { return at < lineCount ? (*text.lines)[at] : std::string(); };
    const auto extra = static_cast<size_t>(columns_.ExtraColumns());
    std::vector<std::string> cells(extra);
    std::string instruction;
    if (kind <= 99)
        instruction = line(kind);
    else if (kind >= 200)
    {
        // Kinds from 200 on carry the provider's extra column texts; of them, only the instruction
        // row also shows the last text line.
        std::vector<std::string> texts;
        if (provider_ && provider_->GetItemColumnTexts(index, texts))
            for (size_t column = 0; column < extra && column < texts.size(); ++column)
                cells[column] = texts[column];
        if (kind == kInstructionRow && lineCount > 0)
            instruction = line(lineCount - 1);
    }
    else
        instruction = line(text.sourceLines + kind - 100);
    cells.insert(cells.begin() + columns_.InstructionColumn(), instruction);

    for (const std::string& cell : cells)
    {
        content.cells.push_back(UxM2U(cell));
        content.cellFlags.push_back(0);
    }
    content.formats = columns_.Formats();
    for (UxCellFormat& format : content.formats)
    {
        // Discontinuity rows change their style, for styles 0 through 7 only; every cell takes the
        // row's background and text color.
        if (discontinuity && format.style >= 0 && format.style <= 7)
            format.style ^= 2;
        format.background = background;
        format.textColor = textColor;
    }
    return true;
}

bool DbuSlidingTraceWindow::GetHelpTag(std::string& tag)
{
    tag = TraceWindowText::kTraceHelp;
    return true;
}

int32_t DbuSlidingTraceWindow::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    return columns_.Headers(headers);
}

bool DbuSlidingTraceWindow::HandleChar(uint32_t character)
{
    // > and < leave a loop forward or backward, ] and [ find the next or previous discontinuity;
    // any other character returns false.
    switch (character)
    {
    case '>':
        LeaveLoop(true);
        return true;
    case '<':
        LeaveLoop(false);
        return true;
    case ']':
        FindDiscontinuity(true);
        return true;
    case '[':
        FindDiscontinuity(false);
        return true;
    default:
        return false;
    }
}

void DbuSlidingTraceWindow::ToggleEnable()
{
    if (!provider_)
        return;
    // The function window and find results rest on this trace, so both restart once it is
    // switched.
    SetSlidingTraceProviderEnabled(provider_, !IsEnabled());
    UpdateState();
    FullUpdate(-1);
    DbuSlidingTraceFuncWindow::RestartSlidingFunctionTrace();
    DbuSlidingTraceFindWindow::ResetSlidingFindResults(provider_);
}

bool DbuSlidingTraceWindow::CanClear()
{
    return !IsFrozen() && state_.rows > 0;
}

void DbuSlidingTraceWindow::Clear()
{
    if (!provider_)
        return;
    // Clearing the trace also ends browsing and the selection, then restarts the windows that rest
    // on it.
    provider_->Clear();
    provider_->SetBrowsing(false);
    SetSelection(-1);
    NormalUpdate(-1);
    DbuSlidingTraceFuncWindow::RestartSlidingFunctionTrace();
    DbuSlidingTraceFindWindow::ResetSlidingFindResults(provider_);
}

bool DbuSlidingTraceWindow::IsMixedMode()
{
    return provider_ && provider_->GetShowSource();
}

void DbuSlidingTraceWindow::ToggleMixedMode()
{
    if (!provider_)
        return;
    // The item in the middle of the visible rows stays in view across the switch, which changes
    // each item's row count: visible rows 10 to 20 keep the item of row 15.
    int32_t kept = -1;
    if (!rowItems_.empty())
    {
        const int64_t first = std::max<int64_t>(FirstVisibleRow(), 0);
        const int64_t last = std::max<int64_t>(LastVisibleRow(), 0);
        const auto middle = std::min<int64_t>((first + last) / 2, static_cast<int64_t>(rowItems_.size()) - 1);
        kept = rowItems_[static_cast<size_t>(middle)];
    }
    provider_->SetShowSource(!provider_->GetShowSource());
    RebuildAllRows();
    UpdateState();
    if (kept >= 0)
        NormalUpdate(RowOfItem(kept));
}

void DbuSlidingTraceWindow::Find()
{
    if (!provider_)
        return;
    TraceSearchRequest request;
    if (AskTraceFind(columns_.Titles(), request))
        DbuSlidingTraceFindWindow::StartSlidingFind(request, provider_->GetWindowIndex());
}

bool DbuSlidingTraceWindow::CanBrowse()
{
    int64_t ordinal = -1;
    return GetCurrentRow(ordinal) != -1;
}

void DbuSlidingTraceWindow::ToggleBrowse()
{
    if (!provider_)
        return;
    if (provider_->IsBrowsing())
    {
        provider_->SetBrowsing(false);
        DbuSlidingTraceFuncWindow::SelectSlidingFunctionTraceTime(Dbu::Trace::Timestamp(), false);
    }
    else
    {
        provider_->SetBrowsing(true);
        BrowseSync();
    }
    NormalUpdate(-1);
}

bool DbuSlidingTraceWindow::CanSave()
{
    return !IsFrozen() && provider_ && provider_->CanSave();
}

void DbuSlidingTraceWindow::Save()
{
    if (provider_)
        provider_->SaveTrace(IsMixedMode());
}

bool DbuSlidingTraceWindow::CanSettings()
{
    return provider_ && provider_->HasSettingsDialog();
}

void DbuSlidingTraceWindow::Settings()
{
    if (provider_ && provider_->HasSettingsDialog() && provider_->OpenSettingsDialog())
    {
        RebuildColumns();
        FullUpdate(-1);
    }
}

bool DbuSlidingTraceWindow::CanExpressions()
{
    return TraceWindowsFlagGet();
}

void DbuSlidingTraceWindow::Expressions()
{
    DfShowListWindow(TraceWindowText::kExpressionsWindow);
}

void DbuSlidingTraceWindow::GetProgress(int32_t& position, int32_t& maximum)
{
    position = 0;
    maximum = 0;
}

std::unique_ptr<DbuSlidingTracePosition> DbuSlidingTraceWindow::CurrentPosition()
{
    if (!provider_)
        return nullptr;
    int64_t ordinal = -1;
    provider_->GetCurrent(ordinal);
    if (ordinal < 0)
        return nullptr;
    return provider_->PositionFromOrdinal(ordinal);
}

void DbuSlidingTraceWindow::LeaveLoop(bool forward)
{
    const std::unique_ptr<DbuSlidingTracePosition> start = CurrentPosition();
    if (!start)
        return;
    // The first scan records the code addresses seen from the start until the first one comes
    // back: pcs A, B, C, A give a loop of 3 addresses found at the second A. Items not executed
    // are skipped.
    std::set<uint32_t> addresses;
    bool haveStart = false;
    uint32_t startAddress = 0;
    const DbuSlidingTraceScan::ItemTest loop = [&](const TraceItem& item)
    {
        if (!IsCode(item))
            return false;
        if (!addresses.empty() && item.pc == startAddress)
            return true;
        if (!haveStart)
        {
            haveStart = true;
            startAddress = item.pc;
        }
        addresses.insert(item.pc);
        return false;
    };
    // Forward the start item is examined first, backward the one before it; the search gives up
    // after kLoopSearchLimit items. The test's captured locals stay valid because RunScan finishes
    // the scan here.
    DbuSlidingTraceScan detection(*provider_, *start, forward, forward, kLoopSearchLimit, loop);
    if (!RunScan(detection))
    {
        LogInfo((ResFormat(TraceWindowText::kNoLoop) % kLoopSearchLimit).Str());
        return;
    }
    LogInfo(
        (ResFormat(TraceWindowText::kLoopDetected) % LocationText(codeZone_, startAddress) % addresses.size())
            .Str());
    // The second scan, from the same start and including it either way, stops at the first
    // executed address outside the loop, with no limit.
    const DbuSlidingTraceScan::ItemTest leaves = [&](const TraceItem& item)
    { return IsCode(item) && addresses.count(item.pc) == 0; };
    DbuSlidingTraceScan leave(*provider_, *start, forward, true, -1, leaves);
    if (!RunScan(leave))
    {
        LogInfo(ResFormat(forward ? TraceWindowText::kLoopToEnd : TraceWindowText::kLoopToBeginning).Str());
        return;
    }
    LogInfo((ResFormat(forward ? TraceWindowText::kLoopExited : TraceWindowText::kLoopEntered) %
             leave.Count() % LocationText(codeZone_, leave.Item().pc) % leave.Item().time.ToString(0, 0))
                .Str());
    // A scan that found its item ends there, so Position() is set here.
    GoToOrdinal(provider_->OrdinalOf(*leave.Position()));
}

void DbuSlidingTraceWindow::FindDiscontinuity(bool forward)
{
    // A new search replaces any running one, whose step is waited for first.
    StopScan();
    const std::unique_ptr<DbuSlidingTracePosition> start = CurrentPosition();
    if (!start)
        return;
    scan_ = std::make_shared<DiscontinuityScan>(*provider_, *start, forward);
    SubmitScanStep();
}

void DbuSlidingTraceWindow::SubmitScanStep()
{
    // The task holds only a weak pointer, so it never keeps a stopped scan alive.
    const std::weak_ptr<DiscontinuityScan> weak = scan_;
    scan_->step = Ux::AsyncWorker::ThreadPoolExecutor::InstancePtr()->Submit(
        [weak]
        {
            {
                // The window may have stopped the scan meanwhile; it waits for this step to end.
                // The hold ends before the user-interface thread hears of the step, so the scan
                // (and its progress bar) always goes there.
                const std::shared_ptr<DiscontinuityScan> scan = weak.lock();
                if (!scan)
                    return;
                const GeCpuTimes before;
                // One step examines up to kScanStepItems items, a chunk at a time, checking the
                // stop flag between chunks.
                for (int64_t left = kScanStepItems; left > 0 && !scan->stopped && !scan->scan.Done();
                     left -= DbuSlidingTraceScan::kChunk)
                    scan->scan.Advance(std::min<int64_t>(left, DbuSlidingTraceScan::kChunk));
                // Only CPU time on the pool thread is summed, giving the rate reported at the end.
                scan->seconds += GeCpuTimes::Between(before, GeCpuTimes()).threadCpu;
            }
            UxPostToUiThread(
                [weak]
                {
                    DbuSlidingTraceWindow* window = Window();
                    // The result counts only when this window still has this very scan; one
                    // stopped or replaced meanwhile is ignored.
                    if (window && window->scan_ && window->scan_ == weak.lock())
                        window->ScanStepDone();
                });
        },
        nullptr);
}

void DbuSlidingTraceWindow::ScanStepDone()
{
    DiscontinuityScan& scan = *scan_;
    // step is assigned on this thread right after Submit returns, and this callback runs later on
    // the same thread, so it is set before being reset here.
    scan.step.reset();
    // The bar is read here, on its own thread; cancelling it stops the scan, which then ends below
    // instead of taking another step.
    if (!scan.scan.Done() && scan.progress.Set(scan.scan.Count()))
        scan.scan.Stop();
    if (!scan.scan.Done())
    {
        SubmitScanStep();
        return;
    }
    std::string rate;
    if (scan.seconds > 0)
    {
        char text[64];
        // For example 5,000,000 items in 2.5 seconds of CPU read 2.000 MSamples/s; no rate is
        // shown without measured time.
        std::snprintf(text, sizeof text, " (%.3f MSamples/s)",
                      static_cast<double>(scan.scan.Count()) / scan.seconds / 1e6);
        rate = text;
    }
    // scan_ is cleared before navigating, so the window has no scan under way when it moves.
    const std::shared_ptr<DiscontinuityScan> done = std::move(scan_);
    LogInfo((ResFormat(done->scan.Found() ? TraceWindowText::kDiscontinuityFound
                                          : TraceWindowText::kNoDiscontinuity) %
             done->scan.Count() % rate)
                .Str());
    // A scan that found nothing still ends at the trace's end or where it was stopped, and the
    // view moves there.
    if (const DbuSlidingTracePosition* position = done->scan.Position())
        GoToOrdinal(provider_->OrdinalOf(*position));
}
