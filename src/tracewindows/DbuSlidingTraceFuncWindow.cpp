/*
 * Shows the call, interrupt, return and restart records of a sliding trace as rows of cycles,
 * address and an indented call text. Trace items are read through the provider in chunks and
 * decoded by decoder_. Only those four record kinds are kept, in rows_. first_ marks where rows_
 * begins in the trace, next_ marks where the next forward read resumes, and heldItems_ counts the
 * items behind the rows. Moving backwards, a separate scanDecoder_ only counts rows while stepping
 * back; decoder_ then rereads forward from the new start, so depths and decoder state run on
 * without a break. The last window constructed is reachable through a static pointer. Its
 * selection is kept as a tick count, with selectedRow_ -1 meaning the row is worked out from the
 * time when next asked.
 */
#include "tracewindows/DbuSlidingTraceFuncWindow.h"

#include "kernelapi/DkExecution.h"
#include "kernelapi/DkLocationOps.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxColor.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "trace/PcSequence.h"
#include "tracewindows/DbuSlidingTraceColumns.h"
#include "tracewindows/DbuSlidingTraceFindWindow.h"
#include "tracewindows/DbuSlidingTraceWindow.h"
#include "tracewindows/DbuTraceCommandSupport.h"
#include "tracewindows/DbuTraceTimeMarker.h"
#include "tracewindows/DbuTraceWindowColumns.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <algorithm>

using Dbu::Trace::Raw;
using Dbu::Trace::TraceItem;

namespace
{

constexpr DbuTraceMenuEntry kFuncWindowMenu[] = {
    TraceMenu::Numbered(TraceMenu::kEnable, 200), TraceMenu::Numbered(TraceMenu::kClear, 201),
    TraceMenu::Numbered(TraceMenu::kBrowse, 202), TraceMenu::Numbered(TraceMenu::kSave, 204)};

struct Column
{
    const char* title;
    int32_t width;
    int32_t style;
};

// The first two cell styles come from this table; the third cell's style is chosen per row.
constexpr Column kColumns[] = {{"Cycles", 100, 4}, {"Address", 100, 0}, {"Call/Return", 100, 0}};

constexpr UxColorRef kDiscontinuityText = 0x0000FF;

// Returned by reference so the constructor and destructor can set the single registered window.
DbuSlidingTraceFuncWindow*& TheFuncWindow()
{
    static DbuSlidingTraceFuncWindow* window = nullptr;
    return window;
}

// Only these four kinds become rows; Filter drops every other kind.
bool Kept(const Raw& record)
{
    return record.kind == Dbu::Trace::kRawCall || record.kind == Dbu::Trace::kRawInterrupt ||
           record.kind == Dbu::Trace::kRawPostReturn || record.kind == Dbu::Trace::kRawRestart;
}

// Erase-remove keeps the kept records in their original order.
void Filter(std::vector<Raw>& records)
{
    records.erase(
        std::remove_if(records.begin(), records.end(), [](const Raw& record) { return !Kept(record); }),
        records.end());
}

int64_t TicksOf(const Raw& record)
{
    // A record without a valid time gives -1, which the selection code treats as no time.
    return record.time.IsValid() ? static_cast<int64_t>(record.time.Count()) : -1;
}

std::unique_ptr<DbuSlidingTracePosition>
ClonedPosition(const std::unique_ptr<DbuSlidingTracePosition>& position)
{
    return position ? position->Clone() : nullptr;
}

} // namespace

DbuSlidingTraceFuncWindow::DbuSlidingTraceFuncWindow()
{
    decoder_.SetServiceProvider(static_cast<int32_t>(codeZone_));
    scanDecoder_.SetServiceProvider(static_cast<int32_t>(codeZone_));
    // The newest window replaces any earlier registration; the destructor clears the pointer only
    // while it still points here.
    TheFuncWindow() = this;
    Subscribe();
}

DbuSlidingTraceFuncWindow::~DbuSlidingTraceFuncWindow()
{
    Unsubscribe();
    if (TheFuncWindow() == this)
        TheFuncWindow() = nullptr;
}

DbuSlidingTraceFuncWindow* DbuSlidingTraceFuncWindow::Window()
{
    return TheFuncWindow();
}

