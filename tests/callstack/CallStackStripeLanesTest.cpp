// The timeline's call-stack stripe over a log fed by hand: its computations stepped by hand on a
// two-part executor (the pool's part, then the user-interface part), the boxes it draws in the
// lanes of their depths, its tool tips, its menu and the call-stack file it saves.
#include "../common/ZelOwnProcess.h"
#include "CallStackTestSupport.h"

#include "gdi/GdiRecordingSurface.h"
#include "kernel/model/KsSessionModel.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkZone.h"
#include "norfra/UxBackgroundWork.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "norfra/UxRecordingTextEditor.h"
#include "norfra/UxText.h"
#include "norfra/UxTextEditor.h"
#include "norfra/UxUsingMode.h"
#include "runtime/EdTwoPartExecutor.h"
#include "timeline/DbuCallStackStripe.h"
#include "timeline/DbuGraphWindowTimeAxis.h"
#include "timeline/DbuTimelineGraphWindow.h"
#include "trace/DbuProfilingLink.h"
#include "tracewindows/DbuEditorInterface.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace
{

using namespace CallStackTest;

// An executor that runs nothing until the test says so, in the order submitted.
class SteppedExecutor final : public Ux::AsyncWorker::Executor
{
public:
    std::shared_ptr<Ux::AsyncWorker::Task> Submit(std::function<void()> function,
                                                  std::shared_ptr<Ux::AsyncWorker::Task> related) override
    {
        auto task = std::make_shared<Ux::AsyncWorker::Task>(std::move(related));
        queue_.push_back({std::move(function), task});
        return task;
    }
    // Runs everything submitted so far; answers how many functions ran.
    size_t RunAll()
    {
        size_t count = 0;
        while (!queue_.empty())
        {
            Item item = std::move(queue_.front());
            queue_.pop_front();
            item.function();
            item.task->MarkDone();
            ++count;
        }
        return count;
    }
    size_t Waiting() const { return queue_.size(); }

private:
    struct Item
    {
        std::function<void()> function;
        std::shared_ptr<Ux::AsyncWorker::Task> task;
    };
    std::deque<Item> queue_;
};

constexpr uint32_t kLanesA = 0x100;
constexpr uint32_t kLanesB = 0x200;
constexpr GdiColor kWaitingFill = GdiRGB(183, 183, 191);
constexpr GdiColor kDiscontinuityPen = GdiRGB(250, 0, 0);
constexpr int kWidth = 800;

class CallStackStripeLanes : public CallStackFixture
{
protected:
    void SetUp() override
    {
        CallStackFixture::SetUp();
        window = std::make_unique<DbuTimelineGraphWindow>();
        window->OnInitialUpdate();
        window->SetClientSize(kWidth, 300);
    }
    void TearDown() override
    {
        stripe.reset();
        window.reset();
        CallStackFixture::TearDown();
    }

    void MakeStripe(DbuCallStackLog& log)
    {
        stripe = std::make_unique<DbuCallStackStripe>(
            *window, log, std::make_shared<Ed::AsyncWorker::TwoPartExecutor>(pool, idle));
        stripe->SetLabelWidth(40);
    }
    // The visible range, from the first to the last microsecond given.
    void Show(uint64_t first, uint64_t last)
    {
        window->Axis().SetWidth(kWidth);
        window->ScrollIntoView(first * 1000, last * 1000, true, false);
    }
    // A poll, then both parts of whatever it started.
    void PollAndCompute()
    {
        stripe->Poll();
        pool->RunAll();
        idle->RunAll();
    }
    GdiRect StripeRect() const { return {0, 0, kWidth, stripe->GetHeight()}; }
    std::vector<GdiPrimitive> Drawn()
    {
        GdiRecordingSurface dc(kWidth, 300);
        stripe->Draw(dc, StripeRect(), StripeRect());
        return dc.Primitives();
    }
    int X(uint64_t microseconds) const { return window->TimeToPixel(microseconds * 1000).x; }
    // The box of a lane's call: top and bottom of the lane, counted from the stripe's bottom.
    GdiRect LaneBox(uint64_t from, uint64_t to, int lane) const
    {
        const int height = stripe->LaneHeight();
        const int bottom = StripeRect().bottom;
        return {X(from), bottom - (lane + 1) * height, X(to), bottom - lane * height + 1};
    }
    static bool HasFill(const std::vector<GdiPrimitive>& drawn, const GdiRect& rect, GdiColor color)
    {
        return std::any_of(drawn.begin(), drawn.end(),
                           [&](const GdiPrimitive& p) {
                               return p.kind == GdiPrimitive::Kind::Fill && p.rect == rect &&
                                      p.color == color;
                           });
    }
    static bool HasFillOf(const std::vector<GdiPrimitive>& drawn, GdiColor color)
    {
        return std::any_of(drawn.begin(), drawn.end(),
                           [&](const GdiPrimitive& p)
                           { return p.kind == GdiPrimitive::Kind::Fill && p.color == color; });
    }
    static bool HasText(const std::vector<GdiPrimitive>& drawn, const std::string& text)
    {
        return std::any_of(drawn.begin(), drawn.end(),
                           [&](const GdiPrimitive& p)
                           { return p.kind == GdiPrimitive::Kind::Text && p.text == text; });
    }
    std::string Name(uint32_t address) { return "[" + LocationToText(DkLocation{0, 0, address}) + "]"; }

    std::shared_ptr<SteppedExecutor> pool = std::make_shared<SteppedExecutor>();
    std::shared_ptr<SteppedExecutor> idle = std::make_shared<SteppedExecutor>();
    std::unique_ptr<DbuTimelineGraphWindow> window;
    std::unique_ptr<DbuCallStackStripe> stripe;
};

// Without calls to draw the stripe is one lane of its titled band and asks the log for nothing:
// switched off, or on without any trace to give it a clock.
TEST_F(CallStackStripeLanes, AStripeWithoutTraceIsTheTitledBandAndStartsNothing)
{
    struct Case
    {
        const char* name;
        bool enabled;
        const char* message;
    } cases[] = {{"off", false, "Disabled"}, {"on without trace", true, "No data"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DbuCallStackLog& log = DbuCallStackLog::Instance();
        if (c.enabled)
            EnabledLog();
        ASSERT_EQ(log.GetTimeBase(), -1);
        MakeStripe(log);
        Show(0, 500);
        stripe->Poll();
        EXPECT_EQ(pool->Waiting(), 0u);
        EXPECT_FALSE(stripe->IsComputing());
        EXPECT_FALSE(stripe->HasData());
        EXPECT_EQ(stripe->GetHeight(), stripe->LaneHeight());
        const std::vector<GdiPrimitive> drawn = Drawn();
        EXPECT_TRUE(HasText(drawn, "Call Stack"));
        EXPECT_TRUE(HasText(drawn, c.message));
        stripe.reset();
        DbuCallStackLog::Shutdown();
        DestroyTraceProviderTable();
    }
}

// Each call is a box in the lane of its depth (lane 0 at the bottom), from the x of its call to
// the x of its return, filled by what it is; the lanes are numbered in the label column, a
// discontinuity is a red line, and the whole view is computed, so nothing waits.
TEST_F(CallStackStripeLanes, CallsAreBoxesInTheLanesOfTheirDepthsBetweenTheirTimes)
{
    // The function a trace item names by the profiler's identifier.
    struct Functions : DbuProfilingLink
    {
        std::string FunctionName(uint32_t) override { return "main"; }
    } functions;
    SetProfilingLink(&functions);
    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(100, kLanesA, 1), Entry(105, 1, 1), Call(150, kLanesB, 2), Return(250, 1),
                       Return(300, 0), Restart(350), Interrupt(380, kLanesB, 1), Return(450, 0)});
    MakeStripe(log);
    Show(0, 500);
    PollAndCompute();
    EXPECT_FALSE(stripe->IsComputing());
    ASSERT_EQ(stripe->LaneCount(), 2);
    EXPECT_EQ(stripe->GetHeight(), 2 * stripe->LaneHeight());
    EXPECT_TRUE(stripe->HasData());

    const std::vector<GdiPrimitive> drawn = Drawn();
    struct Box
    {
        const char* what;
        uint64_t from;
        uint64_t to;
        int lane;
        GdiColor fill;
    } boxes[] = {
        // Named from a function's entry, entered by a call.
        {"main", 100, 300, 0, GdiRGB(235, 255, 235)},
        // Named from its address, entered by a call.
        {"B called", 150, 250, 1, GdiRGB(200, 255, 200)},
        // Named from its address, entered by an exception.
        {"B interrupting", 380, 450, 0, GdiRGB(245, 255, 128)},
        // The time main spent in itself.
        // The time main spent in itself, up to the discontinuity.
        {"gap", 250, 350, 1, GdiRGB(245, 245, 255)},
    };
    for (const Box& box : boxes)
    {
        SCOPED_TRACE(box.what);
        EXPECT_TRUE(HasFill(drawn, LaneBox(box.from, box.to, box.lane), box.fill));
    }
    SetProfilingLink(nullptr);
    EXPECT_TRUE(HasText(drawn, "main"));
    EXPECT_TRUE(HasText(drawn, Name(kLanesB)));
    EXPECT_TRUE(HasText(drawn, "0"));
    EXPECT_TRUE(HasText(drawn, "1"));
    const int restartX = X(350);
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                            [&](const GdiPrimitive& p)
                            {
                                return p.kind == GdiPrimitive::Kind::Line && p.color == kDiscontinuityPen &&
                                       p.from.x == restartX && p.to.x == restartX;
                            }));
    EXPECT_FALSE(HasFillOf(drawn, kWaitingFill));
}

