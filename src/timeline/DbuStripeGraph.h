#pragma once
// The graph of one source row of a log stripe: the row's label cell and its samples in the
// graph area. Layout turns the samples of the visible range into screen segments and runs only
// when the samples or the geometry changed; Paint draws the label, background, grid and
// segments at every draw. The five renderers differ in how a sample becomes a segment.
#include "gdi/GdiSurface.h"
#include "logs/DbuLogManager.h"
#include "logs/DbuStripeContentFeed.h"
#include "timeline/DbuGraphWindowStripe.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The user's choices for one row.
struct GraphSetup
{
    uint32_t kind = 0; // 0 line, 1 bar, 2 column, 3 binary, 4 analog
    uint32_t heightFactor = 1;
    uint32_t rangeMode = 0; // 0 observed, 1 declared, 2 the user's, 3 without scale
    uint32_t savedRangeMode = 0;
    bool flagA = false;
    bool showValues = false;
    bool fill = false;
    bool logScale = false;
    int64_t userLower = 0;
    int64_t userUpper = 0;
    uint32_t allowedKinds = 0x1F; // bits 0-4 the kinds offered; bit 15 hides the kind submenu
    bool allowSourceSwitch = false;
    bool allowListWindow = false;
    bool operator==(const GraphSetup&) const = default;
};

inline constexpr uint32_t kDbuGraphLine = 0;
inline constexpr uint32_t kDbuGraphBar = 1;
inline constexpr uint32_t kDbuGraphColumn = 2;
inline constexpr uint32_t kDbuGraphBinary = 3;
inline constexpr uint32_t kDbuGraphAnalog = 4;
inline constexpr uint32_t kDbuGraphKindCount = 5;
inline constexpr uint32_t kDbuRangeNone = 3;

// The colours a stripe kind hands a row, by role.
struct GraphColors
{
    enum Role
    {
        OutOfRange = 0,
        Background = 1,
        Grid = 2,
        LabelBackground = 3, // also the zero line
        LabelFrame = 4,
        LabelText = 5,
        Line = 6, // also the separator at the top of a row
        CurrentValue = 7,
        ValueText = 8,
        ValueTextOnFill = 9,
        Fill = 10,
    };
    std::array<GdiColor, 13> at{};
    GdiColor operator[](Role role) const { return at[role]; }
};

// What a graph asks of the stripe it belongs to.
class DbuStripeGraphHost
{
public:
    virtual std::string GetSourceTitle(int row) const = 0;
    virtual std::string FormatValue(int row, int64_t value) const = 0;
    virtual int64_t ValueToDisplay(bool isUpper, int row, int64_t value) const = 0;
    virtual int64_t ValueFromDisplay(int row, int64_t value) const = 0;
    virtual GdiFont GetTextFont() const = 0;
    virtual GdiFont GetDigitFont() const = 0;
    virtual uint64_t GetLogEndTime() const = 0;
    virtual bool AsksValueColors() = 0;
    virtual bool AlternateIntervals() const = 0;
    virtual const TimeInfoI& GraphTime() const = 0;
    virtual int GraphClock() const = 0;
    // A duration as the window shows times (elapsed time, or cycles).
    virtual std::string FormatDuration(uint64_t nanoseconds) const = 0;

protected:
    ~DbuStripeGraphHost() = default;
};

// Where a value's label sits relative to its level: 1 above, 2 below, 3 on a bar reaching up
// from the zero line or bottom, 4 on a bar hanging down from the zero line or top, 0 none.
struct DbuGraphLevel
{
    int y = 0;
    int base = 0; // the other end of the value's bar
    int placement = 0;
    bool outOfRange = false;
};

// The value masked to the source's width and, for a signed source, sign-extended.
inline int64_t DbuGraphSourceValue(uint32_t raw, const DataLogSymbol& symbol)
{
    constexpr uint32_t kMasks[] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
    const uint32_t bytes = symbol.noOfBytes < 4 ? symbol.noOfBytes : 4;
    const uint32_t value = raw & kMasks[bytes];
    if (symbol.signedVal && bytes > 0)
    {
        const uint32_t sign = 1u << (bytes * 8 - 1);
        if (value & sign)
            return static_cast<int64_t>(value) - (static_cast<int64_t>(sign) << 1);
    }
    return value;
}

class DbuStripeGraph
{
public:
    using Selection = DbuGraphWindow::Stripe::SelectionPixels;

