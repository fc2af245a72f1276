/*
 * Runs find requests over a sliding trace and feeds the matches to a sliding list window. Static
 * tables keyed by window index (0 or 1) hold the registered window and its name, and one result
 * set per core and window index that outlives every window. StartSlidingFind shows the named
 * window and calls Start, which takes a new search from the provider and clears the results.
 * NavigateToFraction, NavigateToOrdinal and the two Fetch methods then run SearchForward or
 * SearchBackward from the set's cursor, appending or prepending results. UpdateSetState turns the
 * set's atStart and atEnd flags into the state the framework reads. Kernel notifications rebind
 * the window to the current provider on the UI thread.
 */
#include "tracewindows/DbuSlidingTraceFindWindow.h"

#include "disasm/DbuInstrInfo.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxColor.h"
#include "norfra/UxProgressBar.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuSlidingTraceWindow.h"
#include "tracewindows/DbuTraceFindDialogData.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <array>

namespace
{

// windows and names are indexed by window index; sets are indexed by core first, then window
// index.
struct FindTables
{
    std::array<DbuSlidingTraceFindWindow*, 2> windows{};
    std::array<std::string, 2> names;
    std::array<std::array<DbuSlidingFindResultSet, 2>, kTraceCores> sets;
};

FindTables& Tables()
{
    // A function-local static is built on first use and lives until the program ends, so result
    // sets survive every window.
    static FindTables tables;
    return tables;
}

bool IsWindowIndex(int32_t index)
{
    return index == 0 || index == 1;
}

// Gives each holder its own copy of a position; a null position stays null.
std::unique_ptr<DbuSlidingTracePosition> CloneOf(const std::unique_ptr<DbuSlidingTracePosition>& position)
{
    return position ? position->Clone() : nullptr;
}

// A null or invalid position is treated as the point where a search can go no further.
bool Usable(const std::unique_ptr<DbuSlidingTracePosition>& position)
{
    return position && position->IsValid();
}

} // namespace

void DbuSlidingFindResultSet::Reset()
{
    results.clear();
    // Only the results and state are cleared; the search, cursor and forwardCursor are left as
    // they were.
    state = SlidingWindowState{};
}

DbuSlidingTraceFindWindow::DbuSlidingTraceFindWindow(int32_t windowIndex)
    : DkNotifySubscriber(DkSubscribeLater{}), windowIndex_(windowIndex)
{
    // Window index 1 asks for the second current provider; every other index asks for the first.
    Bind(GetCurrentSlidingTraceProvider(windowIndex == 1));
    // Other indexes still get a provider and a set, but they are never registered, so Window
    // cannot find such a window.
    if (IsWindowIndex(windowIndex))
        Tables().windows[static_cast<size_t>(windowIndex)] = this;
    // Subscribing comes last, after binding and registration, so a posted notification that looks
    // the window up can find it already bound.
    Subscribe();
}

DbuSlidingTraceFindWindow::~DbuSlidingTraceFindWindow()
{
    Unsubscribe();
    // The slot is cleared only while it still points here, so a newer window with the same index
    // stays registered.
    if (IsWindowIndex(windowIndex_) && Tables().windows[static_cast<size_t>(windowIndex_)] == this)
        Tables().windows[static_cast<size_t>(windowIndex_)] = nullptr;
}

void DbuSlidingTraceFindWindow::Bind(DbuSlidingTraceProvider* provider)
{
    provider_ = provider;
    columns_.Rebuild(provider_);
    // The set is chosen by the provider's core and this window's index; it is null with no
    // provider or with a core out of range.
    set_ = provider_ ? ResultSet(provider_->GetCoreIndex(), windowIndex_) : nullptr;
}

DbuSlidingTraceFindWindow* DbuSlidingTraceFindWindow::Window(int32_t windowIndex)
{
    return IsWindowIndex(windowIndex) ? Tables().windows[static_cast<size_t>(windowIndex)] : nullptr;
}

const std::string& DbuSlidingTraceFindWindow::WindowName(int32_t windowIndex)
{
    // A static empty string keeps the returned reference valid for an unknown index.
    static const std::string none;
    return IsWindowIndex(windowIndex) ? Tables().names[static_cast<size_t>(windowIndex)] : none;
}

void DbuSlidingTraceFindWindow::SetWindowName(int32_t windowIndex, const std::string& name)
{
    if (IsWindowIndex(windowIndex))
        Tables().names[static_cast<size_t>(windowIndex)] = name;
}

DbuSlidingFindResultSet* DbuSlidingTraceFindWindow::ResultSet(int32_t core, int32_t windowIndex)
{
    // For example, core -1 or window index 2 gives null.
    if (core < 0 || core >= kTraceCores || !IsWindowIndex(windowIndex))
        return nullptr;
    return &Tables().sets[static_cast<size_t>(core)][static_cast<size_t>(windowIndex)];
}