// Until a computation is applied its range waits in the waiting fill; a call that begins before
// the view has its left edge outside it, one that ends after it its right edge.
TEST_F(CallStackStripeLanes, TheViewWaitsForItsComputationAndCallsReachPastItsEdges)
{
    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(100, kLanesA, 1), Return(9000, 0)});
    MakeStripe(log);
    Show(4000, 4300);
    stripe->Poll();
    ASSERT_TRUE(stripe->IsComputing());
    EXPECT_TRUE(HasFill(Drawn(), {40, 0, kWidth, stripe->GetHeight()}, kWaitingFill));
    pool->RunAll();
    idle->RunAll();
    ASSERT_EQ(stripe->LaneCount(), 1);
    const std::vector<GdiPrimitive> drawn = Drawn();
    EXPECT_FALSE(HasFillOf(drawn, kWaitingFill));
    const DbuPixelAnswer before = window->TimeToPixel(100'000);
    const DbuPixelAnswer after = window->TimeToPixel(9'000'000);
    ASSERT_EQ(before.side, 1);
    ASSERT_EQ(after.side, 2);
    EXPECT_TRUE(
        HasFill(drawn, {before.x - 1, 0, after.x + 1, stripe->LaneHeight() + 1}, GdiRGB(200, 255, 200)));
}

