#pragma once
// The time axis a graph window owns and drives: its TimeInfoI operations, and its own for the
// window's layout, painting, refresh, scroll bar, panning, menus, fonts and view state.
#include "gdi/GdiSurface.h"
#include "norfra/UxContentStorage.h"
#include "timeline/DbuGraphMenuItem.h"
#include "timeline/DbuGraphWindow.h"

#include <memory>
#include <vector>

class DbuGraphWindow::TimeAxis : public TimeInfoI
{
public:
    // A saved view position; each unit of an axis has its own class.
    class Snapshot
    {
    public:
        virtual ~Snapshot() = default;
        virtual bool Equals(const Snapshot& other) const = 0;
        bool Differs(const Snapshot& other) const { return !Equals(other); }
    };

    struct ScrollInfo
    {
        uint64_t maximum = 0;
        uint64_t page = 0;
        uint64_t position = 0;
        bool operator==(const ScrollInfo&) const = default;
    };

    explicit TimeAxis(DbuGraphWindow& window) : window_(window) {}
    ~TimeAxis() override = default;
    TimeAxis(const TimeAxis&) = delete;
    TimeAxis& operator=(const TimeAxis&) = delete;

    virtual int GetHeight() = 0;
    virtual void InvalidateMetrics() = 0;
    virtual std::unique_ptr<Snapshot> CreateSnapshot() const = 0;
    // True when the origin or the visible end moved since the last call.
    virtual bool Update() = 0;
    virtual void Draw(GdiSurface& dc, const GdiRect& rect) = 0;
    // Mode 0 one step, mode 1 one page.
    virtual bool ScrollForward(int mode) = 0;
    virtual bool ScrollBack(int mode) = 0;
    virtual bool ScrollToThumb(uint64_t position, uint64_t range, const DbuTimeRange& dataRange) = 0;
    virtual bool PanFromSnapshot(const Snapshot& snapshot, int dx) = 0;
    virtual ScrollInfo GetScrollInfo(const DbuTimeRange& dataRange) const = 0;
    virtual uint64_t GetOrigin() const = 0;
    virtual void SetOrigin(uint64_t origin) = 0;
    virtual void AddZoomMenuItems(std::vector<DbuGraphMenuItem>& items) const = 0;
    virtual void AddUnitMenuItems(std::vector<DbuGraphMenuItem>& items) const = 0;
    virtual void OnMenuCommand(int id) = 0;
    virtual void SaveState(UxContentStorage& storage) const = 0;
    virtual void RestoreState(const UxContentStorage& storage) = 0;

    // The x where the plot area begins, written by the window after each change.
    void SetLabelWidth(int width) { labelWidth_ = width; }
    int LabelWidth() const { return labelWidth_; }
    // The client width, written by the window before each paint.
    void SetWidth(int width) { width_ = width; }
    int Width() const { return width_; }
    DbuGraphWindow& Window() const { return window_; }

protected:
    int labelWidth_ = 0;
    int width_ = 0;

private:
    DbuGraphWindow& window_;
};