void DbuSlidingTraceFindWindow::ResetAllResultSets()
{
    // Every core's two sets are reset, including sets that no window is bound to.
    for (auto& core : Tables().sets)
        for (DbuSlidingFindResultSet& set : core)
            set.Reset();
}

void DbuSlidingTraceFindWindow::StartSlidingFind(const TraceSearchRequest& request, int32_t windowIndex)
{
    DfShowListWindow(WindowName(windowIndex));
    // If no window is registered for the index after the show call, the request is dropped.
    if (DbuSlidingTraceFindWindow* window = Window(windowIndex))
        window->Start(request);
}

void DbuSlidingTraceFindWindow::ResetSlidingFindResults(DbuSlidingTraceProvider* provider)
{
    if (!provider)
        return;
    // The set is taken from the provider's own core and window index, and the window with that
    // index is redrawn if one is registered.
    if (DbuSlidingFindResultSet* set = ResultSet(provider->GetCoreIndex(), provider->GetWindowIndex()))
        set->Reset();
    if (DbuSlidingTraceFindWindow* window = Window(provider->GetWindowIndex()))
        window->NormalUpdate(-1);
}

void DbuSlidingTraceFindWindow::RefreshSlidingFindWindow(int32_t windowIndex)
{
    if (DbuSlidingTraceFindWindow* window = Window(windowIndex))
    {
        // The columns are rebuilt from the current provider before the full redraw, so a changed
        // layout shows up.
        window->columns_.Rebuild(window->provider_);
        window->FullUpdate(-1);
    }
}

void DbuSlidingTraceFindWindow::Start(const TraceSearchRequest& request)
{
    // Without a provider or a set, the old search and results are kept.
    if (!provider_ || !set_)
        return;
    set_->search = provider_->StartSearch(request);
    set_->results.clear();
    // The cursor is not placed here; the kStart navigation it requests is the case
    // NavigateToOrdinal handles by searching from fraction 0.
    NavigationUpdate(UxSlidingNavigation::kStart);
}

int32_t DbuSlidingTraceFindWindow::SearchForward(int32_t count)
{
    // The bar runs from 0 to count. A true answer from bar.Set is taken as a cancel: the cursor is
    // dropped and the end marked, which ends the loop.
    UxProgressBar bar(LoadStr(TraceWindowText::kFindProgress), "", 0, count, 2, 1, true, false);
    int32_t found = 0;
    std::vector<DbuSlidingFindMatch> matches;
    // found can pass count, because one step may yield several records. For example, with count 10
    // and found 9, a step with 3 records ends at 12.
    while (set_->search && Usable(set_->cursor) && found < count)
    {
        std::unique_ptr<DbuSlidingTracePosition> next;
        // match is the place of the hit, next is where the following step resumes, and matches
        // receives one record per result row.
        std::unique_ptr<DbuSlidingTracePosition> match =
            provider_->SearchStep(*set_->cursor, true, *set_->search, next, matches);
        if (Usable(match))
        {
            for (DbuSlidingFindMatch& record : matches)
            {
                // Each record gets its own clone of match, so several rows from one step share the
                // same place.
                set_->results.push_back({match->Clone(), std::move(record.cells), record.hasPc, record.pc});
                ++found;
            }
            set_->cursor = std::move(next);
            // The end is reached when the step leaves no usable place to resume from.
            set_->state.atEnd = !Usable(set_->cursor);
        }
        else
        {
            // A step with no match is taken as the end of the trace in this direction.
            set_->cursor.reset();
            set_->state.atEnd = true;
        }
        if (bar.Set(found))
        {
            set_->cursor.reset();
            set_->state.atEnd = true;
        }
    }
    // Without a search the end counts as reached, so the state reports nothing more forward.
    if (!set_->search)
        set_->state.atEnd = true;
    return found;
}

