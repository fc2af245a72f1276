// The time axis: time and pixel arithmetic in both units, zoom limits, labels, the scroll bar's
// figures, the unit switch, times past the range of 64-bit picoseconds, and bad input (a clock
// that runs at no frequency, the time that is no time, a window with no room).
#include "TimelineTestSupport.h"

#include "gdi/GdiRecordingSurface.h"
#include "timeline/DbuCycleConversion.h"
#include "timeline/DbuTimelineGraphWindow.h"
#include "timeline/TimeAxisStandard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace
{

class TimeAxis : public TimelineTest
{
protected:
    // A timeline window (the standard axis at level 12) with its plot area from x = 80 to 1000.
    std::unique_ptr<DbuTimelineGraphWindow> MakeWindow(double cycleClockHz = 0)
    {
        if (cycleClockHz > 0)
            RegisterCycleClock(cycleClockHz);
        auto window = std::make_unique<DbuTimelineGraphWindow>();
        Axis(*window).SetLabelWidth(80);
        Axis(*window).SetWidth(1000);
        return window;
    }
    static TimeAxisStandard& Axis(DbuGraphWindow& window)
    {
        return dynamic_cast<TimeAxisStandard&>(window.Axis());
    }
};

// The times a pixel column draws, at levels from a nanosecond to a millisecond a pixel in both
// units (a 72 MHz clock, whose cycle is no whole number of nanoseconds): every time of the span
// lies in the column and the times just outside it in others, the time the pixel stands for lies
// inside it, and the spans of next columns follow each other without a gap (where a cycle is
// wider than a pixel, the columns between two cycles draw no time).
TEST_F(TimeAxis, APixelsSpanHoldsEveryTimeItDrawsAndNoOther)
{
    auto window = MakeWindow(72e6);
    TimeAxisStandard& axis = Axis(*window);
    for (const bool seconds : {true, false})
        for (const int level : {0, 3, 9, 12, 18})
        {
            SCOPED_TRACE(std::string(seconds ? "seconds" : "cycles") + ", level " + std::to_string(level));
            axis.OnMenuCommand(seconds ? 1 : 2);
            axis.SetZoomLevel(level);
            axis.SetOrigin(axis.GetOrigin() + 7 * 10'000);
            axis.SetZoomLevel(level);
            DbuTimeRange previous;
            for (int x = 100; x < 120; ++x)
            {
                const uint64_t middle = axis.PixelToTime(x);
                if (axis.TimeToPixel(middle).x != x)
                    continue;
                const DbuTimeRange span = DbuPixelTimeSpan(axis, middle);
                EXPECT_LE(span.first, middle);
                EXPECT_GE(span.last, middle);
                EXPECT_EQ(axis.TimeToPixel(span.first).x, x);
                EXPECT_EQ(axis.TimeToPixel(span.last).x, x);
                EXPECT_LT(axis.TimeToPixel(span.first - 1).x, x);
                EXPECT_GT(axis.TimeToPixel(span.last + 1).x, x);
                if (previous.last != kDbuNoTime)
                    EXPECT_EQ(span.first, previous.last + 1);
                EXPECT_EQ(DbuPixelTimeSpan(axis, span.last), span);
                previous = span;
            }
            EXPECT_NE(previous.last, kDbuNoTime) << "some column draws a time";
        }
    EXPECT_EQ(DbuPixelTimeSpan(axis, kDbuNoTime), DbuTimeRange{}) << "no time has no column";
}

TEST_F(TimeAxis, PixelsOfTimesInCyclesAndSeconds)
{
    // At 1 GHz a cycle is a nanosecond, so the two units can be read alike.
    auto window = MakeWindow(1e9);
    TimeAxisStandard& axis = Axis(*window);
    axis.OnMenuCommand(2);
    ASSERT_FALSE(axis.IsSeconds());
    struct Case
    {
        bool seconds;
        int level;
        uint64_t origin;
        uint64_t time;
        DbuPixelAnswer expected;
    };
    const Case cases[] = {
        {false, 2, 0, 1, {0, 82}},       // 5 cycles a step: (1 x 10 + 2) / 5
        {false, 0, 0, 1, {0, 90}},       // a cycle a step: 10 pixels
        {false, 0, 100, 99, {1, 80}},    // left of the origin
        {false, 0, 100, 192, {0, 1000}}, // the client width is still inside
        {false, 0, 100, 193, {2, 1000}}, // past it
        {true, 0, 0, 10, {0, 90}},       // 10 ns a step
        {true, 0, 0, 4, {0, 84}},        // rounded to the nearest pixel
        {true, 0, 1000, 0, {1, 80}},     {true, 36, 0, kDbuNoTime, {1, 80}}, // no time lies left of the plot
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.time);
        axis.OnMenuCommand(row.seconds ? 1 : 2);
        axis.SetZoomLevel(row.level);
        axis.SetOrigin(row.origin);
        EXPECT_EQ(axis.TimeToPixel(row.time), row.expected);
    }
    // Unclamped, the side is the same and x is where the time would be.
    axis.OnMenuCommand(1);
    axis.SetZoomLevel(0);
    axis.SetOrigin(1000);
    EXPECT_EQ(axis.TimeToPixelUnclamped(0), (DbuPixelAnswer{1, -919})) << "(-10000 + 5) / 10, toward zero";
    // Pixel to time: clamped to the plot area, and back again.
    axis.SetOrigin(0);
    EXPECT_EQ(axis.PixelToTime(90), 10u);
    EXPECT_EQ(axis.PixelToTime(0), 0u);
    EXPECT_EQ(axis.PixelToTime(5000), 920u) << "a pixel is a tenth of a step";
    EXPECT_EQ(axis.TimeToPixel(axis.PixelToTime(437)), (DbuPixelAnswer{0, 437}));
    // Far times at the coarsest level: no overflow on the way to the right edge.
    axis.SetZoomLevel(36);
    EXPECT_EQ(axis.TimeToPixel(uint64_t{1} << 62), (DbuPixelAnswer{2, 1000}));
}

TEST_F(TimeAxis, ZoomStopsAtEitherEndAndKeepsTheOriginOnTheGrid)
{
    auto window = MakeWindow(72e6);
    TimeAxisStandard& axis = Axis(*window);
    for (const bool seconds : {true, false})
    {
        SCOPED_TRACE(seconds ? "seconds" : "cycles");
        axis.OnMenuCommand(seconds ? 1 : 2);
        const int last = seconds ? TimeAxisStandard::kSecondsLevels - 1 : TimeAxisStandard::kCycleLevels - 1;
        axis.SetZoomLevel(0);
        EXPECT_FALSE(axis.ZoomIn(1));
        EXPECT_EQ(axis.GetZoomLevel(), 0);
        EXPECT_TRUE(axis.ZoomOut(100));
        EXPECT_EQ(axis.GetZoomLevel(), last);
        EXPECT_FALSE(axis.ZoomOut(1));
        std::vector<DbuGraphMenuItem> items;
        axis.AddZoomMenuItems(items);
        ASSERT_GE(items.size(), 3u);
        EXPECT_TRUE(items[0].enabled) << "zoom in";
        EXPECT_FALSE(items[1].enabled) << "zoom out at the last level";
        EXPECT_EQ(items.size(), seconds ? 16u : 14u) << "two zoom items, a separator and every third level";
        axis.SetZoomLevel(5);
        axis.SetOrigin(123457);
        axis.ZoomOut(1);
        EXPECT_EQ(axis.GetOrigin() %
                      (seconds ? TimeAxisStandard::SecondsStep(6) : TimeAxisStandard::CycleStep(6)),
                  0u);
    }
}

TEST_F(TimeAxis, SecondsLabelsShowTheLevelsDecimalsWithAPointInAnyLocale)
{
    auto window = MakeWindow();
    TimeAxisStandard& axis = Axis(*window);
    struct Case
    {
        int level;
        uint64_t originNs;
        uint64_t step;
        const char* expected;
    };
    const Case cases[] = {
        {0, 12'500'000'000, 0, "12.5000000s"},
        {24, 12'000'000'000, 0, "12s"},
        {15, 12'500'000'000, 0, "12.50s"},
        {3, 0, 70, "0.000007s"},
        {36, 0, 2, "7200s"},
    };
    // A user's locale with a decimal comma changes none of them.
    struct CommaPoint : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name))
            break;
    for (const Case& row : cases)
    {
        axis.SetZoomLevel(row.level);
        axis.SetOrigin(row.originNs);
        EXPECT_EQ(axis.SecondsLabel(row.step), row.expected);
    }
    std::setlocale(LC_NUMERIC, previousC.c_str());
    std::locale::global(previous);
}

TEST_F(TimeAxis, TheScrollBarsFiguresStayWithin14BitsAndInProportion)
{
    auto window = MakeWindow();
    TimeAxisStandard& axis = Axis(*window);
    axis.SetZoomLevel(12);
    const uint64_t length = uint64_t{1} << 40;
    axis.SetOrigin(length / 2);
    const auto info = axis.GetScrollInfo({0, length});
    EXPECT_LE(info.maximum, 16383u);
    EXPECT_LE(info.page, 16383u);
    EXPECT_LE(info.position, 16383u);
    EXPECT_GE(info.maximum, 8192u) << "halved no further than needed";
    EXPECT_NEAR(double(info.position) / double(info.maximum), 0.5, 0.01);
    // A reversed range has no length; an empty thumb range moves nothing.
    EXPECT_GE(axis.GetScrollInfo({length, 0}).maximum, 1u);
    EXPECT_FALSE(axis.ScrollToThumb(5, 0, {0, length}));
    // Scrolling back stops at 0.
    axis.SetOrigin(5);
    EXPECT_TRUE(axis.ScrollBack(1));
    EXPECT_EQ(axis.GetOrigin(), 0u);
    EXPECT_FALSE(axis.ScrollBack(0));
}

// At 72 MHz, 10k cycles are 138.9 us: the first seconds level that reaches it is 200 us (13), and
// 200 us are 14400 cycles, the level below 20k cycles (12). The origin lands on the new level's
// grid in both directions.
TEST_F(TimeAxis, SwitchingUnitsPicksTheLevelOfTheSameSpanAndAlignsToIt)
{
    auto window = MakeWindow(72e6);
    TimeAxisStandard& axis = Axis(*window);
    axis.OnMenuCommand(2);
    axis.SetZoomLevel(12);
    axis.SetOrigin(7 * 10'000);
    axis.OnMenuCommand(1);
    EXPECT_TRUE(axis.IsSeconds());
    EXPECT_EQ(axis.GetZoomLevel(), 13);
    EXPECT_EQ(axis.GetOrigin() % TimeAxisStandard::SecondsStep(13), 0u);
    EXPECT_EQ(axis.GetOrigin(), 800'000u) << "70000 cycles are 972.2 us, aligned down to 200 us";
    EXPECT_TRUE(axis.Update()) << "a unit switch repaints";
    axis.OnMenuCommand(2);
    EXPECT_FALSE(axis.IsSeconds());
    EXPECT_EQ(axis.GetZoomLevel(), 12);
    EXPECT_EQ(axis.GetOrigin() % TimeAxisStandard::CycleStep(12), 0u);
    EXPECT_EQ(axis.GetOrigin(), 50'000u) << "800 us are 57600 cycles, aligned down to 10k";
}

TEST_F(TimeAxis, CycleTimesPastTheRangeOfPicosecondsKeepTheirOrder)
{
    RegisterCycleClock(72e6);
    // 2 x 10^16 ns is about 231 days, past what 64-bit picoseconds hold.
    const uint64_t times[] = {1'000'000'000, 9'000'000'000'000'000, 20'000'000'000'000'000,
                              1'000'000'000'000'000'000, kDbuNoTime - 1};
    uint64_t previous = 0;
    for (const uint64_t time : times)
    {
        SCOPED_TRACE(time);
        const uint64_t cycles = DbuNanosecondsToCycles(kClock, time);
        EXPECT_GT(cycles, previous);
        previous = cycles;
        if (time <= 1'000'000'000'000'000'000)
        {
            EXPECT_NEAR(double(cycles), double(time) * 0.072, double(time) * 0.072 * 1e-9 + 1);
            EXPECT_NEAR(double(DbuCyclesToNanoseconds(kClock, cycles)), double(time),
                        double(time) * 1e-9 + 14);
        }
    }
}

TEST_F(TimeAxis, AClockAtNoFrequencyOffersNoCyclesAndDividesByNothing)
{
    auto window = MakeWindow(0.0001);
    Dbu::Trace::TimepieceRegistry::Instance().SetBaseFrequency(kClock, 0);
    TimeAxisStandard& axis = Axis(*window);
    EXPECT_TRUE(window->HasCycleClock());
    EXPECT_FALSE(axis.CyclesAvailable());
    std::vector<DbuGraphMenuItem> items;
    axis.AddUnitMenuItems(items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].checked);
    EXPECT_FALSE(items[1].enabled);
    axis.OnMenuCommand(2);
    EXPECT_TRUE(axis.IsSeconds());
    EXPECT_EQ(DbuNanosecondsToCycles(kClock, 5000), 0u);
    EXPECT_EQ(DbuCyclesToNanoseconds(kClock, 5000), 0u);
    // A stored cycle unit comes back as seconds.
    UxContentStorage storage;
    storage.Save(2, "TimelineUnitSeconds", false);
    storage.Save(2, "TimelineZoom", 40);
    axis.RestoreState(storage);
    EXPECT_TRUE(axis.IsSeconds());
    EXPECT_EQ(axis.GetZoomLevel(), TimeAxisStandard::kSecondsLevels - 1)
        << "a stored 40 shows the last level";
    storage.Save(2, "TimelineZoom", -3);
    axis.RestoreState(storage);
    EXPECT_EQ(axis.GetZoomLevel(), 0);
}

TEST_F(TimeAxis, ScrollIntoViewFitsAPairRecentresAndStaysNearTheData)
{
    auto window = MakeWindow();
    TimeAxisStandard& axis = Axis(*window);
    axis.SetZoomLevel(0);
    EXPECT_FALSE(axis.ScrollIntoView(kDbuNoTime, kDbuNoTime, true, false));
    // 920 pixels are 92 steps; 1 ms over 92 steps needs more than 10.87 us a step: 20 us.
    EXPECT_TRUE(axis.ScrollIntoView(5'000'000, 6'000'000, true, false));
    EXPECT_EQ(axis.GetZoomLevel(), 10);
    EXPECT_EQ(axis.GetOrigin(), 5'000'000u);
    EXPECT_TRUE(axis.IsVisible(6'000'000));
    // A single time outside the view is centred.
    EXPECT_TRUE(axis.ScrollIntoView(50'000'000, kDbuNoTime, false, false));
    EXPECT_TRUE(axis.IsVisible(50'000'000));
    const DbuPixelAnswer at = axis.TimeToPixel(50'000'000);
    EXPECT_NEAR(at.x, 540, 10);
    // A plot narrower than a step leaves level and origin to the centring alone.
    axis.SetWidth(85);
    const int level = axis.GetZoomLevel();
    axis.ScrollIntoView(0, 100'000'000, true, false);
    EXPECT_EQ(axis.GetZoomLevel(), level);
}

TEST_F(TimeAxis, PanningMovesByPixelsStopsAtZeroAndIgnoresTheOtherUnit)
{
    auto window = MakeWindow(1e9);
    TimeAxisStandard& axis = Axis(*window);
    axis.SetZoomLevel(3); // 100 ns a step
    axis.SetOrigin(1000);
    const auto snapshot = axis.CreateSnapshot();
    EXPECT_TRUE(axis.PanFromSnapshot(*snapshot, 50));
    EXPECT_EQ(axis.GetOrigin(), 1500u);
    EXPECT_TRUE(axis.PanFromSnapshot(*snapshot, -500));
    EXPECT_EQ(axis.GetOrigin(), 0u);
    EXPECT_TRUE(snapshot->Differs(*axis.CreateSnapshot()));
    axis.OnMenuCommand(2);
    EXPECT_FALSE(axis.PanFromSnapshot(*snapshot, 10));
}

TEST_F(TimeAxis, DrawingPutsTheTicksAndLabelsOnTheGridOfAbsoluteTime)
{
    auto window = MakeWindow();
    TimeAxisStandard& axis = Axis(*window);
    axis.SetZoomLevel(12); // 100 us a step
    axis.SetOrigin(3 * 100'000);
    GdiRecordingSurface dc(1000, 40);
    axis.Draw(dc, {0, 10, 1000, 40});
    const auto lines = dc.OfKind(GdiPrimitive::Kind::Line);
    std::vector<int> labelled;
    for (const GdiPrimitive& line : lines)
        if (line.from.x == line.to.x && line.from.y == 14 - 2 && line.to.y == 14 + 4)
            labelled.push_back(line.from.x);
    ASSERT_FALSE(labelled.empty());
    // The first labelled tick is where absolute time reaches a whole group of steps.
    const auto texts = dc.OfKind(GdiPrimitive::Kind::Text);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(labelled[0], 150) << "7 steps right of 300 us is 1 ms";
    EXPECT_EQ(texts[1].text, "0.001s");
    for (int x : labelled)
        EXPECT_EQ(((x - 80) / 10 + 3) % 10, 0) << x;
    // Axis line black, its shadow grey, the band white.
    EXPECT_EQ(dc.Primitives().front().kind, GdiPrimitive::Kind::Fill);
    EXPECT_EQ(dc.Primitives().front().color, GdiRGB(255, 255, 255));
    EXPECT_EQ(lines[0].color, GdiRGB(225, 225, 225));
    EXPECT_EQ(lines[1].color, GdiRGB(0, 0, 0));
}

TEST_F(TimeAxis, AWindowWithNoRoomDrawsNothingOutOfBounds)
{
    auto window = MakeWindow();
    TimeAxisStandard& axis = Axis(*window);
    axis.SetWidth(0);
    GdiRecordingSurface dc(0, 0);
    axis.Draw(dc, {0, 0, 0, 0});
    EXPECT_TRUE(dc.Primitives().empty());
    EXPECT_EQ(axis.TimeToPixel(5), (DbuPixelAnswer{2, 0}));
    EXPECT_EQ(axis.PixelToTime(40), 0u);
    EXPECT_FALSE(axis.IsVisible(kDbuNoTime));
}

} // namespace
