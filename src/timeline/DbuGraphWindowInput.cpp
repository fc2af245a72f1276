// How a graph window reacts to the user and to other windows: mouse, wheel, keys, scroll bars,
// the context menu and the window's commands, tool tips, and time markers.
#include "gdi/GdiRecordingSurface.h"
#include "kernelapi/DkExecution.h"
#include "norfra/UxText.h"
#include "profiling/DbuProfilingManager.h"
#include "runtime/DbuTimeText.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "runtime/DbuTimestamp.h"
#include "runtime/KeyNames.h"
#include "runtime/ResString.h"
#include "timeline/DbuGraphWindowState.h"
#include "timeline/StripeFactoryBase.h"
#include "win/WinKeyboard.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace
{

// Until a drag has made a span, the pointer must move more than this many pixels from the anchor
// before the tail follows it: with the anchor drawn at x=100, a pointer at 104 is ignored and one
// at 106 moves the tail.
constexpr int kGraphDragThreshold = 5;
// Pixels per scroll line, used for vertical line scrolling and to turn wheel lines into pixels or
// into horizontal axis steps.
constexpr int kGraphLineScroll = 10;
// Smallest vertical page in pixels, so paging still moves when the visible height is tiny or zero.
constexpr int kGraphSmallestPage = 20;
// The standard Windows wheel delta of one notch.
constexpr int kGraphWheelNotch = 120;
// Axis menu items are shifted by this base so DispatchMenuCommand can tell them from the window's
// own ids 1 to 8.
constexpr int kGraphAxisIdBase = 9000;
// Stripe menu items get the highest base; DispatchMenuCommand tests it before the axis base, so
// stripe ids never reach the axis.
constexpr int kGraphStripeIdBase = 10000;
// A stripe kind's menu id is this base plus the factory's position; OnMenuCommand toggles only ids
// from here up to kGraphKindIdLast.
constexpr int kGraphKindIdBase = 100;
constexpr int kGraphKindIdLast = 120;
// Tool ids returned by OnToolHitTest: only the selection tool and the stripe tip tools get text
// from GetToolText; the stripe area and outside-selection tools get none.
constexpr int kGraphSelectionTool = 2;
constexpr int kGraphOutsideSelectionTool = 3;
constexpr int kGraphStripeAreaTool = 1;
// A stripe's own tip tool id is this base plus the stripe's index.
constexpr int kGraphStripeToolBase = 100;
// Only the first ten stripes show tips of their own.
constexpr int kGraphStripeToolLast = 109;
// Tip texts longer than this are cut to this many characters.
constexpr size_t kGraphTipBufferChars = 1024;

// Resource string ids, loaded through LoadStrW or formatted through ResFormat.
constexpr uint32_t kGraphZoomToSelectionText = 25785;
constexpr uint32_t kGraphZoomMenuText = 25786;
constexpr uint32_t kGraphStripesMenuText = 25835;
constexpr uint32_t kGraphGoToMenuText = 25836;
constexpr uint32_t kGraphNextText = 25837;
constexpr uint32_t kGraphPreviousText = 25838;
constexpr uint32_t kGraphFirstText = 25839;
constexpr uint32_t kGraphLastText = 25840;
constexpr uint32_t kGraphDataEndText = 25841;
constexpr uint32_t kGraphFollowText = 25842;
constexpr uint32_t kGraphSpanTipText = 25843;
constexpr uint32_t kGraphPointTipText = 25844;
constexpr uint32_t kGraphUnitMenuText = 25873;
constexpr uint32_t kGraphProfileSpanText = 25887;

// The point of the last tool hit: window coordinates for the selection tip, stripe-local for a
// stripe's own tip. One tip shows at a time in the whole process.
GdiPoint graphTipPoint;

// Holds a window's follow mode off while it lives, and gives it back.
class GraphFollowPause
{
public:
    // std::exchange stores the old mode and turns following off in one step; follow_ is declared
    // first, so it is bound before the exchange runs.
    explicit GraphFollowPause(bool& follow) : follow_(follow), following_(std::exchange(follow, false)) {}
    // Restoring on destruction gives the mode back on every path out of the scope.
    ~GraphFollowPause() { follow_ = following_; }
    GraphFollowPause(const GraphFollowPause&) = delete;
    GraphFollowPause& operator=(const GraphFollowPause&) = delete;

private:
    bool& follow_;
    bool following_;
};

bool GraphKeyHeld(uint32_t key)
{
    // GetKeyState sets the sign bit of its result while the key is down, so a negative value means
    // held.
    return GetKeyState(key) < 0;
}

std::wstring GraphMenuText(uint32_t text, unsigned modifiers, uint16_t key)
{
    // The tab puts the accelerator text in the menu's shortcut column after the item's label.
    return LoadStrW(text) + L"\t" + std::wstring(UxM2U(AcceleratorKeyText(modifiers, key)));
}

void GraphAddOffset(std::vector<DbuGraphMenuItem>& items, size_t from, int offset)
{
    // Text starting with '>' opens a submenu, "<" closes one and empty text is a separator; only
    // the other items, which are commands, are shifted, so an axis item with id 3 becomes 9003.
    for (size_t index = from; index < items.size(); ++index)
        if (!items[index].text.empty() && items[index].text[0] != L'>' && items[index].text != L"<")
            items[index].id += offset;
}

std::string GraphCountText(int clock, uint64_t time)
{
    return Dbu::Trace::Timestamp::FromNanoseconds(clock, time).ToString(0, 0);
}

} // namespace

