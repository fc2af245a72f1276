/*
 * Implements the graph window and keeps a process-wide record of live windows, with the newest
 * window of each kind. Time queries go straight to the installed axis, so SetTimeAxis must run
 * before any method that reaches Axis(). Each timer tick goes through Refresh, which checks the
 * shared repaint interval, and then RefreshWork. RefreshWork rebuilds the stripes when a rebuild
 * is pending, follows the data end, polls the stripes, updates the axis, relabels and repaints.
 * Anything that marks a rebuild (Notify, SetEntryVisible, RestoreViewState) only sets a flag that
 * the next refresh acts on. OnDraw measures each paint and sets the one interval that throttles
 * every window.
 */
#include "timeline/DbuGraphWindow.h"

#include "runtime/DbuTimepieceRegistry.h"
#include "timeline/DbuGraphWindowState.h"
#include "timeline/DbuGraphWindowStripe.h"
#include "timeline/DbuGraphWindowTimeAxis.h"
#include "timeline/StripeFactoryBase.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "win/WinSysColors.h"
#include "win/WinTicks.h"

#include <algorithm>

namespace
{

// Pixel height of the gap between stripes, and of the gap between the stripes area and the axis
// band.
constexpr int kGraphSeparatorHeight = 4;
// OnDraw clamps each measured paint duration into these two bounds to get the next repaint
// interval.
constexpr uint32_t kGraphRepaintFloorMs = 200;
constexpr uint32_t kGraphRepaintCeilingMs = 1000;
// Notify acts on this code only and ignores every other code.
constexpr uint8_t kGraphCoreChangedCode = 4;

// Shared by all graph windows, so one slow paint slows the refresh of every window. It starts at
// the floor.
uint32_t graphRepaintInterval = kGraphRepaintFloorMs;

// all keeps construction order; each kind pointer holds the most recently constructed window of
// that kind.
struct GraphWindowRecord
{
    std::vector<DbuGraphWindow*> all;
    DbuGraphWindow* timeline = nullptr;
    DbuGraphWindow* sampled = nullptr;
    DbuGraphWindow* realTime = nullptr;
};

GraphWindowRecord& GraphWindows()
{
    static GraphWindowRecord record;
    return record;
}

// Returns a reference so that callers can set or clear the slot. sampledTime wins over realTime,
// so (true, true) gives the sampled slot; (false, false) gives the timeline slot.
DbuGraphWindow*& GraphWindowPointerOfKind(bool sampledTime, bool realTime)
{
    GraphWindowRecord& record = GraphWindows();
    return sampledTime ? record.sampled : realTime ? record.realTime : record.timeline;
}

} // namespace

// Registers the window and takes its kind's slot, replacing any older window of the same kind.
DbuGraphWindow::DbuGraphWindow(bool sampledTime, bool realTime)
    : DkNotifySubscriber(DkSubscribeLater{}), state_(std::make_unique<State>())
{
    state_->sampledTime = sampledTime;
    state_->realTime = realTime;
    // The first refresh is due at once.
    state_->lastPaintTick = GetTickCount() - kGraphRepaintCeilingMs;
    GraphWindows().all.push_back(this);
    GraphWindowPointerOfKind(sampledTime, realTime) = this;
    int index = -1;
    // clock_ is -1 whenever SingleCycleClock answers false, whatever it left in index.
    hasCycleClock_ = Dbu::Trace::TimepieceRegistry::Instance().SingleCycleClock(index);
    clock_ = hasCycleClock_ ? index : -1;
}

DbuGraphWindow::~DbuGraphWindow()
{
    // The slot is cleared only if it still names this window, because a newer window of the same
    // kind may own it.
    DbuGraphWindow*& pointer = GraphWindowPointerOfKind(state_->sampledTime, state_->realTime);
    if (pointer == this)
        pointer = nullptr;
    auto& all = GraphWindows().all;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // Stripes and axis reach the window while they go.
    DeleteStripes();
    state_->panSnapshot.reset();
    state_->axis.reset();
    Unsubscribe();
}

