/*
 * Draws a graph window's call-stack stripe: calls from a DbuCallStackLog laid out as lanes of
 * boxes, lane 0 at the bottom, with tooltips, navigation, go-to-source and saving. The public
 * DbuCallStackStripe forwards to Impl, which keeps the computed content in graph_ along with the
 * lane height and the last drawn rectangle. Poll decides when to recompute; part 1 of the two-part
 * work reads only the log, and part 2 runs Apply, which swaps the result into graph_ and
 * invalidates the window. Pending work is counted in a process-wide atomic that
 * DbuWatchCallStackStripeWork chains into the host's background-work probe. A stripe built without
 * a log uses DbuCallStackLog::Instance().
 */
#include "timeline/DbuCallStackStripe.h"

#include "kernelapi/DkExecution.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxBackgroundWork.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/DbuTimeText.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "runtime/EdMfcAsyncHelper.h"
#include "runtime/GeReplacingOfstream.h"
#include "runtime/ResString.h"
#include "timeline/DbuStripePaint.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuCallStackLog.h"
#include "tracewindows/DbuEditorInterface.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

namespace
{

// String resource ids, used only through LoadStr, LoadStrW and ResFormat.
constexpr uint32_t kCallStackTitle = 25819;
constexpr uint32_t kCallStackEnabledText = 25779;
constexpr uint32_t kCallStackShowTimingText = 25812;
constexpr uint32_t kCallStackGoToSourceText = 25805;
constexpr uint32_t kCallStackSaveText = 25783;
constexpr uint32_t kCallStackSaveFilter = 25715;
constexpr uint32_t kCallStackCannotOpen = 25932;
constexpr uint32_t kCallStackTip = 25821;
constexpr uint32_t kCallStackNotCalledNote = 25820;
constexpr uint32_t kCallStackNoDataText = 25822;
constexpr uint32_t kCallStackDisabledText = 25813;
// The variable UxExpandSingleArgVars expands into the save path in testing mode.
constexpr const char* kCallStackSaveVariable = "$CALL_GRAPH_SAVE_NAME$";

// Context-menu command ids handled by OnContextCommand; the title item is added with 0, which
// matches none of them.
enum CallStackCommand
{
    kCallStackToggleLog = 1,
    kCallStackToggleTiming = 2,
    kCallStackGoTo = 3,
    kCallStackSave = 4,
};

constexpr GdiColor kCallStackGraphBackground = GdiRGB(200, 255, 200);
constexpr GdiColor kCallStackLabelBackground = GdiRGB(128, 196, 128);
constexpr GdiColor kCallStackTitleColor = GdiRGB(200, 255, 200);
constexpr GdiColor kCallStackMessageColor = GdiRGB(164, 164, 220);
constexpr GdiColor kCallStackGapPen = GdiRGB(220, 220, 255);
constexpr GdiColor kCallStackCallPen = GdiRGB(0, 200, 0);
constexpr GdiColor kCallStackOutsideData = GdiRGB(250, 250, 255);
constexpr GdiColor kCallStackDiscontinuity = GdiRGB(250, 0, 0);
constexpr GdiColor kCallStackGapFill = GdiRGB(245, 245, 255);
constexpr GdiColor kCallStackCallText = GdiRGB(0, 64, 0);
constexpr GdiColor kCallStackCallText2 = GdiRGB(128, 196, 128);
constexpr GdiColor kCallStackNoColor = kDbuNoColor;
// Boxes narrower than this many pixels get no text.
constexpr int kCallStackTextMinWidth = 8;

// The base colour, its 0.8 shade (the selection on this stripe) and its 0.95 shade (the
// selection on another).
struct CallStackPens
{
    explicit CallStackPens(GdiColor base) : pens{base, DbuShadeColor(base, 0.8), DbuShadeColor(base, 0.95)} {}
    GdiColor pens[3];
};

// The fill and text colours of an entry's box, by what the entry is.
struct CallStackBoxColors
{
    GdiColor fill;
    GdiColor text1;
    GdiColor text2;
};

// Fillers get the gap fill and no first text colour; real calls and other entries get different
// fills, each lighter when addressMade is false.
CallStackBoxColors CallStackColorsOf(const CallStackBar& bar)
{
    if (bar.IsFiller())
        return {kCallStackGapFill, kCallStackNoColor, kCallStackMessageColor};
    if (bar.realCall)
        return {bar.addressMade ? GdiRGB(200, 255, 200) : GdiRGB(235, 255, 235), kCallStackCallText,
                kCallStackCallText2};
    return {bar.addressMade ? GdiRGB(245, 255, 128) : GdiRGB(245, 255, 220), kCallStackCallText,
            kCallStackCallText2};
}

// Stamps that cannot be converted become kDbuNoTime, which every caller here tests for.
uint64_t CallStackNanoseconds(const Dbu::Trace::Timestamp& stamp)
{
    return stamp.IsConvertible() ? stamp.ToNanoseconds() : kDbuNoTime;
}

// A graph_ with this empty range counts as no graph in Poll.
bool CallStackEmptyRange(const DbuCallStackLog::TimeRange& range)
{
    return (!range.first.IsValid() && !range.second.IsValid()) || range.first == range.second;
}

// Compares the ends' Word() values, not their converted nanoseconds.
bool CallStackSameRange(const DbuCallStackLog::TimeRange& a, const DbuCallStackLog::TimeRange& b)
{
    return a.first.Word() == b.first.Word() && a.second.Word() == b.second.Word();
}

// How many stripes wait for a computation; read by the host's wait for background work.
std::atomic<int> callStackStripesComputing{0};
// The probe installed before ours, kept so that CallStackWorkUnderWay still reports the earlier
// work.
UxBackgroundWorkProbe callStackEarlierProbe = nullptr;

bool CallStackWorkUnderWay()
{
    // The earlier work first: the trace it decodes feeds the log the stripes compute from.
    return (callStackEarlierProbe && callStackEarlierProbe()) || callStackStripesComputing.load() != 0;
}

} // namespace