// A scroll during a computation starts a new one and cancels the old: whether the old one's
// pool part had run or not, only the newest result is applied.
TEST_F(CallStackStripeLanes, AScrollDuringAComputationCancelsItAndOnlyTheNewestIsApplied)
{
    for (const bool oldWorkRan : {false, true})
    {
        SCOPED_TRACE(oldWorkRan ? "the old pool part had run" : "the old pool part had not run");
        DbuCallStackLog& log = EnabledLog();
        log.AddTraceItems({Call(100, kLanesA, 1), Return(200, 0), Call(1100, kLanesB, 1),
                           Call(1200, kLanesA, 2), Return(1300, 1), Return(1400, 0)});
        MakeStripe(log);
        Show(0, 300);
        stripe->Poll();
        if (oldWorkRan)
            ASSERT_EQ(pool->RunAll(), 1u);
        Show(1000, 1500);
        stripe->Poll();
        pool->RunAll();
        EXPECT_EQ(idle->RunAll(), oldWorkRan ? 2u : 1u);
        EXPECT_FALSE(stripe->IsComputing());
        // The newest range's two lanes, not the old range's one.
        EXPECT_EQ(stripe->LaneCount(), 2);
        EXPECT_FALSE(HasFillOf(Drawn(), kWaitingFill));
        stripe.reset();
        DbuCallStackLog::Shutdown();
        DestroyTraceProviderTable();
    }
}