void DbuSlidingTraceFuncWindow::SelectSlidingFunctionTraceTime(Dbu::Trace::Timestamp time, bool open)
{
    if (open)
        DfShowListWindow(TraceWindowText::kSlidingFunctionTraceWindow);
    DbuSlidingTraceFuncWindow* window = Window();
    if (!window || !window->IsEnabled())
        return;
    if (!time.IsValid())
    {
        // An invalid time only redraws; the selection is left as it was.
        window->NormalUpdate(-1);
        return;
    }
    window->selectedTime_ = static_cast<int64_t>(time.Count());
    // The row is reset so GetCurrentRow finds it from the time. The tick count is passed as the
    // ordinal, which NavigateToOrdinal's default case turns into a trace position by time.
    window->selectedRow_ = -1;
    window->NavigationUpdate(window->selectedTime_);
}

void DbuSlidingTraceFuncWindow::RestartSlidingFunctionTrace()
{
    if (DbuSlidingTraceFuncWindow* window = Window())
        window->NavigationUpdate(UxSlidingNavigation::kStart);
}

std::span<const DbuTraceMenuEntry> DbuSlidingTraceFuncWindow::Menu() const
{
    return kFuncWindowMenu;
}

void DbuSlidingTraceFuncWindow::Notify(uint8_t code)
{
    FollowTarget(code, []() -> DbuSlidingWindowBase* { return Window(); });
}

// Gives the last row whose time is not later than ticks, stopping at the first later row. Rows
// without a time count as -1 and never stop the scan. For example, with rows at 10, 20 and 30,
// ticks 25 gives row 1 and ticks 5 gives -1.
int32_t DbuSlidingTraceFuncWindow::RowOfTime(int64_t ticks) const
{
    if (ticks == -1)
        return -1;
    int32_t found = -1;
    for (size_t row = 0; row < rows_.size(); ++row)
    {
        const int64_t at = TicksOf(rows_[row]);
        if (at > ticks)
            break;
        found = static_cast<int32_t>(row);
    }
    return found;
}

int32_t DbuSlidingTraceFuncWindow::ReadRowsForward(DbuSlidingTracePosition& position, int32_t wanted,
                                                   int64_t limit, std::vector<Raw>& rows)
{
    std::vector<Raw> collected;
    std::vector<TraceItem> items;
    bool ended = false;
    int64_t scanned = 0;
    while (static_cast<int32_t>(collected.size()) < wanted && scanned < limit)
    {
        // Each read asks for at most kReadItems items and never more than the limit has left.
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(kReadItems, limit - scanned));
        // A failed or empty read is taken as the end of the trace.
        if (provider_->Read(position, chunk, items) < 1 || items.empty())
        {
            ended = true;
            break;
        }
        scanned += static_cast<int64_t>(items.size());
        Dbu::Trace::PcSequence sequence(items.data(), static_cast<uint32_t>(items.size()));
        // decoder_ keeps its state across chunks and calls. Filtering after each chunk makes
        // collected count rows only, so the loop test counts rows.
        decoder_.Decode(sequence, collected);
        Filter(collected);
    }
    // Everything decoded is appended, which can be more than wanted when one chunk holds many
    // records.
    rows.insert(rows.end(), collected.begin(), collected.end());
    // Callers add lastScan_ to heldItems_ or set heldItems_ from it.
    lastScan_ = scanned;
    // A read cut short by the limit has not seen the end unless it stopped right at it.
    atEnd_ = static_cast<int32_t>(collected.size()) < wanted && (ended || AtEnd(position));
    return static_cast<int32_t>(collected.size());
}

