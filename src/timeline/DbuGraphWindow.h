#pragma once
// The graph window every timeline view is: horizontal stripes stacked above one time axis at the
// bottom. It owns the axis and the stripes, computes the layout apart from drawing, paints onto a
// drawing surface, refreshes on its timer (throttled by how long painting takes, on the
// window layer's monotonic clock), rebuilds its stripes from the registered stripe factories,
// saves and restores its view with the host's layout, and reacts to the user (mouse, wheel,
// keys, scroll bars, its context menu, tool tips) and to list windows' time markers. Runs on the
// UI thread; only a stripe's MarkDataChanged is called from other threads.
#include "gdi/GdiSurface.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "mfc/CView.h"
#include "norfra/UxContentStorage.h"
#include "timeline/DbuGraphMenuItem.h"
#include "timeline/TimeInfoI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The data range of a stripe.
class DataTimeI
{
public:
    virtual ~DataTimeI() = default;
    virtual bool HasData() = 0;
    virtual DbuTimeRange GetDataTimeRange() = 0;
};

class StripeFactoryBase;

class DbuGraphWindow : public CView, public TimeInfoI, public DkNotifySubscriber
{
public:
    class Stripe;
    class TimeAxis;

    struct StripeVisibilityEntry
    {
        std::string key;
        bool visible = true;
        bool operator==(const StripeVisibilityEntry&) const = default;
    };

    struct Layout
    {
        GdiRect client;
        GdiRect axisBand;
        std::vector<GdiRect> stripes;        // full rectangles, moved by the scroll offset
        std::vector<GdiRect> visibleStripes; // their parts inside the visible stripes area
        GdiRect stripesArea;
        GdiRect visibleArea;
        int spare = 0;
        int totalHeight = 0;
        int visibleHeight = 0;
        int maxVScroll = 0;
    };

    struct Selection
    {
        bool hasSelection = false;
        bool nonEmpty = false;
        uint64_t anchor = 0;
        uint64_t tail = 0;
    };

    static constexpr int kVScrollBarId = 1000;

    DbuGraphWindow(bool sampledTime, bool realTime);
    ~DbuGraphWindow() override;

    static constexpr int kAxisCursor = 11645;
    static constexpr int kPanCursor = 11646;

    // The tool-tip text over the selection, or at a point outside it.
    virtual std::string BuildSelectionTooltip(int clock, uint64_t time);
    virtual bool HasCycleClock() const { return hasCycleClock_; }
    // The cycle clock's index; -1 without one.
    int GetCycleClock() const { return clock_; }
    bool IsSampledTime() const;
    bool IsRealTime() const;

    // Installs the axis, deleting the one installed before.
    void SetTimeAxis(std::unique_ptr<TimeAxis> axis);
    TimeAxis& Axis() const;

    // TimeInfoI, forwarded to the axis; zooming re-centres a selection.
    bool IsSeconds() const override;
    DbuTimeRange GetVisibleRange() const override;
    bool IsVisible(uint64_t time) const override;
    bool ZoomIn(int steps) override;
    bool ZoomOut(int steps) override;
    int GetZoomLevel() const override;
    void SetZoomLevel(int level) override;
    DbuPixelAnswer TimeToPixel(uint64_t time) const override;
    DbuPixelAnswer TimeToPixelUnclamped(uint64_t time) const override;
    bool ScrollIntoView(uint64_t first, uint64_t second, bool fitZoom, bool center) override;
    uint64_t PixelToTime(int x) const override;

    void RebuildStripes();
    void DeleteStripes();
    void UpdateLabelWidth();
    // The timer's work: nothing until the repaint interval has passed since the last paint.
    // True when it found a repaint due.
    bool Refresh();
    void RefreshFonts();
    Layout ComputeLayout() const;
    void UpdateScrollBars();
    // The index of the first stripe whose visible rectangle holds the point; -1 for none (and,
    // with plotOnly, for a point in the label column).
    int HitTestStripe(GdiPoint point, bool plotOnly) const;
    bool GetTotalDataRange(DbuTimeRange& range) const;
    Selection GetSelection() const;
    // The selection's changes of the interaction layer: a cursor (anchor == tail) or a span.
    void SetSelection(uint64_t anchor, uint64_t tail);
    void ClearSelection();
    // The stripe whose visible rectangle holds the point, and the time there; null for none.
    Stripe* StripeAt(GdiPoint point, uint64_t& time, bool plotOnly) const;
    // With a non-empty selection: fits it into view; true when the view changed.
    bool ZoomToSelection();
    // Puts the cursor at a time of the data (first to last, both included) on the stripe of
    // that key (the first stripe when none has it) and scrolls it into view; false, changing
    // nothing, without data or for a time outside it.
    bool ShowTimeMarker(uint64_t time, const std::string& ownerKey);
    // A span the host chose, clamped to the total data range; false without data or for a span
    // that lies wholly outside it.
    bool SelectSpan(uint64_t first, uint64_t last);
    void PageStripesUp();
    void PageStripesDown();
    // The window's own menu commands (ids 1 to 8999).
    virtual void OnMenuCommand(int id);
    // The context menu as a right click at the point builds it, and what choosing an id of it
    // does there: stripe ids from 10000, axis ids 9000 to 9999, the window's own below.
    std::vector<DbuGraphMenuItem> BuildContextMenu(GdiPoint point);
    void DispatchMenuCommand(GdiPoint point, int id);
    // Where the host's context menu opens when no point is given: the plot area's middle, on
    // the first stripe when there is one.
    GdiPoint DefaultMenuPoint() const;
    // Sized (when the host never sized it) and up to date before the host's menu or selection
    // reaches it.
    void PrepareForHost();
    bool IsDragging() const;
    bool IsPanning() const;

