// The physical breakpoint window over the shared table: changes post an update, the window's
// acknowledgement rebuilds the rows, and while the target runs the rows stay as they were,
// drawn grey, until the stop.
#include "BpuiSupport.h"

#include "breakpoints/DbpBreakHandler.h"
#include "breakpoints/DbuBreakpointWindows.h"
#include "breakpoints/DbuPhysicalBreakpointsWindow.h"
#include "kernelapi/DkNotifications.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Tests the physical breakpoint window against the shared breakpoint table using a fake target.
// The fixture fills target memory, makes the breakpoint system live and registers the windows.
// Each test adds requests with Set, pumps the UI queue so the change becomes a posted update, and
// reads rows through Lines. Rows change only when Redraw acknowledges the latest update. Kernel
// start and stop notifications switch the window between greyed, frozen rows and rebuilt ones.
constexpr uint32_t kRam = 0x20000100;
constexpr uint32_t kFpCtrl = 0xE0002000;
// Kernel codes of the target's stop and start.
constexpr int32_t kStopped = 0;
constexpr int32_t kStarted = 1;

// The break handler for every request a test adds; each hit asks to stop for the user.
class Owner : public Dbp::BreakHandler
{
public:
    int32_t OnHit(int32_t) override { return Dbp::kStopForUser; }
};

class PhysicalWindow : public BpuiTest
{
protected:
    void SetUp() override
    {
        BpuiTest::SetUp();
        // Gives the fake driver content at kFpCtrl, and 0x80 bytes of 0x11 from kRam, where the
        // breakpoints are set.
        driver.Fill(kFpCtrl, {6 << 4, 0, 0, 0});
        driver.Fill(kRam, std::vector<uint8_t>(0x80, 0x11));
        Dbp::SetBreakpointSystemLive();
        DbuRegisterBreakpointWindows();
    }
    void TearDown() override
    {
        // Windows are closed first, then each request Set added is removed from the shared table,
        // so the next test starts with no breakpoints.
        UxCloseAllListWindows();
        for (auto& request : requests_)
            RemovePhysicalRequest(*request);
        BpuiTest::TearDown();
    }

    UxListWindow* Open()
    {
        // A null window is reported as a failure but still returned, so callers check it
        // themselves.
        UxListWindow* window = UxOpenListWindow(DbuPhysicalBreaksWindowFactory::kName);
        EXPECT_NE(window, nullptr);
        return window;
    }
    // A breakpoint of an owner named `name` at the address.
    void Set(uint64_t address, const std::string& name)
    {
        // Requests are kept in requests_ so TearDown can remove each one; a failed add ends the
        // test, naming the owner, before the request is stored.
        auto request = std::make_unique<PhysicalBreakRequest>();
        request->location = DkLocation{0, 0, address};
        request->type = TdBreakType::Code;
        request->owner = &owner_;
        request->name = name;
        ASSERT_TRUE(AddPhysicalRequest(*request)) << name;
        requests_.push_back(std::move(request));
    }
    // One row as the tests read it: the count cell, the text cell, the tree prefix drawn before
    // the row, and the text cell's second colour, which turns grey while the target runs.
    struct Line
    {
        std::wstring count;
        std::wstring text;
        std::string tree;
        UxColorRef secondColor;
    };
    static std::vector<Line> Lines(UxListWindow& window)
    {
        std::vector<Line> lines;
        // Reads the rows the window holds now, without redrawing, so a change behind an
        // unacknowledged update is not seen.
        for (int64_t row = 0; row < window.RowCount(); ++row)
        {
            UxRowContent content;
            UxRowInfo info;
            EXPECT_TRUE(window.Row(row, content, info));
            lines.push_back(
                {content.cells.at(0), content.cells.at(1), info.treeText, content.formats.at(1).secondColor});
        }
        return lines;
    }

private:
    Owner owner_;
    std::vector<std::unique_ptr<PhysicalBreakRequest>> requests_;
};

TEST_F(PhysicalWindow, ASetBreakpointAppearsOnlyOnceTheWindowAcknowledgesTheUpdate)
{
    ZEL_IN_OWN_PROCESS();
    UxListWindow* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->RowCount(), 0);
    EXPECT_EQ(window->HelpTag(), "DBU_DLG_PHYSICAL_BREAKPOINTS");

    // One set posts a single rows-changed update once the queue is pumped, yet RowCount stays 0
    // until Redraw acknowledges it.
    Set(kRam, "first");
    UxPumpUiQueue();
    const std::vector<UxListUpdate> posted = window->Updates();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].kind, kUxUpdateRowsChanged);
    EXPECT_EQ(window->RowCount(), 0) << "not before the acknowledgement";
    window->Redraw();
    const std::vector<Line> lines = Lines(*window);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].count, L"1");
    EXPECT_NE(lines[0].text.find(L"Code"), std::wstring::npos);
    EXPECT_EQ(lines[0].secondColor, UxCellFormat::kDefaultColor);

    // A stale acknowledgement rebuilds nothing.
    Set(kRam + 0x10, "second");
    UxPumpUiQueue();
    window->Model().AcknowledgeUpdate(posted[0].sequence);
    EXPECT_EQ(window->RowCount(), 1);
    // Only Redraw, which acknowledges the latest update, brings the count from 1 to 2.
    window->Redraw();
    EXPECT_EQ(window->RowCount(), 2);
}