// Steps back from position kReadItems at a time until wanted rows are counted, kScanItems items
// have been scanned, or the start is reached. It then rereads forward from the new start,
// replacing rows. newFirst receives the new start, position ends where the reread stopped, and
// reread tells whether rows were replaced.
int32_t DbuSlidingTraceFuncWindow::ReadRowsBackward(std::unique_ptr<DbuSlidingTracePosition>& position,
                                                    int32_t wanted, int32_t keep, int64_t ahead,
                                                    std::unique_ptr<DbuSlidingTracePosition>& newFirst,
                                                    std::vector<Raw>& rows, bool& reread)
{
    int32_t found = 0;
    std::unique_ptr<DbuSlidingTracePosition> saved = position->Clone();
    std::vector<TraceItem> items;
    std::vector<Raw> scratch;
    bool begun = false;
    int64_t scanned = 0;
    while (found < wanted && scanned < kScanItems)
    {
        // Each step starts from the start of the previous one, and saved then moves back to this
        // step's start.
        position = saved->Clone();
        const int32_t moved = provider_->Move(*position, -kReadItems);
        saved = position->Clone();
        int32_t read = 0;
        items.clear();
        if (moved >= 1)
        {
            read = provider_->Read(*position, moved, items);
            // Items are cut to the moved count so a step does not overlap the items of the step
            // after it.
            if (static_cast<int32_t>(items.size()) > moved)
                items.resize(static_cast<size_t>(moved));
        }
        scanned += moved;
        // Each step is counted on its own, so the decoder that makes the rows keeps its state.
        scanDecoder_.Reset();
        scratch.clear();
        if (!items.empty())
        {
            Dbu::Trace::PcSequence sequence(items.data(), static_cast<uint32_t>(items.size()));
            scanDecoder_.Decode(sequence, scratch);
        }
        Filter(scratch);
        found += static_cast<int32_t>(scratch.size());
        // A step that cannot move or read anything has reached the start of the trace.
        if (moved == 0 || read == 0)
        {
            begun = true;
            break;
        }
    }
    lastBack_ = scanned;
    newFirst = saved->Clone();
    // The start counts as reached only when fewer rows than wanted were found.
    atStart_ = found < wanted && (begun || AtStart(*saved));
    reread = found > 0 || !rows.empty();
    if (!reread)
        return 0; // nothing before and nothing held: the rows and the reading state stay as they are
    position = saved->Clone();
    decoder_.Reset();
    std::vector<Raw> rereadRows;
    // The reread asks for keep rows, plus any surplus found: with wanted 10, found 14 and keep 50,
    // it asks for 54. It is limited to the items scanned back plus ahead.
    ReadRowsForward(*position, found > wanted ? found + keep - wanted : keep, scanned + ahead, rereadRows);
    rows = std::move(rereadRows);
    return found;
}

bool DbuSlidingTraceFuncWindow::AtEnd(const DbuSlidingTracePosition& position)
{
    // The probe is moved instead of position; the end is reached when not even one step forward is
    // possible.
    std::unique_ptr<DbuSlidingTracePosition> probe = position.Clone();
    return provider_->Move(*probe, 1) == 0;
}

bool DbuSlidingTraceFuncWindow::AtStart(const DbuSlidingTracePosition& position)
{
    std::unique_ptr<DbuSlidingTracePosition> probe = position.Clone();
    return provider_->Move(*probe, -1) == 0;
}

// Shifts depths so the lowest row is at depth 0, and shifts decoder_ by the same amount so later
// rows match. For example, depths -2, -1 and 0 become 0, 1 and 2, and the decoder gets +2.
void DbuSlidingTraceFuncWindow::NormaliseDepth()
{
    if (rows_.empty())
        return;
    const int16_t lowest = std::min_element(rows_.begin(), rows_.end(),
                                            [](const Raw& a, const Raw& b) { return a.depth < b.depth; })
                               ->depth;
    if (lowest == 0)
        return;
    for (Raw& row : rows_)
        row.depth = static_cast<int16_t>(row.depth - lowest);
    decoder_.AddDepth(-lowest);
}

void DbuSlidingTraceFuncWindow::UpdateState()
{
    // A disabled window reports a default state with no rows.
    state_ = SlidingWindowState{};
    if (!IsEnabled())
        return;
    // Without rows the reads tell whether they reached the ends of the trace or stopped at their
    // limit; the framework fetches on in the directions not reached yet.
    state_.rows = static_cast<int32_t>(rows_.size());
    state_.before = 0.5;
    state_.after = 0.5;
    state_.atStart = atStart_;
    state_.atEnd = atEnd_;
    if (state_.atStart)
        state_.before = 0.0;
    if (state_.atEnd)
        state_.after = 0.0;
}

