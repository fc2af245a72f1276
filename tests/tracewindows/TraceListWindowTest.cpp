// The classic trace list window over hand-made stores: rows, colours and format words, mixed
// and browse modes, key navigation, the context menu, saving, following the current core, and
// the worker's notices.
#include "TraceWindowsTestSupport.h"

#include "../common/ZelOwnProcess.h"

#include "kernelapi/DkLocationRemapper.h"
#include "kernelapi/DkNotifications.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxColor.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"
#include "tracewindows/DbuTraceFuncListWindow.h"
#include "tracewindows/DbuTraceListWindow.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{

using namespace TraceWindowsTest;

class TraceListWindowTest : public TraceWindowsFixture
{
protected:
    void SetUp() override
    {
        TraceWindowsFixture::SetUp();
        // 0x1002 calls 0x2000, which returns at 0x2004 to 0x1006.
        instructions.Set(0x1002, {3, 4, false, false, 0x2000});
        instructions.Set(0x2004, {6, 2, false, false, 0});
    }

    // A call and its return, then, after a gap, a run at a line's first instruction.
    void FeedCallAndGap(TestProvider& provider)
    {
        Feed(provider, {{false, 100, {{0x1002, 0}, {0x2000, 1}, {0x2002, 1}, {0x2004, 1}, {0x1006, 1}}}}, 5);
        Feed(provider, {CodeRun(500, 0x1010, 3, false)}, 8);
    }

    static int32_t ItemOfRow(TestProvider& provider, int64_t row)
    {
        TraceEntryRecord record;
        return provider.GetLineCells(static_cast<uint64_t>(row), nullptr, &record) ? record.index : -1;
    }
    static int64_t LineOfItem(TestProvider& provider, int32_t item)
    {
        TraceEntryRecord record;
        return provider.GetItem(item, nullptr, &record) ? static_cast<int64_t>(record.line) : -1;
    }
    static int64_t MiddleRow(UxListWindow& window)
    {
        window.Redraw();
        const int64_t last = std::min(window.FirstVisibleRow() + window.VisibleRows(), window.RowCount()) - 1;
        return (window.FirstVisibleRow() + last) / 2;
    }
};

TEST_F(TraceListWindowTest, RowsShowTheStoreWithColoursAndFormatWordsOfTheirLines)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    UxListWindow& trace = Open("Driver-Trace");
    FeedCallAndGap(provider);
    EXPECT_EQ(trace.Text(), "Trace\n"
                            "  Time | Trace      | Instruction\n"
                            "  100  | ins 0x1002 |\n"
                            "       | src 0x2000 |\n"
                            "  101  | ins 0x2000 |\n"
                            "  102  | ins 0x2002 |\n"
                            "  103  | ins 0x2004 |\n"
                            "  104  | ins 0x1006 |\n"
                            "       | src 0x1010 |\n"
                            "  500  | ins 0x1010 |\n"
                            "  501  | ins 0x1012 |\n"
                            "  502  | ins 0x1014 |\n");
    EXPECT_EQ(trace.HelpTag(), "QVW_DBU_WND_TRACE");
    // The window's own column sits where the provider's layout put it; flag-clear columns
    // have format word 0.
    const auto headers = trace.Columns();
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[1].width, 300);
    EXPECT_EQ(headers[1].format.format, 0);

    const UxColorRef stripe = UxColor::kTraceFamilyBg;
    const UxColorRef plain = UxColor::AltStripe(stripe);
    struct Case
    {
        int64_t row;
        UxColorRef text;
        int32_t format; // of every cell: segment starts add 2
        UxColorRef background;
        UxColorRef browseBackground;
    };
    const Case cases[] = {
        {0, 0x0000FF, 2, plain, 0x64FFFF},  // first trace line of a segment
        {1, 0x969696, 0, stripe, 0xC8FFFF}, // source line
        {2, 0x000000, 0, stripe, 0xC8FFFF}, // its trace line, same stripe
        {3, 0x000000, 0, plain, 0x64FFFF},
        {6, 0x000096, 2, stripe, 0xC8FFFF}, // first source line of a segment
        {7, 0x0000FF, 2, stripe, 0xC8FFFF},
    };
    for (const bool browsing : {false, true})
    {
        provider.SetBrowsing(browsing);
        for (const Case& expected : cases)
        {
            SCOPED_TRACE("row " + std::to_string(expected.row) + (browsing ? " browsing" : ""));
            UxRowContent content;
            UxRowInfo info;
            ASSERT_TRUE(trace.Row(expected.row, content, info));
            ASSERT_EQ(content.formats.size(), content.cells.size() + 1);
            for (size_t cell = 0; cell < content.cells.size(); ++cell)
            {
                EXPECT_EQ(content.formats[cell].textColor, expected.text);
                EXPECT_EQ(content.formats[cell].format, expected.format);
                EXPECT_EQ(content.formats[cell].background,
                          browsing ? expected.browseBackground : expected.background);
            }
            EXPECT_EQ(content.contentFlag, 0);
        }
    }
    provider.SetBrowsing(false);
}