// A computation whose stripe is gone finishes without touching it (the address sanitizer
// watches), however far it had come.
TEST_F(CallStackStripeLanes, AComputationFinishingAfterItsStripeIsGoneTouchesNothing)
{
    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(100, kLanesA, 1), Return(200, 0)});
    for (const int partsRun : {0, 1})
    {
        SCOPED_TRACE(partsRun);
        MakeStripe(log);
        Show(0, 300);
        stripe->Poll();
        if (partsRun == 1)
            pool->RunAll();
        stripe.reset();
        pool->RunAll();
        idle->RunAll();
    }
    window.reset();
    EXPECT_EQ(pool->Waiting() + idle->Waiting(), 0u);
}

// While a computation is pending the log's changes wait for it; once it is applied, a log that
// grew while its end is in view is computed again, and so is a log that was cleared and took a
// sample after: only the new calls are drawn.
TEST_F(CallStackStripeLanes, ALogThatChangesIsComputedAgainOnceThePendingComputationEnds)
{
    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(100, kLanesA, 1), Return(200, 0)});
    MakeStripe(log);
    Show(0, 1000);
    stripe->Poll();
    log.AddTraceItems({Call(250, kLanesB, 1), Call(260, kLanesA, 2), Return(270, 1), Return(280, 0)});
    stripe->Poll();
    EXPECT_EQ(pool->Waiting(), 1u) << "the pending computation holds the log's change back";
    pool->RunAll();
    idle->RunAll();
    stripe->Poll();
    ASSERT_EQ(pool->Waiting(), 1u) << "now it starts one";
    pool->RunAll();
    idle->RunAll();
    EXPECT_EQ(stripe->LaneCount(), 2);
    stripe->Poll();
    EXPECT_EQ(pool->Waiting(), 0u) << "nothing changed since";

    log.Clear();
    log.AddTraceItems({Call(500, kLanesB, 1), Return(600, 0)});
    PollAndCompute();
    EXPECT_EQ(stripe->LaneCount(), 1);
    const std::vector<GdiPrimitive> drawn = Drawn();
    EXPECT_TRUE(HasFill(drawn, LaneBox(500, 600, 0), GdiRGB(200, 255, 200)));
    EXPECT_FALSE(HasFill(drawn, LaneBox(100, 200, 0), GdiRGB(200, 255, 200)));
}