int32_t DbuSlidingTraceFuncWindow::FetchForward(int32_t count, int32_t, SlidingWindowState& state)
{
    if (provider_ && next_ && IsEnabled())
    {
        // Forward rows are appended to rows_, and next_ advances in place to where the read
        // stopped.
        ReadRowsForward(*next_, count, kScanItems, rows_);
        heldItems_ += lastScan_;
        NormaliseDepth();
    }
    UpdateState();
    if (selectedRow_ < 0)
        selectedRow_ = -1;
    state = state_;
    return 0;
}

int32_t DbuSlidingTraceFuncWindow::FetchBackward(int32_t count, int32_t dropRows, SlidingWindowState& state)
{
    int32_t result = 0;
    if (provider_ && first_ && IsEnabled())
    {
        const auto before = static_cast<int32_t>(rows_.size());
        std::unique_ptr<DbuSlidingTracePosition> position = first_->Clone();
        bool reread = false;
        // The re-read reproduces the rows held (up to a bounded stretch of items) after the new ones.
        const int32_t found =
            ReadRowsBackward(position, count, std::max(before + count - dropRows, 0),
                             std::min(heldItems_, kScanItems) + kScanItems, first_, rows_, reread);
        // After a reread, next_ is where the reread stopped and heldItems_ is the items reread;
        // otherwise only the items scanned back are added.
        if (reread)
        {
            next_ = position->Clone();
            heldItems_ = lastScan_;
        }
        else
            heldItems_ += lastBack_;
        NormaliseDepth();
        // result is rows before plus rows found, less rows now, and at least 0. It shifts the
        // selection and is returned to the framework.
        result = std::max(0, before + found - static_cast<int32_t>(rows_.size()));
        if (selectedRow_ >= 0)
        {
            selectedRow_ += result;
            // A selection pushed past the last row is cleared.
            if (selectedRow_ >= static_cast<int32_t>(rows_.size()))
                selectedRow_ = -1;
        }
    }
    UpdateState();
    state = state_;
    return result;
}

void DbuSlidingTraceFuncWindow::Reload(std::unique_ptr<DbuSlidingTracePosition> position, int32_t count,
                                       int32_t& anchor)
{
    first_ = ClonedPosition(position);
    next_ = ClonedPosition(position);
    rows_.clear();
    decoder_.Reset();
    heldItems_ = 0;
    int32_t back = 0;
    // Both ends count as reached for an invalid position, so an empty window asks for nothing
    // more.
    atStart_ = true;
    atEnd_ = true;
    if (position && position->IsValid())
    {
        const int32_t added = ReadRowsForward(*position, count, kScanItems, rows_);
        next_ = position->Clone();
        heldItems_ = lastScan_;
        // The window reads backwards when forward rows fall short or the anchor asks for rows
        // before the place. For example, count 30, 25 added and anchor 10 give max(5, 10) = 10
        // wanted.
        if (added < count || anchor > 0)
        {
            const int32_t wanted = std::max(count - added, anchor);
            std::unique_ptr<DbuSlidingTracePosition> from = first_->Clone();
            bool reread = false;
            back = ReadRowsBackward(from, wanted, count, heldItems_, first_, rows_, reread);
            if (reread)
            {
                next_ = from->Clone();
                heldItems_ = lastScan_;
            }
            else
                heldItems_ += lastBack_;
        }
        else
        {
            // Rows from the first item on have nothing before them.
            atStart_ = AtStart(*first_);
        }
    }
    NormaliseDepth();
    UpdateState();
    // The anchor is the number of rows read backwards, capped at the last row: 10 back with 40
    // rows gives 10, and any value with no rows gives 0.
    anchor = std::min(back, std::max(static_cast<int32_t>(rows_.size()) - 1, 0));
    selectedRow_ = -1;
    stripe_ = false;
}

void DbuSlidingTraceFuncWindow::NavigateToFraction(double fraction, int32_t count, int32_t& anchor,
                                                   SlidingWindowState& state)
{
    if (!CanNavigate(state))
        return;
    // A NaN fraction reloads from the start of the trace.
    Reload(provider_->PositionAtFraction(SlidingFraction(fraction)), count, anchor);
    state = state_;
}