int32_t DbuSlidingTraceFindWindow::SearchBackward(int32_t count)
{
    UxProgressBar bar(LoadStr(TraceWindowText::kFindProgress), "", 0, count, 2, 1, true, false);
    int32_t found = 0;
    std::vector<DbuSlidingFindMatch> matches;
    while (set_->search && Usable(set_->cursor) && found < count)
    {
        std::unique_ptr<DbuSlidingTracePosition> next;
        std::unique_ptr<DbuSlidingTracePosition> match =
            provider_->SearchStep(*set_->cursor, false, *set_->search, next, matches);
        if (Usable(match))
        {
            // A step's records are gathered first and then inserted as a block at the front, so
            // they keep their order and sit before the results of earlier steps.
            std::vector<DbuSlidingFindResult> step;
            for (DbuSlidingFindMatch& record : matches)
                step.push_back({match->Clone(), std::move(record.cells), record.hasPc, record.pc});
            found += static_cast<int32_t>(step.size());
            set_->results.insert(set_->results.begin(), std::make_move_iterator(step.begin()),
                                 std::make_move_iterator(step.end()));
            set_->cursor = std::move(next);
            set_->state.atStart = false;
        }
        else
        {
            set_->cursor.reset();
            set_->state.atStart = true;
        }
        if (bar.Set(found))
        {
            set_->cursor.reset();
            set_->state.atStart = true;
        }
    }
    if (!set_->search)
        set_->state.atStart = true;
    return found;
}

void DbuSlidingTraceFindWindow::UpdateSetState()
{
    // rows is the result count; before and after are 0.0 once that end is reached and 0.5
    // otherwise.
    set_->state.rows = static_cast<int32_t>(set_->results.size());
    set_->state.before = set_->state.atStart ? 0.0 : 0.5;
    set_->state.after = set_->state.atEnd ? 0.0 : 0.5;
}

SlidingWindowState DbuSlidingTraceFindWindow::CurrentState() const
{
    // With no set, the framework gets a default-constructed state.
    return set_ ? set_->state : SlidingWindowState{};
}

void DbuSlidingTraceFindWindow::GetState(SlidingWindowState& state)
{
    state = CurrentState();
}

int32_t DbuSlidingTraceFindWindow::FetchForward(int32_t count, int32_t, SlidingWindowState& state)
{
    if (provider_ && set_)
    {
        // Forward fetching resumes from forwardCursor, not cursor, because backward searches also
        // move cursor; the cursor is saved back once the search is done.
        set_->cursor = CloneOf(set_->forwardCursor);
        SearchForward(count);
        set_->forwardCursor = CloneOf(set_->cursor);
        UpdateSetState();
    }
    state = CurrentState();
    return 0;
}

int32_t DbuSlidingTraceFindWindow::FetchBackward(int32_t count, int32_t, SlidingWindowState& state)
{
    if (provider_ && set_)
    {
        // With no results there is nothing to search back from.
        if (set_->results.empty())
            set_->state.atStart = true;
        else
        {
            // A backward search starts from the first result held, and its new results go in front
            // of it.
            set_->cursor = CloneOf(set_->results.front().position);
            SearchBackward(count);
        }
        UpdateSetState();
    }
    state = CurrentState();
    return 0;
}

void DbuSlidingTraceFindWindow::NavigateToOrdinal(int64_t ordinal, int32_t count, int32_t& anchor,
                                                  SlidingWindowState& state)
{
    if (ordinal == UxSlidingNavigation::kStart && provider_ && set_)
    {
        // Only kStart is acted on, and any other ordinal just reports the state. Results are not
        // cleared here; Start has already cleared them.
        set_->cursor = provider_->PositionAtFraction(0.0);
        SearchForward(count);
        set_->forwardCursor = CloneOf(set_->cursor);
        anchor = 0;
        set_->state.atStart = true;
        UpdateSetState();
    }
    state = CurrentState();
}

void DbuSlidingTraceFindWindow::NavigateToFraction(double fraction, int32_t count, int32_t& anchor,
                                                   SlidingWindowState& state)
{
    if (provider_ && set_)
    {
        fraction = SlidingFraction(fraction);
        set_->results.clear();
        // The place stays the window's own: the forward search replaces the cursor it starts
        // from, and the backward search starts from the place again.
        const std::unique_ptr<DbuSlidingTracePosition> place = provider_->PositionAtFraction(fraction);
        set_->cursor = CloneOf(place);
        const int32_t found = SearchForward(count);
        set_->forwardCursor = CloneOf(set_->cursor);
        // Only a fraction of 0 counts as the start; NaN has already been mapped to 0 by
        // SlidingFraction.
        set_->state.atStart = fraction <= 0.0;
        anchor = 0;
        // A short forward search is topped up backwards. For example, with count 20 and 12 found
        // at fraction 0.9, 8 are asked for backwards, and anchor becomes the number prepended,
        // which is the row of the first forward result.
        if (found < count && !set_->state.atStart)
        {
            set_->cursor = CloneOf(place);
            anchor = SearchBackward(count - found);
        }
        UpdateSetState();
    }
    state = CurrentState();
}