// Gives null when the point is on no stripe; time is written only when a stripe is hit, so callers
// must not read it otherwise.
DbuGraphWindow::Stripe* DbuGraphWindow::StripeAt(GdiPoint point, uint64_t& time, bool plotOnly) const
{
    const int index = HitTestStripe(point, plotOnly);
    if (index < 0)
        return nullptr;
    Stripe* stripe = state_->stripes[static_cast<size_t>(index)].get();
    time = stripe->PixelToTime(point.x);
    return stripe;
}

void DbuGraphWindow::SetOwner(const Stripe* owner)
{
    // Exactly the given stripe becomes owner and the rest lose it; null clears ownership
    // everywhere.
    for (const auto& stripe : state_->stripes)
        stripe->SetOwner(stripe.get() == owner);
}

bool DbuGraphWindow::IsDragging() const
{
    return state_->dragging;
}

bool DbuGraphWindow::IsPanning() const
{
    return state_->panning;
}

void DbuGraphWindow::EndPanning()
{
    // Dropping the snapshot ends panning for OnMouseMove, which pans only while a snapshot exists.
    state_->panning = false;
    state_->panSnapshot.reset();
    if (HasCapture())
        ReleaseCapture();
}

void DbuGraphWindow::OnLButtonDown(unsigned flags, GdiPoint point)
{
    uint64_t time = 0;
    Stripe* stripe = StripeAt(point, time, true);
    SetOwner(stripe);
    if (stripe)
    {
        if (state_->hasSelection && (flags & MK_SHIFT) != 0)
        {
            // Shift-click over a stripe moves only the tail, so the existing anchor stays fixed
            // and the span grows or shrinks from it.
            state_->tail = time;
            state_->nonEmpty = time != state_->anchor;
        }
        else
        {
            // Otherwise a fresh point selection starts at the click and dragging begins, so
            // OnMouseMove can stretch it.
            state_->hasSelection = true;
            state_->nonEmpty = false;
            state_->anchor = state_->tail = time;
            state_->dragging = true;
        }
        Invalidate();
        return;
    }
    // The repaint is asked only when a selection was showing before it is cleared.
    if (state_->hasSelection)
        Invalidate();
    ClearSelection();
    if (ComputeLayout().axisBand.Contains(point))
    {
        // The axis snapshot is the reference every later move pans from, and capture keeps mouse
        // moves arriving while the pointer leaves the window.
        state_->panning = true;
        state_->panStartX = point.x;
        state_->panSnapshot = Axis().CreateSnapshot();
        SetCapture();
        SetCursor(kPanCursor);
    }
}

void DbuGraphWindow::OnMouseMove(unsigned flags, GdiPoint point)
{
    const bool buttonDown = (flags & MK_LBUTTON) != 0;
    // A move without the button down means the release was missed, so panning and dragging stop
    // here instead.
    if (!buttonDown && state_->panning)
        EndPanning();
    if (state_->panning || ComputeLayout().axisBand.Contains(point))
        SetCursor(state_->panning ? kPanCursor : kAxisCursor);
    if (state_->panning && HasCapture() && state_->panSnapshot)
        Axis().PanFromSnapshot(*state_->panSnapshot, state_->panStartX - point.x);
    if (!state_->dragging)
        return;
    if (!buttonDown)
    {
        state_->dragging = false;
        Invalidate();
        return;
    }
    uint64_t time = 0;
    Stripe* stripe = StripeAt(point, time, true);
    // Off the stripes the window's own time is used, only to test the drag threshold; the tail
    // still moves only over a stripe.
    const uint64_t pointerTime = stripe ? time : PixelToTime(point.x);
    if (!state_->nonEmpty)
    {
        // Distances are compared in pixels, so the threshold does not depend on the zoom level.
        const int moved = std::abs(TimeToPixel(pointerTime).x - TimeToPixel(state_->anchor).x);
        if (moved <= kGraphDragThreshold)
            return;
    }
    if (stripe)
    {
        state_->tail = time;
        state_->nonEmpty = time != state_->anchor;
        Invalidate();
    }
}

void DbuGraphWindow::OnLButtonUp(unsigned, GdiPoint point)
{
    if (state_->panning && HasCapture())
        EndPanning();
    if (!state_->hasSelection)
        return;
    uint64_t time = 0;
    // The release point becomes the tail only when the drag had already made a span; a plain click
    // stays a point selection.
    if (state_->dragging && state_->nonEmpty && StripeAt(point, time, true))
    {
        state_->tail = time;
        state_->nonEmpty = time != state_->anchor;
    }
    state_->dragging = false;
    Invalidate();
}