void DbuSlidingTraceFuncWindow::NavigateToOrdinal(int64_t value, int32_t count, int32_t& anchor,
                                                  SlidingWindowState& state)
{
    if (!CanNavigate(state))
        return;
    const int32_t incoming = anchor;
    std::unique_ptr<DbuSlidingTracePosition> position;
    switch (value)
    {
    case UxSlidingNavigation::kEnd:
        position = provider_->PositionAtFraction(1.0);
        break;
    case UxSlidingNavigation::kStart:
        position = provider_->PositionAtFraction(0.0);
        break;
    case UxSlidingNavigation::kRefresh:
        // A refresh with rows held keeps them and only recomputes the state; an empty window
        // reloads from the end.
        if (!rows_.empty())
        {
            UpdateState();
            state = state_;
            return;
        }
        position = provider_->PositionAtFraction(1.0);
        break;
    default:
        // Any other value is a tick count on the provider's clock; negative values become 0.
        position = provider_->PositionAtTime(Dbu::Trace::Timestamp::OfCount(
            provider_->GetClockIndex(), static_cast<uint64_t>(std::max<int64_t>(value, 0))));
        break;
    }
    // A reload from the end keeps the rows before it in view.
    Reload(std::move(position), count, anchor);
    // A refresh hands back the anchor it was given instead of the one from the reload.
    if (value == UxSlidingNavigation::kRefresh)
        anchor = incoming;
    state = state_;
}

int32_t DbuSlidingTraceFuncWindow::GetCurrentRow(int64_t& ticks)
{
    if (selectedRow_ == -1)
        selectedRow_ = RowOfTime(selectedTime_);
    ticks = selectedTime_;
    return selectedRow_;
}

int32_t DbuSlidingTraceFuncWindow::SetCurrentRow(int32_t row, int64_t& ticks)
{
    const bool inRows = row >= 0 && row < static_cast<int32_t>(rows_.size());
    selectedRow_ = inRows ? row : -1;
    // Row and time are set together; an out-of-range row clears both.
    selectedTime_ = inRows ? TicksOf(rows_[static_cast<size_t>(row)]) : -1;
    BrowseSync();
    ticks = selectedTime_;
    return selectedRow_;
}

void DbuSlidingTraceFuncWindow::BrowseSync()
{
    if (!provider_ || !provider_->IsBrowsing())
        return;
    int64_t ticks = -1;
    const int32_t row = GetCurrentRow(ticks);
    if (row < 0 || row >= static_cast<int32_t>(rows_.size()))
        return;
    const Raw record = rows_[static_cast<size_t>(row)];
    // A discontinuity row does not move the code location.
    if (record.kind != Dbu::Trace::kRawRestart)
        provider_->SetCurrentLocation(DkLocation{codeZone_, 0, record.address});
    if (!record.time.IsValid())
        return;
    std::unique_ptr<DbuSlidingTracePosition> position = provider_->PositionAtTime(record.time);
    if (position && position->IsValid())
        DbuSlidingTraceWindow::ShowSlidingTraceAt(provider_->GetWindowIndex(), position.get(), false);
    // The time marker is shown even when no trace position matches the time.
    DbuShowTraceTimeMarker(record.time);
}

std::string DbuSlidingTraceFuncWindow::FunctionName(uint32_t pc)
{
    const DkLocation location{codeZone_, 0, pc};
    const DkSymbol symbol = provider_ ? provider_->FindFunctionSymbol(location) : DkSymbol();
    DkLocation start{};
    // With a symbol and its start, the name gets the offset in decimal: start 0x100 and pc 0x10c
    // give "name + 12".
    if (symbol.GetHandle() != 0 && symbol.GetLocation(start))
    {
        std::string text = symbol.GetQualifiedName();
        if (location.address > start.address)
            text += " + " + std::to_string(location.address - start.address);
        return text;
    }
    // Without a symbol, the location text is shown instead.
    return LocationToText(location);
}