class DbuCallStackStripe::Impl
{
public:
    // A null log means the process-wide instance; a null executor is filled in on the first Start.
    Impl(DbuCallStackStripe& stripe, DbuCallStackLog* log,
         std::shared_ptr<Ed::AsyncWorker::TwoPartExecutor> executor)
        : log_(log), stripe_(stripe), executor_(std::move(executor))
    {
    }

    // Cancelling must come first: SetPending(nullptr) drops pending_, after which nothing is left
    // to cancel, and it also takes this stripe out of the shared count.
    ~Impl()
    {
        CancelPending();
        SetPending(nullptr, nullptr);
    }

    void SetPending(std::shared_ptr<Ed::AsyncWorker::detail::WorkHolderBase> work,
                    std::shared_ptr<std::atomic<bool>> abandoned)
    {
        // Keeps the shared count in step: work replacing none adds 1, none replacing work
        // subtracts 1, and one work replacing another leaves it unchanged.
        callStackStripesComputing += (work ? 1 : 0) - (pending_ ? 1 : 0);
        pending_ = std::move(work);
        abandoned_ = std::move(abandoned);
    }

    // Part 2 is skipped; a part 1 that runs gives up its walk.
    void CancelPending()
    {
        if (pending_)
            pending_->Cancel();
        if (abandoned_)
            abandoned_->store(true);
    }

    // Looked up on each call, so a null log_ always reaches the current instance.
    DbuCallStackLog& Log() const { return log_ ? *log_ : DbuCallStackLog::Instance(); }

    // Runs only after construction or after OnFontsChanged sets measurePending_; the lane height
    // is the measured height of the description text.
    void MeasureLaneHeight()
    {
        if (!measurePending_)
            return;
        measurePending_ = false;
        // Never below 1, so the later divisions by lane height cannot divide by zero.
        laneHeight_ = std::max(stripe_.MeasureProportionalText(UxU2M(Description())).cy, 1);
    }

    int LaneCount() const { return static_cast<int>(graph_.levels.size()); }

    // Returns whether to repaint: the base's answer, a consumed log change, or a view move.
    bool Poll(bool baseRepaint)
    {
        DbuCallStackLog& log = Log();
        bool logChanged = false;
        // The dirty flag is consumed only while nothing is pending, so a change made during a
        // computation still starts another at a later poll.
        if (log.IsDirty() && !pending_)
        {
            log.SetDirty(false);
            logChanged = true;
        }
        MeasureLaneHeight();
        bool viewMoved = false;
        bool dataChanged = false;
        stripe_.TakeViewChanges(viewMoved, dataChanged);
        const DbuTimeRange visible = stripe_.TimeInfo().GetVisibleRange();
        const bool noGraph = CallStackEmptyRange(graph_.range);
        // The log's range is remembered at every poll that shows the graph's end, so that a
        // computation the other reasons start is not followed by one more for the same range.
        const bool grew = !noGraph && EndIsVisible(visible) && LogGrew(log);
        // A computation starts only with the log enabled, on a log change, a view move, no graph
        // and nothing pending, or a grown log at the visible end.
        if (log.IsEnabled() && (logChanged || viewMoved || (noGraph && !pending_) || grew))
            Start(log, visible);
        return baseRepaint || logChanged || viewMoved;
    }

    void Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect& clip);
    bool HasToolTipAt(int x, int y, GdiRect& rect);
    std::string GetTooltip() const;
    void GoTo(uint64_t time);
    void Save();

    DbuCallStackLog* log_;
    DbuCallStackStripe& stripe_;
    std::shared_ptr<Ed::AsyncWorker::TwoPartExecutor> executor_;
    // The rectangle of the last Draw; BoxOf and HasToolTipAt measure from it, so tooltips follow
    // the geometry last painted.
    GdiRect stripeRect_;
    int laneHeight_ = 0;
    bool measurePending_ = true;
    bool showTiming_ = false;
    CallStackStripeContent graph_;
    // The nanosecond range the last applied computation covered, empty when either end had no
    // time; Draw shades the visible time outside it.
    DbuTimeRange computed_;
    bool logRangeKnown_ = false;
    // Meaningful only once logRangeKnown_ is set.
    DbuCallStackLog::TimeRange lastLogRange_;
    // Points into graph_.levels, so it is cleared whenever Apply replaces them.
    const CallStackBar* hovered_ = nullptr;
    GdiRect lastTipRect_;
    std::shared_ptr<Ed::AsyncWorker::detail::WorkHolderBase> pending_;
    // Set when the pending computation is cancelled, for its part 1 to give up its walk.
    std::shared_ptr<std::atomic<bool>> abandoned_;
    CallStackPens gapPens_{kCallStackGapPen};
    CallStackPens callPens_{kCallStackCallPen};
    // The x of the last one-pixel box and the top of its row, within one Draw. A box may begin
    // a pixel left of the plot, so "none" is no pixel at all.
    static constexpr int kNoLine = std::numeric_limits<int>::min();
    int lastLineX_ = kNoLine;
    int lastRowTop_ = 0;