// A tool tip names the call under the mouse from its start (included) to its end (left out); a
// gap has none, and the first test on a new call answers no, the next yes.
TEST_F(CallStackStripeLanes, ToolTipsCoverACallFromItsStartUpToItsEnd)
{
    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(100, kLanesA, 1), Return(200, 0), Call(300, kLanesB, 1),
                       Interrupt(320, kLanesA, 2), Return(330, 1), Return(400, 0)});
    MakeStripe(log);
    Show(0, 500);
    PollAndCompute();
    Drawn();
    const int height = stripe->LaneHeight();
    const GdiRect full = StripeRect();
    const auto pixelOf = [&](uint64_t microseconds)
    {
        for (int x = 40; x < kWidth; ++x)
            if (stripe->PixelToTime(x) >= microseconds * 1000)
                return x;
        return kWidth;
    };
    struct Case
    {
        const char* what;
        uint64_t at;
        int lane;
        bool tip;
    } cases[] = {
        {"a call's start", 100, 0, true},    {"inside it", 150, 0, true},     {"past its end", 201, 0, false},
        {"the gap after it", 250, 0, false}, {"a lane above", 150, 1, false},
    };
    const int lane0 = full.bottom - height / 2;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Another call first, so that the case's call is new to the test.
        GdiRect rect = full;
        stripe->HasToolTipAt(pixelOf(350), lane0, rect);
        const int x = pixelOf(c.at);
        const int y = full.bottom - c.lane * height - height / 2;
        rect = full;
        EXPECT_FALSE(stripe->HasToolTipAt(x, y, rect));
        rect = full;
        EXPECT_EQ(stripe->HasToolTipAt(x, y, rect), c.tip);
        if (c.tip)
            EXPECT_EQ(rect, LaneBox(100, 200, 0));
    }
    GdiRect rect = full;
    const int x = pixelOf(325);
    stripe->HasToolTipAt(x, full.bottom - height - height / 2, rect);
    const std::string tip = stripe->GetTooltip(x, 0);
    EXPECT_NE(tip.find(Name(kLanesA)), std::string::npos) << tip;
    EXPECT_NE(tip.find("(entered by exception)"), std::string::npos) << tip;
    EXPECT_NE(tip.find("(10 cycles)"), std::string::npos) << tip;
    EXPECT_NE(tip.find("(320)"), std::string::npos) << tip;
    EXPECT_NE(tip.find("(330)"), std::string::npos) << tip;
}

