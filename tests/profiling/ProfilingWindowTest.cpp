// The function profiling window and its view: rows and their order, check marks and the filter
// file, the profile file, the context menu, freezing while the target runs, and the tool bar.
#include "ProfilingTestSupport.h"

#include "../common/ZelOwnProcess.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"

#include "mfc/DfDialogs.h"
#include "norfra/UxContentStorage.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "norfra/UxListModelFactory.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "profiling/CallsProfiler.h"
#include "profiling/DbuFlatProfiler.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/DbuProfilingManager.h"
#include "profiling/DbuProfilingMfcWindow.h"
#include "profiling/DbuProfilingTexts.h"
#include "profiling/DbuProfilingWindowProvider2.h"
#include "runtime/ResString.h"
#include "runtime/UxUniversalTreeWrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace
{

using namespace ProfilingTest;
using Dbu::Profiling::CallsProfiler;

class TestProfilingFactory : public UxListModelFactory
{
public:
    explicit TestProfilingFactory(DbuProfilingManager& manager) : manager_(manager) {}
    std::string GetName() const override { return "PROFILING2"; }
    std::string GetTitle() const override { return "Profiling"; }
    UxListModel2* CreateModel() override { return new DbuProfilingWindowProvider2(manager_); }
    UxUniversalListModel* CreateUniversalModel() override
    {
        provider = new DbuProfilingWindowProvider2(manager_);
        return new UxUniversalTreeWrapper<DbuProfilingWindowProvider2>(provider);
    }
    DbuProfilingWindowProvider2* provider = nullptr;

private:
    DbuProfilingManager& manager_;
};

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class ProfilingWindowTest : public testing::Test
{
protected:
    ProfilingWindowTest()
    {
        symbols.functions = {{"main", 0x100}, {"work", 0x200}, {"idle", 0x300}};
        symbols.ranges = {{0x100, 0x180, {{"main", 0x100}}},
                          {0x200, 0x280, {{"work", 0x200}}},
                          {0x300, 0x380, {{"idle", 0x300}}}};
        manager.Startup(0);
        manager.AddSource(DbuProfilingManager::kTraceSource);
        manager.SetDefaultMode(DbuProfilingManager::kFlatTraceMode);
        manager.Start();
        manager.SetEnabled(true);
        // work 3, main 2, idle 1, and one PC outside every function.
        flat.Count(
            Items({{0x200, 0}, {0x204, 0}, {0x208, 0}, {0x100, 0}, {0x104, 0}, {0x300, 0}, {0x900, 0}}));
        window = std::make_unique<UxListWindow>(factory);
        provider = factory.provider;
        window->Model().Show(true);
        mode = UxGetUsingMode();
        UxSetUsingMode(UxUsingMode::Testing);
    }
    ~ProfilingWindowTest() override
    {
        window.reset();
        UxPumpUiQueue();
        // Profiling off takes its consumers off the process's PC-sequence distributor.
        manager.SetEnabled(false);
        UxSetUsingMode(mode);
        UxPersistentStorage::Close("Debug");
        std::filesystem::remove_all(folder);
    }

    // The first cell of each row, as the window shows them.
    std::vector<std::string> Names()
    {
        window->Redraw();
        std::vector<std::string> names;
        for (int64_t row = 0; row < window->RowCount(); ++row)
        {
            UxRowContent content;
            UxRowInfo info;
            window->Row(row, content, info);
            names.push_back(UxU2M(content.cells.at(0)));
        }
        return names;
    }
    int64_t RowOf(const std::string& name)
    {
        const std::vector<std::string> names = Names();
        return std::find(names.begin(), names.end(), name) - names.begin();
    }
    const UxListModel2::MenuItem* MenuEntry(int32_t id)
    {
        static std::vector<UxListModel2::MenuItem> items;
        items = window->ContextMenu();
        for (const UxListModel2::MenuItem& item : items)
            if (item.id == id && !item.text.empty())
                return &item;
        return nullptr;
    }
    void AnswerFileDialogs(const std::filesystem::path& path)
    {
        UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
        storage.Store("VeskOpal", "FileSaveDialog:Path", path.string());
        storage.Store("VeskOpal", "FileOpenDialog:Path", path.string());
    }
    bool Excluded(const std::string& name)
    {
        std::vector<DbuProfilerData*> rows;
        flat.GetRows(rows);
        for (const DbuProfilerData* row : rows)
        {
            std::string rowName;
            row->GetName(rowName);
            if (rowName == name)
                return row->IsExcluded();
        }
        ADD_FAILURE() << "no row " << name;
        return false;
    }

    std::string Other() const { return LoadStr(ProfilingText::kOtherRow); }

    FakeSymbols symbols;
    DbuProfilingFunctionTable table{symbols};
    DbuFlatProfiler flat{symbols};
    CallsProfiler calls{table};
    DbuProfilingManager manager{
        DbuProfilingManager::Parts{&flat, &calls, &table, {}, std::chrono::hours(1), std::chrono::hours(1)}};
    TestProfilingFactory factory{manager};
    std::unique_ptr<UxListWindow> window;
    DbuProfilingWindowProvider2* provider = nullptr;
    UxUsingMode mode{};
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zel-profiling-window-" + std::to_string(::getpid()));
};

TEST_F(ProfilingWindowTest, AFirstClickSortsTheLargestFirstAndARepeatTurnsTheOrder)
{
    struct Click
    {
        int32_t column;
        bool direction;
        std::vector<std::string> first; // the leading rows after the click
    };
    const Click clicks[] = {
        {1, true, {"work", "main", "idle"}},  {1, false, {}},
        {2, true, {"work", "main", "idle"}},  {0, true, {}},
        {0, false, {"work", "main", "idle"}},
    };
    for (const Click& click : clicks)
    {
        window->Model().ColumnClick(click.column);
        EXPECT_EQ(provider->SortColumn(), click.column);
        EXPECT_EQ(provider->SortDirection(), click.direction) << "column " << click.column;
        const std::vector<std::string> names = Names();
        ASSERT_GE(names.size(), click.first.size());
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + click.first.size()), click.first);
    }
    // The fewest first once the order is turned.
    window->Model().ColumnClick(1);
    window->Model().ColumnClick(1);
    const std::vector<std::string> names = Names();
    EXPECT_LT(RowOf("idle"), RowOf("main"));
    EXPECT_LT(RowOf("main"), RowOf("work"));
    EXPECT_EQ(names.size(), 5u) << "three functions, the other row and the never-counting row";
}