private:
    // The graph's end inside the visible range, start inclusive, end exclusive.
    bool EndIsVisible(const DbuTimeRange& visible) const
    {
        // A graph end without a convertible time is never in view.
        const uint64_t end = CallStackNanoseconds(graph_.range.second);
        return end != kDbuNoTime && end >= visible.first && end < visible.last;
    }

    // Remembers the log's range; true when it differs from the one remembered before.
    bool LogGrew(DbuCallStackLog& log)
    {
        const DbuCallStackLog::TimeRange range = log.GetTimeRange();
        const bool differs = !logRangeKnown_ || !CallStackSameRange(range, lastLogRange_);
        logRangeKnown_ = true;
        lastLogRange_ = range;
        return differs;
    }

    void Start(DbuCallStackLog& log, const DbuTimeRange& visible)
    {
        // With a negative time base nothing is queued, and a computation already pending is left
        // running.
        if (log.GetTimeBase() < 0)
            return;
        // The visible nanoseconds turned into log timestamps; Apply later records the same range
        // as computed_.
        const DbuCallStackLog::TimeRange range{log.TimeFromNanoseconds(visible.first),
                                               log.TimeFromNanoseconds(visible.last)};
        // Only the newest range is ever applied: the previous work is cancelled before the new one
        // is queued.
        CancelPending();
        if (!executor_)
            executor_ = Ed::AsyncWorker::MfcAsyncHelper::Instance();
        // What this computation reads is the log as it stands: only a later change of its range
        // calls for another.
        logRangeKnown_ = true;
        lastLogRange_ = log.GetTimeRange();
        // Part 1 reads the log alone; only part 2, on the user-interface thread, reaches the
        // stripe, and the stripe's destructor cancels it first. A failing part 1 still gives
        // part 2 a result, so that the stripe never waits for one that does not come.
        // The process-wide log is looked up again there, as it may have gone by then.
        DbuCallStackLog* target = log_;
        // Each computation gets its own flag, so cancelling one cannot stop the next.
        auto abandoned = std::make_shared<std::atomic<bool>>(false);
        auto work = executor_->Execute(
            [target, range, abandoned]
            {
                try
                {
                    return target ? target->ComputeStripeContent(range, abandoned.get())
                                  : DbuCallStackLog::ComputeInstanceStripeContent(range, abandoned.get());
                }
                catch (const std::exception&)
                {
                    // An empty content still carrying the requested range, so Apply records
                    // computed_ and clears pending_ as usual.
                    CallStackStripeContent none;
                    none.range = range;
                    return none;
                }
            },
            [this, range](CallStackStripeContent& result) { Apply(result, range); });
        // From here until Apply or the destructor, this stripe counts as computing and IsComputing
        // answers true.
        SetPending(std::move(work), std::move(abandoned));
    }

    void Apply(CallStackStripeContent& result, const DbuCallStackLog::TimeRange& range)
    {
        // hovered_ pointed into the bars being replaced, so it is cleared next.
        std::swap(graph_, result);
        hovered_ = nullptr;
        const uint64_t first = CallStackNanoseconds(range.first);
        const uint64_t last = CallStackNanoseconds(range.second);
        // An unconvertible end leaves computed_ empty.
        computed_ = first == kDbuNoTime || last == kDbuNoTime ? DbuTimeRange{} : DbuTimeRange{first, last};
        SetPending(nullptr, nullptr);
        // The stripe repaints with the new content.
        stripe_.Window().Invalidate();
    }

    struct Box
    {
        GdiRect rect;
        bool valid = false;
    };
    Box BoxOf(const CallStackBar& bar, int lane) const;
    void PaintBox(GdiSurface& dc, const CallStackBar& bar, const GdiRect& box, double shade);
    void DrawLane(GdiSurface& dc, int lane, const DbuGraphWindow::Stripe::SelectionPixels& selection);
    void DrawEmptyBand(GdiSurface& dc, const GdiRect& rect, bool enabled);

    friend class DbuCallStackStripe;
};