TEST_F(TraceListWindowTest, MixedModeKeepsTheMiddleItemInTheMiddle)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    UxListWindow& trace = Open("Driver-Trace");
    auto& model = ModelOf<DbuTraceListWindow>(trace);
    // An empty window flips the flag and keeps nothing.
    EXPECT_TRUE(model.IsMixedMode());
    model.ToggleMixedMode();
    EXPECT_FALSE(model.IsMixedMode());
    model.ToggleMixedMode();

    // 80 items; every eighth has a source line.
    Feed(provider, {CodeRun(0, 0x3000, 80, false)}, 80);
    trace.SetVisibleRows(10);
    trace.ScrollTo(60);
    const int32_t middleItem = ItemOfRow(provider, MiddleRow(trace));
    for (int round = 0; round < 2; ++round)
    {
        model.ToggleMixedMode();
        EXPECT_EQ(ItemOfRow(provider, MiddleRow(trace)), middleItem) << "round " << round;
    }
}

TEST_F(TraceListWindowTest, BrowseStepsFromItemToItemAndMovesTheFunctionTraceAlong)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    UxListWindow& trace = Open("Driver-Trace");
    UxListWindow& functions = Open("Function-Trace");
    FeedCallAndGap(provider);
    auto& model = ModelOf<DbuTraceListWindow>(trace);

    // Without a selection and out of browse mode the arrows do nothing.
    EXPECT_FALSE(trace.KeyNavigate(kUxNavDown));
    EXPECT_EQ(trace.Selection(), -1);

    trace.Click(0);
    trace.DoubleClick(0);
    ASSERT_TRUE(model.IsBrowsing());
    UxPumpUiQueue();
    // Down lands on the next item's own line, past its source line.
    trace.KeyNavigate(kUxNavDown);
    EXPECT_EQ(trace.Selection(), 2);
    DkLocation location{};
    ASSERT_EQ(provider.GetRemapper()->GetLocation(location), 0);
    EXPECT_EQ(location.address, 0x2000u);
    // The call line of the function trace is the last one at or before the item.
    EXPECT_EQ(functions.Selection(), 0);
    trace.KeyNavigate(kUxNavDown);
    trace.KeyNavigate(kUxNavDown);
    trace.KeyNavigate(kUxNavDown);
    EXPECT_EQ(trace.Selection(), 5);
    EXPECT_EQ(functions.Selection(), 1);
    // Across the next segment's source line, then back up to the previous item's own line.
    trace.KeyNavigate(kUxNavDown);
    EXPECT_EQ(trace.Selection(), 7);
    trace.KeyNavigate(kUxNavUp);
    EXPECT_EQ(trace.Selection(), 5);
    // At the end the last line is kept.
    trace.Click(9);
    trace.KeyNavigate(kUxNavDown);
    EXPECT_EQ(trace.Selection(), 9);

    // Leaving browse mode gives the background back; the function trace hears of it.
    model.ToggleBrowse();
    EXPECT_FALSE(provider.IsBrowsing());
    functions.TakeUpdates();
    UxPumpUiQueue();
    EXPECT_FALSE(functions.Updates().empty());
}