// The sort state goes with the window's layout; a layout that holds only the column sorts it
// with the largest first.
TEST_F(ProfilingWindowTest, TheSortStateGoesWithTheLayout)
{
    UxContentStorage columnOnly;
    columnOnly.Save(0, "ProfSortColumn", uint64_t{1});
    EXPECT_TRUE(provider->RestoreContent(&columnOnly));
    EXPECT_EQ(provider->SortColumn(), 1);
    EXPECT_TRUE(provider->SortDirection());

    provider->ColumnClick(1); // a layout is no click: this one is the first
    EXPECT_TRUE(provider->SortDirection());
    provider->ColumnClick(1);
    ASSERT_FALSE(provider->SortDirection());
    UxContentStorage saved;
    EXPECT_TRUE(provider->SaveContent(&saved));
    uint64_t column = 0;
    uint64_t how = 1;
    saved.Restore("ProfSortColumn", column, 0);
    saved.Restore("ProfSortHow", how, 1);
    EXPECT_EQ(column, 1u);
    EXPECT_EQ(how, 0u);

    UxContentStorage empty;
    EXPECT_TRUE(provider->RestoreContent(&empty));
    EXPECT_EQ(provider->SortColumn(), 0) << "the defaults";
    EXPECT_TRUE(provider->SortDirection());
}