void DbuGraphWindow::OnRButtonDown(unsigned, GdiPoint point)
{
    uint64_t time = 0;
    Stripe* stripe = StripeAt(point, time, true);
    SetOwner(stripe);
    if (stripe)
    {
        // The selection is ordered first, since the tail may lie before the anchor.
        const uint64_t low = std::min(state_->anchor, state_->tail);
        const uint64_t high = std::max(state_->anchor, state_->tail);
        // A click inside the selection keeps it for the menu.
        if (!state_->hasSelection || time < low || time > high)
            SetSelection(time, time);
    }
    else
    {
        ClearSelection();
    }
    Invalidate();
}

void DbuGraphWindow::OnLButtonDblClk(unsigned, GdiPoint point)
{
    // The plot begins at the window's common label column, where the axis draws its first time:
    // a stripe's own label may need less than that column, or more for a while once its value
    // texts grew after the window measured them, and neither moves where the plot begins.
    const int index = HitTestStripe(point, true);
    if (index < 0)
        return;
    Stripe& stripe = *state_->stripes[static_cast<size_t>(index)];
    const GdiRect rect = ComputeLayout().stripes[static_cast<size_t>(index)];
    // The stripe gets coordinates relative to its own full rectangle.
    stripe.OnDoubleClick(point.x - rect.left, point.y - rect.top);
}

bool DbuGraphWindow::OnMouseWheel(unsigned flags, int delta, GdiPoint)
{
    int lines = 3;
    // The system's wheel setting fills lines; when it cannot be read, three lines are used.
    if (!WinWheelScrollLines(lines))
        lines = 3;
    // Zero lines in the system setting turn wheel scrolling off.
    if (delta == 0 || lines == 0)
        return true;
    if ((flags & MK_CONTROL) != 0)
    {
        // One level per wheel message, whatever the delta.
        if (delta > 0)
            ZoomIn(1);
        else
            ZoomOut(1);
        return true;
    }
    if ((flags & MK_SHIFT) != 0)
    {
        // Horizontal scrolling takes one axis step per pixel-equivalent line: three lines give
        // thirty steps.
        const int steps = std::abs(lines) * kGraphLineScroll;
        bool moved = false;
        for (int step = 0; step < steps; ++step)
        {
            if (delta > 0)
            {
                // Backward stepping stops as soon as the axis cannot go back further; forward
                // steps are all taken.
                if (!Axis().ScrollBack(0))
                    break;
            }
            else
            {
                Axis().ScrollForward(0);
            }
            moved = true;
        }
        if (moved)
        {
            Invalidate();
            UpdateScrollBars();
        }
        return true;
    }
    const Layout layout = ComputeLayout();
    // A delta that is not a whole number of notches scrolls in proportion.
    const int step = lines == -1 ? std::max(layout.visibleHeight, kGraphSmallestPage)
                                 : std::abs(delta) * std::abs(lines) * kGraphLineScroll / kGraphWheelNotch;
    // A positive delta scrolls toward the top by lowering the offset.
    SetVScrollWithin(delta > 0 ? vScroll_ - step : vScroll_ + step);
    return true;
}

void DbuGraphWindow::SetVScrollWithin(int offset)
{
    const int largest = ComputeLayout().maxVScroll;
    // The offset stays within 0 and maxVScroll; a negative maxVScroll, where all stripes fit, pins
    // it at 0.
    const int clamped = std::clamp(offset, 0, std::max(largest, 0));
    // An unchanged offset costs no repaint or scroll bar update.
    if (clamped == vScroll_)
        return;
    vScroll_ = clamped;
    Invalidate();
    UpdateScrollBars();
}

void DbuGraphWindow::PageStripesUp()
{
    SetVScrollWithin(vScroll_ - std::max(ComputeLayout().visibleHeight, kGraphSmallestPage));
}

void DbuGraphWindow::PageStripesDown()
{
    SetVScrollWithin(vScroll_ + std::max(ComputeLayout().visibleHeight, kGraphSmallestPage));
}

void DbuGraphWindow::MoveCursorTo(uint64_t time, bool extend)
{
    // Extending needs an existing selection; otherwise the cursor becomes a point selection at the
    // time.
    if (extend && state_->hasSelection)
    {
        state_->tail = time;
        state_->nonEmpty = time != state_->anchor;
    }
    else
    {
        SetSelection(time, time);
    }
    // The cursor is scrolled into view after the selection changes, so the painted state and the
    // scroll bars agree.
    ScrollIntoView(time, kDbuNoTime, true, false);
    Invalidate();
    UpdateScrollBars();
}

bool DbuGraphWindow::ZoomToSelection()
{
    // Only a span can be zoomed to; a point selection or none returns false and changes nothing.
    if (!state_->hasSelection || !state_->nonEmpty)
        return false;
    if (!ScrollIntoView(state_->anchor, state_->tail, true, true))
        return false;
    Invalidate();
    UpdateScrollBars();
    return true;
}