// A pointer stands for the column of times its pixel draws: a call narrower than a column is a
// line there, and the pointer finds it wherever in the column it lies, though the time the
// pointer stands for (the column's middle) lies outside it; a call's end, left out of it, is a
// column of its own at the finest zoom.
TEST_F(CallStackStripeLanes, ACallNarrowerThanAColumnIsTheColumnsWhereverItLiesInIt)
{
    DbuCallStackLog& log = EnabledLog();
    // At 10 us a pixel the column of 1100 us holds 1095 to 1104 us, that of 1200 us 1195 to
    // 1204 us.
    log.AddTraceItems({Call(1000, kLanesA, 1), Call(1101, kLanesB, 2), Return(1103, 1),
                       Call(1196, kLanesB, 2), Return(1198, 1), Return(2000, 0)});
    MakeStripe(log);
    window->Axis().SetWidth(kWidth);
    window->SetZoomLevel(12);
    window->Axis().SetOrigin(900'000);
    PollAndCompute();
    Drawn();
    const int height = stripe->LaneHeight();
    const GdiRect full = StripeRect();
    const int lane1 = full.bottom - height - height / 2;
    const struct
    {
        const char* what;
        uint64_t at;
        uint64_t from;
        uint64_t to;
    } cases[] = {{"right of the middle", 1100, 1101, 1103},
                 {"left of the middle, ended before it", 1200, 1196, 1198}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int x = X(c.at);
        GdiRect rect = full;
        stripe->HasToolTipAt(X(1500), full.bottom - height / 2, rect);
        rect = full;
        stripe->HasToolTipAt(x, lane1, rect);
        rect = full;
        EXPECT_TRUE(stripe->HasToolTipAt(x, lane1, rect));
        GdiRect line = LaneBox(c.from, c.to, 1);
        line.right = line.left + 1;
        EXPECT_EQ(rect, line);
        EXPECT_EQ(stripe->PixelToTime(x), c.from * 1000) << "the pixel snaps to the call that starts in it";
    }
    window->SetZoomLevel(0);
    window->Axis().SetOrigin(1'102'900);
    GdiRect rect = full;
    const int end = X(1103);
    stripe->HasToolTipAt(end, lane1, rect);
    rect = full;
    EXPECT_FALSE(stripe->HasToolTipAt(end, lane1, rect)) << "the call's end at 1 ns a pixel";
    rect = full;
    stripe->HasToolTipAt(end - 1, lane1, rect);
    rect = full;
    EXPECT_TRUE(stripe->HasToolTipAt(end - 1, lane1, rect)) << "its last nanosecond";
}

// The menu follows the log: only the switch while it is off; on, the show-timing switch draws
// each call's duration in ticks and is kept as the log's option; a pixel snaps to the call
// that starts in it.
TEST_F(CallStackStripeLanes, TheMenuSwitchesTheLogAndTheDurationsAndPixelsSnapToCalls)
{
    DbuCallStackLog& log = EnabledLog();
    log.SetEnabled(false);
    log.SetShowTiming(false);
    MakeStripe(log);
    std::vector<DbuGraphMenuItem> items;
    stripe->BuildContextMenu(0, 0, items);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].text, L"Call Stack");
    for (size_t index = 2; index < items.size(); ++index)
        EXPECT_FALSE(items[index].enabled) << index;
    stripe->OnContextCommand(0, 0, 1);
    EXPECT_TRUE(log.IsEnabled());

    log.AddTraceItems({Call(100, kLanesA, 1), Return(400, 0)});
    Show(0, 500);
    PollAndCompute();
    EXPECT_FALSE(HasText(Drawn(), "300"));
    stripe->OnContextCommand(0, 0, 2);
    EXPECT_TRUE(log.GetShowTiming());
    items.clear();
    stripe->BuildContextMenu(0, 0, items);
    EXPECT_TRUE(items[2].enabled);
    EXPECT_TRUE(items[2].checked);
    EXPECT_TRUE(items[4].enabled) << "no core runs";
    EXPECT_TRUE(HasText(Drawn(), "300"));

    const int x = X(100);
    EXPECT_EQ(stripe->PixelToTime(x), 100'000u);
    EXPECT_EQ(stripe->PixelToTime(x + 20), window->PixelToTime(x + 20));
    uint64_t next = 0;
    EXPECT_TRUE(stripe->FindNext(100'000, next));
    EXPECT_EQ(next, 400'000u);
    stripe->OnContextCommand(0, 0, 1);
    EXPECT_FALSE(stripe->FindNext(0, next)) << "a log switched off finds nothing";
    log.SetShowTiming(false);
}

// In a test run the file goes where the run's variable says: the whole log, or the selected
// span; without the variable, or where nothing can be written, nothing is written and the user
// reads why.
TEST_F(CallStackStripeLanes, TheCallStackFileGoesWhereTheTestRunsVariableSays)
{
    const UxUsingMode before = UxGetUsingMode();
    UxSetUsingMode(UxUsingMode::Testing);
    struct GiveBack
    {
        UxUsingMode mode;
        ~GiveBack()
        {
            UxSetUsingMode(mode);
            UxIndexedArgVarExpander::Remove("test", "CALL_GRAPH_SAVE_NAME");
        }
    } giveBack{before};
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("callgraph-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "CallGraph.log";
    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(100, kLanesA, 1), Return(200, 0), Call(300, kLanesB, 1), Return(400, 0)});
    MakeStripe(log);
    Show(0, 500);
    PollAndCompute();
    const auto read = [](const std::filesystem::path& path)
    {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };

    UxIndexedArgVarExpander::Set("test", "CALL_GRAPH_SAVE_NAME", file.string());
    stripe->OnContextCommand(0, 0, 4);
    std::ostringstream whole;
    log.WriteText({0, 0}, whole);
    EXPECT_EQ(read(file), whole.str());
    EXPECT_NE(whole.str().find("Discontiguity"), std::string::npos);

    window->SetSelection(250'000, 450'000);
    stripe->OnContextCommand(0, 0, 4);
    std::ostringstream span;
    log.WriteText({stripe->PixelToTime(stripe->GetSelectionPixels().leftX),
                   stripe->PixelToTime(stripe->GetSelectionPixels().rightX)},
                  span);
    EXPECT_EQ(read(file), span.str());
    EXPECT_EQ(span.str().find(Name(kLanesA)), std::string::npos) << span.str();
    EXPECT_NE(span.str().find(Name(kLanesB)), std::string::npos) << span.str();

    // A test run's warnings go to the host's log.
    const auto warned = [&](const std::string& text)
    {
        const std::vector<KsLogLine> lines = sim.Model().LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const KsLogLine& line)
                           { return line.kind == 2 && line.text.find(text) != std::string::npos; });
    };
    UxIndexedArgVarExpander::Set("test", "CALL_GRAPH_SAVE_NAME",
                                 (folder / "missing" / "CallGraph.log").string());
    stripe->OnContextCommand(0, 0, 4);
    EXPECT_TRUE(warned("Cannot open the file " + (folder / "missing" / "CallGraph.log").string()));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    UxIndexedArgVarExpander::Remove("test", "CALL_GRAPH_SAVE_NAME");
    std::filesystem::remove(file);
    stripe->OnContextCommand(0, 0, 4);
    EXPECT_TRUE(warned("Failed to expand $CALL_GRAPH_SAVE_NAME$ variable"));
    EXPECT_FALSE(std::filesystem::exists(file));
    std::filesystem::remove_all(folder);
}