TEST_F(ProfilingWindowTest, TheOtherRowHasNoSourceToShow)
{
    const int64_t other = RowOf(Other());
    ASSERT_LT(other, window->RowCount());
    EXPECT_FALSE(MenuEntry(12)->enabled) << "nothing selected";
    window->Click(other);
    EXPECT_FALSE(MenuEntry(12)->enabled);
    window->Click(RowOf("main"));
    EXPECT_TRUE(MenuEntry(12)->enabled);
}

TEST_F(ProfilingWindowTest, TheMenuFollowsTheModeAndTheEnabledState)
{
    const auto hasFiltering = [&] { return MenuEntry(7) != nullptr; };
    EXPECT_TRUE(hasFiltering());
    EXPECT_TRUE(MenuEntry(2)->checked);
    EXPECT_FALSE(MenuEntry(1)->checked);
    EXPECT_EQ(MenuEntry(3), nullptr) << "no sampling source";
    window->InvokeMenu(1);
    EXPECT_EQ(manager.GetMode(), DbuProfilingManager::kCallsMode);
    EXPECT_FALSE(hasFiltering());
    window->InvokeMenu(0);
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_FALSE(MenuEntry(4)->enabled) << "Clear";
    EXPECT_TRUE(MenuEntry(0)->enabled);
    EXPECT_TRUE(Names().empty());
}

TEST_F(ProfilingWindowTest, TheFilterFileRoundTripsAndTrimsItsLines)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path filter = folder / "filter.txt";
    AnswerFileDialogs(filter);
    // Nothing excluded: an empty file.
    window->InvokeMenu(10);
    EXPECT_EQ(ReadFile(filter), "");

    window->ToggleCheckMark(RowOf("work"));
    window->ToggleCheckMark(RowOf("idle"));
    window->InvokeMenu(10);
    const std::string saved = ReadFile(filter);
    EXPECT_NE(saved.find("work\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("idle\n"), std::string::npos) << saved;
    window->InvokeMenu(7);
    EXPECT_FALSE(Excluded("work"));
    window->InvokeMenu(9);
    EXPECT_TRUE(Excluded("work"));
    EXPECT_TRUE(Excluded("idle"));
    EXPECT_FALSE(Excluded("main"));

    // Blanks and tabs around a name, and empty lines; names not in the file keep their flag.
    std::ofstream(filter) << "  main\t\n\n";
    window->InvokeMenu(9);
    EXPECT_TRUE(Excluded("main"));
    EXPECT_TRUE(Excluded("work"));
}

TEST_F(ProfilingWindowTest, AFilterFileThatCannotBeOpenedIsReported)
{
    AnswerFileDialogs(folder / "missing" / "filter.txt");
    window->ToggleCheckMark(RowOf("work"));
    for (const int32_t command : {10, 9})
    {
        testing::internal::CaptureStderr();
        window->InvokeMenu(command);
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_NE(reported.find("filter.txt"), std::string::npos) << command;
    }
    EXPECT_TRUE(Excluded("work"));
}

TEST_F(ProfilingWindowTest, TheProfileFileIsWhatTheManagerWritesInTheWindowsOrder)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "profiler.log";
    UxIndexedArgVarExpander::Set("test", "PROFILING_WINDOW_SAVE_NAME", file.string());
    window->Model().ColumnClick(1);
    window->InvokeMenu(11);
    std::ostringstream expected;
    manager.WriteProfile(expected, 1);
    EXPECT_EQ(ReadFile(file), expected.str());
    EXPECT_LT(expected.str().find("\nwork\t"), expected.str().find("\nidle\t"));

    // Without the variable nothing is written and the user hears why.
    UxIndexedArgVarExpander::Remove("test", "PROFILING_WINDOW_SAVE_NAME");
    std::filesystem::remove(file);
    testing::internal::CaptureStderr();
    window->InvokeMenu(11);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("PROFILING_WINDOW_SAVE_NAME"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ProfilingWindowTest, TheListIsFrozenWhileACoreRunsAndRebuiltAfter)
{
    ASSERT_EQ(Names().size(), 5u);
    provider->Notify(1);
    UxPumpUiQueue();
    uint32_t done = 0;
    uint32_t total = 0;
    provider->PollProgress(done, total);
    EXPECT_TRUE(provider->IsBusy());
    EXPECT_TRUE(window->Model().IsFrozen());
    // What comes meanwhile shows once the core stopped.
    manager.SetMode(DbuProfilingManager::kCallsMode);
    provider->Notify(0);
    UxPumpUiQueue();
    provider->PollProgress(done, total);
    EXPECT_FALSE(window->Model().IsFrozen());
    const std::vector<std::string> names = Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), Other()), 0) << "the calls profile has no other row";
}