bool DbuGraphWindow::OnKeyDown(uint32_t key, unsigned repeat)
{
    // The modifiers are read from the keyboard state at the time of the key message, not from
    // flags.
    const bool shift = GraphKeyHeld(VK_SHIFT);
    const bool control = GraphKeyHeld(VK_CONTROL);
    Stripe* owner = OwnerStripe();
    switch (key)
    {
    case VK_RETURN:
        ZoomToSelection();
        return true;
    case VK_PRIOR:
        PageStripesUp();
        return true;
    case VK_NEXT:
        PageStripesDown();
        return true;
    case VK_END:
    {
        DbuTimeRange range;
        // Ctrl+End goes to the end of all the window's data; End alone goes to the owner stripe's
        // last time and needs an owner.
        if (control)
        {
            if (GetTotalDataRange(range))
                MoveCursorTo(range.last, shift);
        }
        else if (owner)
        {
            range = owner->GetDataTimeRange();
            // A range whose first and last are equal is taken as no data, and the cursor stays.
            if (range.first != range.last)
                MoveCursorTo(range.last, shift);
        }
        return true;
    }
    case VK_HOME:
        if (state_->hasSelection && owner)
        {
            const DbuTimeRange range = owner->GetDataTimeRange();
            if (range.first != range.last)
                MoveCursorTo(range.first, shift);
        }
        return true;
    case VK_LEFT:
    case VK_RIGHT:
        if (state_->hasSelection && owner)
        {
            // When extending a span the search continues from the tail, so repeated Shift+arrow
            // keeps growing it; otherwise it starts from the anchor.
            const uint64_t from = shift && state_->nonEmpty ? state_->tail : state_->anchor;
            uint64_t found = 0;
            const bool hit = key == VK_LEFT ? owner->FindPrevious(from, found) : owner->FindNext(from, found);
            if (hit)
                MoveCursorTo(found, shift);
        }
        return true;
    case VK_UP:
    case VK_DOWN:
    {
        auto& stripes = state_->stripes;
        // Up and Down move ownership to the neighbouring stripe and stop at the first and last;
        // with no owner nothing happens.
        const auto at =
            std::find_if(stripes.begin(), stripes.end(), [](const auto& s) { return s->IsOwner(); });
        if (at != stripes.end())
        {
            if (key == VK_UP && at != stripes.begin())
                SetOwner(std::prev(at)->get());
            else if (key == VK_DOWN && std::next(at) != stripes.end())
                SetOwner(std::next(at)->get());
            Invalidate();
        }
        return true;
    }
    case VK_ADD:
    case VK_OEM_PLUS:
        // Only the low 16 bits of the repeat value count zoom levels, so an auto-repeated key
        // zooms several levels at once.
        ZoomIn(static_cast<int>(repeat & 0xFFFF));
        return true;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        ZoomOut(static_cast<int>(repeat & 0xFFFF));
        return true;
    default:
        return false;
    }
}

void DbuGraphWindow::OnVScroll(int code, int position)
{
    switch (code)
    {
    case SB_LINEUP:
        SetVScrollWithin(vScroll_ - kGraphLineScroll);
        break;
    case SB_LINEDOWN:
        SetVScrollWithin(vScroll_ + kGraphLineScroll);
        break;
    case SB_PAGEUP:
        PageStripesUp();
        break;
    case SB_PAGEDOWN:
        PageStripesDown();
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        SetVScrollWithin(position);
        break;
    default:
        break;
    }
    // Repaint and scroll bar update run for every code, including ones left unhandled.
    Invalidate();
    UpdateScrollBars();
}

void DbuGraphWindow::OnHScroll(int code, int position)
{
    bool refresh = false;
    bool repaint = false;
    switch (code)
    {
    case SB_LINELEFT:
        // Line steps call Refresh; page and end steps repaint and update the scroll bars instead.
        refresh = Axis().ScrollBack(0);
        break;
    case SB_LINERIGHT:
        refresh = Axis().ScrollForward(0);
        break;
    case SB_PAGELEFT:
        repaint = Axis().ScrollBack(1);
        break;
    case SB_PAGERIGHT:
        repaint = Axis().ScrollForward(1);
        break;
    case SB_LEFT:
        repaint = Axis().ScrollBack(2);
        break;
    case SB_RIGHT:
        repaint = Axis().ScrollForward(2);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
    {
        DbuTimeRange range;
        if (GetTotalDataRange(range))
        {
            const SCROLLINFO& info = GetHorzScrollInfo();
            // The thumb can travel over nMax - nPage + 1 positions: nMax 999 with a page of 100
            // gives 900. The sum is done in 64 bits because nPage is unsigned, and a negative
            // result is treated as 0.
            const int64_t span = static_cast<int64_t>(info.nMax) - info.nPage + 1;
            refresh = Axis().ScrollToThumb(static_cast<uint64_t>(std::max(position, 0)),
                                           static_cast<uint64_t>(std::max<int64_t>(span, 0)), range);
        }
        break;
    }
    default:
        break;
    }
    if (refresh)
        Refresh();
    if (repaint)
    {
        Invalidate();
        UpdateScrollBars();
    }
}