// Maps a bar to its pixel box in a lane. A missing start pins the left edge one pixel left of the
// plot and a missing end one pixel past the stripe's right; side 1 moves the left edge a pixel
// left and side 2 the right edge a pixel right. Lane 0 is the bottom row: with bottom 100 and lane
// height 10, lane 1 spans 80 to 91 and lane 2 spans 70 to 81, each box overlapping the lane above
// by one pixel.
DbuCallStackStripe::Impl::Box DbuCallStackStripe::Impl::BoxOf(const CallStackBar& bar, int lane) const
{
    const TimeInfoI& time = stripe_.TimeInfo();
    Box box;
    const uint64_t start = CallStackNanoseconds(bar.start);
    const uint64_t end = CallStackNanoseconds(bar.end);
    int left = stripe_.LabelWidth() - 1;
    if (start != kDbuNoTime)
    {
        const DbuPixelAnswer at = time.TimeToPixel(start);
        left = at.side == 1 ? at.x - 1 : at.x;
    }
    int right = stripeRect_.right + 1;
    if (end != kDbuNoTime)
    {
        const DbuPixelAnswer at = time.TimeToPixel(end);
        right = at.side == 2 ? at.x + 1 : at.x;
    }
    // Calls are at least one pixel wide; fillers may be zero wide and stay valid unless right
    // falls below left.
    if (!bar.IsFiller())
        right = std::max(right, left + 1);
    box.rect = {left, stripeRect_.bottom - (lane + 1) * laneHeight_, right,
                stripeRect_.bottom - lane * laneHeight_ + 1};
    box.valid = right >= left;
    return box;
}

// Boxes in one lane share lastLineX_: a one-pixel call at an x already drawn is not drawn again,
// and a wide fill starting on that x begins one pixel to its right.
void DbuCallStackStripe::Impl::PaintBox(GdiSurface& dc, const CallStackBar& bar, const GdiRect& box,
                                        double shade)
{
    const bool gap = bar.IsFiller();
    const CallStackPens& pens = gap ? gapPens_ : callPens_;
    // Shade 1.0 takes the plain pen, shades below 0.9 the 0.8 pen, any other the 0.95 pen.
    const int penIndex = shade == 1.0 ? 0 : shade < 0.9 ? 1 : 2;
    const CallStackBoxColors colors = CallStackColorsOf(bar);
    // A new lane top resets the line memory, so it only applies within one lane.
    if (box.top != lastRowTop_)
    {
        lastRowTop_ = box.top;
        lastLineX_ = kNoLine;
    }
    const int width = box.right - box.left;
    dc.SetPen(pens.pens[penIndex]);
    // Wide boxes get a fill and an outline or top edge; a one-pixel call becomes one vertical
    // line; a narrow filler gets a top edge only when one pixel wide.
    if (width > 1)
    {
        dc.FillRect({box.left == lastLineX_ ? box.left + 1 : box.left, box.top, box.right, box.bottom},
                    DbuShadeColor(colors.fill, shade));
        if (!gap)
        {
            // Open at the bottom: the lane below draws that edge as its top.
            dc.MoveTo(box.left, box.bottom - 1);
            dc.LineTo(box.left, box.top);
            dc.LineTo(box.right - 1, box.top);
            dc.LineTo(box.right - 1, box.bottom);
        }
        else
        {
            dc.MoveTo(box.left, box.top);
            dc.LineTo(box.right, box.top);
        }
    }
    else if (!gap)
    {
        if (box.left != lastLineX_)
        {
            dc.MoveTo(box.left, box.bottom - 1);
            dc.LineTo(box.left, box.top - 1);
        }
        lastLineX_ = box.left;
    }
    else
    {
        if (width > 0)
        {
            dc.MoveTo(box.left, box.top);
            dc.LineTo(box.right, box.top);
        }
        lastLineX_ = box.left;
    }
    if (width < kCallStackTextMinWidth)
        return;
    GdiRect area{box.left + 2, box.top, box.right - 1, box.bottom};
    // A timed bar has its name at the left and its duration centred in the rest; an untimed bar
    // has its name centred.
    const bool timed = bar.start.IsValid() && bar.end.IsValid();
    if (!gap && bar.name)
    {
        const std::string& name = *bar.name;
        const int nameWidth = dc.MeasureText(name).cx;
        if (timed)
        {
            dc.SetTextColor(DbuShadeColor(colors.text1, shade));
            dc.DrawTextLine(area, name);
            // The text area shrinks by the name's width plus gaps of 1 and 3 pixels.
            area.left += 1 + nameWidth + 3;
        }
        else
        {
            dc.SetTextColor(DbuShadeColor(colors.text2, shade));
            dc.DrawTextLine(
                {area.left + std::max((area.Width() - nameWidth) / 2, 0), area.top, area.right, area.bottom},
                name);
        }
    }
    if (showTiming_ && timed && area.Width() > 0)
    {
        const std::string duration = (bar.end - bar.start).ToString(0, 0);
        const int durationWidth = dc.MeasureText(duration).cx;
        // The duration is left out when it does not fit the remaining width.
        if (durationWidth <= area.Width())
        {
            dc.SetTextColor(DbuShadeColor(colors.text2, shade));
            dc.DrawTextLine(
                {area.left + (area.Width() - durationWidth) / 2, area.top, area.right, area.bottom},
                duration);
        }
    }
}

