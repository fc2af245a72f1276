#pragma once
// The interface and base of every stripe of a graph window: its data range, size, drawing,
// menus and navigation, the fonts it draws with (from the host's font database), the marks its
// window and its data's background updater leave for it, and where the selection lies on it.
#include "gdi/GdiSurface.h"
#include "runtime/GeThread.h"
#include "timeline/DbuGraphMenuItem.h"
#include "timeline/DbuGraphWindow.h"

#include <string>
#include <vector>

class DbuGraphWindow::Stripe : public DataTimeI
{
public:
    struct SelectionPixels
    {
        bool span = false;
        bool leftVisible = false;
        bool rightVisible = false;
        bool anchorLeft = false;
        int leftX = 0;
        int rightX = 0;
        bool owner = false;
    };

    explicit Stripe(DbuGraphWindow& window);
    ~Stripe() override;
    Stripe(const Stripe&) = delete;
    Stripe& operator=(const Stripe&) = delete;

    virtual bool Initialize() = 0;
    // The window lets a stripe hear the kernel's notifications only while it holds it whole:
    // from after a successful Initialize until before it deletes it, since dispatch runs on
    // other threads.
    virtual void HearKernelNotifications(bool) {}
    virtual std::wstring GetDescription() const = 0;
    // The name of the clock of the stripe's time stamps.
    virtual std::string GetName() const { return "clk"; }
    virtual std::string GetKey() const = 0;
    virtual int GetHeight() = 0;
    virtual int GetLabelWidth() = 0;
    virtual int GetClock() const = 0;
    // True when the stripe must be repainted.
    virtual bool Poll();
    virtual bool HasToolTipAt(int x, int y, GdiRect& rect);
    virtual std::string GetTooltip(int x, int y);
    virtual void Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect& clip) = 0;
    virtual void OnFontsChanged() { fontsDirty_ = true; }
    virtual void BuildContextMenu(int x, int y, std::vector<DbuGraphMenuItem>& items) = 0;
    virtual void OnContextCommand(int x, int y, int id) = 0;
    virtual void OnDoubleClick(int, int) {}
    // The y of a row's middle, counted from the stripe's top as the mouse operations count it;
    // -1 for a row the stripe does not have. A stripe of one row has row 0 in its middle.
    virtual int RowMiddle(int row) { return row == 0 ? GetHeight() / 2 : -1; }
    virtual uint64_t PixelToTime(int x) const;
    virtual bool FindNext(uint64_t from, uint64_t& out) = 0;
    virtual bool FindPrevious(uint64_t from, uint64_t& out) = 0;

    // Size 1 and 2 the smaller ones; any other value size 0.
    GdiFont GetFixedFont(int size) const;
    GdiFont GetProportionalFont(int size) const;
    // 10 x 10 without a device context.
    static GdiSize MeasureText(GdiSurface* dc, const GdiFont& font, const std::string& text);
    GdiSize MeasureProportionalText(const std::string& text) const;
    void SetOwner(bool owner) { owner_ = owner; }
    bool IsOwner() const { return owner_; }
    void MarkDataChanged();
    bool TakeDataChanged(bool clear);
    void MarkAxisChanged() { axisChanged_ = true; }
    bool TakeAxisChanged();
    void TakeViewChanges(bool& viewMoved, bool& dataChanged);
    SelectionPixels GetSelectionPixels() const;

    void SetLabelWidth(int width) { labelWidth_ = width; }
    int LabelWidth() const { return labelWidth_; }
    DbuGraphWindow& Window() const { return window_; }
    TimeInfoI& TimeInfo() const { return window_; }

private:
    void BuildFonts();

    DbuGraphWindow& window_;
    int labelWidth_ = 0;
    bool viewKnown_ = false;
    DbuTimeRange lastView_;
    GdiFont fixed_[3];
    GdiFont proportional_[3];
    bool owner_ = false;
    bool fontsDirty_ = true;
    GeThread::Mutex mutex_;
    bool dataChanged_ = false;
    bool axisChanged_ = false;
};