bool DbuGraphWindow::IsSampledTime() const
{
    return state_->sampledTime;
}

bool DbuGraphWindow::IsRealTime() const
{
    return state_->realTime;
}

// A new axis takes the current label width at once, so its plot lines up with the stripes before
// the next UpdateLabelWidth.
void DbuGraphWindow::SetTimeAxis(std::unique_ptr<TimeAxis> axis)
{
    state_->axis = std::move(axis);
    if (state_->axis)
        state_->axis->SetLabelWidth(state_->labelWidth);
}

// Has no null check; an axis must already be installed.
DbuGraphWindow::TimeAxis& DbuGraphWindow::Axis() const
{
    return *state_->axis;
}

bool DbuGraphWindow::IsSeconds() const
{
    return Axis().IsSeconds();
}

DbuTimeRange DbuGraphWindow::GetVisibleRange() const
{
    return Axis().GetVisibleRange();
}

bool DbuGraphWindow::IsVisible(uint64_t time) const
{
    return Axis().IsVisible(time);
}

bool DbuGraphWindow::ZoomIn(int steps)
{
    return AfterZoom(Axis().ZoomIn(steps));
}

bool DbuGraphWindow::ZoomOut(int steps)
{
    return AfterZoom(Axis().ZoomOut(steps));
}

// After a real zoom with a selection, scrolls without fitting the zoom, centring the anchor, plus
// the tail when it is a span. A lone cursor passes kDbuNoTime as the second time. Without a
// selection nothing is repainted here.
bool DbuGraphWindow::AfterZoom(bool zoomed)
{
    if (zoomed && state_->hasSelection)
    {
        Axis().ScrollIntoView(state_->anchor, state_->nonEmpty ? state_->tail : kDbuNoTime, false, true);
        Invalidate();
        UpdateScrollBars();
    }
    return zoomed;
}

int DbuGraphWindow::GetZoomLevel() const
{
    return Axis().GetZoomLevel();
}

void DbuGraphWindow::SetZoomLevel(int level)
{
    Axis().SetZoomLevel(level);
}

DbuPixelAnswer DbuGraphWindow::TimeToPixel(uint64_t time) const
{
    return Axis().TimeToPixel(time);
}

DbuPixelAnswer DbuGraphWindow::TimeToPixelUnclamped(uint64_t time) const
{
    return Axis().TimeToPixelUnclamped(time);
}

bool DbuGraphWindow::ScrollIntoView(uint64_t first, uint64_t second, bool fitZoom, bool center)
{
    return Axis().ScrollIntoView(first, second, fitZoom, center);
}

uint64_t DbuGraphWindow::PixelToTime(int x) const
{
    return Axis().PixelToTime(x);
}

// Uses the same precedence as the kind slot: sampled first, then real time, then timeline.
DbuStripeFactoryList& DbuGraphWindow::GetStripeFactories() const
{
    if (state_->sampledTime)
        return SampledStripeFactories();
    if (state_->realTime)
        return RealTimeStripeFactories();
    return TimelineStripeFactories();
}

// Stops kernel notifications to each stripe before the stripes are destroyed.
void DbuGraphWindow::DeleteStripes()
{
    for (const auto& stripe : state_->stripes)
        stripe->HearKernelNotifications(false);
    state_->stripes.clear();
}