// Bars wholly inside the selection are painted once, tinted; bars crossing it are painted plain,
// then tinted again within the selection's columns; all others are painted plain.
void DbuCallStackStripe::Impl::DrawLane(GdiSurface& dc, int lane,
                                        const DbuGraphWindow::Stripe::SelectionPixels& selection)
{
    // The 0.8 tint when this stripe owns the selection, 0.95 otherwise.
    const double selectedShade = selection.owner ? 0.8 : 0.95;
    for (const CallStackBar& bar : graph_.levels[static_cast<size_t>(lane)])
    {
        const Box box = BoxOf(bar, lane);
        if (!box.valid)
            continue;
        const bool inside =
            selection.span && box.rect.left >= selection.leftX && box.rect.right <= selection.rightX;
        if (!inside)
            PaintBox(dc, bar, box.rect, 1.0);
        if (!selection.span || box.rect.right <= selection.leftX || box.rect.left >= selection.rightX)
            continue;
        const int saved = dc.SaveDC();
        dc.IntersectClipRect({selection.leftX, box.rect.top, selection.rightX, box.rect.bottom});
        // The tinted copy may draw its one-pixel line where the plain one did.
        if (!inside)
            lastLineX_ = kNoLine;
        PaintBox(dc, bar, box.rect, selectedShade);
        dc.RestoreDC(saved);
    }
}

// The titled band of a stripe without lanes, as every stripe draws it, in this stripe's colours.
void DbuCallStackStripe::Impl::DrawEmptyBand(GdiSurface& dc, const GdiRect& rect, bool enabled)
{
    dc.SetFont(stripe_.GetProportionalFont(0));
    const DbuStripeColors colors{kCallStackGraphBackground, kCallStackLabelBackground, kCallStackTitleColor,
                                 kCallStackMessageColor};
    // enabled picks the no-data text, otherwise the disabled text.
    DbuDrawEmptyStripe(dc, rect, stripe_.LabelWidth(), stripe_.GetSelectionPixels(), colors,
                       UxU2M(Description()),
                       LoadStr(enabled ? kCallStackNoDataText : kCallStackDisabledText));
}

// Paints, in order, the label cells of the lanes in the clip, the lanes' boxes with the label
// column clipped out, the shading outside the data, the discontinuity lines, the shading still to
// be computed, and the cursor; every path restores the saved DC.
void DbuCallStackStripe::Impl::Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect& clip)
{
    stripeRect_ = rect;
    // The line memory of PaintBox is reset for each Draw.
    lastLineX_ = kNoLine;
    lastRowTop_ = 0;
    const int saved = dc.SaveDC();
    dc.SetPen(kCallStackGapPen);
    dc.SetFont(stripe_.GetProportionalFont(0));
    DbuCallStackLog& log = Log();
    const int labelRight = std::min(rect.left + stripe_.LabelWidth(), rect.right);
    const GdiRect labelColumn{rect.left, rect.top, labelRight, rect.bottom};
    const GdiRect graphArea{labelRight, rect.top, rect.right, rect.bottom};
    // While a computation is pending, lanes are drawn even with no levels, so the still-to-compute
    // shading shows.
    if (!log.IsEnabled() || (graph_.levels.empty() && !pending_))
    {
        DrawEmptyBand(dc, rect, log.IsEnabled());
        dc.RestoreDC(saved);
        return;
    }
    const int height = std::max(laneHeight_, 1);
    // Example: rect.bottom 100, clip 0 to 100, height 10 gives firstLane 0 and lastLane 109 / 10 =
    // 10, lowered to 9, so lanes 0 to 9 fill the 100 pixels.
    const int firstLane = std::max((rect.bottom - clip.bottom) / height, 0);
    int lastLane = (height + rect.bottom - clip.top - 1) / height;
    if (lastLane > 0)
        --lastLane;
    for (int lane = lastLane; lane >= firstLane; --lane)
    {
        const GdiRect cell{labelColumn.left, rect.bottom - (lane + 1) * height, labelColumn.right,
                           rect.bottom - lane * height + 1};
        dc.FillRect(cell, kCallStackLabelBackground);
        dc.FillRect({cell.left, cell.top, cell.right, cell.top + 1}, kCallStackTitleColor);
        dc.FillRect({cell.left, cell.bottom - 1, cell.right, cell.bottom}, kCallStackTitleColor);
        dc.FillRect({cell.left, cell.top, cell.left + 1, cell.bottom}, kCallStackTitleColor);
        dc.FillRect({cell.right - 1, cell.top, cell.right, cell.bottom}, kCallStackTitleColor);
        const std::string number = std::to_string(lane);
        dc.SetTextColor(kCallStackTitleColor);
        const int numberWidth = dc.MeasureText(number).cx;
        dc.DrawTextLine(
            {std::max(cell.left, cell.right - 2 - numberWidth), cell.top, cell.right - 2, cell.bottom},
            number);
    }
    // Boxes may start a pixel left of the plot; excluding the labels keeps them off the lane
    // numbers.
    dc.ExcludeClipRect(labelColumn);

    const DbuGraphWindow::Stripe::SelectionPixels selection = stripe_.GetSelectionPixels();
    // Lanes above the content still get label cells but no boxes.
    for (int lane = std::min(lastLane, LaneCount() - 1); lane >= firstLane; --lane)
        DrawLane(dc, lane, selection);

    const TimeInfoI& time = stripe_.TimeInfo();
    // Times become x clamped to the graph area; a missing time takes the fallback.
    const auto xOf = [&](uint64_t at, int otherwise)
    {
        return at == kDbuNoTime ? otherwise
                                : std::clamp(time.TimeToPixel(at).x, graphArea.left, graphArea.right);
    };
    // The fallbacks make a graph without a range shaded across the whole width: end falls back to
    // the left edge, start to the right.
    const int dataEnd = xOf(CallStackNanoseconds(graph_.range.second), graphArea.left);
    const int dataStart = xOf(CallStackNanoseconds(graph_.range.first), graphArea.right);
    if (dataEnd < graphArea.right)
        dc.FillRect({dataEnd, graphArea.top, graphArea.right, graphArea.bottom}, kCallStackOutsideData);
    if (dataStart > graphArea.left)
        dc.FillRect({graphArea.left, graphArea.top, dataStart, graphArea.bottom}, kCallStackOutsideData);

    const DbuTimeRange visible = time.GetVisibleRange();
    dc.SetPen(kCallStackDiscontinuity);
    for (const Dbu::Trace::Timestamp& at : graph_.discontiguities)
    {
        const uint64_t nanoseconds = CallStackNanoseconds(at);
        if (nanoseconds == kDbuNoTime || !time.IsVisible(nanoseconds))
            continue;
        const int x = time.TimeToPixel(nanoseconds).x;
        dc.MoveTo(x, graphArea.top);
        dc.LineTo(x, graphArea.bottom);
    }

    // What the pending computation has still to bring.
    const GdiColor waiting = DbuShadeColor(GdiRGB(245, 245, 255), 0.75);
    // Before the computed range, or across the whole width when its start has no time or lies past
    // the view.
    if (visible.first < computed_.first)
    {
        const int right = computed_.first == kDbuNoTime || computed_.first > visible.last
                              ? graphArea.right
                              : xOf(computed_.first, graphArea.right);
        dc.FillRect({graphArea.left, graphArea.top, right, graphArea.bottom}, waiting);
    }
    if (computed_.last != kDbuNoTime && computed_.last < visible.last)
        dc.FillRect({xOf(computed_.last, graphArea.left), graphArea.top, graphArea.right, graphArea.bottom},
                    waiting);
    DbuDrawStripeCursor(dc, graphArea.top, graphArea.bottom, selection, kCallStackGraphBackground);
    dc.RestoreDC(saved);
}