TEST_F(ProfilingWindowTest, TheToolBarFollowsTheEnabledStateAndTheSnapshot)
{
    DbuProfilingMfcWindow view;
    view.SetListModel(provider);
    view.OnInitialUpdate();
    const auto state = [&](int id)
    {
        CCmdUI ui(static_cast<UINT>(id));
        view.UpdateCommand(ui);
        return std::make_pair(ui.Enabled(), ui.Check() == BST_CHECKED);
    };
    using namespace ProfilingBarControl;
    EXPECT_EQ(state(kOnOff), std::make_pair(true, true));
    EXPECT_EQ(state(kClear), std::make_pair(true, false));
    EXPECT_EQ(state(kSnapshot), std::make_pair(false, false));
    EXPECT_FALSE(view.Bar().GetDlgItem(kSnapshot)->IsWindowVisible()) << "no sampling source";

    view.OnIdleUpdate();
    EXPECT_FALSE(view.Bar().GetDlgItem(kProgress)->IsWindowEnabled()) << "no data pending";
    EXPECT_EQ(view.Status().background, DbuProfilingDialogBar::kButtonFace);

    manager.SetTimeRange(Dbu::Trace::Timestamp::OfCount(0, 0), Dbu::Trace::Timestamp::OfCount(0, 10),
                         "0-10 us");
    view.OnIdleUpdate();
    EXPECT_EQ(state(kSnapshot).first, flat.IsRangeShown());

    // Off: only the on/off button stays.
    ASSERT_TRUE(view.Bar().ClickButton(kOnOff));
    while (AfxPumpMessage())
    {
    }
    EXPECT_FALSE(manager.IsEnabled());
    for (const int id : {kClear, kGraph, kSave})
        EXPECT_FALSE(state(id).first) << id;
    EXPECT_EQ(state(kOnOff), std::make_pair(true, false));
    EXPECT_EQ(DbuProfilingDialogBar::PaintStatus(true, "x").background, UxRGB(255, 255, 0));
}

