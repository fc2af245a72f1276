// The user breakpoint window over the kernel's breakpoints: its rows follow the breakpoints at
// the next pump of the user-interface queue after the kernel's notification, and its menu,
// check marks and keys act on the breakpoints through their categories.
#include "BpuiSupport.h"

#include "breakpoints/DbpBreakpointPages.h"
#include "breakpoints/DbuBreakpointWindows.h"
#include "breakpoints/DbuUserBreakpointDialog.h"
#include "breakpoints/DbuUserBreakpointWindow.h"
#include "kernelapi/DkNotifications.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxRecordingSourceDriver.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "runtime/GeUnicode.h"
#include "runtime/ResString.h"
#include "win/WinTicks.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace
{

constexpr const char* kCode = "zel_std_breakpoint_code_nosize";
constexpr const char* kLog = "zel_std_breakpoint_log";

class UserWindow : public BpuiTest
{
protected:
    void SetUp() override
    {
        BpuiTest::SetUp();
        CreateBreakpointCategory(kCode);
        CreateBreakpointCategory(kLog);
        DbuRegisterBreakpointWindows();
        window = UxOpenListWindow(DbuBreakpointWindowFactory::kName);
        ASSERT_NE(window, nullptr);
        model = dynamic_cast<DbuUserBreakpointWindow*>(&window->Model());
        ASSERT_NE(model, nullptr);
    }
    void TearDown() override
    {
        UxCloseAllListWindows();
        BpuiTest::TearDown();
    }

    // The host's idle moment: queued refreshes run, the window redraws.
    void Idle()
    {
        UxPumpUiQueue();
        window->Redraw();
    }
    // Menu entries by text: enabled or not.
    std::map<std::wstring, bool> Menu()
    {
        std::map<std::wstring, bool> entries;
        for (const auto& item : window->ContextMenu())
            if (!item.text.empty())
                entries[item.text] = item.enabled;
        return entries;
    }
    std::vector<std::wstring> Descriptions()
    {
        std::vector<std::wstring> texts;
        for (int64_t row = 0; row < window->RowCount(); ++row)
        {
            UxRowContent content;
            UxRowInfo info;
            window->Row(row, content, info);
            texts.push_back(content.cells.at(1));
        }
        return texts;
    }
    UxRowContent RowOf(int64_t row)
    {
        UxRowContent content;
        UxRowInfo info;
        EXPECT_TRUE(window->Row(row, content, info));
        return content;
    }
    // The breakpoints the kernel holds, as the window describes them.
    static std::vector<std::wstring> Expected()
    {
        std::vector<std::wstring> texts;
        for (DkUserBreakpointBase* breakpoint : AllBreakpoints())
            texts.push_back(UxM2U(breakpoint->GetText(0)));
        return texts;
    }

    UxListWindow* window = nullptr;
    DbuUserBreakpointWindow* model = nullptr;
};

TEST_F(UserWindow, AnEmptyListOffersOnlyTheCommandsThatNeedNoBreakpoint)
{
    ZEL_IN_OWN_PROCESS();
    EXPECT_EQ(window->RowCount(), 0);
    std::map<std::wstring, bool> menu = Menu();
    EXPECT_FALSE(menu.at(L"Go to source"));
    EXPECT_FALSE(menu.at(L"Edit..."));
    EXPECT_FALSE(menu.at(L"Delete"));
    EXPECT_FALSE(menu.at(L"Enable"));
    EXPECT_TRUE(menu.at(L"Enable All"));
    EXPECT_TRUE(menu.at(L"Disable All"));
    EXPECT_TRUE(menu.at(L"Delete All"));
    for (int32_t command : {DbuUserBreakpointWindow::kEnableAll, DbuUserBreakpointWindow::kDisableAll,
                            DbuUserBreakpointWindow::kDeleteAll, DbuUserBreakpointWindow::kDelete,
                            DbuUserBreakpointWindow::kEdit})
        window->InvokeMenu(command);
    Idle();
    EXPECT_EQ(window->RowCount(), 0);

    // The new-breakpoint submenu lists the created categories, by display name.
    const std::vector<UxListModel2::MenuItem> items = window->ContextMenu();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items.back().text, L"<");
    EXPECT_EQ(items[items.size() - 4].text, L">" + UxM2U(LoadStr(25959)));
    EXPECT_EQ(items[items.size() - 3].text, UxM2U(FindBreakpointCategory(kCode)->GetDisplayName()));
    EXPECT_EQ(items[items.size() - 3].id, DbuUserBreakpointWindow::kNewBreakpoint);
    EXPECT_EQ(items[items.size() - 2].text, UxM2U(FindBreakpointCategory(kLog)->GetDisplayName()));
}

