#pragma once
// The time axis of every graph window: a left edge (the origin), a zoom level that fixes the
// time one 10-pixel step covers, and a unit, seconds or cycles of the window's cycle clock. It
// converts between times and pixels, draws the tick scale, scrolls, zooms, pans, sizes the
// horizontal scroll bar, offers its menu items and keeps its position with the layout. The
// origin is always a whole number of steps of its unit's current level.
#include "timeline/DbuCycleConversion.h"
#include "timeline/DbuGraphWindowTimeAxis.h"

#include <cstdint>
#include <string>
#include <utility>

class TimeAxisStandard : public DbuGraphWindow::TimeAxis
{
public:
    static constexpr int kCycleLevels = 33;
    static constexpr int kSecondsLevels = 37;

    // The saved position of each unit: {origin, visible end} in nanoseconds or cycles.
    class SnapshotStandard_seconds;
    class SnapshotStandard_cycles;

    TimeAxisStandard(DbuGraphWindow& window, int initialZoom);

    bool IsSeconds() const override { return seconds_; }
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

    int GetHeight() override;
    void InvalidateMetrics() override { metricsDirty_ = true; }
    std::unique_ptr<Snapshot> CreateSnapshot() const override;
    bool Update() override;
    void Draw(GdiSurface& dc, const GdiRect& rect) override;
    bool ScrollForward(int mode) override;
    bool ScrollBack(int mode) override;
    bool ScrollToThumb(uint64_t position, uint64_t range, const DbuTimeRange& dataRange) override;
    bool PanFromSnapshot(const Snapshot& snapshot, int dx) override;
    ScrollInfo GetScrollInfo(const DbuTimeRange& dataRange) const override;
    uint64_t GetOrigin() const override { return seconds_ ? originNs_ : originCycles_; }
    void SetOrigin(uint64_t origin) override { Origin() = origin; }
    void AddZoomMenuItems(std::vector<DbuGraphMenuItem>& items) const override;
    void AddUnitMenuItems(std::vector<DbuGraphMenuItem>& items) const override;
    void OnMenuCommand(int id) override;
    void SaveState(UxContentStorage& storage) const override;
    void RestoreState(const UxContentStorage& storage) override;

    // The label of the tick `step` steps right of the plot area's left edge. Labels are built
    // from whole numbers and use "." as the decimal point in every locale.
    virtual std::string SecondsLabel(uint64_t step) const;
    virtual std::string CyclesLabel(uint64_t step) const;

    // The zoom tables: the step of a level (nanoseconds or cycles), its menu label, and for
    // seconds the number of digits that makes a tick label show 9 - digits decimals.
    static uint64_t CycleStep(int level);
    static uint64_t SecondsStep(int level);
    static std::string CycleLevelLabel(int level);
    static std::string SecondsLevelLabel(int level);
    static int SecondsDigits(int level);

    // The end of the visible span in the current unit (exclusive).
    uint64_t VisibleEnd() const;
    // Whether a time in the current unit is drawn in one of the plot's columns. The visible span
    // also counts the column at the client's width, right of the last one drawn.
    bool InDrawnColumns(uint64_t value) const;
    // Whether the window's cycle clock is there and runs, so that cycle mode can be chosen.
    bool CyclesAvailable() const;

protected:
    // The count the cycle scale writes at the tick `step` steps right of the plot's left edge.
    uint64_t CycleCountAt(uint64_t step) const;
    uint64_t& Origin() { return seconds_ ? originNs_ : originCycles_; }
    uint64_t Step() const;
    int Count() const { return seconds_ ? kSecondsLevels : kCycleLevels; }
    // A nanosecond time in the current unit, and back.
    uint64_t ToUnit(uint64_t nanoseconds) const;
    uint64_t FromUnit(uint64_t value) const;
    uint64_t AlignDown(uint64_t value) const { return value / Step() * Step(); }
    DbuPixelAnswer PixelOf(uint64_t time, bool clamp) const;
    void SwitchToSeconds();
    void SwitchToCycles();

private:
    bool seconds_ = true;
    bool hasCycleClock_ = false;
    int zoom_ = 0;
    uint64_t originNs_ = 0;
    uint64_t originCycles_ = 0;
    std::pair<uint64_t, uint64_t> reportedNs_{1, 0};
    std::pair<uint64_t, uint64_t> reportedCycles_{1, 0};
    bool forceUpdate_ = false;
    bool metricsDirty_ = true;
    int height_ = 0;
    // The window's cycle clock, converted without asking the registry at every time.
    DbuCycleConverter cycles_;
};

class TimeAxisStandard::SnapshotStandard_seconds final : public DbuGraphWindow::TimeAxis::Snapshot
{
public:
    SnapshotStandard_seconds(uint64_t origin, uint64_t end) : origin(origin), end(end) {}
    bool Equals(const Snapshot& other) const override;
    uint64_t origin;
    uint64_t end;
};

class TimeAxisStandard::SnapshotStandard_cycles final : public DbuGraphWindow::TimeAxis::Snapshot
{
public:
    SnapshotStandard_cycles(uint64_t origin, uint64_t end) : origin(origin), end(end) {}
    bool Equals(const Snapshot& other) const override;
    uint64_t origin;
    uint64_t end;
};