// rect comes in as the stripe's rectangle and goes out as the found box; true only when that box
// equals the previous call's, so a tip is shown once the pointer stays on one box.
bool DbuCallStackStripe::Impl::HasToolTipAt(int x, int y, GdiRect& rect)
{
    if (rect.top != stripeRect_.top || laneHeight_ <= 0)
        return false;
    const int lane = (rect.bottom - y - rect.top) / laneHeight_;
    if (lane < 0 || lane >= LaneCount())
        return false;
    const uint64_t at = stripe_.PixelToTime(x);
    const DbuTimeRange column = DbuPixelTimeSpan(stripe_.TimeInfo(), at);
    if (column.first == kDbuNoTime)
        return false;
    // The call under the pointer: the lane's call at the pointer's time, else the first one
    // drawn in its column (a call narrower than a column is a line there, drawn once).
    const CallStackBar* found = nullptr;
    for (const CallStackBar& bar : graph_.levels[static_cast<size_t>(lane)])
    {
        const uint64_t start = CallStackNanoseconds(bar.start);
        const uint64_t end = CallStackNanoseconds(bar.end);
        // Fillers, bars starting after the column and bars ending at or before its first time
        // cannot be under the pointer.
        if (bar.IsFiller() || (start != kDbuNoTime && start > column.last) || end <= column.first)
            continue;
        if (!found)
            found = &bar;
        if ((start == kDbuNoTime || start <= at) && at < end)
        {
            found = &bar;
            break;
        }
    }
    if (!found)
        return false;
    rect = BoxOf(*found, lane).rect;
    // Kept for GetTooltip, which reads this bar.
    hovered_ = found;
    const bool same = rect == lastTipRect_;
    lastTipRect_ = rect;
    return same;
}

// The length is 0 when either end lacks a time or the end precedes the start; the not-called note
// is added only for bars that are not real calls. The resource format receives eight arguments in
// this order.
std::string DbuCallStackStripe::Impl::GetTooltip() const
{
    if (!hovered_)
        return {};
    const CallStackBar& bar = *hovered_;
    const Dbu::Trace::Timestamp duration = bar.end - bar.start;
    const uint64_t start = CallStackNanoseconds(bar.start);
    const uint64_t end = CallStackNanoseconds(bar.end);
    const uint64_t length = start == kDbuNoTime || end == kDbuNoTime || end < start ? 0 : end - start;
    return (ResFormat(kCallStackTip) % (bar.name ? *bar.name : std::string()) %
            (bar.realCall ? std::string() : "(" + LoadStr(kCallStackNotCalledNote) + ")") %
            Dbu::Trace::FormatNanoseconds(length, 1, 0) % std::to_string(duration.Count()) %
            bar.start.ToString(1, 0) % std::to_string(bar.start.Count()) % bar.end.ToString(1, 0) %
            std::to_string(bar.end.Count()))
        .Str();
}

