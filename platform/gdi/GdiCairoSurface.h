#pragma once
// The raster backend: an RGB image drawn with cairo, pixel-exact for rectangles and the
// horizontal and vertical lines the graphs are made of, written as PNG.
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
    void ClipChanged() override { clipApplied_ = false; }

private:
    void ApplyClip();
    void SetColor(GdiColor color);

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cairo_ = nullptr;
    bool clipApplied_ = false;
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
