// The renderers of a stripe row drawn without a window: row heights, the zero line and the
// logarithmic scale, when a value label fits, the binary graph at the plot's right edge, and
// bad ranges and values that must neither crash nor draw outside the row.
#include "StripeTestSupport.h"
#include "TimelineTestSupport.h"

#include "gdi/GdiRecordingSurface.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace
{

constexpr int kGraphLeft = 100;
constexpr int kGraphRight = 500;

class StripeGraph : public TimelineTest
{
protected:
    void SetUp() override { RegisterCycleClock(1e9); }

    std::unique_ptr<DbuStripeGraph> Make(const GraphSetup& setup, bool isSigned = false, int row = 1,
                                         uint32_t period = 0)
    {
        DataLogSymbol symbol;
        symbol.data = period;
        symbol.ok = true;
        symbol.signedVal = isSigned;
        symbol.noOfBytes = 4;
        symbol.desc = "source";
        auto graph = DbuMakeStripeGraph(row, setup, symbol, host);
        graph->SetTextHeights(10, 8);
        GraphColors colors;
        for (size_t i = 0; i < colors.at.size(); ++i)
            colors.at[i] = GdiRGB(10 * static_cast<unsigned>(i) + 5, 0, 0);
        graph->SetColors(colors);
        return graph;
    }

    static GraphSetup Setup(uint32_t kind, uint32_t factor, uint32_t mode, int64_t lower, int64_t upper)
    {
        GraphSetup setup;
        setup.kind = kind;
        setup.heightFactor = factor;
        setup.rangeMode = mode;
        setup.userLower = lower;
        setup.userUpper = upper;
        return setup;
    }

    // Lays the samples out in a row at the top of the surface and paints it.
    void Draw(DbuStripeGraph& graph, const std::vector<DbuStripeSample>& samples, int rowTop = 0)
    {
        const int bottom = rowTop + graph.GetHeight();
        const GdiRect area{kGraphLeft, rowTop, kGraphRight, bottom - 1};
        graph.Layout(dc, area, samples);
        graph.Paint(dc, {0, rowTop, kGraphLeft, bottom}, area, {});
    }

    StripeTestTime time{kGraphLeft, kGraphRight};
    StripeTestGraphHost host{time};
    GdiRecordingSurface dc{600, 300};
};

TEST_F(StripeGraph, RowsAreAsHighAsTheirFactorAndABinaryRowAsItsFonts)
{
    const struct
    {
        uint32_t kind;
        uint32_t factor;
        int height;
    } cases[] =
        {
            {kDbuGraphLine, 1, 34},   {kDbuGraphLine, 2, 66},    {kDbuGraphColumn, 4, 130},
            {kDbuGraphBar, 2, 66},    {kDbuGraphAnalog, 4, 130}, {kDbuGraphLine, 3, 34},
            {kDbuGraphBinary, 4, 12}, // max(2 x (8 / 2 + 2), 10): the factor does not count
        };
    for (const auto& c : cases)
        EXPECT_EQ(Make(Setup(c.kind, c.factor, 0, 0, 0))->GetHeight(), c.height)
            << "kind " << c.kind << " factor " << c.factor;
}

TEST_F(StripeGraph, ASignedRangeAroundZeroPutsTheZeroLineAtItsShareOfTheRow)
{
    auto graph = Make(Setup(kDbuGraphLine, 4, 2, -100, 300), true);
    EXPECT_EQ(graph->GetHeight(), 130);
    EXPECT_TRUE(graph->ZeroInside());
    EXPECT_EQ(graph->ZeroOffset(), 97);
    Draw(*graph, {});
    EXPECT_EQ(graph->MapValue(300).y, 0) << "the top of the row";
    EXPECT_EQ(graph->MapValue(0).y, 97);
    EXPECT_TRUE(graph->MapValue(301).outOfRange);
    // The zero line is drawn across the graph area in the label background's colour.
    bool zeroLine = false;
    for (const GdiPrimitive& fill : dc.OfKind(GdiPrimitive::Kind::Fill))
        zeroLine = zeroLine ||
                   (fill.rect == GdiRect{kGraphLeft, 97, kGraphRight, 98} && fill.color == GdiRGB(35, 0, 0));
    EXPECT_TRUE(zeroLine);
}

TEST_F(StripeGraph, ALogarithmicColumnScaleSpansWholeDecadesAndBoundsWithoutALogarithmStayLinear)
{
    const struct
    {
        int64_t lower;
        int64_t upper;
        bool log;
        int64_t scaleLower;
        int64_t scaleUpper;
    } cases[] = {
        {5, 5000, true, 0, 400}, {10, 1000, true, 100, 300},  {1, 10, true, 0, 100},
        {0, 100, false, 0, 100}, {-10, 100, false, -10, 100}, {-50, -5, false, -50, -5},
    };
    for (const auto& c : cases)
    {
        GraphSetup setup = Setup(kDbuGraphColumn, 4, 2, c.lower, c.upper);
        setup.logScale = true;
        auto graph = Make(setup);
        EXPECT_EQ(graph->UsesLogScale(), c.log) << c.lower << ".." << c.upper;
        EXPECT_EQ(graph->ScaleLower(), c.scaleLower) << c.lower << ".." << c.upper;
        EXPECT_EQ(graph->ScaleUpper(), c.scaleUpper) << c.lower << ".." << c.upper;
    }
    GraphSetup setup = Setup(kDbuGraphColumn, 4, 2, 5, 5000);
    setup.logScale = true;
    auto graph = Make(setup);
    Draw(*graph, {StripeTestSample(10, 50)});
    std::vector<int> gridLines;
    for (const GdiPrimitive& fill : dc.OfKind(GdiPrimitive::Kind::Fill))
        if (fill.color == GdiRGB(25, 0, 0) && fill.rect.Height() == 1 && fill.rect.left == kGraphLeft)
            gridLines.push_back(fill.rect.top);
    EXPECT_EQ(gridLines, (std::vector<int>{32, 64, 96})) << "the three inner decades of four";
}

TEST_F(StripeGraph, AValueLabelNeedsASegmentOfEightPixels)
{
    host.valueText = ".";
    for (const int width : {7, 8, 30})
    {
        GraphSetup setup = Setup(kDbuGraphLine, 1, 2, 0, 100);
        setup.showValues = true;
        auto graph = Make(setup);
        Draw(*graph, {StripeTestSample(10, 100), StripeTestSample(10 + width, 0)});
        ASSERT_FALSE(graph->Segments().empty());
        const DbuStripeGraph::Segment& first = graph->Segments().front();
        EXPECT_EQ(first.x1 - first.x0, width);
        EXPECT_EQ(first.label.empty(), width < 8) << width << " pixels";
    }
}

TEST_F(StripeGraph, ABinaryIntervalBeyondThePlotDoesNotJoinTheLastVisibleOne)
{
    host.logEnd = 1000;
    auto graph = Make(Setup(kDbuGraphBinary, 1, 3, 0, 0));
    // On from 0, off from 300; the next change lies past the plot's right edge (400 pixels).
    Draw(*graph, {StripeTestSample(0, 1), StripeTestSample(300, 0), StripeTestSample(450, 1),
                  StripeTestSample(500, 0)});
    const auto& segments = graph->Segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].value, 1);
    EXPECT_EQ(segments[0].x1, kGraphLeft + 300);
    EXPECT_EQ(segments[1].value, 0) << "the off stretch at the edge stays off";
    EXPECT_EQ(segments[1].x1, kGraphRight);
    EXPECT_EQ(segments[0].label, "300ns") << "an on interval wide enough shows its duration";
}