TEST_F(UserWindow, RowsFollowTheBreakpointsWithTheirMarksAndCheckMarks)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::UserBreakpoint* code = ToggleAt(kCode, "Accumulate");
    Dbp::UserBreakpoint* log = ToggleAt(kLog, "LoopBody");
    ASSERT_TRUE(code && log);
    ASSERT_TRUE(code->SetEnabled(true));
    // The categories told the kernel; its notification reaches the window, which refreshes at
    // the next idle moment.
    EXPECT_EQ(window->RowCount(), 0);
    Idle();
    EXPECT_EQ(Descriptions(), Expected());
    ASSERT_EQ(window->RowCount(), 2);
    EXPECT_EQ(RowOf(0).icons.at(0), "IDI_DBU_CODE_BP_MARK");
    EXPECT_EQ(RowOf(0).checkMark, UxCheckMark::kSet);
    EXPECT_EQ(RowOf(1).checkMark, UxCheckMark::kClear);
    EXPECT_EQ(RowOf(1).icons.at(0), FindBreakpointCategory(kLog)->GetDisabledMarkIcon());
    EXPECT_NE(window->Text().find(GeUnicode::WideToUtf8(Expected()[1])), std::string::npos);

    // The check box, the space key and the menu's toggle each flip one breakpoint.
    window->ToggleCheckMark(1);
    EXPECT_TRUE(log->IsEnabled());
    window->Click(0);
    EXPECT_TRUE(window->TypeChar(' '));
    EXPECT_FALSE(code->IsEnabled());
    EXPECT_TRUE(Menu().count(L"Enable")) << "the selected breakpoint is disabled";
    window->InvokeMenu(DbuUserBreakpointWindow::kToggle);
    EXPECT_TRUE(code->IsEnabled());
    EXPECT_TRUE(Menu().count(L"Disable"));
    window->InvokeMenu(DbuUserBreakpointWindow::kDisableAll);
    EXPECT_FALSE(code->IsEnabled() || log->IsEnabled());
    window->InvokeMenu(DbuUserBreakpointWindow::kEnableAll);
    EXPECT_TRUE(code->IsEnabled() && log->IsEnabled());
    SendKernelNotification(DkNotifyUserBreakpointsChanged);
    Idle();
    EXPECT_EQ(RowOf(1).icons.at(0), FindBreakpointCategory(kLog)->GetMarkIcon());
}

TEST_F(UserWindow, AHitBreakpointIsDrawnInTheHitColourUntilItIsNoLongerHit)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::UserBreakpoint* code = ToggleAt(kCode, "Accumulate");
    ToggleAt(kCode, "LoopBody");
    Idle();
    ASSERT_EQ(window->RowCount(), 2);
    EXPECT_EQ(RowOf(0).formats.at(1).style, 0);
    window->TakeUpdates();

    // A refresh that finds nothing new does not redraw.
    model->Refresh();
    EXPECT_TRUE(window->TakeUpdates().empty());

    RecordHitBreakpointId(0, code->GetId());
    // The stop's notification.
    DispatchKernelNotification(0);
    Idle();
    EXPECT_EQ(RowOf(0).formats.at(1).style, 3);
    EXPECT_EQ(RowOf(0).formats.at(1).secondColor, UxRGB(0, 128, 0));
    EXPECT_EQ(RowOf(1).formats.at(1).style, 0);
    EXPECT_FALSE(window->TakeUpdates().empty());

    ResetBreakHits(0);
    DispatchKernelNotification(0);
    Idle();
    EXPECT_EQ(RowOf(0).formats.at(1).style, 0);
}

std::atomic<uint64_t> fakeTicks{0};
uint64_t FakeTicks()
{
    return fakeTicks.load();
}