    void OnLButtonDown(unsigned flags, GdiPoint point) override;
    void OnLButtonUp(unsigned flags, GdiPoint point) override;
    void OnMouseMove(unsigned flags, GdiPoint point) override;
    void OnRButtonDown(unsigned flags, GdiPoint point) override;
    void OnLButtonDblClk(unsigned flags, GdiPoint point) override;
    bool OnMouseWheel(unsigned flags, int delta, GdiPoint point) override;
    bool OnKeyDown(uint32_t key, unsigned repeat) override;
    void OnContextMenu(GdiPoint point) override;
    void OnVScroll(int code, int position) override;
    void OnHScroll(int code, int position) override;
    CViewToolInfo OnToolHitTest(GdiPoint point) override;
    std::string GetToolText(int id) override;
    std::string ContextMenuText() override;
    int InvokeContextMenu(int id) override;
    int SelectTimeSpan(uint64_t first, uint64_t last, std::string& answer) override;
    int DoubleClickAt(const std::string& stripeKey, int row, uint64_t time, bool fromFirst,
                      std::string& answer) override;

    // The window's content with the host's layout (the docking factory's save and restore).
    virtual bool SaveContent(UxContentStorage& storage);
    virtual bool RestoreContent(const UxContentStorage& storage);
    void SaveViewState(UxContentStorage& storage) const;
    void RestoreViewState(const UxContentStorage& storage);
    void CreateScrollBars();
    void Notify(uint8_t code) override;

    const std::vector<std::unique_ptr<Stripe>>& Stripes() const;
    Stripe* OwnerStripe() const;
    const std::vector<StripeVisibilityEntry>& Entries() const;
    // What the menu's toggle of a stripe kind does; false for a key the window does not offer.
    bool SetEntryVisible(const std::string& key, bool visible);
    void MarkRebuild();
    bool IsRebuildPending() const;
    int LabelWidth() const;
    int VScroll() const;
    void SetVScroll(int offset);
    bool IsFollowing() const;
    void SetFollowing(bool follow);
    const CScrollBar& VerticalScrollBar() const;
    int CurrentCore() const;

    // The stripe factories of this window's kind.
    std::vector<StripeFactoryBase*>& GetStripeFactories() const;

    // The last paint's duration, clamped to 200 to 1000 ms, shared by every graph window.
    static uint32_t RepaintInterval();
    static void DrawSeparator(GdiSurface& dc, const GdiRect& rect);

protected:
    void OnDraw(GdiSurface& dc) override;
    void OnSize() override;
    void PrepareImage() override;

private:
    struct State;
    bool RefreshWork();
    // A zoom re-centres the selection; answers whether the axis zoomed.
    bool AfterZoom(bool zoomed);
    // The cursor moved to a time found by a key or command: scrolled into view, repainted.
    void MoveCursorTo(uint64_t time, bool extend);
    void SetVScrollWithin(int offset);
    void EndPanning();
    void SetOwner(const Stripe* owner);

    bool hasCycleClock_ = false;
    int clock_ = -1;
    int vScroll_ = 0;
    CScrollBar vScrollBar_;
    std::vector<StripeVisibilityEntry> entries_;
    std::unique_ptr<State> state_;
};

// Every graph window constructed and not yet destroyed, oldest first.
std::vector<DbuGraphWindow*> DbuAllGraphWindows();
// The last constructed window of each kind, or null.
DbuGraphWindow* DbuTimelineGraphWindowPointer();
DbuGraphWindow* DbuSampledGraphWindowPointer();
DbuGraphWindow* DbuRealTimeGraphWindowPointer();
// Every open graph window rebuilds its stripes at its next refresh.
void DbuMarkAllGraphWindowsForRebuild();
// What list windows call to put the cursor of the current window of each kind at a time (in
// nanoseconds) on the stripe of their kind's key; false when there is no such window, or it
// refuses the time.
bool TimelineShowTimeMarker(uint64_t time, const std::string& ownerKey);
bool SampledTimelineShowTimeMarker(uint64_t time, const std::string& ownerKey);
bool RealTimeShowTimeMarker(uint64_t time, const std::string& ownerKey);
