#pragma once
// The drawing surface every graph window paints on, modelled on a window device context: a
// current pen colour and position for lines (a line leaves out its end point), a current font
// and text colour for text drawn on a transparent background, filled rectangles, and a clip
// region that saved states bring back. The backends draw the primitives the clip lets through.
#include "gdi/GdiFont.h"
#include "gdi/GdiTypes.h"

#include <string>
#include <vector>

class GdiSurface
{
public:
    GdiSurface(int width, int height);
    virtual ~GdiSurface() = default;
    GdiSurface(const GdiSurface&) = delete;
    GdiSurface& operator=(const GdiSurface&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }

    void FillRect(const GdiRect& rect, GdiColor color);
    void SetPen(GdiColor color) { state_.pen = color; }
    GdiColor Pen() const { return state_.pen; }
    void MoveTo(int x, int y) { state_.position = {x, y}; }
    // A line from the current position to (x, y), which becomes the current position.
    void LineTo(int x, int y);
    void SetFont(const GdiFont& font) { state_.font = font; }
    const GdiFont& Font() const { return state_.font; }
    void SetTextColor(GdiColor color) { state_.textColor = color; }
    // A line of text whose top left corner is (x, y).
    void TextOut(int x, int y, const std::string& text);
    // A line of text at the left of the rectangle, centred vertically and clipped to it.
    void DrawTextLine(const GdiRect& rect, const std::string& text);
    GdiSize MeasureText(const std::string& text) const { return GdiMeasureText(state_.font, text); }

    // Saves pen, font, text colour and clip; answers the state's number for RestoreDC.
    int SaveDC();
    // Brings back the state saved under that number (and drops the ones saved after it);
    // false when there is no such state.
    bool RestoreDC(int saved);
    void ExcludeClipRect(const GdiRect& rect);
    void IntersectClipRect(const GdiRect& rect);
    // The region drawing reaches now, as rectangles that do not overlap.
    const std::vector<GdiRect>& ClipRegion() const { return state_.clip; }

protected:
    virtual void DoFill(const GdiRect& rect, GdiColor color) = 0;
    // From `from` to `to`, `to` left out.
    virtual void DoLine(GdiPoint from, GdiPoint to, GdiColor color) = 0;
    virtual void DoText(GdiPoint topLeft, const std::string& text, const GdiFont& font, GdiColor color) = 0;
    // The clip region changed; the next primitive must be drawn within the new one.
    virtual void ClipChanged() {}

private:
    struct State
    {
        GdiColor pen = GdiRGB(0, 0, 0);
        GdiColor textColor = GdiRGB(0, 0, 0);
        GdiPoint position;
        GdiFont font;
        std::vector<GdiRect> clip;
    };

    int width_;
    int height_;
    State state_;
    std::vector<State> saved_;
};