// What changes without a word from the kernel (here a hit recorded with no stop notification)
// reaches the list at the first idle moment once a second has passed since the last refresh; a
// notification has the next idle moment refresh at once.
TEST_F(UserWindow, WithoutANotificationTheListIsRefreshedWhenASecondHasPassed)
{
    ZEL_IN_OWN_PROCESS();
    fakeTicks = 5000;
    WinSetTickSource(&FakeTicks);
    // A window opened under the clock the test moves.
    UxCloseAllListWindows();
    window = UxOpenListWindow(DbuBreakpointWindowFactory::kName);
    ASSERT_NE(window, nullptr);
    Dbp::UserBreakpoint* code = ToggleAt(kCode, "Accumulate");
    Idle();
    ASSERT_EQ(window->RowCount(), 1) << "the creation's notification refreshed at once";
    EXPECT_EQ(RowOf(0).formats.at(1).style, 0);

    RecordHitBreakpointId(0, code->GetId());
    Idle();
    fakeTicks += 999;
    Idle();
    EXPECT_EQ(RowOf(0).formats.at(1).style, 0) << "not yet a second";
    fakeTicks += 1;
    Idle();
    EXPECT_EQ(RowOf(0).formats.at(1).style, 3) << "a second since the last refresh";

    ResetBreakHits(0);
    DispatchKernelNotification(0);
    Idle();
    EXPECT_EQ(RowOf(0).formats.at(1).style, 0) << "the stop's notification: at once";
    WinSetTickSource(nullptr);
}

// The list shows source breakpoints where the editor's marks have them now: a refresh brings the
// breakpoints to their marks first.
TEST_F(UserWindow, ARefreshShowsSourceBreakpointsWhereTheEditorMovedTheirMarks)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::UserBreakpoint* code = ToggleAt(kCode, "/project/main.c:85:5");
    ASSERT_NE(code, nullptr);
    Idle();
    ASSERT_EQ(Descriptions(), Expected());
    UxRecordingSourceDriver editor;
    UxRegisterComponent("SrcDriver", &editor);
    editor.SetMark(static_cast<int32_t>(code->GetId()), "/project/main.c", 85, 5);
    editor.InsertLines("/project/main.c", 1, 2);
    model->Refresh();
    window->Redraw();
    UxUnregisterComponent("SrcDriver");
    ASSERT_EQ(window->RowCount(), 1);
    EXPECT_NE(Descriptions()[0].find(L"main.c:87.5"), std::wstring::npos) << UxU2M(Descriptions()[0]);
    EXPECT_EQ(editor.References(), 0);
}

// In the native IDE the user window has a window factory of its own: the host closes its
// windows when the kernel's plug-ins are about to be unloaded, and once the session ends it
// makes no window. Outside the IDE there is no such factory and the end of a session closes
// nothing.
TEST_F(UserWindow, InTheIdeTheWindowsCloseBeforeTheUnloadAndNoneOpensAfterTheSessionEnded)
{
    ZEL_IN_OWN_PROCESS();
    constexpr int32_t kPluginsUnloading = 14;
    constexpr int32_t kSessionEnding = 22;
    EXPECT_EQ(UxListWindowFactory2::Find(DbuBreakpointWindowFactory::kName), nullptr);
    DispatchKernelNotification(kSessionEnding);
    UxCloseListWindow(DbuBreakpointWindowFactory::kName);
    EXPECT_NE(UxOpenListWindow(DbuBreakpointWindowFactory::kName), nullptr);

    UxSetUsingMode(UxUsingMode::IDE);
    DbuRegisterBreakpointWindows();
    const UxListWindowFactory2* offline = UxListWindowFactory2::Find(DbuBreakpointWindowFactory::kName);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->WindowId(), 37406);
    EXPECT_EQ(offline->Neighbours(), (std::vector<std::string>{"Breakpoints", "PHYSBPWIN"}));
    ToggleAt(kCode, "Accumulate");
    UxPumpUiQueue();

    DispatchKernelNotification(kPluginsUnloading);
    EXPECT_EQ(UxFindListWindow(DbuBreakpointWindowFactory::kName), nullptr);
    EXPECT_NE(UxOpenListWindow(DbuBreakpointWindowFactory::kName), nullptr) << "the session goes on";
    DispatchKernelNotification(kSessionEnding);
    EXPECT_NE(UxFindListWindow(DbuBreakpointWindowFactory::kName), nullptr) << "an open window stays";
    UxCloseListWindow(DbuBreakpointWindowFactory::kName);
    EXPECT_EQ(UxOpenListWindow(DbuBreakpointWindowFactory::kName), nullptr);
    DispatchKernelNotification(kPluginsUnloading);
    UxSetUsingMode(UxUsingMode::Batch);
}