TEST_F(TraceListWindowTest, BrowsingTheExtraTraceLeavesTheFunctionTraceAlone)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& primary = InstallPrimary();
    auto owned = std::make_unique<TestProvider>();
    TestProvider& extra = *owned;
    InstallExtraTraceProvider(std::move(owned), "SWO Trace", "Find in SWO Trace");
    SetTraceProviderEnabled(&extra, true);
    extra.SetShowSource(false);
    UxListWindow& functions = Open("Function-Trace");
    UxListWindow& extraWindow = Open("Extra-Trace");
    FeedCallAndGap(primary);
    Feed(extra, {CodeRun(0, 0x1002, 5, false)}, 5);
    functions.Click(0);
    // The extra trace's item numbers are not the primary's: its browsing moves its own
    // location only.
    extraWindow.Click(4);
    extraWindow.DoubleClick(4);
    EXPECT_TRUE(extra.IsBrowsing());
    DkLocation location{};
    ASSERT_EQ(extra.GetRemapper()->GetLocation(location), 0);
    EXPECT_EQ(location.address, 0x100Au);
    EXPECT_EQ(functions.Selection(), 0);
}

TEST_F(TraceListWindowTest, SegmentJumpsGoToTheNeighbouringSegmentStarts)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    UxListWindow& trace = Open("Driver-Trace");
    FeedCallAndGap(provider);
    Feed(provider, {CodeRun(900, 0x1100, 2, false)}, 10);
    provider.SetShowSource(false);
    trace.Click(1);
    trace.KeyNavigate(kUxNavNextSegment);
    EXPECT_EQ(trace.Selection(), 5);
    trace.KeyNavigate(kUxNavNextSegment);
    EXPECT_EQ(trace.Selection(), 8);
    trace.KeyNavigate(kUxNavPreviousSegment);
    EXPECT_EQ(trace.Selection(), 5);
}

TEST_F(TraceListWindowTest, TheContextMenuFollowsTheCommands)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    UxListWindow& trace = Open("Driver-Trace");
    auto& model = ModelOf<DbuTraceListWindow>(trace);
    const auto describe = [&]
    {
        std::string text;
        for (const auto& item : trace.ContextMenu())
            text += UxU2M(item.text) + " " + std::to_string(item.id) + (item.enabled ? " on" : " off") +
                    (item.checked ? " ticked" : "") + "\n";
        return text;
    };
    // Empty: nothing to clear, find or save.
    EXPECT_FALSE(model.CanClear());
    EXPECT_FALSE(model.CanFind());
    EXPECT_FALSE(model.CanSave());
    EXPECT_EQ(describe(), "Enable 200 off ticked\n"
                          "Clear 201 off\n"
                          "Embed Source 202 on ticked\n"
                          "Browse 203 off\n"
                          "Find... 204 off\n"
                          "Save... 205 off\n");
    provider.available = true;
    FeedCallAndGap(provider);
    trace.Click(2);
    EXPECT_EQ(describe(), "Enable 200 on ticked\n"
                          "Clear 201 on\n"
                          "Embed Source 202 on ticked\n"
                          "Browse 203 on\n"
                          "Find... 204 on\n"
                          "Save... 205 on\n");
    // Ids outside the table do nothing; the table's ids act.
    trace.InvokeMenu(199);
    trace.InvokeMenu(206);
    EXPECT_TRUE(model.IsMixedMode());
    trace.InvokeMenu(202);
    EXPECT_FALSE(model.IsMixedMode());
    trace.InvokeMenu(200);
    EXPECT_FALSE(IsTraceProviderEnabled(&provider));
    trace.InvokeMenu(201);
    EXPECT_EQ(provider.GetItemCount(), 0);
    EXPECT_EQ(trace.Selection(), -1);
}