std::vector<DbuGraphMenuItem> DbuGraphWindow::BuildContextMenu(GdiPoint point)
{
    const bool selection = state_->hasSelection;
    std::vector<DbuGraphMenuItem> items;
    // Items with ids 1 to 8 go to OnMenuCommand; those needing a selection are disabled without
    // one, and zooming to it also needs a span.
    items.push_back({L">" + LoadStrW(kGraphGoToMenuText), 0, true, false});
    items.push_back({GraphMenuText(kGraphNextText, 0, VK_RIGHT), 3, selection, false});
    items.push_back({GraphMenuText(kGraphPreviousText, 0, VK_LEFT), 4, selection, false});
    items.push_back({GraphMenuText(kGraphFirstText, 0, VK_HOME), 5, selection, false});
    items.push_back({GraphMenuText(kGraphLastText, 0, VK_END), 6, selection, false});
    items.push_back({GraphMenuText(kGraphDataEndText, kAccelControl, VK_END), 7, true, false});
    items.push_back({L"<", 0, true, false});
    items.push_back({LoadStrW(kGraphFollowText), 2, true, state_->follow});
    items.push_back({L">" + LoadStrW(kGraphZoomMenuText), 0, true, false});
    items.push_back(
        {GraphMenuText(kGraphZoomToSelectionText, 0, VK_RETURN), 1, selection && state_->nonEmpty, false});
    size_t from = items.size();
    // Items the axis appends are shifted by the axis base, so their own ids are given back to the
    // axis by DispatchMenuCommand.
    Axis().AddZoomMenuItems(items);
    GraphAddOffset(items, from, kGraphAxisIdBase);
    items.push_back({L"<", 0, true, false});
    items.push_back({L"", 0, true, false});
    // Stripe items are added only when the point is on a stripe, with stripe-local coordinates,
    // and are shifted by the stripe base.
    const int index = HitTestStripe(point, false);
    if (index >= 0)
    {
        const GdiRect rect = ComputeLayout().stripes[static_cast<size_t>(index)];
        from = items.size();
        state_->stripes[static_cast<size_t>(index)]->BuildContextMenu(point.x - rect.left, point.y - rect.top,
                                                                      items);
        GraphAddOffset(items, from, kGraphStripeIdBase);
        items.push_back({L"", 0, true, false});
    }
    items.push_back({L">" + LoadStrW(kGraphStripesMenuText), 0, true, false});
    const DbuStripeFactoryList& factories = GetStripeFactories();
    for (size_t position = 0; position < factories.size(); ++position)
    {
        const std::string key = factories[position]->GetName();
        // A kind is checked when any visibility entry with its factory's name is visible.
        const bool shown = std::any_of(entries_.begin(), entries_.end(),
                                       [&](const StripeVisibilityEntry& entry)
                                       { return entry.key == key && entry.visible; });
        items.push_back({factories[position]->GetDescription(), kGraphKindIdBase + static_cast<int>(position),
                         true, shown});
    }
    items.push_back({L"<", 0, true, false});
    items.push_back({L">" + LoadStrW(kGraphUnitMenuText), 0, true, false});
    from = items.size();
    Axis().AddUnitMenuItems(items);
    GraphAddOffset(items, from, kGraphAxisIdBase);
    items.push_back({L"<", 0, true, false});
    DbuProfilingManager& profiling = DbuProfilingManager::Instance();
    // The profiling item is listed only where sampling exists and is enabled only for a span while
    // sampling is active and no core is running.
    if (profiling.IsSamplingAvailable())
    {
        items.push_back({L"", 0, true, false});
        items.push_back({LoadStrW(kGraphProfileSpanText), 8,
                         selection && state_->nonEmpty && profiling.IsSamplingActive() && !IsCoreRunning(-1),
                         false});
    }
    return items;
}

void DbuGraphWindow::DispatchMenuCommand(GdiPoint point, int id)
{
    // A stripe command hit-tests the same point as BuildContextMenu did, so it reaches the stripe
    // that made the item, with its own id restored.
    if (id >= kGraphStripeIdBase)
    {
        const int index = HitTestStripe(point, false);
        if (index < 0)
            return;
        const GdiRect rect = ComputeLayout().stripes[static_cast<size_t>(index)];
        state_->stripes[static_cast<size_t>(index)]->OnContextCommand(point.x - rect.left, point.y - rect.top,
                                                                      id - kGraphStripeIdBase);
        Invalidate();
        return;
    }
    if (id >= kGraphAxisIdBase)
    {
        Axis().OnMenuCommand(id - kGraphAxisIdBase);
        Invalidate();
        UpdateScrollBars();
        return;
    }
    // Id 0, as from a dismissed menu, does nothing.
    if (id >= 1)
        OnMenuCommand(id);
}