// The tool bar as the view shows it, in each state of profiling and of the target: the graph
// button checked whenever Graph is on, profiling on or off; the on/off button disabled while a
// core runs; the progress bar at the pending data's position of its range while data is pending;
// the snapshot button and its label only with a sampling source, the button checked and the
// label black on yellow while the snapshot of a time range is shown, and the live profile again
// (button unchecked, label grey) once the button is pressed.
TEST_F(ProfilingWindowTest, TheToolBarShowsEachStateOfProfilingAndTheTarget)
{
    ZEL_IN_OWN_PROCESS();
    // A window whose profiling data is being taken in: 3 of 8 batches done.
    class PendingProvider : public DbuProfilingWindowProvider2
    {
    public:
        using DbuProfilingWindowProvider2::DbuProfilingWindowProvider2;
        void PollProgress(uint32_t& done, uint32_t& total) override
        {
            done = 3;
            total = 8;
        }
    };
    KernelSim kernel;
    ASSERT_EQ(BindKernel(kernel.Table()), DkOk);
    struct Case
    {
        const char* state;
        std::function<void()> enter;
        bool pending;
        std::string bar;
    };
    const Case cases[] = {
        {"profiling on", [] {}, false,
         "tool bar: [x] on/off | [ ] clear | [ ] graph | [ ] save | progress 0 of 0 (disabled)"},
        {"profiling on with Graph", [this] { manager.SetGraph(true); }, false,
         "tool bar: [x] on/off | [ ] clear | [x] graph | [ ] save | progress 0 of 0 (disabled)"},
        {"profiling off with Graph",
         [this]
         {
             manager.SetGraph(true);
             manager.SetEnabled(false);
         },
         false,
         "tool bar: [ ] on/off | [ ] clear (disabled) | [x] graph (disabled) | [ ] save (disabled) | "
         "progress 0 of 0 (disabled)"},
        {"a core running", [&kernel] { kernel.ScriptAnswerAlways(DkKop_Exec_IsRunning, 1); }, false,
         "tool bar: [x] on/off (disabled) | [ ] clear | [ ] graph | [ ] save | progress 0 of 0 (disabled)"},
        {"profiling off and a core running",
         [this, &kernel]
         {
             manager.SetEnabled(false);
             kernel.ScriptAnswerAlways(DkKop_Exec_IsRunning, 1);
         },
         false,
         "tool bar: [ ] on/off (disabled) | [ ] clear (disabled) | [ ] graph (disabled) | [ ] save "
         "(disabled) | "
         "progress 0 of 0 (disabled)"},
        {"data pending", [] {}, true,
         "tool bar: [x] on/off | [ ] clear | [ ] graph | [ ] save | progress 3 of 8"},
        {"a sampling source", [this] { manager.AddSource(DbuProfilingManager::kSamplingSource); }, false,
         "tool bar: [x] on/off | [ ] clear | [ ] graph | [ ] save | progress 0 of 0 (disabled) | "
         "[ ] snapshot (disabled) | snapshot label \"\" (grey)"},
        {"the snapshot of a sampling source shown",
         [this]
         {
             manager.AddSource(DbuProfilingManager::kSamplingSource);
             manager.SetTimeRange(Dbu::Trace::Timestamp::OfCount(0, 0), Dbu::Trace::Timestamp::OfCount(0, 10),
                                  "0-10 us");
         },
         false,
         "tool bar: [x] on/off | [ ] clear | [ ] graph | [ ] save | progress 0 of 0 (disabled) | "
         "[x] snapshot | snapshot label \"0-10 us\" (black on yellow)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        c.enter();
        PendingProvider pending(manager);
        DbuProfilingMfcWindow view;
        view.SetListModel(c.pending ? &pending : provider);
        view.OnInitialUpdate();
        view.OnIdleUpdate();
        EXPECT_EQ(view.ControlsText(), c.bar);
        // What each case changed is given back for the next.
        manager.Flat().DropTimeRange();
        manager.SetGraph(false);
        manager.SetEnabled(true);
        kernel.ScriptAnswerAlways(DkKop_Exec_IsRunning, 0);
    }

    // Pressing the snapshot button shows the live profile again; the snapshot stays at hand.
    manager.SetTimeRange(Dbu::Trace::Timestamp::OfCount(0, 0), Dbu::Trace::Timestamp::OfCount(0, 10),
                         "0-10 us");
    DbuProfilingMfcWindow view;
    view.SetListModel(provider);
    view.OnInitialUpdate();
    ASSERT_TRUE(view.Bar().ClickButton(ProfilingBarControl::kSnapshot));
    while (AfxPumpMessage())
    {
    }
    view.OnIdleUpdate();
    EXPECT_EQ(view.ControlsText(),
              "tool bar: [x] on/off | [ ] clear | [ ] graph | [ ] save | progress 0 of 0 (disabled) | "
              "[ ] snapshot | snapshot label \"0-10 us\" (grey)");
}

} // namespace