TEST_F(TraceListWindowTest, SaveWritesOneTabJoinedLinePerRow)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    UxListWindow& trace = Open("Driver-Trace");
    FeedCallAndGap(provider);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zel-trace-save-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::string> asked;
    UxSetUsingMode(UxUsingMode::IDE);
    DfSetFileSaveUser(
        [&](const DfFileSaveRequest& request, std::string& path)
        {
            asked.push_back(request.defaultName + " " + request.extension);
            path = (folder / request.defaultName).string();
            return true;
        });
    trace.InvokeMenu(205);
    std::ifstream saved(folder / "trace.txt");
    std::stringstream text;
    text << saved.rdbuf();
    // A source line has the cells the store gives it.
    EXPECT_EQ(text.str(), "100\tins 0x1002\n"
                          "\tsrc 0x2000\t\n"
                          "101\tins 0x2000\n"
                          "102\tins 0x2002\n"
                          "103\tins 0x2004\n"
                          "104\tins 0x1006\n"
                          "\tsrc 0x1010\t\n"
                          "500\tins 0x1010\n"
                          "501\tins 0x1012\n"
                          "502\tins 0x1014\n");
    EXPECT_EQ(asked, std::vector<std::string>{"trace.txt txt"});

    // A file that cannot be made is not written, and the user is told why (the save reports
    // nothing else).
    const std::string missing = (folder / "no-such-folder" / "trace.txt").string();
    DfSetFileSaveUser(
        [&](const DfFileSaveRequest&, std::string& path)
        {
            path = missing;
            return true;
        });
    const size_t logged = sim.Model().LogLines().size();
    trace.InvokeMenu(205);
    const std::vector<KsLogLine> lines = sim.Model().LogLines();
    ASSERT_EQ(lines.size(), logged + 1);
    EXPECT_EQ(lines.back().kind, 3u);
    EXPECT_NE(lines.back().text.find(missing + ": No such file or directory"), std::string::npos)
        << lines.back().text;
    EXPECT_FALSE(std::filesystem::exists(missing));
    auto& model = ModelOf<DbuTraceListWindow>(trace);
    EXPECT_FALSE(model.WriteText(missing));
    DfSetFileSaveUser({});
    std::filesystem::remove_all(folder);
}

TEST_F(TraceListWindowTest, SwitchingCoresRestoresTheViewOfEachCore)
{
    ZEL_IN_OWN_PROCESS();
    sim.ScriptAnswerAlways(DkKop_Exec_GetCoreCount, 2);
    sim.ScriptAnswerAlways(DkKop_Context_GetCore, 0);
    TestProvider& first = InstallPrimary(0);
    TestProvider& second = InstallPrimary(1);
    UxListWindow& trace = Open("Driver-Trace");
    Feed(first, {CodeRun(0, 0x3002, 60, false)}, 60);
    Feed(second, {CodeRun(0, 0x5002, 40, false)}, 40);
    trace.SetVisibleRows(10);
    trace.ScrollTo(30);
    trace.Click(33);
    trace.Redraw();

    const auto switchTo = [&](int32_t core)
    {
        sim.ScriptAnswerAlways(DkKop_Context_GetCore, static_cast<uint64_t>(core));
        sim.Driver().Notify(6); // the current core changed
        UxPumpUiQueue();
        trace.Redraw();
    };
    // A core seen for the first time: row 0, nothing selected.
    switchTo(1);
    EXPECT_EQ(ModelOf<DbuTraceListWindow>(trace).GetCore(), 1);
    EXPECT_EQ(trace.Selection(), -1);
    EXPECT_EQ(trace.FirstVisibleRow(), 0);
    trace.Click(4);
    switchTo(0);
    EXPECT_EQ(trace.Selection(), 33);
    EXPECT_LE(trace.FirstVisibleRow(), 34);
    EXPECT_GE(trace.FirstVisibleRow() + trace.VisibleRows(), 34);
    switchTo(1);
    EXPECT_EQ(trace.Selection(), 4);
}

