// The view of the classic trace windows: which buttons show, what they do and when they are
// enabled and ticked, the progress bar and the core label.
#include "TraceWindowsTestSupport.h"

#include "../common/ZelOwnProcess.h"

#include "tracewindows/DbuTraceCommands.h"
#include "tracewindows/DbuTraceListWindow.h"
#include "tracewindows/DbuTraceMfcWindow.h"

namespace
{

using namespace TraceWindowsTest;
using namespace TraceBarControl;

// A window whose answers the test sets, recording the commands it is given.
class ScriptedCommands : public UxFlatListWindowProvider, public DbuTraceCommands
{
public:
    int64_t NumberOfRows() override { return 0; }
    bool GetRowCells(int64_t, UxRowContent&) override { return false; }
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>&) override { return 0; }

    bool CanEnable() override { return true; }
    bool IsEnabled() override { return true; }
    void ToggleEnable() override { done.push_back("enable"); }
    bool CanClear() override { return false; }
    void Clear() override { done.push_back("clear"); }
    bool HasMixedMode() override { return false; }
    bool IsMixedMode() override { return false; }
    bool CanMixedMode() override { return true; }
    void ToggleMixedMode() override { done.push_back("mixed"); }
    bool CanFind() override { return true; }
    void Find() override { done.push_back("find"); }
    bool CanBrowse() override { return true; }
    bool IsBrowsing() override { return false; }
    void ToggleBrowse() override { done.push_back("browse"); }
    bool CanSave() override { return true; }
    void Save() override { done.push_back("save"); }
    bool CanSettings() override { return true; }
    void Settings() override { done.push_back("settings"); }
    bool CanExpressions() override { return false; }
    void Expressions() override { done.push_back("expressions"); }
    void GetProgress(int32_t& position, int32_t& maximum) override
    {
        position = progress.first;
        maximum = progress.second;
    }
    int32_t GetCore() override { return core; }

    std::vector<std::string> done;
    std::pair<int32_t, int32_t> progress{0, 0};
    int32_t core = 0;
};

class TraceViewTest : public TraceWindowsFixture
{
};

TEST_F(TraceViewTest, ButtonsShowAndActAsTheClassicWindowAllows)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    UxListWindow& trace = Open("Driver-Trace");
    DbuTraceMfcWindow view;
    view.SetListModel(&trace.Model());
    view.OnInitialUpdate();
    TraceDialogBar& bar = view.Bar();
    EXPECT_TRUE(bar.IsWindowVisible());
    EXPECT_EQ(bar.Style(), 0x2810u);
    EXPECT_TRUE(bar.GetDlgItem(kMixedMode)->IsWindowVisible());
    EXPECT_FALSE(bar.GetDlgItem(kExpressions)->IsWindowVisible());

    // Empty: nothing to clear, find or save.
    view.OnIdleUpdate();
    EXPECT_FALSE(bar.GetDlgItem(kClear)->IsWindowEnabled());
    EXPECT_FALSE(bar.GetDlgItem(kFind)->IsWindowEnabled());
    EXPECT_EQ(bar.GetDlgItem(kOnOff)->GetCheck(), BST_CHECKED);
    EXPECT_EQ(bar.GetDlgItem(kMixedMode)->GetCheck(), BST_CHECKED);

    provider.SetShowSource(false);
    Feed(provider, {CodeRun(0, 0x3002, 4, false)}, 4);
    view.OnIdleUpdate();
    EXPECT_TRUE(bar.GetDlgItem(kClear)->IsWindowEnabled());
    EXPECT_EQ(bar.GetDlgItem(kMixedMode)->GetCheck(), BST_UNCHECKED);
    // A click on the mixed-mode button reaches the window, and the keyboard goes back to the
    // list; a click on clear leaves it on the button.
    ASSERT_TRUE(bar.ClickButton(kMixedMode));
    while (AfxPumpMessage())
    {
    }
    EXPECT_TRUE(provider.GetShowSource());
    EXPECT_EQ(CWnd::GetFocus(), &view);
    ASSERT_TRUE(bar.ClickButton(kClear));
    while (AfxPumpMessage())
    {
    }
    EXPECT_EQ(provider.GetItemCount(), 0);
    EXPECT_EQ(CWnd::GetFocus(), bar.GetDlgItem(kClear));
    // A disabled button cannot be clicked.
    view.OnIdleUpdate();
    EXPECT_FALSE(bar.ClickButton(kClear));
}

TEST_F(TraceViewTest, CommandsAreRoutedAndTheProgressAndCoreLabelFollowTheWindow)
{
    ZEL_IN_OWN_PROCESS();
    auto* model = new ScriptedCommands;
    DbuTraceMfcWindow view;
    view.SetListModel(model);
    view.OnInitialUpdate();
    TraceDialogBar& bar = view.Bar();
    EXPECT_FALSE(bar.GetDlgItem(kMixedMode)->IsWindowVisible());
    for (const int id :
         {kOnOff, kClear, kMixedMode, kBrowse, kFind, kEditFind, kSave, kSettings, kExpressions})
        bar.SendMessage(WM_COMMAND, static_cast<WPARAM>(id));
    EXPECT_EQ(model->done, (std::vector<std::string>{"enable", "clear", "mixed", "browse", "find", "find",
                                                     "save", "settings", "expressions"}));

    // Progress: (0, 0) disables the bar; (5, 10) enables it at half.
    CWnd& progress = *bar.GetDlgItem(kProgress);
    view.OnIdleUpdate();
    EXPECT_FALSE(progress.IsWindowEnabled());
    model->progress = {5, 10};
    view.OnIdleUpdate();
    EXPECT_TRUE(progress.IsWindowEnabled());
    EXPECT_EQ(progress.RangeHigh(), 10);
    EXPECT_EQ(progress.Position(), 5);

    // With one core the label keeps its template text; with two it names the core once.
    CWnd& label = *bar.GetDlgItem(kCoreLabel);
    label.SetWindowText("template");
    view.OnIdleUpdate();
    EXPECT_EQ(label.GetWindowText(), "template");
    sim.ScriptAnswerAlways(DkKop_Exec_GetCoreCount, 2);
    model->core = 1;
    view.OnIdleUpdate();
    EXPECT_EQ(label.GetWindowText(), "Core: 1");
    label.SetWindowText("changed");
    view.OnIdleUpdate();
    EXPECT_EQ(label.GetWindowText(), "changed");
    model->Detach();
}

} // namespace