// Short stays a wide gap apart (an interrupt of a few cycles every few hundred pixels): each stay
// is its own narrow on segment and the gaps between stay off; changes crowded into two pixels
// still make one stretch.
TEST_F(StripeGraph, ABinaryBlipAfterAWideOffStretchStaysNarrowAndTheStretchOff)
{
    host.logEnd = 390;
    auto graph = Make(Setup(kDbuGraphBinary, 1, 3, 0, 0));
    Draw(*graph, {StripeTestSample(10, 1), StripeTestSample(11, 0), StripeTestSample(200, 1),
                  StripeTestSample(201, 0), StripeTestSample(300, 1), StripeTestSample(301, 0),
                  StripeTestSample(302, 1), StripeTestSample(303, 0)});
    std::vector<std::pair<int, int64_t>> ends;
    for (const auto& segment : graph->Segments())
        ends.emplace_back(segment.x1 - kGraphLeft, segment.value);
    EXPECT_EQ(ends, (std::vector<std::pair<int, int64_t>>{
                        {11, 1}, {200, 0}, {201, 1}, {300, 0}, {303, 1}, {390, 0}}));
}

// Many samples to a pixel column: each sample lands in the column the axis gives its time,
// whatever the clock's rate, also at each column's edge (a line's segment holds the value of
// the last sample of its column).
TEST_F(StripeGraph, DenseSamplesLandInTheColumnsTheAxisGivesThem)
{
    for (const double frequency : {1e9, 72e6, 3e9})
    {
        SCOPED_TRACE(frequency);
        Dbu::Trace::TimepieceRegistry::Instance().Reset();
        RegisterCycleClock(frequency);
        time.nsPerPixel = 7;
        std::vector<DbuStripeSample> samples;
        std::map<int, int64_t> expected;
        for (uint32_t tick = 0; tick < 2000; ++tick)
        {
            DbuStripeSample sample = StripeTestSample(0, tick);
            sample.time = Dbu::Trace::Timestamp::OfCount(0, tick);
            samples.push_back(sample);
            const DbuPixelAnswer pixel = time.TimeToPixel(sample.time.ToNanoseconds());
            if (pixel.side == 0)
                expected[pixel.x] = tick;
        }
        auto graph = Make(Setup(kDbuGraphLine, 1, 2, 0, 2000));
        Draw(*graph, samples);
        std::map<int, int64_t> columns;
        for (const DbuStripeGraph::Segment& segment : graph->Segments())
            columns[segment.x0] = segment.value;
        EXPECT_EQ(columns, expected);
    }
}

