// The function-trace window beside the classic one, and the factories that make both.
#include "TraceWindowsTestSupport.h"

#include "../common/ZelOwnProcess.h"

#include "kernelapi/DkLocationRemapper.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "tracewindows/DbuTraceFuncListWindow.h"
#include "tracewindows/DbuTraceListWindow.h"
#include "tracewindows/TraceFindListWindow.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

using namespace TraceWindowsTest;

class FunctionTraceWindowTest : public TraceWindowsFixture
{
protected:
    void SetUp() override
    {
        // The instruction table gives the function window one call line and one return line.
        TraceWindowsFixture::SetUp();
        // 0x1002 calls 0x2000, which returns at 0x2004 to 0x1006.
        instructions.Set(0x1002, {3, 4, false, false, 0x2000});
        instructions.Set(0x2004, {6, 2, false, false, 0});
    }
    void TearDown() override
    {
        // Removes the save-dialog answer so that later tests do not write into this test's folder.
        DfSetFileSaveUser({});
        UxPersistentStorage::Close("Debug");
        TraceWindowsFixture::TearDown();
    }

    static std::string ReadFile(const std::filesystem::path& path)
    {
        // A missing file gives an empty string.
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(FunctionTraceWindowTest, CallsAndReturnsFollowTheClassicWindowInBrowseMode)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    UxListWindow& functions = Open("Function-Trace");
    UxListWindow& trace = Open("Driver-Trace");
    // The items are fed after both windows are open, so both windows follow new trace.
    Feed(provider, {{false, 100, {{0x1002, 0}, {0x2000, 1}, {0x2002, 1}, {0x2004, 1}, {0x1006, 1}}}}, 5);
    // The call at item 1 (time 101) and the return at item 4 (time 104) differ only by a leading
    // space in the Trace column.
    EXPECT_EQ(functions.Text(), "Function Trace\n"
                                "  Time | Trace          | Instruction\n"
                                "  101  |  <no function> |\n"
                                "  104  | <no function>  |\n");
    EXPECT_EQ(functions.HelpTag(), "QVW_DBU_WND_FUNCTION_TRACE");
    auto& model = ModelOf<DbuTraceFuncListWindow>(functions);

    // The mixed-mode button is there and enabled, never ticked, and does nothing.
    EXPECT_TRUE(model.HasMixedMode());
    EXPECT_TRUE(model.CanMixedMode());
    // The toggle leaves mixed mode off and leaves the provider's source display as it was.
    model.ToggleMixedMode();
    EXPECT_FALSE(model.IsMixedMode());
    EXPECT_TRUE(provider.GetShowSource());
    EXPECT_EQ(functions.ContextMenu().size(), 5u);

    // A double click switches browse mode; a click on a call line then selects its trace line
    // and moves the debugger's current location there.
    functions.Click(1);
    functions.DoubleClick(1);
    EXPECT_TRUE(provider.IsBrowsing());
    EXPECT_EQ(trace.Selection(), 5);
    // In browse mode, clicking the call line selects trace row 2 and moves the remapper's location
    // to 0x2000.
    functions.Click(0);
    EXPECT_EQ(trace.Selection(), 2);
    DkLocation location{};
    ASSERT_EQ(provider.GetRemapper()->GetLocation(location), 0);
    EXPECT_EQ(location.address, 0x2000u);
    // This menu command leaves browse mode.
    functions.InvokeMenu(202);
    EXPECT_FALSE(provider.IsBrowsing());
}

TEST_F(FunctionTraceWindowTest, SavesItsLinesAndSearchesOneColumn)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    UxListWindow& functions = Open("Function-Trace");
    auto& model = ModelOf<DbuTraceFuncListWindow>(functions);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zel-functrace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    UxSetUsingMode(UxUsingMode::IDE);
    DfSetFileSaveUser(
        [&](const DfFileSaveRequest& request, std::string& path)
        {
            // Accepts every save, using the window's default name inside the folder.
            path = (folder / request.defaultName).string();
            return true;
        });
    // An empty window can be saved: an empty file.
    EXPECT_TRUE(model.CanSave());
    // An empty window still writes a file, with no content.
    functions.InvokeMenu(204);
    ASSERT_TRUE(std::filesystem::exists(folder / "functrace.txt"));
    EXPECT_EQ(ReadFile(folder / "functrace.txt"), "");