TEST_F(PhysicalWindow, SharedBreakpointsExpandToTheirOwnersAndStayExpandedAcrossRebuilds)
{
    ZEL_IN_OWN_PROCESS();
    // Three requests at kRam share one physical breakpoint, so the window shows two rows: kRam
    // with count 3, and kRam + 0x20.
    Set(kRam, "main.c:12");
    Set(kRam, "macro");
    Set(kRam, "host 1");
    Set(kRam + 0x20, "alone");
    UxListWindow* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->RowCount(), 2);
    EXPECT_EQ(Lines(*window)[0].count, L"3");
    std::wstring tip;
    // The tooltip for row 0, column 1 joins the three owners' names with newlines, in the order
    // they were set.
    EXPECT_EQ(window->Universal()->ToolTip(0, 1, tip), 2);
    EXPECT_EQ(tip, L"main.c:12\nmacro\nhost 1");

    // Expanding row 0 inserts its three owners, taking the rows from 2 to 5; the return is the
    // change in row count, and collapsing later gives -3.
    EXPECT_EQ(window->ToggleExpansion(0), 3);
    std::vector<Line> lines = Lines(*window);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].text, L"main.c:12");
    EXPECT_EQ(lines[2].text, L"macro");
    EXPECT_EQ(lines[3].text, L"host 1");
    // The tree prefix marks a middle child with "|--" and the last child with a backtick corner.
    EXPECT_EQ(lines[2].tree, "    |-- ");
    EXPECT_EQ(lines[3].tree, "    `-- ") << "the last child";
    EXPECT_TRUE(lines[1].count.empty());

    // A rebuild keeps the breakpoint open.
    Set(kRam + 0x40, "later");
    // The new breakpoint adds one top-level row, taking 5 rows to 6, while the owners stay at rows
    // 1 to 3.
    UxPumpUiQueue();
    window->Redraw();
    EXPECT_EQ(window->RowCount(), 6);
    EXPECT_EQ(Lines(*window)[3].text, L"host 1");
    EXPECT_EQ(window->ToggleExpansion(0), -3);
}

TEST_F(PhysicalWindow, WhileTheTargetRunsTheRowsStayGreyAndAreRebuiltAtTheStop)
{
    ZEL_IN_OWN_PROCESS();
    Set(kRam, "first");
    UxListWindow* window = Open();
    ASSERT_NE(window, nullptr);
    // After the start notification, the redrawn rows take the grey second colour RGB 128, 128,
    // 128.
    DispatchKernelNotification(kStarted);
    UxPumpUiQueue();
    window->Redraw();
    ASSERT_EQ(window->RowCount(), 1);
    EXPECT_EQ(Lines(*window)[0].secondColor, UxRGB(128, 128, 128));

    Set(kRam + 0x10, "while running");
    UxPumpUiQueue();
    window->Redraw();
    EXPECT_EQ(window->RowCount(), 1) << "the rows keep their last content while the target runs";

    // At the stop, the change held back while running is shown as two rows, back in the default
    // colour.
    DispatchKernelNotification(kStopped);
    UxPumpUiQueue();
    window->Redraw();
    ASSERT_EQ(window->RowCount(), 2);
    EXPECT_EQ(Lines(*window)[1].secondColor, UxCellFormat::kDefaultColor);
}

TEST_F(PhysicalWindow, AWindowOpenedWhileTheTargetRunsShowsTheTableGreyed)
{
    ZEL_IN_OWN_PROCESS();
    Set(kRam, "first");
    // The kernel answers "running" to every query, so the window greys its rows as it opens, with
    // no start notification.
    kernel.ScriptAnswerAlways(DkKop_Exec_IsRunning, 1);
    UxListWindow* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->RowCount(), 1);
    EXPECT_EQ(Lines(*window)[0].secondColor, UxRGB(128, 128, 128));
}

TEST_F(PhysicalWindow, AChangeAfterTheWindowClosedReachesNoWindow)
{
    ZEL_IN_OWN_PROCESS();
    UxListWindow* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(DbuPhysicalBreakpointsWindow::Current(), nullptr);
    // After closing, Current is null, yet a later change and stop still queue UI work, which the
    // pump runs with no window to reach.
    ASSERT_TRUE(UxCloseListWindow(DbuPhysicalBreaksWindowFactory::kName));
    EXPECT_EQ(DbuPhysicalBreakpointsWindow::Current(), nullptr);
    Set(kRam, "after");
    DispatchKernelNotification(kStopped);
    EXPECT_GT(UxPumpUiQueue(), 0u);
}

} // namespace