// Tries the trace's location at the time first, then the log's entry at that time, which also
// places a time marker; when neither yields a location, disassembly navigation is cleared.
void DbuCallStackStripe::Impl::GoTo(uint64_t time)
{
    DbuCallStackLog& log = Log();
    const Dbu::Trace::Timestamp stamp = log.TimeFromNanoseconds(time);
    if (!stamp.IsValid())
        return;
    const auto show = [](const DkLocation& location)
    {
        // NavigateDisassembly is told whether the source could not be shown.
        const bool shown = DbuEditorInterface::GotoSource(location);
        DbuEditorInterface::NavigateDisassembly(location, !shown);
    };
    DkLocation location{};
    if (TraceGoToTime(stamp, &location))
    {
        show(location);
        return;
    }
    // A segment's header carries no location: the zone stays one no location has.
    location = DkLocation{~DkZoneId{0}, 0, 0};
    uint64_t entryTime = 0;
    if (log.GetEntryAtTime(time, entryTime, location) && location.zone != ~DkZoneId{0})
    {
        show(location);
        stripe_.Window().ShowTimeMarker(time, Key());
        return;
    }
    DbuEditorInterface::UnshowDisassemblyNavigation();
}

// With no selection the range stays 0 to 0; otherwise it is the selection's times. Testing mode
// takes the path from the variable; elsewhere a cancelled dialog or an empty path returns without
// a warning.
void DbuCallStackStripe::Impl::Save()
{
    std::pair<uint64_t, uint64_t> range{0, 0};
    const DbuGraphWindow::Stripe::SelectionPixels selection = stripe_.GetSelectionPixels();
    if (selection.span)
        range = {stripe_.PixelToTime(selection.leftX), stripe_.PixelToTime(selection.rightX)};
    std::string path;
    if (UxUsingModeIsTesting())
    {
        path = kCallStackSaveVariable;
        std::string error;
        if (!UxExpandSingleArgVars(path, false, error))
        {
            ReportWarning(std::string("Failed to expand ") + kCallStackSaveVariable + " variable");
            return;
        }
    }
    else if (!DfFileSaveDialog(
                 {LoadStr(kCallStackSaveText), "CallGraph.log", "log", "", LoadStr(kCallStackSaveFilter)},
                 path))
        return;
    if (path.empty())
        return;
    GeReplacingOfstream file(path, std::ios::out | std::ios::trunc);
    if (file.is_open())
    {
        Log().WriteText(range, file);
        // A stream that did not open and a Finish that fails both end in the same warning naming
        // the path.
        if (file.Finish())
            return;
    }
    ReportWarning((ResFormat(kCallStackCannotOpen) % path).Str());
}

void DbuWatchCallStackStripeWork()
{
    static std::once_flag once;
    // The chaining happens once per process however often this is called; the earlier probe is
    // saved before ours replaces it.
    std::call_once(once,
                   []
                   {
                       callStackEarlierProbe = UxGetBackgroundWorkProbe();
                       UxSetBackgroundWorkProbe(&CallStackWorkUnderWay);
                   });
}

DbuCallStackStripe::DbuCallStackStripe(DbuGraphWindow& window) : DbuCallStackStripe(window, nullptr) {}

DbuCallStackStripe::DbuCallStackStripe(DbuGraphWindow& window, DbuCallStackLog& log,
                                       std::shared_ptr<Ed::AsyncWorker::TwoPartExecutor> executor)
    : Stripe(window), impl_(std::make_unique<Impl>(*this, &log, std::move(executor)))
{
    impl_->showTiming_ = log.GetShowTiming();
    impl_->MeasureLaneHeight();
}

DbuCallStackStripe::DbuCallStackStripe(DbuGraphWindow& window, std::nullptr_t)
    : Stripe(window), impl_(std::make_unique<Impl>(*this, nullptr, nullptr))
{
    // Same setup as the other constructor, with the timing choice read from the process-wide log.
    impl_->showTiming_ = impl_->Log().GetShowTiming();
    impl_->MeasureLaneHeight();
}

DbuCallStackStripe::~DbuCallStackStripe() = default;

std::wstring DbuCallStackStripe::Description()
{
    return LoadStrW(kCallStackTitle);
}

bool DbuCallStackStripe::HasData()
{
    DbuCallStackLog& log = impl_->Log();
    // A disabled log reports no data even when entries exist.
    return log.IsEnabled() && !log.IsEmpty();
}

DbuTimeRange DbuCallStackStripe::GetDataTimeRange()
{
    const DbuCallStackLog::TimeRange range = impl_->Log().GetTimeRange();
    const uint64_t first = CallStackNanoseconds(range.first);
    const uint64_t last = CallStackNanoseconds(range.second);
    // Either end without a convertible time gives an empty range.
    if (first == kDbuNoTime || last == kDbuNoTime)
        return {};
    return {first, last};
}

int DbuCallStackStripe::GetHeight()
{
    impl_->MeasureLaneHeight();
    // At least one lane, so a disabled or empty log still has room for the titled band; a lane
    // height of 14 with 3 lanes gives 42.
    const int lanes = impl_->Log().IsEnabled() ? std::max(impl_->LaneCount(), 1) : 1;
    return impl_->laneHeight_ * lanes;
}

