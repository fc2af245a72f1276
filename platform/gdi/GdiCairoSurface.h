#pragma once
// The raster backend: an RGB image, its rectangles and lines (whole pixels, as a pen sets them)
// written into it directly and its text drawn with cairo, written as PNG.
#include "gdi/GdiSurface.h"

#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

class GdiCairoSurface final : public GdiSurface
{
public:
    // Starts all white.
    GdiCairoSurface(int width, int height);
    ~GdiCairoSurface() override;

    // The colour of a pixel; white outside the image.
    GdiColor PixelAt(int x, int y);
    // Writes the image whole under a temporary name and renames it, so that no half-written
    // file is left behind; false with the reason otherwise.
    bool WritePng(const std::string& path, std::string& error);

protected:
    void DoFill(const GdiRect& rect, GdiColor color) override;
    void DoLine(GdiPoint from, GdiPoint to, GdiColor color) override;
    void DoText(GdiPoint topLeft, const std::string& text, const GdiFont& font, GdiColor color) override;
    void ClipChanged() override;

private:
    void ApplyClip();
    void SetColor(GdiColor color);
    // Sets the rectangle's pixels within the clip region.
    void FillPixels(const GdiRect& rect, GdiColor color);
    // Before cairo draws: it learns of the pixels written directly since it last drew.
    void UseCairo();

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cairo_ = nullptr;
    bool clipApplied_ = false;
    // Pixels written directly that cairo has not been told of; cairo drew since the last direct
    // write (its work must be finished first).
    bool pixelsWritten_ = false;
    bool cairoDrew_ = true;
};

// A PNG read back, for checking what was written.
class GdiPngImage
{
public:
    // False with the reason when the file is not a readable PNG.
    bool Load(const std::string& path, std::string& error);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // White outside the image.
    GdiColor PixelAt(int x, int y) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<GdiColor> pixels_;
};