// On first use, entries_ is seeded from the factories, all visible. The owner stripe's key is
// captured before the old stripes go, so ownership survives the rebuild. Entries whose key has no
// factory stay in entries_ but produce nothing.
void DbuGraphWindow::RebuildStripes()
{
    DbuStripeFactoryList& factories = GetStripeFactories();
    if (entries_.empty())
        for (const auto& factory : factories)
            entries_.push_back({factory->GetName(), true});
    const Stripe* owner = OwnerStripe();
    const std::string ownerKey = owner ? owner->GetKey() : std::string();
    DeleteStripes();
    // index advances only when an entry is kept or skipped; after an erase the same index holds
    // the next entry. For example, with A visible, B hidden and C failing, A is built, B is
    // skipped, and C's factory and entry are erased, leaving A, B.
    for (size_t index = 0; index < entries_.size();)
    {
        if (!entries_[index].visible)
        {
            ++index;
            continue;
        }
        const auto factory =
            std::find_if(factories.begin(), factories.end(),
                         [&](const auto& row) { return row->GetName() == entries_[index].key; });
        if (factory == factories.end())
        {
            ++index;
            continue;
        }
        std::unique_ptr<Stripe> stripe = (*factory)->Create(*this);
        if (stripe && stripe->Initialize())
        {
            stripe->HearKernelNotifications(true);
            state_->stripes.push_back(std::move(stripe));
            ++index;
            continue;
        }
        // A kind whose data source is missing leaves the window's offer until it registers again.
        stripe.reset();
        // The factory is erased from the list GetStripeFactories returns, not only from this
        // window's entries.
        factories.erase(factory);
        entries_.erase(entries_.begin() + static_cast<long>(index));
    }
    // An empty key marks no stripe as owner.
    for (const auto& stripe : state_->stripes)
        stripe->SetOwner(!ownerKey.empty() && stripe->GetKey() == ownerKey);
}

// The widest label among the stripes (0 with none) goes to every stripe and the axis, so all plots
// start at the same x.
void DbuGraphWindow::UpdateLabelWidth()
{
    int width = 0;
    for (const auto& stripe : state_->stripes)
        width = std::max(width, stripe->GetLabelWidth());
    state_->labelWidth = width;
    for (const auto& stripe : state_->stripes)
        stripe->SetLabelWidth(width);
    if (state_->axis)
        state_->axis->SetLabelWidth(width);
}

bool DbuGraphWindow::Refresh()
{
    // Unsigned subtraction survives tick wraparound. With a last paint at 1000, an interval of 300
    // and now 1200, the difference is 200, so nothing is done.
    if (GetTickCount() - state_->lastPaintTick < graphRepaintInterval)
        return false;
    return RefreshWork();
}

bool DbuGraphWindow::RefreshWork()
{
    bool repaint = false;
    bool relabel = false;
    // The rebuild runs first so that following, polling and relabelling all see the new stripes.
    if (state_->rebuildPending)
    {
        state_->rebuildPending = false;
        RebuildStripes();
        repaint = relabel = true;
    }
    if (state_->follow)
    {
        DbuTimeRange range;
        const bool hasData = GetTotalDataRange(range);
        // Counts as at the end when there is no selection and the previous data end is on screen,
        // or when there is a cursor at or past that end. A span never counts.
        const bool atEnd =
            (!state_->hasSelection && Axis().IsVisible(state_->lastDataEnd)) ||
            (state_->hasSelection && !state_->nonEmpty && state_->anchor >= state_->lastDataEnd);
        // Scrolls only when the data end has moved. The cursor is cleared first so that the old
        // cursor no longer pins the view.
        if (hasData && range.last != state_->lastDataEnd && atEnd)
        {
            ClearSelection();
            Axis().ScrollIntoView(range.last, kDbuNoTime, true, false);
        }
        if (hasData)
            state_->lastDataEnd = range.last;
    }
    for (const auto& stripe : state_->stripes)
        if (stripe->Poll())
            repaint = relabel = true;
    // A changed axis tells every stripe, but only new data or a rebuild leads to relabelling.
    if (Axis().Update())
    {
        for (const auto& stripe : state_->stripes)
            stripe->MarkAxisChanged();
        repaint = true;
    }
    if (relabel)
        UpdateLabelWidth();
    if (repaint)
    {
        Invalidate();
        UpdateScrollBars();
    }
    return repaint;
}

void DbuGraphWindow::RefreshFonts()
{
    for (const auto& stripe : state_->stripes)
        stripe->OnFontsChanged();
    Axis().InvalidateMetrics();
    Invalidate();
    UpdateScrollBars();
}

