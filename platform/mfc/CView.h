#pragma once
// A view of the headless window layer: a client area of a given size, invalidation, a
// horizontal scroll bar of its own and child scroll bars, and painting onto a drawing surface.
// As a docking window it can be sized and drawn into a PNG file.
#include "gdi/GdiSurface.h"
#include "mfc/CWnd.h"
#include "norfra/UxDockWindows.h"

#include <memory>
#include <string>

struct SCROLLINFO
{
    int nMin = 0;
    int nMax = 0;
    unsigned nPage = 0;
    int nPos = 0;
    bool operator==(const SCROLLINFO&) const = default;
};

constexpr unsigned WS_CHILD = 0x40000000u;
constexpr unsigned WS_VISIBLE = 0x10000000u;
constexpr unsigned SBS_VERT = 0x0001u;

class CScrollBar
{
public:
    bool Create(unsigned style, const GdiRect& rect, CWnd* parent, int id);
    bool IsCreated() const { return created_; }
    int GetDlgCtrlID() const { return id_; }
    void MoveWindow(const GdiRect& rect) { rect_ = rect; }
    const GdiRect& GetWindowRect() const { return rect_; }
    void ShowWindow(int command) { visible_ = command != SW_HIDE; }
    bool IsWindowVisible() const { return visible_; }
    void SetScrollInfo(const SCROLLINFO& info) { info_ = info; }
    const SCROLLINFO& GetScrollInfo() const { return info_; }

private:
    bool created_ = false;
    bool visible_ = false;
    int id_ = 0;
    GdiRect rect_;
    SCROLLINFO info_;
};

class CView : public CWnd, public UxDockedWindow
{
public:
    CView() = default;

    GdiRect GetClientRect() const { return {0, 0, clientWidth_, clientHeight_}; }
    // What a resize by the user or the docking frame does: the new size, then OnSize.
    void SetClientSize(int width, int height);

    // Invalidates the whole client area (the headless layer never erases).
    void Invalidate() { invalid_ = true; }
    bool IsInvalid() const { return invalid_; }
    // Paints the view onto the surface and validates it.
    void Paint(GdiSurface& surface);

    // The view's own horizontal scroll bar.
    void ShowHorzScrollBar(bool show) { horzVisible_ = show; }
    bool IsHorzScrollBarVisible() const { return horzVisible_; }
    void SetHorzScrollInfo(const SCROLLINFO& info) { horzInfo_ = info; }
    const SCROLLINFO& GetHorzScrollInfo() const { return horzInfo_; }

    // A device context of the window for measuring: a surface of the client area's size that
    // draws nowhere.
    std::unique_ptr<GdiSurface> GetDC() const;

    bool SaveImage(const std::string& path, int width, int height, std::string& error) override;

protected:
    virtual void OnDraw(GdiSurface& surface) = 0;
    virtual void OnSize() {}
    // Brings the view up to date before it is drawn into an image (what its timer would do).
    virtual void PrepareImage() {}

private:
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    bool invalid_ = true;
    bool horzVisible_ = false;
    SCROLLINFO horzInfo_;
};