int DbuCallStackStripe::GetLabelWidth()
{
    const bool lanes = HasData();
    // With data the label column only holds lane numbers and is sized on a three-digit sample;
    // otherwise it must fit the title.
    return MeasureProportionalText(lanes ? std::string("123") : UxU2M(Description())).cx + 2;
}

int DbuCallStackStripe::GetClock() const
{
    return impl_->Log().GetTimeBase();
}

bool DbuCallStackStripe::Poll()
{
    // The base is polled first, and its repaint answer is combined with this stripe's own.
    return impl_->Poll(Stripe::Poll());
}

bool DbuCallStackStripe::HasToolTipAt(int x, int y, GdiRect& rect)
{
    return impl_->HasToolTipAt(x, y, rect);
}

std::string DbuCallStackStripe::GetTooltip(int, int)
{
    return impl_->GetTooltip();
}

void DbuCallStackStripe::Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect& clip)
{
    impl_->Draw(dc, rect, clip);
}

void DbuCallStackStripe::OnFontsChanged()
{
    Stripe::OnFontsChanged();
    // The lane height is measured again at the next GetHeight or Poll.
    impl_->measurePending_ = true;
}

void DbuCallStackStripe::BuildContextMenu(int, int, std::vector<DbuGraphMenuItem>& items)
{
    // These texts are loaded once per process and shared by every stripe.
    static const std::wstring title = Description();
    static const std::wstring enabledText = LoadStrW(kCallStackEnabledText);
    static const std::wstring timingText = LoadStrW(kCallStackShowTimingText);
    static const std::wstring goToText = LoadStrW(kCallStackGoToSourceText);
    static const std::wstring saveText = LoadStrW(kCallStackSaveText) + L"...";
    const bool enabled = impl_->Log().IsEnabled();
    items.push_back({title, 0, false, false});
    items.push_back({enabledText, kCallStackToggleLog, true, enabled});
    items.push_back({timingText, kCallStackToggleTiming, enabled, impl_->showTiming_});
    items.push_back({goToText, kCallStackGoTo, enabled, false});
    // Save is offered only with the log enabled and IsCoreRunning(-1) false.
    items.push_back({saveText, kCallStackSave, enabled && !IsCoreRunning(-1), false});
}

void DbuCallStackStripe::OnContextCommand(int x, int, int id)
{
    DbuCallStackLog& log = impl_->Log();
    switch (id)
    {
    case kCallStackToggleLog:
        log.SetEnabled(!log.IsEnabled());
        break;
    case kCallStackToggleTiming:
        impl_->showTiming_ = !impl_->showTiming_;
        log.SetShowTiming(impl_->showTiming_);
        // Marking the log dirty makes the next Poll recompute and repaint with the new timing
        // choice.
        log.SetDirty(true);
        break;
    case kCallStackGoTo:
        impl_->GoTo(PixelToTime(x));
        break;
    case kCallStackSave:
        impl_->Save();
        break;
    default:
        break;
    }
}

void DbuCallStackStripe::OnDoubleClick(int x, int)
{
    if (impl_->Log().IsEnabled())
        impl_->GoTo(PixelToTime(x));
}

uint64_t DbuCallStackStripe::PixelToTime(int x) const
{
    const uint64_t time = Stripe::PixelToTime(x);
    // The first call or return drawn in the pixel's column, which starts before the time the
    // pixel stands for: a call that starts in its left half starts in it too.
    const DbuTimeRange column = DbuPixelTimeSpan(TimeInfo(), time);
    DbuCallStackLog& log = impl_->Log();
    uint64_t next = 0;
    bool any = column.first != kDbuNoTime && log.GetNextEntryTime(column.first, next, true);
    // An entry on the tick the column's first time falls on is answered with that time; it may lie
    // just before the column, and the one after it may not.
    if (any && next == column.first)
        next = CallStackNanoseconds(log.TimeFromNanoseconds(column.first));
    // When the answer lies before the column, the entry after it is tried instead.
    if (any && next < column.first)
        any = log.GetNextEntryTime(next, next, false);
    if (any && next <= column.last)
        return next;
    // With no entry in the column, the pixel's plain time is answered.
    return time;
}

bool DbuCallStackStripe::FindNext(uint64_t from, uint64_t& out)
{
    DbuCallStackLog& log = impl_->Log();
    // A disabled log finds nothing in either direction.
    return log.IsEnabled() && log.GetNextEntryTime(from, out, false);
}

bool DbuCallStackStripe::FindPrevious(uint64_t from, uint64_t& out)
{
    DbuCallStackLog& log = impl_->Log();
    return log.IsEnabled() && log.GetPrevEntryTime(from, out, false);
}

bool DbuCallStackStripe::IsComputing() const
{
    // True from Start until Apply runs or the stripe is destroyed.
    return impl_->pending_ != nullptr;
}

int DbuCallStackStripe::LaneCount() const
{
    return impl_->LaneCount();
}

int DbuCallStackStripe::LaneHeight() const
{
    return impl_->laneHeight_;
}