// Bad ranges and values in every renderer: a range whose bounds are equal, values far outside
// it, invalid samples, a display conversion that reaches the ends of the number line, and a
// row without height. Nothing may be drawn outside the row (the analog line within a margin of
// its height), and no conversion may overflow (the sanitizers see it).
// The analog graph maps a value as the line graph does: the height above the bottom truncated,
// a value of the range at least a pixel above it; outside the range it runs on beyond the edge.
TEST_F(StripeGraph, TheAnalogAndTheLineGraphPutAValueAtOneHeight)
{
    for (const int64_t lower : {0, 10})
    {
        auto line = Make(Setup(kDbuGraphLine, 1, 2, lower, 100));
        auto analog = Make(Setup(kDbuGraphAnalog, 1, 2, lower, 100));
        const std::vector<uint32_t> values{10, 11, 30, 50, 77, 99, 100};
        std::vector<DbuStripeSample> samples;
        for (size_t i = 0; i < values.size(); ++i)
            samples.push_back(StripeTestSample(10 + 20 * i, values[i]));
        Draw(*line, {});
        Draw(*analog, samples);
        ASSERT_EQ(analog->Segments().size(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(analog->Segments()[i].y, line->MapValue(values[i]).y)
                << values[i] << " in " << lower << "..100";
        EXPECT_EQ(line->MapValue(lower).y, line->GetHeight() - 2) << "a pixel above the bottom";
    }
    auto analog = Make(Setup(kDbuGraphAnalog, 1, 2, 10, 100));
    Draw(*analog, {StripeTestSample(10, 0), StripeTestSample(30, 200)});
    ASSERT_EQ(analog->Segments().size(), 2u);
    EXPECT_GT(analog->Segments()[0].y, analog->GetHeight() - 1) << "below the row";
    EXPECT_LT(analog->Segments()[1].y, 0) << "above the row";
}

// With "values" off the column graph draws no value label, the continuation's neither.
TEST_F(StripeGraph, TheColumnGraphDrawsValueLabelsOnlyWithValuesOn)
{
    host.valueText = "7";
    for (const bool values : {false, true})
    {
        GraphSetup setup = Setup(kDbuGraphColumn, 4, 2, 0, 100);
        setup.showValues = values;
        auto graph = Make(setup, false, 1, 20);
        dc.Clear();
        Draw(*graph, {StripeTestSample(40, 50), StripeTestSample(80, 60), StripeTestSample(120, 70)});
        size_t labels = 0;
        for (const GdiPrimitive& text : dc.OfKind(GdiPrimitive::Kind::Text))
            labels += text.from.x >= kGraphLeft ? 1 : 0;
        if (values)
            EXPECT_GE(labels, 3u);
        else
            EXPECT_EQ(labels, 0u);
    }
}

// Many samples in one pixel column are laid out from a few of them: every kind lays out the same
// segments and draws the same primitives as from all of them, and a column draws a few
// primitives however many samples fall into it. The samples after the first one beyond the plot
// change nothing of what is drawn, but push the count over what the layout thins out.
TEST_F(StripeGraph, ADenseColumnIsLaidOutFromAFewSamplesAsFromAllOfThem)
{
    time.nsPerPixel = 1000;
    std::vector<DbuStripeSample> samples;
    const auto add = [&samples](uint64_t column, uint32_t count, uint32_t seed, bool invalidOne)
    {
        for (uint32_t k = 0; k < count; ++k)
            samples.push_back(StripeTestSample(column * 1000 + 10 + k * (980 / count), (seed + k * 37) % 101,
                                               !(invalidOne && k == count / 2)));
    };
    for (uint64_t column = 0; column < 12; ++column)
        add(column, 60, static_cast<uint32_t>(column), column == 5);
    add(20, 3, 7, false);   // a sparse column, after a gap
    add(30, 90, 50, false); // a dense one after another gap
    for (uint64_t column = 31; column < 40; ++column)
        add(column, 50, 13, false); // equal values in turn
    for (uint32_t k = 0; k < 50; ++k)
        samples.push_back(StripeTestSample(40 * 1000 + 10 + k * 19, 100)); // one value throughout
    samples.push_back(StripeTestSample(600 * 1000, 1));                    // beyond the plot's right edge
    const size_t width = kGraphRight - kGraphLeft;
    ASSERT_LE(samples.size(), 4 * width) << "laid out whole";
    std::vector<DbuStripeSample> more = samples;
    while (more.size() <= 4 * width)
        more.push_back(StripeTestSample(700 * 1000 + more.size(), 5));

    for (uint32_t kind = 0; kind < kDbuGraphKindCount; ++kind)
    {
        SCOPED_TRACE("kind " + std::to_string(kind));
        GraphSetup setup = Setup(kind, 4, 2, 0, 100);
        setup.showValues = true;
        auto whole = Make(setup, false, 1, 300);
        auto thinned = Make(setup, false, 1, 300);
        dc.Clear();
        Draw(*whole, samples);
        const std::vector<GdiPrimitive> drawn = dc.Primitives();
        dc.Clear();
        Draw(*thinned, more);
        ASSERT_EQ(thinned->Segments().size(), whole->Segments().size());
        for (size_t i = 0; i < whole->Segments().size(); ++i)
        {
            const DbuStripeGraph::Segment& a = whole->Segments()[i];
            const DbuStripeGraph::Segment& b = thinned->Segments()[i];
            EXPECT_TRUE(a.x0 == b.x0 && a.x1 == b.x1 && a.startY == b.startY && a.y == b.y &&
                        a.high == b.high && a.low == b.low && a.placement == b.placement &&
                        a.parity == b.parity && a.outOfRange == b.outOfRange && a.invalid == b.invalid &&
                        a.joined == b.joined && a.value == b.value && a.label == b.label)
                << "segment " << i << " at " << a.x0;
        }
        ASSERT_EQ(dc.Primitives().size(), drawn.size());
        std::map<int, int> perColumn;
        for (const GdiPrimitive& primitive : dc.Primitives())
            if (primitive.kind == GdiPrimitive::Kind::Fill && primitive.rect.Width() == 1 &&
                primitive.rect.left >= kGraphLeft)
                ++perColumn[primitive.rect.left];
        for (const auto& [x, count] : perColumn)
            EXPECT_LE(count, 8) << "one-pixel primitives at x " << x;
    }
}

TEST_F(StripeGraph, BadRangesAndValuesDrawNothingOutsideTheRow)
{
    class ExtremeHost final : public DbuStripeGraphHost
    {
    public:
        explicit ExtremeHost(StripeTestGraphHost& inner) : inner_(inner) {}
        std::string GetSourceTitle(int row) const override { return inner_.GetSourceTitle(row); }
        std::string FormatValue(int row, int64_t value) const override
        {
            return inner_.FormatValue(row, value);
        }
        int64_t ValueToDisplay(bool isUpper, int, int64_t) const override
        {
            return isUpper ? INT64_MAX : INT64_MIN;
        }
        int64_t ValueFromDisplay(int, int64_t value) const override { return value; }
        GdiFont GetTextFont() const override { return inner_.GetTextFont(); }
        GdiFont GetDigitFont() const override { return inner_.GetDigitFont(); }
        uint64_t GetLogEndTime() const override { return 800; }
        bool AsksValueColors() override { return true; }
        bool AlternateIntervals() const override { return true; }
        const TimeInfoI& GraphTime() const override { return inner_.GraphTime(); }
        int GraphClock() const override { return 0; }
        std::string FormatDuration(uint64_t ns) const override { return inner_.FormatDuration(ns); }

    private:
        StripeTestGraphHost& inner_;
    } extreme(host);

    const std::vector<DbuStripeSample> samples{
        StripeTestSample(5, 0x7FFFFFFF), StripeTestSample(40, 0x80000000), StripeTestSample(80, 7),
        StripeTestSample(120, 0, false), StripeTestSample(160, 8),         StripeTestSample(161, 0xFFFFFFFF),
        StripeTestSample(900, 3)};
    const struct
    {
        int64_t lower;
        int64_t upper;
        bool isSigned;
        bool extremeHost;
    } ranges[] = {{7, 7, false, false},
                  {-3, -3, true, false},
                  {0, 1, true, false},
                  {-1, 0, true, false},
                  {0, 0, false, true}};
    for (uint32_t kind = 0; kind < kDbuGraphKindCount; ++kind)
        for (const auto& range : ranges)
            for (const bool flat : {false, true})
            {
                SCOPED_TRACE("kind " + std::to_string(kind) + " range " + std::to_string(range.lower) + ".." +
                             std::to_string(range.upper) + (flat ? " in a row 0 pixels high" : ""));
                DataLogSymbol symbol;
                symbol.signedVal = range.isSigned;
                symbol.noOfBytes = 4;
                GraphSetup setup = Setup(kind, 1, 2, range.lower, range.upper);
                setup.showValues = true;
                setup.fill = true;
                DbuStripeGraphHost& chosen =
                    range.extremeHost ? static_cast<DbuStripeGraphHost&>(extreme) : host;
                auto graph = DbuMakeStripeGraph(1, setup, symbol, chosen);
                graph->SetTextHeights(10, 8);
                graph->SetAutoRange(range.lower, range.upper);
                dc.Clear();
                const int top = 100;
                const int height = flat ? 0 : graph->GetHeight();
                const GdiRect area{kGraphLeft, top, kGraphRight, top + std::max(height - 1, 0)};
                graph->Layout(dc, area, samples);
                graph->Paint(dc, {0, top, kGraphLeft, top + height}, area, {});
                const int margin = kind == kDbuGraphAnalog ? graph->GetHeight() : 0;
                for (const GdiPrimitive& primitive : dc.Primitives())
                {
                    if (primitive.kind == GdiPrimitive::Kind::Text)
                        continue;
                    const GdiRect drawn = primitive.kind == GdiPrimitive::Kind::Fill
                                              ? primitive.rect
                                              : GdiRect{std::min(primitive.from.x, primitive.to.x),
                                                        std::min(primitive.from.y, primitive.to.y),
                                                        std::max(primitive.from.x, primitive.to.x) + 1,
                                                        std::max(primitive.from.y, primitive.to.y) + 1};
                    EXPECT_GE(drawn.left, 0);
                    EXPECT_LE(drawn.right, kGraphRight);
                    EXPECT_GE(drawn.top, top - margin);
                    // The label cell's frame reaches one pixel down, under the next row's top.
                    const int frame = drawn.right <= kGraphLeft ? 1 : 0;
                    EXPECT_LE(drawn.bottom, top + std::max(height, 1) + margin + frame);
                }
            }
}

} // namespace