// Stripes stack from y 0 with separator gaps; the stripes area ends one separator above the axis
// band. For example, with a client of 0–500, an axis of 30 and two stripes of 100, areaBottom is
// 466 and the stripes are 0–100 and 104–204. spare is then 262, so the stripes shift down to
// 262–362 and 366–466, and maxVScroll is 0.
DbuGraphWindow::Layout DbuGraphWindow::ComputeLayout() const
{
    Layout layout;
    layout.client = GetClientRect();
    const int axisHeight = Axis().GetHeight();
    layout.axisBand = {layout.client.left, layout.client.bottom - axisHeight, layout.client.right,
                       layout.client.bottom};
    int top = 0;
    int lastBottom = 0;
    for (const auto& stripe : state_->stripes)
    {
        const GdiRect rect{0, top, layout.client.right, top + stripe->GetHeight()};
        layout.stripes.push_back(rect);
        lastBottom = rect.bottom;
        top = rect.bottom + kGraphSeparatorHeight;
    }
    // spare goes negative when the stripes overflow. With three stripes of 200 the last bottom is
    // 608, so spare is −142, totalHeight 608, visibleHeight 466 and maxVScroll 142.
    const int areaBottom = layout.axisBand.top - kGraphSeparatorHeight;
    layout.spare = areaBottom - lastBottom;
    layout.stripesArea = {layout.client.left, layout.client.top, layout.client.right, areaBottom};
    layout.visibleArea = {layout.client.left, std::max(layout.spare, 0), layout.client.right, areaBottom};
    // Bottom-aligns stripes that fit while unscrolled; otherwise shifts everything up by the
    // scroll offset.
    const int offset = vScroll_ == 0 && layout.spare > 0 ? layout.spare : -vScroll_;
    for (GdiRect& rect : layout.stripes)
    {
        rect = rect.Offset(0, offset);
        layout.visibleStripes.push_back(rect.Intersect(layout.visibleArea));
    }
    layout.totalHeight = std::max(areaBottom - layout.spare, 0);
    layout.visibleHeight = std::max(layout.visibleArea.Height(), 0);
    layout.maxVScroll = std::max(layout.totalHeight - layout.visibleHeight, 0);
    return layout;
}

// The vertical bar is shown only when the content is taller than the visible area; its page equals
// its own height. Otherwise the bar is hidden and the scroll offset resets to 0.
void DbuGraphWindow::UpdateScrollBars()
{
    const Layout layout = ComputeLayout();
    if (vScrollBar_.IsCreated() && layout.visibleHeight < layout.totalHeight)
    {
        const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
        const GdiRect bar{layout.client.right - barWidth, layout.client.top, layout.client.right,
                          layout.visibleArea.bottom};
        vScrollBar_.MoveWindow(bar);
        vScrollBar_.ShowWindow(SW_SHOW);
        vScrollBar_.SetScrollInfo(
            {0, layout.totalHeight, static_cast<unsigned>(std::max(bar.Height(), 0)), vScroll_});
    }
    else
    {
        if (vScrollBar_.IsCreated())
            vScrollBar_.ShowWindow(SW_HIDE);
        vScroll_ = 0;
    }
    DbuTimeRange range;
    if (GetTotalDataRange(range))
    {
        const TimeAxis::ScrollInfo info = Axis().GetScrollInfo(range);
        SetHorzScrollInfo({0, static_cast<int>(info.maximum), static_cast<unsigned>(info.page),
                           static_cast<int>(info.position)});
    }
    else
    {
        // Without data the range is 0 to 99 with a page of 100, so the page covers the whole
        // range.
        SetHorzScrollInfo({0, 99, 100, 0});
    }
}

// Tests only the visible parts, so a point over a scrolled-off part of a stripe misses; the first
// match wins.
int DbuGraphWindow::HitTestStripe(GdiPoint point, bool plotOnly) const
{
    if (plotOnly && point.x < state_->labelWidth)
        return -1;
    const Layout layout = ComputeLayout();
    for (size_t index = 0; index < layout.visibleStripes.size(); ++index)
        if (layout.visibleStripes[index].Contains(point))
            return static_cast<int>(index);
    return -1;
}