void DbuGraphWindow::OnContextMenu(GdiPoint point)
{
    const std::vector<DbuGraphMenuItem> items = BuildContextMenu(point);
    DispatchMenuCommand(point, TrackPopupMenuEx(items, point));
}

GdiPoint DbuGraphWindow::DefaultMenuPoint() const
{
    const Layout layout = ComputeLayout();
    // The menu point lies midway across the plot: a label width of 200 and a client right of 1000
    // give x 600.
    const int x = (state_->labelWidth + layout.client.right) / 2;
    for (const GdiRect& rect : layout.visibleStripes)
        if (!rect.IsEmpty())
            return {x, (rect.top + rect.bottom) / 2};
    // With no visible stripe the point is just above the axis band.
    return {x, layout.axisBand.top - 1};
}

void DbuGraphWindow::PrepareForHost()
{
    // A window the host opened but never showed has no size yet: it gets the size a host's
    // image of it has when none is asked for.
    constexpr int kHostWidth = 1280;
    constexpr int kHostHeight = 720;
    // An already sized window keeps its size; only an empty client area is given the host size.
    if (GetClientRect().IsEmpty())
        SetClientSize(kHostWidth, kHostHeight);
    PrepareImage();
}

std::string DbuGraphWindow::ContextMenuText()
{
    PrepareForHost();
    // The menu text is built at the same default point InvokeContextMenu uses, so the listed ids
    // match what it dispatches.
    return MenuItemsText(BuildContextMenu(DefaultMenuPoint()));
}

int DbuGraphWindow::InvokeContextMenu(int id)
{
    PrepareForHost();
    const GdiPoint point = DefaultMenuPoint();
    // An id that is not among the menu's items returns 1 and dispatches nothing; 0 means it was
    // dispatched.
    if (!FindMenuCommand(BuildContextMenu(point), id))
        return 1;
    DispatchMenuCommand(point, id);
    return 0;
}

void DbuGraphWindow::OnMenuCommand(int id)
{
    Stripe* owner = OwnerStripe();
    // The selection is ordered so Next searches from its later end and Previous from its earlier
    // end.
    const uint64_t low = std::min(state_->anchor, state_->tail);
    const uint64_t high = std::max(state_->anchor, state_->tail);
    switch (id)
    {
    case 1:
        ZoomToSelection();
        break;
    case 2:
        state_->follow = !state_->follow;
        break;
    case 3:
    case 4:
        if (state_->hasSelection && owner)
        {
            uint64_t found = 0;
            if (id == 3 ? owner->FindNext(high, found) : owner->FindPrevious(low, found))
                MoveCursorTo(found, false);
            Invalidate();
        }
        break;
    case 5:
    case 6:
        if (state_->hasSelection && owner)
        {
            const DbuTimeRange range = owner->GetDataTimeRange();
            if (range.first != range.last)
                MoveCursorTo(id == 5 ? range.first : range.last, false);
        }
        break;
    case 7:
    {
        DbuTimeRange range;
        if (GetTotalDataRange(range))
            MoveCursorTo(range.last, false);
        break;
    }
    case 8:
        if (state_->hasSelection && state_->nonEmpty)
        {
            // The data's clock where the window shows none of its own: the span must name the
            // samples' cycles, not an invalid stamp.
            int clock = clock_;
            // A clock of the window takes precedence, then the registry's single cycle clock, then
            // the owner stripe's clock; without any of them -1 is passed on.
            if (clock < 0)
            {
                int single = -1;
                Dbu::Trace::TimepieceRegistry::Instance().SingleCycleClock(single);
                clock = single >= 0 ? single : owner ? owner->GetClock() : -1;
            }
            const auto start = Dbu::Trace::Timestamp::FromNanoseconds(clock, low);
            const auto end = Dbu::Trace::Timestamp::FromNanoseconds(clock, high);
            // The profiling range is labelled with both ends' texts joined by " - ".
            DbuProfilingManager::Instance().SetTimeRange(start, end,
                                                         start.ToString(1, 0) + " - " + end.ToString(1, 0));
        }
        break;
    default:
        if (id >= kGraphKindIdBase && id <= kGraphKindIdLast)
        {
            const DbuStripeFactoryList& factories = GetStripeFactories();
            const auto position = static_cast<size_t>(id - kGraphKindIdBase);
            if (position >= factories.size())
                break;
            const std::string key = factories[position]->GetName();
            // Every entry with the kind's name flips, and rebuildPending asks for the stripes to
            // be rebuilt later rather than here.
            for (StripeVisibilityEntry& entry : entries_)
                if (entry.key == key)
                    entry.visible = !entry.visible;
            state_->rebuildPending = true;
        }
        break;
    }
}

