/*
 * Draws into a cairo RGB24 image in two ways that share its pixel buffer: rectangles and pen lines
 * are stored straight into the image's 32-bit words, while text goes through a cairo context
 * clipped to the surface's clip region. Two flags keep the two writers in step: before a direct
 * write, cairo's pending drawing is flushed, and before cairo draws again, it is told the buffer
 * changed outside it. Reading a pixel or writing a PNG first brings the buffer up to date.
 * GdiPngImage reads a PNG back into a plain colour array with the same pixel decoding.
 */
#include "gdi/GdiCairoSurface.h"

#include "gdi/GdiFontCache.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// An RGB24 pixel is one native-endian 32-bit word with red in bits 16 to 23, green in 8 to 15 and
// blue in 0 to 7, the top byte unused; memcpy reads it whatever the address's alignment. For the
// word 0x00FF8000 the colour is red 255, green 128, blue 0.
GdiColor GdiColorOfPixel(const unsigned char* data, int stride, int x, int y)
{
    uint32_t word = 0;
    std::memcpy(&word, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
    return GdiRGB((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
}

} // namespace

GdiCairoSurface::GdiCairoSurface(int width, int height) : GdiSurface(width, height)
{
    // Antialiasing is off so that cairo's own drawing lands on whole pixels. The white paint is
    // covered by cairoDrew_ starting true, so the first direct write flushes it first.
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width(), Height());
    cairo_ = cairo_create(surface_);
    cairo_set_antialias(cairo_, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cairo_, 1, 1, 1);
    cairo_paint(cairo_);
}

GdiCairoSurface::~GdiCairoSurface()
{
    cairo_destroy(cairo_);
    cairo_surface_destroy(surface_);
}

void GdiCairoSurface::ApplyClip()
{
    // The clip path is rebuilt only after ClipChanged has cleared the flag. All the region's
    // rectangles go into one path, so the clip is their union; an empty region gives an empty path
    // and clips everything away.
    if (clipApplied_)
        return;
    cairo_reset_clip(cairo_);
    cairo_new_path(cairo_);
    for (const GdiRect& part : ClipRegion())
        cairo_rectangle(cairo_, part.left, part.top, part.Width(), part.Height());
    cairo_clip(cairo_);
    clipApplied_ = true;
}

void GdiCairoSurface::SetColor(GdiColor color)
{
    // Cairo takes components from 0 to 1, so each byte is divided by 255: 128 becomes about 0.502.
    cairo_set_source_rgb(cairo_, GdiRed(color) / 255.0, GdiGreen(color) / 255.0, GdiBlue(color) / 255.0);
}

void GdiCairoSurface::ClipChanged()
{
    clipApplied_ = false;
}

void GdiCairoSurface::UseCairo()
{
    // mark_dirty tells cairo the buffer was changed outside it, so its next drawing starts from
    // the directly written pixels; setting cairoDrew_ makes the next direct write flush cairo
    // first.
    if (pixelsWritten_)
        cairo_surface_mark_dirty(surface_);
    pixelsWritten_ = false;
    cairoDrew_ = true;
}

void GdiCairoSurface::FillPixels(const GdiRect& rect, GdiColor color)
{
    // Solid rectangles on whole pixels are written into the image directly: the same pixels a
    // fill through cairo sets, without its path and compositing work for each one.
    if (cairoDrew_)
        cairo_surface_flush(surface_);
    // Flushing first completes any drawing cairo still holds, so that drawing cannot land on these
    // pixels afterwards.
    cairoDrew_ = false;
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // The word is built in the same layout that GdiColorOfPixel reads, with the top byte left
    // zero.
    const uint32_t word = (static_cast<uint32_t>(GdiRed(color)) << 16) |
                          (static_cast<uint32_t>(GdiGreen(color)) << 8) |
                          static_cast<uint32_t>(GdiBlue(color));
    const GdiRect image{0, 0, Width(), Height()};
    // Each clip rectangle is cut with the target and with the image bounds, so nothing is written
    // outside the buffer even for a rectangle off the image; overlapping clip rectangles only set
    // the same pixels twice to the same colour. For rect {2, 3, 5, 4} inside the clip, row 3 gets
    // columns 2, 3 and 4.
    for (const GdiRect& part : ClipRegion())
    {
        const GdiRect area = rect.Intersect(part).Intersect(image);
        if (area.IsEmpty())
            continue;
        for (int y = area.top; y < area.bottom; ++y)
            std::fill_n(
                reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride)) +
                    area.left,
                area.Width(), word);
    }
    // Left set for UseCairo, which tells cairo of these writes before it draws.
    pixelsWritten_ = true;
}

void GdiCairoSurface::DoFill(const GdiRect& rect, GdiColor color)
{
    FillPixels(rect, color);
}