// Takes the union over stripes that report data, for example [10,50] and [30,80] giving [10,80].
// range is left untouched when the answer is false.
bool DbuGraphWindow::GetTotalDataRange(DbuTimeRange& range) const
{
    bool found = false;
    DbuTimeRange total;
    for (const auto& stripe : state_->stripes)
    {
        if (!stripe->HasData())
            continue;
        const DbuTimeRange own = stripe->GetDataTimeRange();
        // A range with no time at either end has nothing to show.
        if (own.first == kDbuNoTime || own.last == kDbuNoTime)
            continue;
        // The first usable range seeds total, so its default values never enter the min and max.
        if (!found)
            total = own;
        total.first = std::min(total.first, own.first);
        total.last = std::max(total.last, own.last);
        found = true;
    }
    if (found)
        range = total;
    return found;
}

DbuGraphWindow::Selection DbuGraphWindow::GetSelection() const
{
    return {state_->hasSelection, state_->nonEmpty, state_->anchor, state_->tail};
}

// Any new selection ends a drag in progress.
void DbuGraphWindow::SetSelection(uint64_t anchor, uint64_t tail)
{
    state_->hasSelection = true;
    state_->anchor = anchor;
    state_->tail = tail;
    state_->nonEmpty = anchor != tail;
    state_->dragging = false;
}

void DbuGraphWindow::ClearSelection()
{
    state_->hasSelection = false;
    state_->nonEmpty = false;
    state_->dragging = false;
}

// Anchor, tail and owner key are written only with a selection. The visibility list is written as
// a count followed by key and flag pairs, indexed from 0.
void DbuGraphWindow::SaveViewState(UxContentStorage& storage) const
{
    Axis().SaveState(storage);
    storage.Save(1, "TimelineVScroll", vScroll_);
    storage.Save(1, "TimelineHasSel", state_->hasSelection);
    if (state_->hasSelection)
    {
        storage.Save(1, "TimelineSelAnchor", state_->anchor);
        storage.Save(1, "TimelineSelTail", state_->tail);
        const Stripe* owner = OwnerStripe();
        storage.Save(1, "TimelineSelOwner", owner ? owner->GetKey() : std::string());
    }
    storage.Save(2, "TimelineVisCount", static_cast<int>(entries_.size()));
    for (size_t index = 0; index < entries_.size(); ++index)
    {
        storage.Save(2, "TimelineStripeId" + std::to_string(index), entries_[index].key);
        storage.Save(2, "TimelineStripeVis" + std::to_string(index), entries_[index].visible);
    }
}

void DbuGraphWindow::RestoreViewState(const UxContentStorage& storage)
{
    // The axis restores first, before the window's own keys.
    Axis().RestoreState(storage);
    storage.Restore("TimelineVScroll", vScroll_, 0);
    // A negative stored offset is clamped to 0; the upper bound is applied at the next draw or
    // resize.
    vScroll_ = std::max(vScroll_, 0);
    storage.Restore("TimelineHasSel", state_->hasSelection, false);
    if (state_->hasSelection)
    {
        storage.Restore("TimelineSelAnchor", state_->anchor, 0);
        storage.Restore("TimelineSelTail", state_->tail, 0);
        state_->nonEmpty = state_->anchor != state_->tail;
        state_->dragging = false;
        std::string ownerKey;
        storage.Restore("TimelineSelOwner", ownerKey, "");
        // The owner mark goes onto the current stripes so that the pending rebuild carries it over
        // by key.
        for (const auto& stripe : state_->stripes)
            stripe->SetOwner(!ownerKey.empty() && stripe->GetKey() == ownerKey);
    }
    // Order and membership come from the current factories, all visible. Saved keys that are no
    // longer offered are ignored, and kinds added since the save stay visible.
    entries_.clear();
    for (const auto& factory : GetStripeFactories())
        entries_.push_back({factory->GetName(), true});
    int count = 0;
    storage.Restore("TimelineVisCount", count, 0);
    for (int index = 0; index < count; ++index)
    {
        bool visible = true;
        storage.Restore("TimelineStripeVis" + std::to_string(index), visible, true);
        // Only hidden entries need their key read back.
        if (visible)
            continue;
        std::string key;
        storage.Restore("TimelineStripeId" + std::to_string(index), key, "");
        for (StripeVisibilityEntry& entry : entries_)
            if (entry.key == key)
                entry.visible = false;
    }
    // The stripes are built at the next refresh, not here.
    state_->rebuildPending = true;
}