CViewToolInfo DbuGraphWindow::OnToolHitTest(GdiPoint point)
{
    const int index = HitTestStripe(point, false);
    if (index < 0)
        return {};
    // The tool covers the stripe's visible rectangle; the stripe's own tip is asked in coordinates
    // relative to its full rectangle.
    const GdiRect rect = ComputeLayout().visibleStripes[static_cast<size_t>(index)];
    graphTipPoint = point;
    CViewToolInfo tool{kGraphStripeAreaTool, rect};
    if (state_->hasSelection && state_->nonEmpty)
    {
        const int a = TimeToPixel(state_->anchor).x;
        const int b = TimeToPixel(state_->tail).x;
        // The selection's tool spans the stripe's height between the pixel columns of anchor and
        // tail, in either order.
        const GdiRect span{std::min(a, b), rect.top, std::max(a, b), rect.bottom};
        if (span.Contains(point))
            return {kGraphSelectionTool, span};
        // Outside a span the area tool takes an id that GetToolText gives no text for, unless the
        // stripe has a tip of its own there.
        tool.id = kGraphOutsideSelectionTool;
    }
    Stripe& stripe = *state_->stripes[static_cast<size_t>(index)];
    const GdiRect full = ComputeLayout().stripes[static_cast<size_t>(index)];
    GdiRect tipRect = rect;
    const GdiPoint local{point.x - full.left, point.y - full.top};
    if (stripe.HasToolTipAt(local.x, local.y, tipRect))
    {
        tool = {kGraphStripeToolBase + index, tipRect};
        // For a stripe's tip the shared point is switched to stripe-local coordinates, as
        // GetTooltip expects.
        graphTipPoint = local;
    }
    return tool;
}

std::string DbuGraphWindow::GetToolText(int id)
{
    if (id != kGraphSelectionTool && (id < kGraphStripeToolBase || id > kGraphStripeToolLast))
        return {};
    SetTipSettings({640, 10000, 500});
    std::string text;
    if (id == kGraphSelectionTool)
    {
        uint64_t time = 0;
        const Stripe* stripe = StripeAt(graphTipPoint, time, false);
        // The clock comes from the stripe under the pointer, also outside the plot area; with
        // none, -1 leaves out the clock description.
        text = BuildSelectionTooltip(stripe ? stripe->GetClock() : -1, PixelToTime(graphTipPoint.x));
    }
    else
    {
        const auto index = static_cast<size_t>(id - kGraphStripeToolBase);
        if (index < state_->stripes.size())
            text = state_->stripes[index]->GetTooltip(graphTipPoint.x, graphTipPoint.y);
    }
    // Text beyond the buffer size is cut, not refused.
    if (text.size() > kGraphTipBufferChars)
        text.resize(kGraphTipBufferChars);
    return text;
}

std::string DbuGraphWindow::BuildSelectionTooltip(int clock, uint64_t time)
{
    const uint64_t start = std::min(state_->anchor, state_->tail);
    const uint64_t end = std::max(state_->anchor, state_->tail);
    using Dbu::Trace::FormatNanoseconds;
    // Without a span, or for a time outside it, the tip shows only the pointer's time.
    if (!state_->hasSelection || !state_->nonEmpty || time < start || time > end)
        return (ResFormat(kGraphPointTipText) % FormatNanoseconds(time, 1, 0) % GraphCountText(clock_, time))
            .Str();
    // A span guarantees anchor and tail differ, so the length is never zero in the division below.
    const uint64_t length = end - start;
    std::string text =
        (ResFormat(kGraphSpanTipText) % FormatNanoseconds(start, 1, 0) % GraphCountText(clock, start) %
         FormatNanoseconds(end, 1, 0) % GraphCountText(clock, end) % FormatNanoseconds(length, 1, 0) %
         GraphCountText(clock, length) % (1'000'000.0 / static_cast<double>(length)))
            .Str();
    // A known clock puts its description above the times, separated by a blank line.
    if (clock != -1)
        text = Dbu::Trace::TimepieceRegistry::Instance().DescribeClock(
                   Dbu::Trace::Timestamp::FromNanoseconds(clock, time)) +
               "\n\n" + text;
    return text;
}

bool DbuGraphWindow::ShowTimeMarker(uint64_t time, const std::string& ownerKey)
{
    DbuTimeRange range;
    // The newest item's time is the data's last: a marker there is inside the data.
    if (!GetTotalDataRange(range) || time < range.first || time > range.last)
        return false;
    // The marker becomes a point selection, owned by the stripe with the given key or, if none
    // matches, by the first stripe.
    SetSelection(time, time);
    const Stripe* owner = nullptr;
    for (const auto& stripe : state_->stripes)
        if (stripe->GetKey() == ownerKey)
        {
            owner = stripe.get();
            break;
        }
    if (!owner && !state_->stripes.empty())
        owner = state_->stripes.front().get();
    SetOwner(owner);
    ScrollIntoView(time, kDbuNoTime, true, false);
    Invalidate();
    return true;
}