void GdiCairoSurface::DoLine(GdiPoint from, GdiPoint to, GdiColor color)
{
    // Horizontal and vertical lines are a single rectangle. From (5, 2) to (2, 2): left is min(5,
    // 3) = 3 and right is max(6, 2) = 6, so pixels 3 to 5 are set and the end's pixel 2 is not; a
    // line from a point to itself sets that one pixel.
    if (from.y == to.y || from.x == to.x)
    {
        // The pixels from the start up to, not including, the end.
        const int left = from.x == to.x ? from.x : std::min(from.x, to.x + 1);
        const int right = from.x == to.x ? from.x + 1 : std::max(from.x + 1, to.x);
        const int top = from.y == to.y ? from.y : std::min(from.y, to.y + 1);
        const int bottom = from.y == to.y ? from.y + 1 : std::max(from.y + 1, to.y);
        FillPixels({left, top, right, bottom}, color);
        return;
    }
    // A pen's pixels as GDI sets them: the start's pixel and every pixel on the way, the end's
    // left out, so that the next line of a polyline paints the corner. Cairo's own stroke ends
    // at the pixels' centres and leaves a corner now and then unpainted. Runs of pixels along the
    // line's long axis go as one rectangle each.
    const int dx = std::abs(to.x - from.x);
    const int dy = std::abs(to.y - from.y);
    const int stepX = to.x > from.x ? 1 : -1;
    const int stepY = to.y > from.y ? 1 : -1;
    // Bresenham stepping along the longer axis: error starts at half the steps and loses the short
    // axis's length each step; when it goes below zero, it gains the steps back and the short axis
    // moves one pixel.
    const bool alongX = dx >= dy;
    const int steps = alongX ? dx : dy;
    const int across = alongX ? dy : dx;
    int error = steps / 2;
    int x = from.x;
    int y = from.y;
    int runX = x;
    int runY = y;
    const auto flush = [&](int lastX, int lastY)
    {
        // min and max let a run going left or up still give a rectangle with left before right;
        // the +1 makes its last pixel inclusive.
        FillPixels({std::min(runX, lastX), std::min(runY, lastY), std::max(runX, lastX) + 1,
                    std::max(runY, lastY) + 1},
                   color);
    };
    // The loop moves steps minus one times, so the last position reached is the pixel before the
    // end. From (0, 0) to (4, 1): steps is 4, across 1 and error 2, then 1, 0, and -1 at the third
    // move, which turns to (3, 1) and sets {0, 0, 3, 1}; the closing flush sets {3, 1, 4, 2}, and
    // (4, 1) stays unset. A one-step line sets only its start.
    for (int step = 1; step < steps; ++step)
    {
        const int lastX = x;
        const int lastY = y;
        error -= across;
        bool turns = false;
        if (error < 0)
        {
            error += steps;
            turns = true;
        }
        if (alongX)
        {
            x += stepX;
            y += turns ? stepY : 0;
        }
        else
        {
            y += stepY;
            x += turns ? stepX : 0;
        }
        // A turn ends the run at the pixel before the move and starts the next run at the new
        // position.
        if (turns)
        {
            flush(lastX, lastY);
            runX = x;
            runY = y;
        }
    }
    flush(x, y);
}

void GdiCairoSurface::DoText(GdiPoint topLeft, const std::string& text, const GdiFont& font, GdiColor color)
{
    // The order matters: cairo must first learn of directly written pixels, then get the current
    // clip, before the glyphs are composited.
    UseCairo();
    ApplyClip();
    SetColor(color);
    cairo_set_scaled_font(cairo_, GdiScaledFont(font));
    // Cairo places text by its baseline, so the ascent is added to put the top of the line at
    // topLeft.y. new_path afterwards drops the current point that show_text leaves.
    cairo_move_to(cairo_, topLeft.x, topLeft.y + GdiFontAscent(font));
    cairo_show_text(cairo_, text.c_str());
    cairo_new_path(cairo_);
}

GdiColor GdiCairoSurface::PixelAt(int x, int y)
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return GdiRGB(255, 255, 255);
    // Direct writes are already in the buffer; the flush completes cairo's own drawing before the
    // bytes are read.
    cairo_surface_flush(surface_);
    return GdiColorOfPixel(cairo_image_surface_get_data(surface_), cairo_image_surface_get_stride(surface_),
                           x, y);
}

bool GdiCairoSurface::WritePng(const std::string& path, std::string& error)
{
    UseCairo();
    // UseCairo tells cairo of the direct writes before the PNG encoder reads the surface.
    if (Width() == 0 || Height() == 0)
    {
        error = "an image of " + std::to_string(Width()) + "x" + std::to_string(Height()) +
                " pixels cannot be written";
        return false;
    }
    cairo_surface_flush(surface_);
    // A failed write removes its partial file; the rename replaces any existing file at path.
    const std::string temporary = path + ".part";
    const cairo_status_t status = cairo_surface_write_to_png(surface_, temporary.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
    {
        std::remove(temporary.c_str());
        error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        // The message reads errno before remove, which could change errno.
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool GdiPngImage::Load(const std::string& path, std::string& error)
{
    // A file cairo cannot read still yields a surface in an error status, which must be destroyed
    // too. On failure the previous size and pixels are kept.
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    const cairo_status_t status = cairo_surface_status(image);
    if (status != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(image);
        error = "cannot read " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    width_ = cairo_image_surface_get_width(image);
    height_ = cairo_image_surface_get_height(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // The pixels are copied out row by row, since the stride may be wider than four bytes times
    // the width, so that the surface can be released at once.
    pixels_.assign(static_cast<size_t>(width_) * height_, 0);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            pixels_[static_cast<size_t>(y) * width_ + x] = GdiColorOfPixel(data, stride, x, y);
    cairo_surface_destroy(image);
    return true;
}

GdiColor GdiPngImage::PixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return GdiRGB(255, 255, 255);
    // Row-major: (x, y) is at y times the width plus x.
    return pixels_[static_cast<size_t>(y) * width_ + x];
}