// The bar starts with an empty rectangle; UpdateScrollBars places it. The closing Refresh is still
// subject to the throttle.
void DbuGraphWindow::CreateScrollBars()
{
    vScrollBar_.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, GdiRect{}, this, kVScrollBarId);
    ShowHorzScrollBar(true);
    Refresh();
}

// Only marks a rebuild, and only when the current core really changed.
void DbuGraphWindow::Notify(uint8_t code)
{
    if (code != kGraphCoreChangedCode)
        return;
    const int core = GetCurrentTraceCore();
    if (core != state_->core)
    {
        state_->core = core;
        state_->rebuildPending = true;
    }
}

const std::vector<std::unique_ptr<DbuGraphWindow::Stripe>>& DbuGraphWindow::Stripes() const
{
    return state_->stripes;
}

DbuGraphWindow::Stripe* DbuGraphWindow::OwnerStripe() const
{
    for (const auto& stripe : state_->stripes)
        if (stripe->IsOwner())
            return stripe.get();
    return nullptr;
}

const std::vector<DbuGraphWindow::StripeVisibilityEntry>& DbuGraphWindow::Entries() const
{
    return entries_;
}

// Marks a rebuild even when the flag already had this value.
bool DbuGraphWindow::SetEntryVisible(const std::string& key, bool visible)
{
    for (StripeVisibilityEntry& entry : entries_)
        if (entry.key == key)
        {
            entry.visible = visible;
            state_->rebuildPending = true;
            return true;
        }
    return false;
}

void DbuGraphWindow::MarkRebuild()
{
    state_->rebuildPending = true;
}

bool DbuGraphWindow::IsRebuildPending() const
{
    return state_->rebuildPending;
}

int DbuGraphWindow::LabelWidth() const
{
    return state_->labelWidth;
}

int DbuGraphWindow::VScroll() const
{
    return vScroll_;
}

// Clamps only below; the upper limit is applied by OnDraw and OnSize.
void DbuGraphWindow::SetVScroll(int offset)
{
    vScroll_ = std::max(offset, 0);
}

bool DbuGraphWindow::IsFollowing() const
{
    return state_->follow;
}

void DbuGraphWindow::SetFollowing(bool follow)
{
    state_->follow = follow;
}

const CScrollBar& DbuGraphWindow::VerticalScrollBar() const
{
    return vScrollBar_;
}

int DbuGraphWindow::CurrentCore() const
{
    return state_->core;
}

uint32_t DbuGraphWindow::RepaintInterval()
{
    return graphRepaintInterval;
}

// Draws a light top line, a dark bottom line and button face between them. A height of 1 gets only
// the light line, and 2 gets both lines.
void DbuGraphWindow::DrawSeparator(GdiSurface& dc, const GdiRect& rect)
{
    if (rect.IsEmpty())
        return;
    dc.FillRect({rect.left, rect.top, rect.right, rect.top + 1}, GetSysColor(COLOR_3DLIGHT));
    if (rect.Height() > 1)
        dc.FillRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, GetSysColor(COLOR_3DDKSHADOW));
    if (rect.Height() > 2)
        dc.FillRect({rect.left, rect.top + 1, rect.right, rect.bottom - 1}, GetSysColor(COLOR_BTNFACE));
}