bool DbuGraphWindow::SelectSpan(uint64_t first, uint64_t last)
{
    DbuTimeRange range;
    if (!GetTotalDataRange(range))
        return false;
    const uint64_t low = std::min(first, last);
    const uint64_t high = std::max(first, last);
    // A span touching the data is clamped to it: data from 100 to 900 and a span from 50 to 400
    // select 100 to 400; a span wholly outside returns false.
    if (high < range.first || low > range.last)
        return false;
    SetSelection(std::max(low, range.first), std::min(high, range.last));
    // An existing owner is kept; otherwise the first stripe becomes owner so keys and menu
    // commands have a stripe to act on.
    if (!OwnerStripe() && !state_->stripes.empty())
        SetOwner(state_->stripes.front().get());
    ScrollIntoView(state_->anchor, state_->tail, true, true);
    Invalidate();
    return true;
}

int DbuGraphWindow::SelectTimeSpan(uint64_t first, uint64_t last, std::string& answer)
{
    PrepareForHost();
    DbuTimeRange range;
    if (!GetTotalDataRange(range))
    {
        // The answer text explains the result; 1 means nothing was selected, 0 that the selection
        // was made.
        answer = "no stripe of the window has data";
        return 1;
    }
    if (!SelectSpan(first, last))
    {
        answer = "the span lies outside the data (" + UInt64ToDecimal(range.first) + " to " +
                 UInt64ToDecimal(range.last) + " ns)";
        return 1;
    }
    answer = "selected " + UInt64ToDecimal(state_->anchor) + " to " + UInt64ToDecimal(state_->tail) + " ns";
    return 0;
}

int DbuGraphWindow::DoubleClickAt(const std::string& stripeKey, int row, uint64_t time, bool fromFirst,
                                  std::string& answer)
{
    PrepareForHost();
    size_t index = 0;
    while (index < state_->stripes.size() && state_->stripes[index]->GetKey() != stripeKey)
        ++index;
    if (index == state_->stripes.size())
    {
        answer = "the window shows no stripe " + stripeKey;
        return 1;
    }
    DbuTimeRange range;
    if (!GetTotalDataRange(range))
    {
        answer = "no stripe of the window has data";
        return 1;
    }
    if (fromFirst)
        time = time > range.last - range.first ? range.last + 1 : range.first + time;
    if (time < range.first || time > range.last)
    {
        answer = "the time lies outside the data (" + UInt64ToDecimal(range.first) + " to " +
                 UInt64ToDecimal(range.last) + " ns)";
        return 1;
    }
    // The axis counts the column at the client's width as the plot's own, but nothing is drawn
    // there: a time in it is scrolled into view as any later one is.
    const DbuPixelAnswer drawn = TimeToPixel(time);
    // A time off the axis or in the column at the client's right edge is scrolled into view first.
    if (drawn.side != 0 || drawn.x >= GetClientRect().right)
        ScrollIntoView(time, kDbuNoTime, false, true);
    // The rows are laid out as the window draws them, in the view the click is made in: data that
    // came meanwhile must not carry a following view away from the time (follow mode catches up
    // at the next refresh).
    {
        // Painting into a scratch surface lays out the stripe rows as the window draws them;
        // follow mode is held off only while painting and given back when the scope ends.
        const GraphFollowPause pause(state_->follow);
        const GdiRect client = GetClientRect();
        GdiRecordingSurface scratch(client.Width(), client.Height());
        PrepareImage();
        Paint(scratch);
    }
    Stripe& stripe = *state_->stripes[index];
    // A negative middle means the stripe has no such row.
    const int middle = stripe.RowMiddle(row);
    if (middle < 0)
    {
        answer = "the stripe " + stripeKey + " has no row " + std::to_string(row);
        return 1;
    }
    const Layout layout = ComputeLayout();
    const GdiPoint point{TimeToPixel(time).x, layout.stripes[index].top + middle};
    // A row scrolled out of the visible stripe area is refused rather than clicked outside the
    // view.
    if (!layout.visibleStripes[index].Contains(point))
    {
        answer =
            "row " + std::to_string(row) + " of the stripe " + stripeKey + " lies out of the window's view";
        return 1;
    }
    // The click goes through the ordinary double-click path, and the answer reports the anchor it
    // leaves.
    OnLButtonDblClk(0, point);
    answer = state_->hasSelection ? "the cursor is at " + UInt64ToDecimal(state_->anchor) + " ns"
                                  : std::string("the window has no cursor");
    return 0;
}

bool TimelineShowTimeMarker(uint64_t time, const std::string& ownerKey)
{
    // Each of these forwards to its window kind and returns false when that window does not exist
    // or the time lies outside its data.
    DbuGraphWindow* window = DbuTimelineGraphWindowPointer();
    return window && window->ShowTimeMarker(time, ownerKey);
}

bool SampledTimelineShowTimeMarker(uint64_t time, const std::string& ownerKey)
{
    DbuGraphWindow* window = DbuSampledGraphWindowPointer();
    return window && window->ShowTimeMarker(time, ownerKey);
}

bool RealTimeShowTimeMarker(uint64_t time, const std::string& ownerKey)
{
    DbuGraphWindow* window = DbuRealTimeGraphWindowPointer();
    return window && window->ShowTimeMarker(time, ownerKey);
}