TEST_F(TraceListWindowTest, NewRowsAreFollowedOnlyWhileTheEndIsInView)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    provider.SetShowSource(false);
    UxListWindow& trace = Open("Driver-Trace");
    trace.SetVisibleRows(10);
    Feed(provider, {CodeRun(0, 0x3002, 30, false)}, 30);
    trace.Redraw();
    EXPECT_EQ(trace.FirstVisibleRow(), 20);
    Feed(provider, {CodeRun(30, 0x3040, 10)}, 40);
    trace.Redraw();
    EXPECT_EQ(trace.FirstVisibleRow(), 30);
    // Scrolled away from the end, the view stays.
    trace.ScrollTo(5);
    Feed(provider, {CodeRun(40, 0x3060, 10)}, 50);
    trace.Redraw();
    EXPECT_EQ(trace.FirstVisibleRow(), 5);
}

TEST_F(TraceListWindowTest, AWindowShowsWhicheverProviderHoldsItsPlace)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& first = InstallPrimary();
    UxListWindow& trace = Open("Driver-Trace");
    UxListWindow& functions = Open("Function-Trace");
    Feed(first, {CodeRun(0, 0x3002, 3, false)}, 3);
    // The registry replaces the provider: the open windows never reach the one it deleted.
    TestProvider& second = InstallPrimary();
    second.SetShowSource(false);
    Feed(second, {CodeRun(0, 0x5002, 2, false)}, 2);
    EXPECT_EQ(trace.RowCount(), 2);
    EXPECT_NE(trace.Text().find("ins 0x5002"), std::string::npos) << trace.Text();
    // Session end: the windows show nothing and every command is safe.
    DestroyTraceProviderTable();
    EXPECT_EQ(trace.RowCount(), 0);
    EXPECT_EQ(functions.RowCount(), 0);
    for (int32_t id = 200; id <= 205; ++id)
        trace.InvokeMenu(id);
    trace.KeyNavigate(kUxNavDown);
    EXPECT_EQ(trace.Text(), "Trace\n"
                            "  Time | Trace | Instruction\n");
}

TEST_F(TraceListWindowTest, WorkerNoticesReachTheWindowOnlyOnTheUserInterfaceThread)
{
    ZEL_IN_OWN_PROCESS();
    InstallPrimary();
    UxListWindow& trace = Open("Driver-Trace");
    trace.TakeUpdates();
    std::thread worker(
        []
        {
            DbuTraceListWindow::FreezeWindow(0, true);
            DbuTraceListWindow::NotifyRowsChanged(0, 5);
            DbuTraceFuncListWindow::FreezeWindow(true);
            DbuTraceFuncListWindow::NotifyRowsChanged(5);
        });
    worker.join();
    EXPECT_TRUE(trace.Updates().empty());
    UxPumpUiQueue();
    ASSERT_EQ(trace.Updates().size(), 2u);
    EXPECT_EQ(trace.Updates()[0].kind, kUxUpdateFreeze);

    // Notices still queued when the window closes find no window.
    std::thread late([] { DbuTraceListWindow::NotifyRowsChanged(0, 7); });
    late.join();
    ASSERT_TRUE(UxCloseListWindow("Driver-Trace"));
    EXPECT_EQ(DbuTraceListWindow::Window(0), nullptr);
    UxPumpUiQueue();
}

// The trace windows open and close on the user-interface thread while the profiler's refresh
// thread notifies: no dispatch reaches a window before it is whole or after it began to go (the
// thread sanitizer reports a virtual call racing the constructors or destructors otherwise).
TEST_F(TraceListWindowTest, WindowsOpenAndCloseWhileAnotherThreadNotifies)
{
    ZEL_IN_OWN_PROCESS();
    InstallPrimary();
    std::atomic<bool> notifying{true};
    std::thread refresher(
        [&]
        {
            while (notifying.load())
                DispatchKernelNotification(DkNotifyProfileRefreshed);
        });
    for (int round = 0; round < 50; ++round)
        for (const char* name : {"Driver-Trace", "Function-Trace", "Find-In-Trace"})
        {
            Open(name);
            EXPECT_TRUE(UxCloseListWindow(name)) << name;
        }
    notifying = false;
    refresher.join();
    UxPumpUiQueue();
}

} // namespace