void DbuGraphWindow::OnDraw(GdiSurface& dc)
{
    const uint32_t start = GetTickCount();
    const GdiRect client = GetClientRect();
    // Sets the axis width before the layout, since the layout reads the axis height.
    Axis().SetWidth(client.right);
    Layout layout = ComputeLayout();
    // A resize or data change can leave the offset past the new maximum; it is clamped and the
    // layout recomputed.
    if (vScroll_ > layout.maxVScroll)
    {
        vScroll_ = layout.maxVScroll;
        layout = ComputeLayout();
    }
    // Fills the empty space above the first stripe, stopping at the separator band that the loop
    // draws just above that stripe.
    if (layout.spare > kGraphSeparatorHeight)
        dc.FillRect({client.left, client.top, client.right, layout.spare - kGraphSeparatorHeight},
                    GetSysColor(COLOR_WINDOW));
    Axis().Draw(dc, layout.axisBand);
    const int separatorTop = layout.axisBand.top - kGraphSeparatorHeight;
    DrawSeparator(dc, {client.left, separatorTop, client.right, layout.axisBand.top});

    const int saved = dc.SaveDC();
    // Clips away the separator and axis band, so stripes cannot paint over them.
    dc.ExcludeClipRect({client.left, separatorTop, client.right, client.bottom});
    const bool barShown = vScrollBar_.IsCreated() && vScrollBar_.IsWindowVisible();
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    if (barShown)
        dc.ExcludeClipRect({client.right - barWidth, client.top, client.right, separatorTop});
    for (size_t index = 0; index < state_->stripes.size(); ++index)
    {
        GdiRect full = layout.stripes[index];
        // Narrows the full rectangle so the stripe ends at the scroll bar's left edge.
        if (barShown)
            full.right -= barWidth;
        // A stripe at y 0 gets no separator above it.
        if (full.top > 0)
            DrawSeparator(dc, {full.left, full.top - kGraphSeparatorHeight, full.right, full.top});
        if (!layout.visibleStripes[index].IsEmpty())
            state_->stripes[index]->Draw(dc, full, layout.visibleStripes[index]);
    }
    dc.RestoreDC(saved);

    const uint32_t end = GetTickCount();
    // The int32_t cast keeps the duration small and positive across a tick wrap. A paint of 50 ms
    // gives an interval of 200, and one of 1500 ms gives 1000.
    const int64_t took = static_cast<int32_t>(end - start);
    graphRepaintInterval =
        static_cast<uint32_t>(std::clamp<int64_t>(took, kGraphRepaintFloorMs, kGraphRepaintCeilingMs));
    state_->lastPaintTick = end;
}

void DbuGraphWindow::OnSize()
{
    const Layout layout = ComputeLayout();
    // Only clamps the offset down; a larger window never scrolls it back.
    vScroll_ = std::min(vScroll_, layout.maxVScroll);
    Invalidate();
    UpdateScrollBars();
}

void DbuGraphWindow::PrepareImage()
{
    Axis().SetWidth(GetClientRect().right);
    // Bypasses Refresh's throttle so the image is current.
    RefreshWork();
}

std::vector<DbuGraphWindow*> DbuAllGraphWindows()
{
    // Returns a copy, so callers may iterate while windows are created or destroyed.
    return GraphWindows().all;
}

DbuGraphWindow* DbuTimelineGraphWindowPointer()
{
    return GraphWindows().timeline;
}

DbuGraphWindow* DbuSampledGraphWindowPointer()
{
    return GraphWindows().sampled;
}

DbuGraphWindow* DbuRealTimeGraphWindowPointer()
{
    return GraphWindows().realTime;
}

// Each window rebuilds at its own next refresh, after that window's throttle allows it.
void DbuMarkAllGraphWindowsForRebuild()
{
    for (DbuGraphWindow* window : GraphWindows().all)
        window->MarkRebuild();
}

// Always reports success; the same holds for RestoreContent.
bool DbuGraphWindow::SaveContent(UxContentStorage& storage)
{
    SaveViewState(storage);
    return true;
}

bool DbuGraphWindow::RestoreContent(const UxContentStorage& storage)
{
    RestoreViewState(storage);
    return true;
}
