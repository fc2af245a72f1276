#pragma once
// A view of the headless window layer: a client area of a given size, invalidation, a
// horizontal scroll bar of its own and child scroll bars, and painting onto a drawing surface.
// As a docking window it can be sized and drawn into a PNG file.
#include "gdi/GdiSurface.h"
#include "mfc/CWnd.h"
#include "norfra/UxDockWindows.h"

#include <cstdint>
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

// The keys and buttons held during a mouse message.
constexpr unsigned MK_LBUTTON = 0x0001u;
constexpr unsigned MK_RBUTTON = 0x0002u;
constexpr unsigned MK_SHIFT = 0x0004u;
constexpr unsigned MK_CONTROL = 0x0008u;

// Scroll-bar request codes (the line and page codes serve both directions of bar).
constexpr int SB_LINEUP = 0;
constexpr int SB_LINELEFT = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_LINERIGHT = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGELEFT = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_PAGERIGHT = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_LEFT = 6;
constexpr int SB_RIGHT = 7;
constexpr int SB_ENDSCROLL = 8;

// A tool of the view's tool tips: its id (0: none) and the rectangle it covers.
struct CViewToolInfo
{
    int id = 0;
    GdiRect rect;
    bool operator==(const CViewToolInfo&) const = default;
};

// What the view sets on its tool-tip control when a tip's text is asked.
struct CViewTipSettings
{
    int maxWidth = 0;
    unsigned autoPopMs = 0;
    unsigned initialMs = 0;
};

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

    // Input as the window's messages bring it, from the host or a test; point in client
    // coordinates, flags the MK_ keys and buttons held.
    virtual void OnLButtonDown(unsigned /*flags*/, GdiPoint /*point*/) {}
    virtual void OnLButtonUp(unsigned /*flags*/, GdiPoint /*point*/) {}
    virtual void OnMouseMove(unsigned /*flags*/, GdiPoint /*point*/) {}
    virtual void OnRButtonDown(unsigned /*flags*/, GdiPoint /*point*/) {}
    virtual void OnLButtonDblClk(unsigned /*flags*/, GdiPoint /*point*/) {}
    // WM_MOUSEWHEEL: true when handled.
    virtual bool OnMouseWheel(unsigned /*flags*/, int /*delta*/, GdiPoint /*point*/) { return false; }
    // WM_KEYDOWN as the view's PreTranslateMessage sees it (repeat: the low word of lParam);
    // true when the view consumed the key.
    virtual bool OnKeyDown(uint32_t /*key*/, unsigned /*repeat*/) { return false; }
    virtual void OnContextMenu(GdiPoint /*point*/) {}
    // The stripes' bar (a child with its control id) and the view's own horizontal bar.
    virtual void OnVScroll(int /*code*/, int /*position*/) {}
    virtual void OnHScroll(int /*code*/, int /*position*/) {}
    // The tool under the point (id 0: none), and a tool's text when the tip control asks.
    virtual CViewToolInfo OnToolHitTest(GdiPoint /*point*/) { return {}; }
    virtual std::string GetToolText(int /*id*/) { return {}; }
    const CViewTipSettings& TipSettings() const { return tipSettings_; }

    // The mouse capture and the cursor shown over the view (a resource id; 0 the default).
    void SetCapture() { capture_ = true; }
    void ReleaseCapture() { capture_ = false; }
    bool HasCapture() const { return capture_; }
    void SetCursor(int id) { cursor_ = id; }
    int Cursor() const { return cursor_; }

protected:
    void SetTipSettings(const CViewTipSettings& settings) { tipSettings_ = settings; }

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
    bool capture_ = false;
    int cursor_ = 0;
    CViewTipSettings tipSettings_;
};
