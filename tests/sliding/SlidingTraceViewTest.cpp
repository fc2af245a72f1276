// The sliding trace window's view: the framework's sliding list view of the window's model with
// the trace windows' dialog bar above it, which shows and routes the commands the window
// allows, gives the keyboard back to the list after a display toggle, and names the core.
#include "SlidingWindowSupport.h"

#include "mfc/CDialogBar.h"
#include "norfra/UxSlidingListModel.h"
#include "tracewindows/DbuSlidingTraceMfcWindow.h"
#include "tracewindows/TraceDialogBar.h"

namespace
{

using namespace SlidingTest;
using namespace TraceBarControl;

class SlidingTraceViewTest : public SlidingWindowFixture
{
protected:
    static void Pump()
    {
        while (AfxPumpMessage())
        {
        }
    }
};

TEST_F(SlidingTraceViewTest, TheBarShowsAndRoutesWhatTheSlidingWindowAllows)
{
    MemorySlidingSource& source = Install(FirmwareTile(), 1000);
    UxListWindow* listWindow = UxOpenListWindow("SlidingTraceWindow");
    ASSERT_NE(listWindow, nullptr);
    auto& window = dynamic_cast<DbuSlidingTraceWindow&>(*listWindow->Model().RealModel());
    DbuSlidingTraceMfcWindow view;
    view.SetListModel(&listWindow->Model());
    ASSERT_EQ(view.SlidingModel(), static_cast<UxSlidingListModel*>(&window));
    view.OnInitialUpdate();
    SlidingTraceDialogBar& bar = view.Bar();
    EXPECT_TRUE(bar.IsWindowVisible());
    EXPECT_EQ(bar.Style(), 0x2810u);
    EXPECT_TRUE(bar.GetDlgItem(kMixedMode)->IsWindowVisible()) << "the sliding window has a mixed mode";
    EXPECT_FALSE(bar.GetDlgItem(kExpressions)->IsWindowVisible());

    // Before the view navigates there are no rows: nothing to clear or find, nothing to browse.
    view.OnIdleUpdate();
    EXPECT_EQ(bar.GetDlgItem(kOnOff)->GetCheck(), BST_CHECKED);
    EXPECT_FALSE(bar.GetDlgItem(kClear)->IsWindowEnabled());
    EXPECT_FALSE(bar.GetDlgItem(kFind)->IsWindowEnabled());
    EXPECT_FALSE(bar.GetDlgItem(kBrowse)->IsWindowEnabled());

    SlidingWindowState state;
    int32_t row = 0;
    window.NavigateToOrdinal(UxSlidingNavigation::kStart, 50, row, state);
    EXPECT_EQ(view.State().rows, state.rows);
    int64_t ordinal = -1;
    window.SetCurrentRow(window.RowOfItem(4), ordinal);
    view.OnIdleUpdate();
    EXPECT_TRUE(bar.GetDlgItem(kClear)->IsWindowEnabled());
    EXPECT_TRUE(bar.GetDlgItem(kFind)->IsWindowEnabled());
    ASSERT_TRUE(bar.GetDlgItem(kBrowse)->IsWindowEnabled());
    EXPECT_EQ(bar.GetDlgItem(kMixedMode)->GetCheck(), source.GetShowSource() ? BST_CHECKED : BST_UNCHECKED);

    // Browse: the window browses, the bar ticks it, the keyboard goes back to the list and the
    // timeline marks the item's time.
    ASSERT_TRUE(bar.ClickButton(kBrowse));
    EXPECT_EQ(CWnd::GetFocus(), bar.GetDlgItem(kBrowse));
    Pump();
    EXPECT_TRUE(source.IsBrowsing());
    EXPECT_EQ(CWnd::GetFocus(), &view);
    view.OnIdleUpdate();
    EXPECT_EQ(bar.GetDlgItem(kBrowse)->GetCheck(), BST_CHECKED);
    ASSERT_FALSE(TimeMarkers().empty());
    EXPECT_EQ(TimeMarkers().back().first, window.Batch()[4].time.Count() * 1000);

    // The mixed display toggles and gives the keyboard back too.
    const bool mixed = source.GetShowSource();
    ASSERT_TRUE(bar.ClickButton(kMixedMode));
    Pump();
    EXPECT_EQ(source.GetShowSource(), !mixed);
    EXPECT_EQ(CWnd::GetFocus(), &view);

    // Switching off keeps the focus where the click put it.
    ASSERT_TRUE(bar.ClickButton(kOnOff));
    Pump();
    EXPECT_FALSE(source.IsEnabled());
    EXPECT_EQ(CWnd::GetFocus(), bar.GetDlgItem(kOnOff));
    view.OnIdleUpdate();
    EXPECT_EQ(bar.GetDlgItem(kOnOff)->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(view.State().rows, 0);
}

TEST_F(SlidingTraceViewTest, TheCoreLabelNamesTheCoreOnceThereAreTwoAndTheProgressStaysOff)
{
    Install(FirmwareTile(), 1000);
    UxListWindow* listWindow = UxOpenListWindow("SlidingTraceWindow");
    ASSERT_NE(listWindow, nullptr);
    DbuSlidingTraceMfcWindow view;
    view.SetListModel(&listWindow->Model());
    view.OnInitialUpdate();
    CWnd& label = *view.Bar().GetDlgItem(kCoreLabel);
    CWnd& progress = *view.Bar().GetDlgItem(kProgress);

    label.SetWindowText("template");
    view.OnIdleUpdate();
    EXPECT_EQ(label.GetWindowText(), "template") << "one core: the template's text stays";
    EXPECT_FALSE(progress.IsWindowEnabled()) << "the sliding window reports no progress";

    sim.ScriptAnswerAlways(DkKop_Exec_GetCoreCount, 2);
    view.OnIdleUpdate();
    EXPECT_EQ(label.GetWindowText(), "Core: 0");
    label.SetWindowText("changed");
    view.OnIdleUpdate();
    EXPECT_EQ(label.GetWindowText(), "changed") << "set again only when the core changes";
}

TEST_F(SlidingTraceViewTest, AModelThatIsNotSlidingLeavesTheViewWithoutOne)
{
    // A flat list model without trace commands.
    class FlatModel : public UxFlatListWindowProvider
    {
    public:
        int64_t NumberOfRows() override { return 0; }
        bool GetRowCells(int64_t, UxRowContent&) override { return false; }
        int32_t GetColumnHeaders(std::vector<UxColumnHeader>&) override { return 0; }
    };
    auto* model = new FlatModel;
    DbuSlidingTraceMfcWindow view;
    view.SetListModel(model);
    EXPECT_EQ(view.SlidingModel(), nullptr);
    EXPECT_EQ(view.ListModel(), nullptr);
    EXPECT_EQ(view.Commands(), nullptr);
    EXPECT_EQ(view.State().rows, 0);
    EXPECT_TRUE(view.State().atEnd);
    view.OnInitialUpdate();
    view.OnIdleUpdate();
    EXPECT_FALSE(view.Bar().GetDlgItem(kOnOff)->IsWindowEnabled());
    model->Detach();
}

} // namespace
