// The log stripe base in a timeline window over a content the test fills: the empty band and
// its texts, rows that take their remembered setups by title (and the storage's bad values),
// the twenty most recent setups, the range mode that a bar graph puts aside, and one stripe of
// every graph kind drawn through the cairo surface and read back from its PNG.
#include "StripeTestSupport.h"
#include "TimelineTestSupport.h"

#include "gdi/GdiCairoSurface.h"
#include "gdi/GdiRecordingSurface.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"
#include "timeline/DbuTimelineGraphWindow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace
{

// Section of the persistent storage where the test stripe's remembered setups live, as pairs of
// keys TitleN and SetupN; the tests write these keys directly before opening a window so the
// stripe finds them.
constexpr const char* kTestStripeSection = "TestStripe";

// Test stripe over a StripeTestContent: it has a fixed description and key, and it hands out a
// caller-chosen default setup for any row whose title has no remembered setup.
class StripeTestLogStripe final : public DbuStripe
{
public:
    // The content may be null, which is the detached case of the empty-band test; the stripe keeps
    // the pointer without owning it, so the content must outlive the window.
    StripeTestLogStripe(DbuGraphWindow& window, StripeTestContent* content, const GraphSetup& defaults)
        : DbuStripe(window, L"Test log"), content_(content), defaults_(defaults)
    {
    }
    // Setups are loaded before the content is attached, so they are already in place when the
    // attached content's rows come in.
    bool Initialize() override
    {
        LoadSetups(kTestStripeSection, 0);
        AttachContent(content_);
        return true;
    }
    std::wstring GetDescription() const override { return L"Test log"; }
    std::string GetKey() const override { return "TestLog"; }
    void GetDefaultSetup(GraphSetup& setup) const override { setup = defaults_; }

private:
    StripeTestContent* content_;
    GraphSetup defaults_;
};

// Each stripe it creates gets the same content pointer and defaults; the fixture keeps the factory
// alive for as long as the window.
class StripeTestLogFactory final : public StripeFactoryBase
{
public:
    StripeTestLogFactory(StripeTestContent* content, const GraphSetup& defaults)
        : content_(content), defaults_(defaults)
    {
    }
    std::unique_ptr<DbuGraphWindow::Stripe> Create(DbuGraphWindow& window) override
    {
        return std::make_unique<StripeTestLogStripe>(window, content_, defaults_);
    }
    std::string GetName() const override { return "TestLog"; }
    std::wstring GetDescription() const override { return L"Test log"; }

private:
    StripeTestContent* content_;
    GraphSetup defaults_;
};

class LogStripe : public TimelineTest
{
protected:
    // Ticks are faked and the cycle clock is registered at 1e9 so that time-to-pixel mapping is
    // the same in every run; the Debug storage is opened here because Storage() dereferences it
    // without a check.
    void SetUp() override
    {
        UseFakeTicks(100'000);
        RegisterCycleClock(1e9);
        UxPersistentStorage::Open("Debug");
    }
    // The window is destroyed first, while the storage it was opened with is still open, and only
    // then is that storage closed.
    void TearDown() override
    {
        window_.reset();
        UxPersistentStorage::Close("Debug");
        TimelineTest::TearDown();
    }

    // A window of 800 x 600 with the one test stripe over `content` (none: detached).
    StripeTestLogStripe& Open(StripeTestContent* content, const GraphSetup& defaults = GraphSetup{})
    {
        // Each call registers a fresh factory; tests that call Open more than once clear the
        // factories between rounds, which keeps the one-stripe check below true.
        factory_ = std::make_unique<StripeTestLogFactory>(content, defaults);
        RegisterTimelineStripeFactory(*factory_);
        window_ = std::make_unique<DbuTimelineGraphWindow>();
        window_->OnInitialUpdate();
        window_->SetClientSize(800, 600);
        // One paint at full size lays the window out before the stripe is returned, so its height
        // and rows are settled.
        GdiRecordingSurface dc(800, 600);
        window_->Paint(dc);
        EXPECT_EQ(window_->Stripes().size(), 1u);
        // The only registered factory builds StripeTestLogStripe, so the downcast matches the
        // stripe's real type.
        return static_cast<StripeTestLogStripe&>(*window_->Stripes().front());
    }

    static UxPersistentStorage& Storage() { return *UxPersistentStorage::GetStorage("Debug"); }

    std::unique_ptr<StripeTestLogFactory> factory_;
    std::unique_ptr<DbuTimelineGraphWindow> window_;
};

TEST_F(LogStripe, AStripeWithoutRowsIsOneTextLineHighAndSaysWhy)
{
    StripeTestContent disabled;
    disabled.enabled = false;
    disabled.AddSource(0, "Ch0", 0, 10);
    StripeTestContent empty;
    const struct
    {
        const char* name;
        StripeTestContent* content;
        uint32_t message;
    } cases[] = {{"detached", nullptr, 25813}, {"disabled", &disabled, 25813}, {"no sources", &empty, 25822}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StripeTestLogStripe& stripe = Open(c.content);
        // Without rows the stripe is exactly one text line high, whatever the reason.
        EXPECT_EQ(stripe.GetHeight(), stripe.TextHeight());
        GdiRecordingSurface dc(800, 600);
        stripe.Draw(dc, {0, 0, 800, stripe.GetHeight()}, {0, 0, 800, stripe.GetHeight()});
        std::vector<std::string> texts;
        for (const GdiPrimitive& text : dc.OfKind(GdiPrimitive::Kind::Text))
            texts.push_back(text.text);
        // Exactly two text primitives are drawn in this order: the stripe's own description, then
        // the reason.
        EXPECT_EQ(texts, (std::vector<std::string>{"Test log", LoadStr(c.message)}));
        ClearTimelineStripeFactories();
    }
}

TEST_F(LogStripe, RowsTakeTheSetupRememberedForTheirTitleAndBadStoredValuesFallBack)
{
    GraphSetup defaults;
    defaults.kind = kDbuGraphBar;
    defaults.heightFactor = 2;
    defaults.rangeMode = kDbuRangeNone;
    // The same allowed-kinds value is checked on the loaded row below, to show that a stored setup
    // does not override it.
    defaults.allowedKinds = 19;
    const struct
    {
        const char* stored;
        uint32_t kind;
        uint32_t factor;
        uint32_t mode;
        bool fill;
        int64_t upper;
    } cases[] = {
        {"2 4 1 0 1 1 0 -5 500", kDbuGraphColumn, 4, 1, true, 500},
        {"7 3 9 1 0 0 0 0 77", kDbuGraphBar, 2, kDbuRangeNone, false, 77},
        {"0 1 2 0 0 0 0 3 9", kDbuGraphLine, 1, 2, false, 9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        // The section is wiped each round so that setups saved in an earlier round cannot feed
        // into this one.
        Storage().DeleteSection(kTestStripeSection);
        Storage().Store(kTestStripeSection, "Title0", std::string("Ch A"));
        Storage().Store(kTestStripeSection, "Setup0", std::string(c.stored));
        StripeTestContent content;
        content.AddSource(0, "Ch A", 0, 10);
        content.AddSource(1, "Ch B", 0, 10);
        StripeTestLogStripe& stripe = Open(&content, defaults);
        ASSERT_EQ(stripe.Rows().size(), 2u);
        const GraphSetup& setup = stripe.Rows()[0].setup;
        EXPECT_EQ(setup.kind, c.kind);
        EXPECT_EQ(setup.heightFactor, c.factor);
        EXPECT_EQ(setup.rangeMode, c.mode);
        EXPECT_EQ(setup.fill, c.fill);
        EXPECT_EQ(setup.userUpper, c.upper);
        EXPECT_EQ(setup.allowedKinds, 19u) << "what the kind allows is the kind's";
        EXPECT_EQ(stripe.Rows()[1].setup.kind, kDbuGraphBar) << "no setup remembered: the default";
        EXPECT_EQ(stripe.Rows()[1].setup.userUpper, 10) << "with the declared range as the user's";

        // A source renamed is a new row: the remembered setup of its new title, or the default.
        content.sources[0].symbol.desc = "Ch B";
        content.sources[1].symbol.desc = "Ch C";
        content.changed = true;
        // Called only for its side effect: it makes the stripe pick up the changed content and
        // rebuild its rows.
        stripe.GetHeight();
        ASSERT_EQ(stripe.Rows().size(), 2u);
        EXPECT_EQ(stripe.Rows()[0].symbol.desc, "Ch B");
        EXPECT_EQ(stripe.Rows()[0].setup.userUpper, 10) << "Ch B's setup";
        EXPECT_EQ(stripe.Rows()[1].setup.kind, kDbuGraphBar);
        // Cleared so that the next round's Open again ends up with a single registered factory.
        ClearTimelineStripeFactories();
    }
}

TEST_F(LogStripe, TwentyOneTitlesLeaveTheTwentyMostRecentSetups)
{
    StripeTestContent content;
    for (uint32_t source = 0; source < 21; ++source)
        content.AddSource(source, "T" + std::to_string(source), 0, 100);
    StripeTestLogStripe& stripe = Open(&content);
    // Twenty-one titles go in but only twenty are kept, ordered from the most recent: T20 comes
    // first and T1 last, so T0 is the one dropped.
    ASSERT_EQ(stripe.RememberedSetups().size(), 20u);
    EXPECT_EQ(stripe.RememberedSetups().front().title, "T20");
    EXPECT_EQ(stripe.RememberedSetups().back().title, "T1");
    std::string title;
    EXPECT_TRUE(Storage().Load(kTestStripeSection, "Title0", title));
    EXPECT_EQ(title, "T20");
    EXPECT_TRUE(Storage().Load(kTestStripeSection, "Title19", title));
    EXPECT_EQ(title, "T1");
    // Keys are written only for indices 0 to 19; nothing remains under the index of the dropped
    // entry.
    EXPECT_FALSE(Storage().HasKey(kTestStripeSection, "Title20"));
    EXPECT_FALSE(Storage().HasKey(kTestStripeSection, "Setup20"));
}

TEST_F(LogStripe, LeavingABarGraphBringsBackTheRangeModeItPutAside)
{
    const struct
    {
        const char* stored;
        uint32_t restored;
    } cases[] = {
        {"0 1 1 0 0 0 0 0 50", 1}, // the declared range
        {"0 1 3 0 0 0 0 0 50", 2}, // no scale, with a user upper bound: the user's range
        {"0 1 3 0 0 0 0 0 0", 0},  // no scale, without one: the observed range
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        Storage().DeleteSection(kTestStripeSection);
        Storage().Store(kTestStripeSection, "Title0", std::string("Ch A"));
        Storage().Store(kTestStripeSection, "Setup0", std::string(c.stored));
        StripeTestContent content;
        content.AddSource(0, "Ch A", 0, 10);
        StripeTestLogStripe& stripe = Open(&content);
        // Five pixels down from the stripe's top lies inside row 0, so the commands act on that
        // row.
        const int y = 5;
        // The context command id for a kind is 257 plus the kind value, which matches the kind ids
        // in the menu test.
        stripe.OnContextCommand(400, y, 257 + static_cast<int>(kDbuGraphBar));
        EXPECT_EQ(stripe.Rows()[0].setup.kind, kDbuGraphBar);
        EXPECT_EQ(stripe.Rows()[0].setup.rangeMode, kDbuRangeNone);
        stripe.OnContextCommand(400, y, 257 + static_cast<int>(kDbuGraphLine));
        EXPECT_EQ(stripe.Rows()[0].setup.kind, kDbuGraphLine);
        EXPECT_EQ(stripe.Rows()[0].setup.rangeMode, c.restored);
        // Changing the kind rebuilds the row's graph object, and the graph's own setup must follow
        // the row's setup.
        ASSERT_NE(stripe.GraphOf(0), nullptr);
        EXPECT_EQ(stripe.GraphOf(0)->Setup().kind, kDbuGraphLine) << "the row's graph was replaced";
        ClearTimelineStripeFactories();
    }
}

TEST_F(LogStripe, ARowsMenuOffersWhatItsGraphCanDoAndItsCommandsChangeTheRow)
{
    GraphSetup defaults;
    defaults.allowedKinds = 19;
    defaults.allowSourceSwitch = true;
    StripeTestContent content;
    content.AddSource(0, "Ch A", 0, 10);
    StripeTestLogStripe& stripe = Open(&content, defaults);
    std::vector<DbuGraphMenuItem> items;
    // Asked at x 400, y 5, the menu is built for row 0, so its row-specific part names Ch A.
    stripe.BuildContextMenu(400, 5, items);
    std::vector<int> ids;
    for (const DbuGraphMenuItem& item : items)
        ids.push_back(item.id);
    // Title, Enabled, Clear, the row's title, the viewing range, the size submenu, the kinds
    // the kind allows (line, bar, analog), fill, values, hexadecimal, go to.
    EXPECT_EQ(ids,
              (std::vector<int>{0, 1, 2, 3, 4, 0, 6, 7, 8, 9, 0, 257, 258, 261, 262, 512, 513, 514, 515}));
    EXPECT_EQ(items[3].text, L"Ch A:");
    EXPECT_TRUE(items[6].checked) << "height factor 1";

    const int before = stripe.GetHeight();
    // Command 8 sets the height factor to 4, which the remembered check below confirms: the row
    // grows from 34 pixels at factor 1 to 130, the same heights the last test adds up.
    stripe.OnContextCommand(400, 5, 8);
    EXPECT_EQ(stripe.GetHeight(), before - 34 + 130);
    // This command acts on the source rather than on the row setup.
    stripe.OnContextCommand(400, 5, 514);
    EXPECT_TRUE(content.sources[0].hex) << "the source's display switched";
    stripe.OnContextCommand(400, 5, 512);
    EXPECT_TRUE(stripe.Rows()[0].setup.fill);
    // Changing a row's setup also updates the remembered list, whose front entry is this row's
    // title.
    EXPECT_EQ(stripe.RememberedSetups().front().setup.heightFactor, 4u) << "remembered as changed";
    // Command 2 goes through to the content's clear counter, and command 1 switches the content
    // off, which drops the stripe back to the empty one-line band.
    stripe.OnContextCommand(400, 5, 2);
    EXPECT_EQ(content.clears, 1);
    stripe.OnContextCommand(400, 5, 1);
    EXPECT_FALSE(content.enabled);
    EXPECT_EQ(stripe.GetHeight(), stripe.TextHeight()) << "switched off: the empty band";
}

TEST_F(LogStripe, MarksDrawOneLineAPixelColumnAndLeaveTheCursorLine)
{
    StripeTestContent content;
    content.AddSource(0, "Ch A", 0, 10);
    StripeTestLogStripe& stripe = Open(&content);
    const DbuTimeRange visible = window_->GetVisibleRange();
    const uint64_t span = visible.last - visible.first;
    content.sources[0].samples = {StripeTestSample(visible.first + span / 10, 1),
                                  StripeTestSample(visible.first + span / 2, 2)};
    content.changed = true;
    // The owner's cursor is put at mid-view under this stripe's key; a mark is also placed at that
    // same time further down.
    ASSERT_TRUE(window_->ShowTimeMarker(visible.first + span / 2, "TestLog"));
    const uint64_t markAt = visible.first + span / 4;
    // Three marks: two adjacent ticks that share one pixel column, and one exactly on the cursor.
    content.marks = {markAt, markAt + 1, visible.first + span / 2};
    const int markX = window_->TimeToPixel(markAt).x;
    const int cursorX = window_->TimeToPixel(visible.first + span / 2).x;
    ASSERT_EQ(window_->TimeToPixel(markAt + 1).x, markX) << "two marks in one pixel column";
    GdiRecordingSurface dc(800, 600);
    const GdiRect rect{0, 0, 800, stripe.GetHeight()};
    stripe.Draw(dc, rect, rect);
    int atMark = 0;
    int atCursor = 0;
    for (const GdiPrimitive& fill : dc.OfKind(GdiPrimitive::Kind::Fill))
        if (fill.color == GdiRGB(255, 0, 0) && fill.rect.Width() == 1 && fill.rect.Height() == rect.Height())
        {
            atMark += fill.rect.left == markX;
            atCursor += fill.rect.left == cursorX;
        }
    // The two marks in one column give a single line, not two.
    EXPECT_EQ(atMark, 1);
    EXPECT_EQ(atCursor, 0) << "a mark on the cursor line is not drawn over it";
}

// One stripe with a line, bar, column, binary and analog row (values out of range and invalid
// samples among them) drawn through the cairo surface over a surface of stale magenta, written
// as PNG and read back: every pixel line of every row is painted, the line row's zero line and
// the binary row's value colours lie where their geometry puts them, and the owner's cursor
// crosses the whole stripe.
TEST_F(LogStripe, OneStripeOfEveryGraphKindDrawsItsPixelsWhereTheyBelong)
{
    StripeTestContent content;
    content.valueColors = true;
    // The last argument true is given only to the line source, whose declared range -100..300
    // reaches below zero.
    content.AddSource(0, "line", -100, 300, true);
    content.AddSource(1, "bar", 0, 100);
    content.AddSource(2, "column", 0, 100);
    content.AddSource(3, "binary", 0, 4);
    content.AddSource(4, "analog", 0, 100);
    // The second field sets the height factor: 4 for the line row gives 130 pixels, 1 for the bar
    // gives 34, and 2 for the column and analog rows gives 66; the binary row's height is read
    // back from its graph.
    const char* setups[] = {"0 4 1 0 1 0 0 -100 300", "1 1 3 0 1 0 0 0 0", "2 2 1 0 1 1 0 0 100",
                            "3 1 3 0 0 0 0 0 0", "4 2 1 0 0 0 0 0 100"};
    const char* titles[] = {"line", "bar", "column", "binary", "analog"};
    for (int i = 0; i < 5; ++i)
    {
        Storage().Store(kTestStripeSection, "Title" + std::to_string(i), std::string(titles[i]));
        Storage().Store(kTestStripeSection, "Setup" + std::to_string(i), std::string(setups[i]));
    }
    StripeTestLogStripe& stripe = Open(&content);
    const DbuTimeRange visible = window_->GetVisibleRange();
    const uint64_t span = visible.last - visible.first;
    const auto at = [&](double share) { return visible.first + static_cast<uint64_t>(share * span); };
    // Line: values in range, above it, an invalid one; it ends at 40 % of the view.
    content.sources[0].samples = {StripeTestSample(at(0.05), 250), StripeTestSample(at(0.15), 400),
                                  StripeTestSample(at(0.25), 0, false),
                                  StripeTestSample(at(0.35), 0xFFFFFFCE)};
    content.sources[1].samples = {StripeTestSample(at(0.1), 5), StripeTestSample(at(0.5), 7)};
    // Each column stands for the twentieth of the view before its sample.
    content.sources[2].symbol.data = static_cast<uint32_t>(span / 20);
    content.sources[2].samples = {StripeTestSample(at(0.2), 50), StripeTestSample(at(0.3), 500),
                                  StripeTestSample(at(0.4), 0, false)};
    content.sources[3].samples = {StripeTestSample(at(0.1), 1), StripeTestSample(at(0.3), 0),
                                  StripeTestSample(at(0.5), 2), StripeTestSample(at(0.7), 0)};
    // 0x7FFFFFFF lies far above the analog row's declared 0..100, and it is followed by an invalid
    // sample before a final value of 60.
    content.sources[4].samples = {StripeTestSample(at(0.1), 20), StripeTestSample(at(0.2), 0x7FFFFFFF),
                                  StripeTestSample(at(0.3), 0, false), StripeTestSample(at(0.4), 60)};
    content.latest = at(0.8);
    content.changed = true;
    ASSERT_TRUE(window_->ShowTimeMarker(at(0.65), "TestLog"));

    const int height = stripe.GetHeight();
    ASSERT_EQ(stripe.Rows().size(), 5u);
    // The stripe's height must be exactly the sum of its rows' heights, with nothing between them.
    const int rowHeights[] = {130, 34, 66, stripe.GraphOf(3)->GetHeight(), 66};
    int expected = 0;
    for (int h : rowHeights)
        expected += h;
    EXPECT_EQ(height, expected);
    // The surface is 20 pixels taller than the stripe and drawn at a top of 10, leaving a band of
    // stale magenta above and below; any pixel the stripe fails to paint stays magenta.
    GdiCairoSurface surface(800, height + 20);
    const GdiColor stale = GdiRGB(255, 0, 255);
    surface.FillRect({0, 0, 800, height + 20}, stale);
    const GdiRect rect{0, 10, 800, 10 + height};
    stripe.Draw(surface, rect, rect);
    // The process id in the file name keeps concurrent test runs from writing to the same
    // temporary file.
    const std::string path = testing::TempDir() + "/stripe-kinds-" + std::to_string(getpid()) + ".png";
    std::string error;
    ASSERT_TRUE(surface.WritePng(path, error)) << error;
    GdiPngImage image;
    ASSERT_TRUE(image.Load(path, error)) << error;
    std::filesystem::remove(path);

    const int plotLeft = window_->LabelWidth();
    const auto xOf = [&](double share) { return window_->TimeToPixel(at(share)).x; };
    std::vector<int> tops;
    int top = rect.top;
    for (int h : rowHeights)
    {
        tops.push_back(top);
        top += h;
    }
    for (size_t row = 0; row < tops.size(); ++row)
    {
        const int last = tops[row] + rowHeights[row] - 1;
        // Every seventh column of each row's bottom pixel line is sampled; the check catches rows
        // that stop one line short of their height.
        for (int x = 0; x < 800; x += 7)
            ASSERT_NE(image.PixelAt(x, last), stale) << "row " << row << "'s last pixel line at x " << x;
    }
    GraphColors lineColors;
    stripe.GetGraphColors(true, lineColors);
    // The zero line of -100..300 in 130 pixels, right of the line's last value.
    EXPECT_EQ(image.PixelAt(xOf(0.6), tops[0] + 97), lineColors[GraphColors::LabelBackground]);
    // The binary boxes: value 1 from 10 % to 30 %, value 2 from 50 % to 70 %, around the centre.
    const int binaryCentre = tops[3] + stripe.GraphOf(3)->GetHeight() / 2;
    // (Beside the duration written in the middle of each box.)
    EXPECT_EQ(image.PixelAt(xOf(0.1) + 3, binaryCentre + 1), GdiRGB(205, 183, 181));
    EXPECT_EQ(image.PixelAt(xOf(0.5) + 3, binaryCentre + 1), GdiRGB(155, 205, 155));
    // The owner's cursor crosses every row.
    const int cursor = xOf(0.65);
    // The cursor has to lie right of the label column so that it falls inside the plot area of
    // every row.
    ASSERT_GT(cursor, plotLeft);
    for (const int row : tops)
        EXPECT_EQ(image.PixelAt(cursor, row + 3), GdiRGB(0, 0, 128)) << "row at " << row;
}

} // namespace