    struct Segment
    {
        int x0 = 0;
        int x1 = 0;
        int startY = 0; // the previous level
        int y = 0;      // the level
        int high = 0;   // the highest y of the samples in the segment
        int low = 0;    // the lowest
        int placement = 0;
        bool parity = false;
        bool outOfRange = false;
        bool invalid = false;
        bool joined = false; // several samples in one pixel column, or several changes
        int64_t value = 0;
        std::string label;
    };

    struct LabelTexts
    {
        std::string title;
        std::string scale;
        std::string lower;
        std::string upper;
        bool rangeKnown = false;
    };

    DbuStripeGraph(int row, const GraphSetup& setup, const DataLogSymbol& symbol, DbuStripeGraphHost& host);
    virtual ~DbuStripeGraph() = default;
    DbuStripeGraph(const DbuStripeGraph&) = delete;
    DbuStripeGraph& operator=(const DbuStripeGraph&) = delete;

    virtual int GetHeight() const { return height_; }
    void Layout(GdiSurface& dc, const GdiRect& area, const std::vector<DbuStripeSample>& samples);
    void Paint(GdiSurface& dc, const GdiRect& labelRect, const GdiRect& area, const Selection& selection);
    virtual bool CanFill() const { return false; }
    virtual bool HasValueGrid() const { return false; }
    virtual bool SupportsLogScale() const { return false; }

    void ApplySetup(const GraphSetup& setup);
    void SetAutoRange(int64_t lower, int64_t upper);
    void SetTextHeights(int text, int digit);
    void SetColors(const GraphColors& colors) { colors_ = colors; }
    void SetFirstSamplePosition(uint32_t position) { firstSamplePosition_ = position; }
    LabelTexts GetLabelTexts() const;

    const GraphSetup& Setup() const { return setup_; }
    const std::vector<Segment>& Segments() const { return segments_; }
    int ZeroOffset() const { return zeroOffset_; }
    bool ZeroInside() const { return zeroInside_; }
    // The range the scale shows: raw values, or hundredths of a decade on a logarithmic scale.
    int64_t ScaleLower() const { return UsesLogScale() ? logLower_ : lower_; }
    int64_t ScaleUpper() const { return UsesLogScale() ? logUpper_ : upper_; }
    bool UsesLogScale() const;
    // Where a value lies in the area of the last layout (line mapping: a value outside the range
    // at the edge it passed, flagged).
    DbuGraphLevel MapValue(int64_t value) const;
    // Where a value lies by the rules of a value inside the range, one mapping for the line and
    // the analog graph; `onRow` keeps it on the row, else (analog) a value outside the range lies
    // beyond the row's edge.
    DbuGraphLevel MapInRange(int64_t value, bool onRow) const;

protected:
    virtual void LayoutSamples(GdiSurface& dc, const std::vector<DbuStripeSample>& samples) = 0;
    virtual void DrawSamples(GdiSurface& dc) = 0;
    virtual void ComputeHeight();
    virtual void PrepareLabels();
    virtual void DrawLabel(GdiSurface& dc, const GdiRect& rect);
    void DrawGraphBackground(GdiSurface& dc, const GdiRect& rect, bool shaded);
    void FillInSelection(GdiSurface& dc, const GdiRect& rect, GdiColor color, double ownedFactor);

    // The sample's x in the area: side 0 inside, 1 left of it, 2 right of it; false when the
    // sample's time cannot be converted. Samples come in time order: one that lies before the
    // next pixel column's first tick is in the column of the sample before it, which spares
    // converting every sample of a zoomed-out view.
    bool SampleX(const DbuStripeSample& sample, DbuPixelAnswer& pixel);
    // The sample's time in nanoseconds; false when it cannot be converted.
    static bool SampleNs(const DbuStripeSample& sample, uint64_t& ns);
    int TimeX(uint64_t ns) const;
    int TextWidth(GdiSurface& dc, const std::string& text) const;
    // A pixel position from a floating result, kept within a margin of the row so that no
    // value, however far out of range or not a number, overflows or draws far outside.
    int ClampY(double y) const;

