// The drawing surface: clipping and saved states as both backends see them, lines that leave
// out their end point, text measured with the pinned fonts, and a PNG read back pixel by pixel.
#include "gdi/GdiCairoSurface.h"
#include "gdi/GdiRecordingSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

namespace
{

constexpr GdiColor kWhite = GdiRGB(255, 255, 255);
constexpr GdiColor kRed = GdiRGB(255, 0, 0);
constexpr GdiColor kBlue = GdiRGB(0, 0, 255);

TEST(GdiSurface, ClipRegionExcludesAndIntersectsAndComesBackWithASavedState)
{
    GdiRecordingSurface surface(100, 50);
    ASSERT_EQ(surface.ClipRegion(), std::vector<GdiRect>({{0, 0, 100, 50}}));
    const int saved = surface.SaveDC();
    surface.ExcludeClipRect({0, 40, 100, 50});
    surface.ExcludeClipRect({90, 0, 100, 40});
    EXPECT_EQ(surface.ClipRegion(), std::vector<GdiRect>({{0, 0, 90, 40}}));
    surface.IntersectClipRect({200, 200, 300, 300});
    EXPECT_TRUE(surface.ClipRegion().empty());
    surface.FillRect({0, 0, 10, 10}, kRed);
    EXPECT_TRUE(surface.Primitives().empty()) << "nothing reaches an empty clip region";
    EXPECT_TRUE(surface.RestoreDC(saved));
    EXPECT_EQ(surface.ClipRegion(), std::vector<GdiRect>({{0, 0, 100, 50}}));
    EXPECT_FALSE(surface.RestoreDC(saved)) << "a state is brought back once";
}

TEST(GdiSurface, AnEmptySurfaceDrawsNothing)
{
    GdiRecordingSurface surface(0, 0);
    surface.FillRect({0, 0, 10, 10}, kRed);
    surface.MoveTo(0, 0);
    surface.LineTo(5, 0);
    surface.TextOut(0, 0, "x");
    EXPECT_TRUE(surface.Primitives().empty());
    std::string error;
    GdiCairoSurface image(0, 0);
    EXPECT_FALSE(image.WritePng(testing::TempDir() + "/empty.png", error));
    EXPECT_NE(error.find("0x0"), std::string::npos) << error;
}

TEST(GdiSurface, TextIsMeasuredWithThePinnedFontsTheSameInBothBackends)
{
    GdiRecordingSurface recording(10, 10);
    GdiCairoSurface raster(10, 10);
    const GdiFont fixed{GdiFace::Fixed, 13};
    recording.SetFont(fixed);
    raster.SetFont(fixed);
    const GdiSize digits = recording.MeasureText("0123456789");
    EXPECT_EQ(raster.MeasureText("0123456789"), digits);
    // A fixed face: every digit advances alike; ten of them are ten times one.
    const GdiSize one = recording.MeasureText("0");
    EXPECT_GT(one.cx, 0);
    EXPECT_NEAR(digits.cx, 10 * one.cx, 10);
    EXPECT_GE(digits.cy, 13);
    EXPECT_EQ(GdiMeasureText({GdiFace::Fixed, -13}, "0"), one) << "the sign of a height is no size";
    EXPECT_LT(GdiMeasureText({GdiFace::Proportional, 13}, "iiii").cx,
              GdiMeasureText({GdiFace::Proportional, 13}, "MMMM").cx);
}

TEST(GdiSurface, RasterFillsLinesAndClipArePixelExact)
{
    GdiCairoSurface surface(40, 20);
    surface.FillRect({2, 2, 6, 5}, kRed);
    EXPECT_EQ(surface.PixelAt(2, 2), kRed);
    EXPECT_EQ(surface.PixelAt(5, 4), kRed);
    EXPECT_EQ(surface.PixelAt(6, 4), kWhite);
    EXPECT_EQ(surface.PixelAt(5, 5), kWhite);

    // A horizontal and a vertical line leave out their end points, in either direction.
    surface.SetPen(kBlue);
    surface.MoveTo(10, 10);
    surface.LineTo(20, 10);
    EXPECT_EQ(surface.PixelAt(10, 10), kBlue);
    EXPECT_EQ(surface.PixelAt(19, 10), kBlue);
    EXPECT_EQ(surface.PixelAt(20, 10), kWhite);
    surface.LineTo(20, 3);
    EXPECT_EQ(surface.PixelAt(20, 10), kBlue);
    EXPECT_EQ(surface.PixelAt(20, 4), kBlue);
    EXPECT_EQ(surface.PixelAt(20, 3), kWhite);

    surface.SaveDC();
    surface.ExcludeClipRect({30, 0, 35, 20});
    surface.FillRect({25, 0, 40, 20}, kRed);
    EXPECT_EQ(surface.PixelAt(29, 1), kRed);
    EXPECT_EQ(surface.PixelAt(32, 1), kWhite);
    EXPECT_EQ(surface.PixelAt(35, 1), kRed);
}

// A polyline of diagonal and steep lines, as the analog graph draws it: the pen paints each
// line's first pixel and leaves its last to the next line, so every vertex is painted and the
// polyline's end is not; each line's pixels follow it, one per step along its longer axis.
TEST(GdiSurface, RasterLinesPaintTheirFirstPixelSoPolylineVerticesHaveNoGaps)
{
    GdiCairoSurface surface(80, 60);
    surface.SetPen(kBlue);
    const GdiPoint points[] = {{5, 40}, {25, 10}, {31, 50}, {60, 45}, {61, 5}, {70, 6}};
    surface.MoveTo(points[0].x, points[0].y);
    for (size_t i = 1; i < std::size(points); ++i)
        surface.LineTo(points[i].x, points[i].y);
    for (size_t i = 0; i + 1 < std::size(points); ++i)
    {
        EXPECT_EQ(surface.PixelAt(points[i].x, points[i].y), kBlue) << "vertex " << i;
        const GdiPoint a = points[i];
        const GdiPoint b = points[i + 1];
        const bool alongX = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
        const int steps = alongX ? std::abs(b.x - a.x) : std::abs(b.y - a.y);
        for (int step = 0; step < steps; ++step)
        {
            // The pixel the ideal line passes nearest at this step, or one beside it.
            const double t = double(step) / steps;
            const int x = alongX ? a.x + (b.x > a.x ? step : -step) : int(std::lround(a.x + t * (b.x - a.x)));
            const int y = alongX ? int(std::lround(a.y + t * (b.y - a.y))) : a.y + (b.y > a.y ? step : -step);
            const bool painted =
                surface.PixelAt(x, y) == kBlue ||
                (alongX ? surface.PixelAt(x, y - 1) == kBlue || surface.PixelAt(x, y + 1) == kBlue
                        : surface.PixelAt(x - 1, y) == kBlue || surface.PixelAt(x + 1, y) == kBlue);
            EXPECT_TRUE(painted) << "line " << i << " step " << step;
        }
    }
    EXPECT_EQ(surface.PixelAt(70, 6), kWhite) << "the last point is left out";
    int painted = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            painted += surface.PixelAt(x, y) == kBlue ? 1 : 0;
    EXPECT_EQ(painted, 30 + 40 + 29 + 40 + 9) << "one pixel a step of each line";
}

TEST(GdiSurface, AReplayedDrawingKeepsEachPrimitivesClipAndTheCopiedRectangle)
{
    GdiRecordingSurface buffer(40, 20);
    buffer.FillRect({0, 0, 40, 20}, kBlue);
    const int saved = buffer.SaveDC();
    buffer.ExcludeClipRect({10, 5, 20, 15});
    buffer.FillRect({0, 0, 40, 20}, kRed);
    buffer.RestoreDC(saved);
    buffer.SetPen(kWhite);
    buffer.MoveTo(0, 18);
    buffer.LineTo(40, 18);

    GdiCairoSurface screen(40, 20);
    const GdiColor stale = GdiRGB(0, 255, 0);
    screen.FillRect({0, 0, 40, 20}, stale);
    buffer.ReplayOnto(screen, {0, 0, 30, 20});
    const struct
    {
        int x;
        int y;
        GdiColor color;
    } pixels[] = {
        {2, 2, kRed},     {15, 10, kBlue}, // the hole the red fill was drawn around
        {25, 18, kWhite}, {35, 2, stale},  // right of the copied rectangle
        {35, 18, stale},
    };
    for (const auto& pixel : pixels)
        EXPECT_EQ(screen.PixelAt(pixel.x, pixel.y), pixel.color) << pixel.x << "," << pixel.y;
    EXPECT_TRUE(screen.ClipRegion() == std::vector<GdiRect>({{0, 0, 40, 20}}))
        << "the screen's clip comes back";
}

TEST(GdiSurface, APngWrittenIsReadBackAsDrawnAndLeavesNoTemporaryFile)
{
    const std::string directory = testing::TempDir() + "/gdi-png";
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/image.png";
    GdiCairoSurface surface(30, 20);
    surface.FillRect({0, 0, 30, 20}, GdiRGB(225, 225, 225));
    surface.SetFont({GdiFace::Fixed, 12});
    surface.SetTextColor(GdiRGB(0, 0, 0));
    surface.TextOut(2, 2, "8");
    std::string error;
    ASSERT_TRUE(surface.WritePng(path, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    GdiPngImage image;
    ASSERT_TRUE(image.Load(path, error)) << error;
    EXPECT_EQ(image.Width(), 30);
    EXPECT_EQ(image.Height(), 20);
    EXPECT_EQ(image.PixelAt(29, 19), GdiRGB(225, 225, 225));
    // The glyph left dark pixels inside its extent and none outside it.
    const GdiSize extent = surface.MeasureText("8");
    bool dark = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            if (GdiRed(image.PixelAt(x, y)) < 128)
            {
                dark = true;
                EXPECT_TRUE((GdiRect{2, 2, 2 + extent.cx + 1, 2 + extent.cy + 1}.Contains({x, y})))
                    << x << "," << y;
            }
    EXPECT_TRUE(dark);

    EXPECT_FALSE(image.Load(directory + "/missing.png", error));
    EXPECT_FALSE(surface.WritePng(directory + "/no/such/folder/image.png", error));
}

} // namespace