int32_t DbuSlidingTraceFindWindow::GetCurrentRow(int64_t& ordinal)
{
    ordinal = -1;
    if (!provider_ || !set_ || !Usable(current_))
        return -1;
    // The ordinal comes from the provider even when the place is not among the loaded results; in
    // that case the row is -1.
    ordinal = provider_->OrdinalOf(*current_);
    // Rows are matched one by one with Equals, so the first result at the current place wins.
    for (size_t row = 0; row < set_->results.size(); ++row)
        if (set_->results[row].position && set_->results[row].position->Equals(*current_))
            return static_cast<int32_t>(row);
    return -1;
}

int32_t DbuSlidingTraceFindWindow::SetCurrentRow(int32_t row, int64_t& ordinal)
{
    ordinal = -1;
    // An out-of-range row clears the current place and is returned unchanged.
    if (row < 0 || !set_ || row >= static_cast<int32_t>(set_->results.size()))
    {
        current_.reset();
        return row;
    }
    current_ = CloneOf(set_->results[static_cast<size_t>(row)].position);
    if (provider_ && current_)
        ordinal = provider_->OrdinalOf(*current_);
    return row;
}

void DbuSlidingTraceFindWindow::DoubleClick(int64_t row, int32_t)
{
    if (!provider_ || !set_ || row < 0 || row >= static_cast<int64_t>(set_->results.size()))
        return;
    DbuSlidingTraceWindow::ShowSlidingTraceAt(provider_->GetWindowIndex(),
                                              set_->results[static_cast<size_t>(row)].position.get(), true);
}

bool DbuSlidingTraceFindWindow::GetRowCells(int64_t row, UxRowContent& content)
{
    content.Clear();
    if (!set_ || row < 0 || row >= static_cast<int64_t>(set_->results.size()))
        return false;
    const DbuSlidingFindResult& result = set_->results[static_cast<size_t>(row)];
    // Cells are sized to the source's extra columns: surplus source cells are dropped and missing
    // ones stay empty.
    const auto extra = static_cast<size_t>(columns_.ExtraColumns());
    std::vector<std::string> cells(extra);
    for (size_t column = 0; column < extra && column < result.cells.size(); ++column)
        cells[column] = result.cells[column];
    // A result without a pc gets no instruction cell, so its row holds only the extra columns.
    if (result.hasPc)
    {
        DbuInstrText text;
        SlidingInstructionText(result.pc, text);
        // The last line of the instruction text is the instruction itself; the cell is empty when
        // there are no lines.
        cells.insert(cells.begin() + columns_.InstructionColumn(),
                     text.lines && !text.lines->empty() ? text.lines->back() : std::string());
    }
    for (const std::string& cell : cells)
    {
        content.cells.push_back(UxM2U(cell));
        content.cellFlags.push_back(0);
    }
    content.formats = columns_.Formats();
    for (UxCellFormat& format : content.formats)
        format.background = row % 2 == 0 ? base_ : alternate_;
    return true;
}

void DbuSlidingTraceFindWindow::Detach()
{
    // The slot is cleared before deleting, then the destructor unsubscribes; nothing may use the
    // object after this call.
    if (IsWindowIndex(windowIndex_) && Tables().windows[static_cast<size_t>(windowIndex_)] == this)
        Tables().windows[static_cast<size_t>(windowIndex_)] = nullptr;
    delete this;
}

bool DbuSlidingTraceFindWindow::GetHelpTag(std::string& tag)
{
    tag = TraceWindowText::kFindHelp;
    return true;
}

bool DbuSlidingTraceFindWindow::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{};
    spec.background = UxColor::kTraceFamilyBg;
    return true;
}

int32_t DbuSlidingTraceFindWindow::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    base_ = UxColor::kTraceFamilyBg;
    // The stripe colour is derived from the base each time headers are asked for.
    alternate_ = UxColor::AltStripe(base_);
    return columns_.Headers(headers);
}

bool DbuSlidingTraceFindWindow::Rebind()
{
    DbuSlidingTraceProvider* current = GetCurrentSlidingTraceProvider(windowIndex_ == 1);
    // Returns false when there is no provider or it has not changed, and the caller then skips the
    // redraw.
    if (!current || current == provider_)
        return false;
    Bind(current);
    // The current place belongs to the old provider's trace, so it is dropped.
    current_.reset();
    return true;
}

void DbuSlidingTraceFindWindow::Notify(uint8_t code)
{
    if (code != 4)
        return;
    // Kernel notifications may arrive on the kernel's threads; the window lives on the UI thread.
    const int32_t windowIndex = windowIndex_;
    // Only the index is captured, not the window. The window is looked up again on the UI thread,
    // so one detached in the meantime is not touched.
    UxPostToUiThread(
        [windowIndex]
        {
            DbuSlidingTraceFindWindow* window = Window(windowIndex);
            if (window && window->Rebind())
                window->NormalUpdate(-1);
        });
}