    int row_;
    DbuStripeGraphHost& host_;
    GraphSetup setup_;
    DataLogSymbol symbol_;
    GdiRect area_;
    Selection selection_;
    int height_ = 34;
    int zeroOffset_ = 34;
    int belowZero_ = 0;
    int zeroY_ = 34;
    bool zeroInside_ = false;
    int textHeight_ = 10;
    int digitHeight_ = 10;
    GraphColors colors_;
    bool showsScale_ = false;
    bool rangeKnown_ = false;
    int64_t lower_ = 0;
    int64_t upper_ = 0;
    int64_t logLower_ = 0;
    int64_t logUpper_ = 0;
    int64_t autoLower_ = 0;
    int64_t autoUpper_ = 0;
    std::string titleText_;
    std::string scaleText_;
    std::string lowerText_;
    std::string upperText_;
    std::string decadeText5_;
    std::string decadeText2_;
    int decades_ = 0;
    bool zeroLabel_ = false;
    bool titleOnly_ = false;
    bool titleCentred_ = true;
    uint32_t firstSamplePosition_ = 0;
    std::vector<Segment> segments_;
    // For each sample handed to LayoutSamples its position in the samples the stripe gave, when
    // the layout thinned them out (see Layout); empty when it handed them all.
    std::vector<uint32_t> samplePositions_;
    std::vector<DbuStripeSample> thinned_;
    // The pixel of each thinned sample as the thinning found it (side -1: no time to convert),
    // so that the layout need not convert it again.
    std::vector<DbuPixelAnswer> thinnedPixels_;
    // The pixel column of the last converted sample and the first tick of the next column.
    struct ColumnCache
    {
        bool valid = false;
        uint64_t source = 0;
        uint64_t nextColumnTick = 0;
        uint64_t firstTick = 0;
        DbuPixelAnswer pixel;
        int lastX = -1; // the column of the last sample converted in full
    } column_;

private:
    // The samples a layout needs: all of them, or, where many fall into one pixel column, of
    // each column's samples the first and, of the rest, those with the smallest and the largest
    // value and the last (every sample of a column that holds an invalid one): each renderer
    // lays out the same segments from these as from all of them.
    const std::vector<DbuStripeSample>& ThinOut(const std::vector<DbuStripeSample>& samples);
    // A raw value masked to the source's width and sign-extended (DbuGraphSourceValue).
    int64_t ValueOf(uint32_t raw) const { return DbuGraphSourceValue(raw, symbol_); }

    void SetRange(int64_t lower, int64_t upper);
    void UpdateZeroLine();
};

class DbuStripeGraphLine : public DbuStripeGraph
{
public:
    using DbuStripeGraph::DbuStripeGraph;
    bool CanFill() const override { return true; }
    bool HasValueGrid() const override { return true; }

protected:
    void LayoutSamples(GdiSurface& dc, const std::vector<DbuStripeSample>& samples) override;
    void DrawSamples(GdiSurface& dc) override;

private:
    void CloseSegment(GdiSurface& dc, Segment& segment, int x1);
};

class DbuStripeGraphBar final : public DbuStripeGraph
{
public:
    using DbuStripeGraph::DbuStripeGraph;

protected:
    void LayoutSamples(GdiSurface& dc, const std::vector<DbuStripeSample>& samples) override;
    void DrawSamples(GdiSurface& dc) override;

private:
    int tickLength_ = 0;
};

class DbuStripeGraphColumn final : public DbuStripeGraph
{
public:
    using DbuStripeGraph::DbuStripeGraph;
    bool CanFill() const override { return true; }
    bool HasValueGrid() const override { return true; }
    bool SupportsLogScale() const override { return true; }

protected:
    void LayoutSamples(GdiSurface& dc, const std::vector<DbuStripeSample>& samples) override;
    void DrawSamples(GdiSurface& dc) override;

private:
    DbuGraphLevel MapColumn(int64_t value) const;
    bool continuation_ = false;
};

class DbuStripeGraphBinary final : public DbuStripeGraph
{
public:
    using DbuStripeGraph::DbuStripeGraph;

protected:
    void LayoutSamples(GdiSurface& dc, const std::vector<DbuStripeSample>& samples) override;
    void DrawSamples(GdiSurface& dc) override;
    void ComputeHeight() override;
    void PrepareLabels() override;
    void DrawLabel(GdiSurface& dc, const GdiRect& rect) override;

private:
    GdiColor ValueColor(int64_t value) const;
    int centre_ = 0;
    bool valueColors_ = false;
};

class DbuStripeGraphAnalog final : public DbuStripeGraph
{
public:
    using DbuStripeGraph::DbuStripeGraph;
    bool HasValueGrid() const override { return true; }

protected:
    void LayoutSamples(GdiSurface& dc, const std::vector<DbuStripeSample>& samples) override;
    void DrawSamples(GdiSurface& dc) override;
};

// The renderer of a setup's kind (a line graph for an unknown kind).
std::unique_ptr<DbuStripeGraph> DbuMakeStripeGraph(int row, const GraphSetup& setup,
                                                   const DataLogSymbol& symbol, DbuStripeGraphHost& host);