// The host's wait for the library's background work waits for a stripe's computation, over
// whatever wait was installed before it.
TEST_F(CallStackStripeLanes, TheHostsWaitForBackgroundWorkWaitsForTheStripesComputations)
{
    ZEL_IN_OWN_PROCESS();
    static bool earlierBusy = false;
    UxSetBackgroundWorkProbe([] { return earlierBusy; });
    DbuWatchCallStackStripeWork();
    const UxBackgroundWorkProbe probe = UxGetBackgroundWorkProbe();
    ASSERT_NE(probe, nullptr);
    EXPECT_FALSE(probe());
    earlierBusy = true;
    EXPECT_TRUE(probe()) << "the work installed before";
    earlierBusy = false;

    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(100, kLanesA, 1), Return(200, 0)});
    MakeStripe(log);
    Show(0, 300);
    stripe->Poll();
    EXPECT_TRUE(probe());
    pool->RunAll();
    EXPECT_TRUE(probe()) << "until the result is applied";
    idle->RunAll();
    EXPECT_FALSE(probe());
    // A stripe that goes with its computation pending leaves nothing to wait for.
    Show(5000, 9000);
    stripe->Poll();
    EXPECT_TRUE(probe());
    stripe.reset();
    EXPECT_FALSE(probe());
    pool->RunAll();
    idle->RunAll();
}

// A double click on a call goes to its function's source; without the log nothing happens.
TEST_F(CallStackStripeLanes, ADoubleClickOnACallShowsItsFunctionsSource)
{
    LoadZoneTable();
    UxRecordingTextEditor editor;
    const UxUsingMode before = UxGetUsingMode();
    UxSetUsingMode(UxUsingMode::IDE);
    UxRegisterComponent("TextEditor", &editor);
    InstallTraceEditorLink();
    struct GiveBack
    {
        UxUsingMode mode;
        ~GiveBack()
        {
            RemoveTraceEditorLink();
            UxUnregisterComponent("TextEditor");
            UxSetUsingMode(mode);
        }
    } giveBack{before};

    const uint32_t loopBody = FunctionAddress("LoopBody");
    std::vector<DkStatement> statements;
    ASSERT_EQ(LocationToStatements({0, 0, loopBody}, statements), DkOk);
    DkSourceRange range;
    ASSERT_TRUE(!statements.empty() && statements.front().GetSourceRange(range));
    const DkSourcePosition line = range.GetStart();

    DbuCallStackLog& log = EnabledLog();
    log.AddTraceItems({Call(100, loopBody, 1), Return(300, 0)});
    MakeStripe(log);
    Show(0, 500);
    PollAndCompute();
    log.SetEnabled(false);
    stripe->OnDoubleClick(X(200), 0);
    EXPECT_EQ(editor.FindWindow(line.GetFile()), nullptr) << "the log is off";

    log.SetEnabled(true);
    log.AddTraceItems({Call(100, loopBody, 1), Return(300, 0)});
    stripe->OnDoubleClick(X(200), 0);
    UxRecordingTextEditor::Window* window = editor.FindWindow(line.GetFile());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Marker().has_value());
    EXPECT_EQ(window->Marker()->line, line.GetLine());
}

} // namespace