TEST_F(UserWindow, TheDeleteKeyDeletesTheSelectedBreakpointAndMovesOffTheLastRow)
{
    ZEL_IN_OWN_PROCESS();
    for (const char* where : {"Accumulate", "LoopBody", "main"})
        ASSERT_NE(ToggleAt(kCode, where), nullptr) << where;
    Idle();
    ASSERT_EQ(window->RowCount(), 3);
    window->Click(2);
    EXPECT_TRUE(window->TypeChar(127));
    Idle();
    EXPECT_EQ(AllBreakpoints().size(), 2u);
    EXPECT_EQ(window->Selection(), 1);
    // A middle row keeps its place; the row below moves up into it.
    window->Click(0);
    EXPECT_TRUE(window->TypeChar(8));
    Idle();
    EXPECT_EQ(window->Selection(), 0);
    ASSERT_EQ(window->RowCount(), 1);
    EXPECT_TRUE(window->TypeChar(31));
    Idle();
    EXPECT_EQ(window->RowCount(), 0);
    EXPECT_EQ(window->Selection(), -1);
    EXPECT_FALSE(window->TypeChar(127)) << "nothing is selected";
}

TEST_F(UserWindow, ABreakpointCreatedFromTheMenuIsKeptOnlyWhenItsDialogIsConfirmed)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_NE(ToggleAt(kCode, "Accumulate"), nullptr);
    Idle();
    const std::vector<std::wstring> before = Descriptions();

    Act({Press(IDCANCEL)});
    window->InvokeMenu(DbuUserBreakpointWindow::kNewBreakpoint);
    Idle();
    EXPECT_EQ(Descriptions(), before);
    EXPECT_EQ(AllBreakpoints().size(), 1u);

    Act({[](CDialog& dialog)
         {
             auto* page = dynamic_cast<DbuUserBreakpointDialog&>(dialog).Page();
             EXPECT_TRUE(page->TypeText(Dbp::BpLogPage::kLocation, "LoopBody"));
         },
         Press(IDOK)});
    window->InvokeMenu(DbuUserBreakpointWindow::kNewBreakpoint + 1);
    Idle();
    ASSERT_EQ(AllBreakpoints().size(), 2u);
    EXPECT_EQ(Descriptions(), Expected());
    EXPECT_TRUE(AllBreakpoints().back()->IsEnabled()) << "a confirmed new breakpoint is enabled";
}

TEST_F(UserWindow, EditAndDeleteFromTheMenuActOnTheSelectedBreakpointOnly)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_NE(ToggleAt(kCode, "Accumulate"), nullptr);
    Dbp::UserBreakpoint* second = ToggleAt(kCode, "LoopBody");
    Idle();
    window->Click(0);
    Act({[](CDialog& dialog)
         {
             auto* page = dynamic_cast<DbuUserBreakpointDialog&>(dialog).Page();
             EXPECT_TRUE(page->TypeText(Dbp::BpLocEtcPage::kLocation, "main"));
         },
         Press(IDOK)});
    window->InvokeMenu(DbuUserBreakpointWindow::kEdit);
    Idle();
    EXPECT_EQ(Descriptions(), Expected());
    EXPECT_NE(Descriptions()[0].find(L"main"), std::wstring::npos);

    // A breakpoint deleted behind the window's back is skipped by the next command.
    window->Click(1);
    ASSERT_TRUE(FindBreakpointCategory(kCode)->DeleteBreakpoint(second));
    window->InvokeMenu(DbuUserBreakpointWindow::kDelete);
    EXPECT_EQ(AllBreakpoints().size(), 1u);
    window->InvokeMenu(DbuUserBreakpointWindow::kDeleteAll);
    Idle();
    EXPECT_EQ(window->RowCount(), 0);
}

TEST_F(UserWindow, GoToSourceShowsTheBreakpointsSourceThroughTheEditorLink)
{
    ZEL_IN_OWN_PROCESS();
    std::vector<std::string> calls;
    DbuBreakpointSourceNavigator navigator;
    navigator.openSource = [&](const std::string& file, uint32_t line, uint32_t)
    { calls.push_back("open " + file + ":" + std::to_string(line)); };
    navigator.gotoSource = [&](const DkLocation& at)
    {
        calls.push_back("source " + std::to_string(at.address));
        return true;
    };
    navigator.navigateDisassembly = [&](const DkLocation& at, bool shown)
    { calls.push_back("disassembly " + std::to_string(at.address) + (shown ? " shown" : "")); };
    SetBreakpointSourceNavigator(navigator);
    ASSERT_NE(ToggleAt(kCode, "Accumulate"), nullptr);
    Idle();
    window->Click(0);
    EXPECT_TRUE(Menu().at(L"Go to source"));
    window->DoubleClick(0, 1);
    const std::string at = std::to_string(CodeOf("Accumulate"));
    EXPECT_EQ(calls, (std::vector<std::string>{"source " + at, "disassembly " + at + " shown"}));
    SetBreakpointSourceNavigator({});
}

} // namespace