    Feed(provider, {{false, 100, {{0x1002, 0}, {0x2000, 1}, {0x2002, 1}, {0x2004, 1}, {0x1006, 1}}}}, 5);
    functions.InvokeMenu(204);
    // One tab-separated line per function line: the time, then the trace cell with its spacing.
    EXPECT_EQ(ReadFile(folder / "functrace.txt"), "101\t <no function>\n"
                                                  "104\t<no function>\n");
    std::filesystem::remove_all(folder);

    // A search in the last column finds matches there only; the results are the primary's.
    UxSetUsingMode(UxUsingMode::Testing);
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    // The answers are stored for Testing mode as in FindInTraceTest; column 2 is Instruction,
    // which is empty on both lines.
    storage.Store("VeskOpal", "TraceFindDialog:What", std::string("10"));
    storage.Store("VeskOpal", "TraceFindDialog:textSearch", 1u);
    storage.Store("VeskOpal", "TraceFindDialog:searchColumn", 2u);
    functions.InvokeMenu(203);
    EXPECT_TRUE(TraceFindListWindow::Results(0, 0).empty());
    storage.Store("VeskOpal", "TraceFindDialog:What", std::string("function"));
    functions.InvokeMenu(203);
    EXPECT_TRUE(TraceFindListWindow::Results(0, 0).empty());
    // In column 1, "function" is found on the call and return lines, items 1 and 4, listed under
    // the primary's results (0, 0).
    storage.Store("VeskOpal", "TraceFindDialog:searchColumn", 1u);
    functions.InvokeMenu(203);
    EXPECT_EQ(TraceFindListWindow::Results(0, 0), (std::vector<int32_t>{1, 4}));
    EXPECT_NE(UxFindListWindow("Find-In-Trace"), nullptr);
}

TEST_F(FunctionTraceWindowTest, FactoriesAreMadeOnceWithTheFirstTitlesAndOnlyForInstalledSlots)
{
    ZEL_IN_OWN_PROCESS();
    // No extra provider yet: no extra windows.
    InstallPrimary();
    // An extra window opens only after an extra provider is installed; until then only the three
    // primary factories exist.
    EXPECT_EQ(UxOpenListWindow("Extra-Trace"), nullptr);
    EXPECT_EQ(UxListModelFactoryNames(),
              (std::vector<std::string>{"Driver-Trace", "Find-In-Trace", "Function-Trace"}));
    // A second primary provider keeps the first one's factories and titles.
    auto second = std::make_unique<TestProvider>();
    // The second primary's titles are ignored, and the first factories, names and titles remain.
    InstallTraceProvider(std::move(second), "Other", "Other functions", "Other find");
    EXPECT_EQ(Open("Driver-Trace").Title(), "Trace");
    EXPECT_EQ(DbuTraceListWindow::WindowName(0), "Driver-Trace");
    EXPECT_EQ(DbuTraceFuncListWindow::WindowName(), "Function-Trace");

    auto extra = std::make_unique<TestProvider>();
    TestProvider& installed = *extra;
    // The extra slot gets its own window with the given title, its own help tag and its own find
    // window at index 1, and its model holds the installed provider.
    InstallExtraTraceProvider(std::move(extra), "SWO Trace", "Find in SWO Trace");
    UxListWindow& extraWindow = Open("Extra-Trace");
    EXPECT_EQ(extraWindow.Title(), "SWO Trace");
    EXPECT_EQ(extraWindow.HelpTag(), "QVW_DBU_WND_TRACE_EXTRA");
    EXPECT_EQ(ModelOf<DbuTraceListWindow>(extraWindow).Provider(), &installed);
    EXPECT_EQ(TraceFindListWindow::WindowName(1), "Find-In-Trace-Extra");
    EXPECT_EQ(extraWindow.Spec().background, UxColor::kTraceFamilyBg);
}

} // namespace