bool DbuSlidingTraceFuncWindow::GetRowCells(int64_t row, UxRowContent& content)
{
    content.Clear();
    if (row < 0 || row >= static_cast<int64_t>(rows_.size()))
        return false;
    const Raw& record = rows_[static_cast<size_t>(row)];
    const UxColorRef background = StripeBackground(row);
    const bool discontinuity = record.kind == Dbu::Trace::kRawRestart;

    std::string call;
    int32_t callStyle = 0;
    if (discontinuity)
    {
        call = "<discontinuity>";
        callStyle = 6;
    }
    else
    {
        // One dot per depth level, with negative depths as none: depth 3 gives "...name".
        call = std::string(static_cast<size_t>(std::max<int16_t>(record.depth, 0)), '.') +
               FunctionName(record.address);
        callStyle = record.kind == Dbu::Trace::kRawInterrupt ? 2 : 0;
    }
    const std::string cells[] = {
        record.time.ToString(0, 0),
        discontinuity ? std::string() : LocationToText({codeZone_, 0, record.address}), call};
    const int32_t styles[] = {kColumns[0].style, kColumns[1].style, callStyle};
    for (size_t column = 0; column < 3; ++column)
    {
        UxCellFormat format = TraceCellTemplate();
        format.style = styles[column];
        format.background = background;
        if (column == 2 && discontinuity)
            format.textColor = kDiscontinuityText;
        content.cells.push_back(UxM2U(cells[column]));
        content.formats.push_back(format);
        content.cellFlags.push_back(0);
    }
    // A trailing format repeats the last cell's, so there is one format more than there are cells.
    content.formats.push_back(content.formats.back());
    return true;
}

bool DbuSlidingTraceFuncWindow::GetHelpTag(std::string& tag)
{
    tag = TraceWindowText::kFunctionTrace2Help;
    return true;
}

int32_t DbuSlidingTraceFuncWindow::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    headers.clear();
    for (const Column& column : kColumns)
    {
        UxColumnHeader header;
        header.title = UxM2U(column.title);
        header.width = column.width;
        header.format = TraceCellTemplate();
        header.format.style = column.style;
        headers.push_back(header);
    }
    return static_cast<int32_t>(headers.size());
}

bool DbuSlidingTraceFuncWindow::HandleChar(uint32_t character)
{
    // 'a' goes to the start and 'd' to the end; other keys return false and are left unhandled.
    if (character == 'a')
        NavigationUpdate(UxSlidingNavigation::kStart);
    else if (character == 'd')
        NavigationUpdate(UxSlidingNavigation::kEnd);
    else
        return false;
    return true;
}

void DbuSlidingTraceFuncWindow::ToggleEnable()
{
    if (!provider_)
        return;
    // After the provider is toggled, this window, the sliding trace window and that provider's
    // find results are all refreshed.
    SetSlidingTraceProviderEnabled(provider_, !IsEnabled());
    UpdateState();
    FullUpdate(-1);
    DbuSlidingTraceWindow::UpdateSlidingTraceWindow();
    DbuSlidingTraceFindWindow::ResetSlidingFindResults(provider_);
}

void DbuSlidingTraceFuncWindow::Clear()
{
    if (!provider_)
        return;
    provider_->Clear();
    // The selection is dropped before reloading from the start, and browsing is switched off
    // before the other windows update.
    SetSelection(-1);
    NavigationUpdate(UxSlidingNavigation::kStart);
    provider_->SetBrowsing(false);
    DbuSlidingTraceWindow::UpdateSlidingTraceWindow();
    DbuSlidingTraceFindWindow::ResetSlidingFindResults(provider_);
}

bool DbuSlidingTraceFuncWindow::CanBrowse()
{
    // Browsing is offered only with rows loaded and a row selected.
    return state_.rows > 0 && selectedRow_ != -1;
}

void DbuSlidingTraceFuncWindow::ToggleBrowse()
{
    if (!provider_)
        return;
    const bool on = !provider_->IsBrowsing();
    provider_->SetBrowsing(on);
    DbuSlidingTraceWindow::UpdateSlidingTraceWindow();
    // Turning browsing on moves the other views to the selected row straight away.
    if (on)
        BrowseSync();
    NormalUpdate(-1);
}
