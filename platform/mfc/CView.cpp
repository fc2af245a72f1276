/*
 * Gives scroll bars and views their headless behaviour: sizing calls OnSize, painting validates,
 * and an image is made by sizing, preparing and painting onto a raster surface.
 */
#include "mfc/CView.h"

#include "gdi/GdiCairoSurface.h"
#include "gdi/GdiRecordingSurface.h"

#include <algorithm>

bool CScrollBar::Create(unsigned style, const GdiRect& rect, CWnd*, int id)
{
    created_ = true;
    visible_ = (style & WS_VISIBLE) != 0;
    rect_ = rect;
    id_ = id;
    return true;
}

void CView::SetClientSize(int width, int height)
{
    // Negative sizes become 0.
    clientWidth_ = std::max(width, 0);
    clientHeight_ = std::max(height, 0);
    OnSize();
}

void CView::Paint(GdiSurface& surface)
{
    OnDraw(surface);
    // Validated after OnDraw, so an Invalidate made while drawing is cleared.
    invalid_ = false;
}

std::unique_ptr<GdiSurface> CView::GetDC() const
{
    return std::make_unique<GdiRecordingSurface>(clientWidth_, clientHeight_);
}

bool CView::SaveImage(const std::string& path, int width, int height, std::string& error)
{
    // The raster backend's own limit is 32767; far larger than any screen.
    constexpr int kLargest = 16384;
    if (width < 1 || height < 1 || width > kLargest || height > kLargest)
    {
        error = "an image of " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels cannot be made: give 1 to " + std::to_string(kLargest) + " pixels each way";
        return false;
    }
    // The view keeps the image's size afterwards; OnSize runs before PrepareImage.
    SetClientSize(width, height);
    PrepareImage();
    GdiCairoSurface surface(width, height);
    Paint(surface);
    return surface.WritePng(path, error);
}
