// The per-core registry: installing restores the saved state and switches capture, session end
// stores it, the kernel's notifications reach the providers, the menu commands follow the
// providers, and the timeline finds trace by time.
#include "TraceTestSupport.h"

#include "../common/ZelOwnProcess.h"

#include "norfra/UxCommandTarget.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "runtime/DbuFeatureManager.h"
#include "trace/DbuTraceProviderRegistry.h"

namespace
{

using namespace TraceTest;

// Fixture for the registry: each test installs providers into the global table, and the table is
// destroyed again when the test ends.
class RegistryTest : public TraceFixture
{
protected:
    // The table goes first, so every installed provider is gone before the "Debug" storage is
    // closed and the base fixture tears down the simulated kernel and windows.
    void TearDown() override
    {
        DestroyTraceProviderTable();
        UxPersistentStorage::Close("Debug");
        TraceFixture::TearDown();
    }

    // A provider installed as core 0's primary; the registry owns it.
    TestProvider* InstallPrimary(int32_t core = 0)
    {
        // The raw pointer is taken before the move because the registry owns the provider
        // afterwards; it stays usable until the table is destroyed.
        auto provider = std::make_unique<TestProvider>(core);
        TestProvider* raw = provider.get();
        EXPECT_TRUE(InstallTraceProvider(std::move(provider), "Trace", "Function Trace", "Find in Trace"));
        return raw;
    }
    TestProvider* InstallExtra()
    {
        auto provider = std::make_unique<TestProvider>();
        TestProvider* raw = provider.get();
        EXPECT_TRUE(InstallExtraTraceProvider(std::move(provider), "SWO Trace", "Find in SWO Trace"));
        return raw;
    }

    // Kernel notification codes as the kernel sends them.
    void KernelNotifies(uint32_t kernelCode) { sim.Driver().Notify(kernelCode); }
    // The tests send the kernel's own codes, and the registry maps them to the subscriber codes
    // noted beside them; the two numbers differ, so the mapping is exercised.
    static constexpr uint32_t kKernelTraceReady = 9; // subscriber code 7
    static constexpr uint32_t kKernelReset = 4;      // subscriber code 2
    static constexpr uint32_t kKernelResumed = 1;    // subscriber code 1

    // Reads a command's update state the way a menu would; the checked flag is ignored.
    bool Enabled(uint32_t command)
    {
        bool enabled = false;
        bool checked = false;
        UxQueryCommand(command, enabled, checked);
        return enabled;
    }
};

// The registry made before anything else used the feature maps, and its managers still held when
// the process ends: at exit they leave the maps before the maps go (the process would end in a
// use of freed memory otherwise).
TEST(RegistryAtExit, TheManagersLeaveTheFeatureMapsBeforeTheMapsGo)
{
    // Runs in its own process, so the managers are created before anything else touched the
    // feature maps and are still held when that process exits.
    ZEL_IN_OWN_PROCESS();
    CreateFullTraceClientManagers(0);
    // The primary trace of core 0 is looked up by its full-trace feature name.
    EXPECT_NE(FindFeatureManager(FullTraceFeatureName(0, false)), nullptr);
}

TEST_F(RegistryTest, InstallingRestoresTheSavedStateAndSwitchesCaptureOn)
{
    // The windows are made known once per process.
    ZEL_IN_OWN_PROCESS();
    // Seeds the storage before installing: "Trace1" is the primary trace's section, and core 0's
    // keys carry no number; "TestTrace"/"Mode" is a setting the test provider keeps for itself.
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    storage.Store("Trace1", "Enabled", 1);
    storage.Store("Trace1", "ShowSource", 0);
    storage.Store("TestTrace", "Mode", 5);
    TestProvider* provider = InstallPrimary();
    EXPECT_EQ(GetTraceProvider(false, 0), provider);
    EXPECT_EQ(GetCurrentTraceProvider(false), provider);
    EXPECT_EQ(provider->GetWindowIndex(), 0);
    EXPECT_TRUE(IsTraceProviderEnabled(provider));
    EXPECT_TRUE(provider->IsEnabled());
    EXPECT_TRUE(provider->capture); // through the core's full-trace feature
    EXPECT_FALSE(provider->GetShowSource());
    EXPECT_EQ(provider->mode, 5);
    EXPECT_TRUE(windows.Saw("register 0 Trace/Function Trace/Find in Trace"));

    // The rows start without source lines.
    provider->PushBuffer(Buffer({CodeRun(100, 0x1000, 2, false)}));
    // ShowSource was restored as 0, so the two items give exactly two rows, with no source lines.
    ASSERT_TRUE(windows.WaitFor("rows 0 2"));

    // Switched off, shown with source, and a setting of its own changed: session end keeps it.
    SetTraceProviderEnabled(provider, false);
    EXPECT_FALSE(provider->capture);
    provider->SetShowSource(true);
    provider->mode = 7;
    SaveAndShutdownTraceProviders();
    EXPECT_TRUE(provider->IsShuttingDown());
    int32_t value = -1;
    EXPECT_TRUE(storage.Load("Trace1", "Enabled", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(storage.Load("Trace1", "ShowSource", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(storage.Load("TestTrace", "Mode", value));
    EXPECT_EQ(value, 7);
    // No extra provider was installed, so no "Trace2" section is written.
    EXPECT_FALSE(storage.HasKey("Trace2", "Enabled"));

    DestroyTraceProviderTable();
    EXPECT_EQ(GetTraceProvider(false, 0), nullptr);
    // Destroying the table also takes down the call stack log.
    EXPECT_TRUE(windows.Saw("call stack log down"));
}

TEST_F(RegistryTest, WithoutStorageProvidersKeepTheirDefaultsAndNothingIsStored)
{
    // The windows are made known once per process.
    ZEL_IN_OWN_PROCESS();
    // No storage was opened, so every provider keeps its defaults: the primary is off and shows
    // source, and the extra does not show source.
    TestProvider* primary = InstallPrimary();
    TestProvider* extra = InstallExtra();
    EXPECT_EQ(GetTraceProvider(true, 0), extra);
    EXPECT_EQ(extra->GetWindowIndex(), 1);
    EXPECT_FALSE(primary->IsEnabled());
    EXPECT_FALSE(IsTraceProviderEnabled(primary));
    EXPECT_TRUE(primary->GetShowSource());
    EXPECT_FALSE(extra->GetShowSource());
    // The extra trace registers an empty function-window title, hence the two slashes.
    EXPECT_TRUE(windows.Saw("register 1 SWO Trace//Find in SWO Trace"));
    SaveAndShutdownTraceProviders();
    // Saving without storage does not create it.
    EXPECT_EQ(UxPersistentStorage::GetStorage("Debug"), nullptr);
}

// The extra trace uses "Trace2", and saving rewrites the whole section, so a key it does not write
// ("Stale") is removed.
TEST_F(RegistryTest, TheExtraTraceIsSavedInItsOwnSection)
{
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    storage.Store("Trace2", "Enabled", 1);
    storage.Store("Trace2", "Stale", 3);
    TestProvider* extra = InstallExtra();
    EXPECT_TRUE(extra->IsEnabled());
    EXPECT_TRUE(IsTraceProviderEnabled(extra));
    SaveAndShutdownTraceProviders();
    int32_t value = -1;
    EXPECT_FALSE(storage.Load("Trace2", "Stale", value)); // the section is written afresh
    EXPECT_TRUE(storage.Load("Trace2", "Enabled", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(storage.Load("Trace2", "ShowSource", value));
    EXPECT_EQ(value, 0);
}

// Cores after 0 add their number to each key; here core 2 reads "Enabled2" and "ShowSource2".
TEST_F(RegistryTest, FurtherCoresUseKeysWithTheirNumber)
{
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    storage.Store("Trace1", "Enabled2", 1);
    storage.Store("Trace1", "ShowSource2", 0);
    auto provider = std::make_unique<TestProvider>(2);
    TestProvider* raw = provider.get();
    ASSERT_TRUE(InstallTraceProviderForCore(std::move(provider)));
    EXPECT_EQ(GetTraceProvider(false, 2), raw);
    EXPECT_TRUE(raw->IsEnabled());
    EXPECT_FALSE(raw->GetShowSource());
    EXPECT_EQ(FullTraceFeatureName(2, false), "FULL_TRACE_PRIMARY_CORE2");
    EXPECT_EQ(TraceClientName(2, true), "TRACE_FOR_TRACE_EXTRA_CORE2");
    raw->SetShowSource(true);
    SaveAndShutdownTraceProviders();
    int32_t value = -1;
    EXPECT_TRUE(storage.Load("Trace1", "ShowSource2", value));
    EXPECT_EQ(value, 1);
    // Only the numbered key is written, never core 0's plain one.
    EXPECT_FALSE(storage.Load("Trace1", "ShowSource", value));
}

TEST_F(RegistryTest, ACoreOutsideTheTableIsRefused)
{
    // Core 8 and core -1 both lie outside the table, so installing either is refused and nothing
    // is found there.
    EXPECT_FALSE(InstallTraceProvider(std::make_unique<TestProvider>(8), "T", "F", "Find"));
    EXPECT_FALSE(InstallTraceProviderForCore(std::make_unique<TestProvider>(-1)));
    EXPECT_EQ(GetTraceProvider(false, 8), nullptr);
}

TEST_F(RegistryTest, TheCurrentCoreIsTheKernelsUnlessItIsNoCoreOfTheSession)
{
    // With 2 cores in the session, core 1 is taken as given; core 5 is no core of the session, so
    // core 0 is used.
    sim.ScriptAnswerAlways(DkKop_Exec_GetCoreCount, 2);
    sim.ScriptAnswerAlways(DkKop_Context_GetCore, 1);
    EXPECT_EQ(GetCurrentTraceCore(), 1);
    sim.ScriptAnswerAlways(DkKop_Context_GetCore, 5);
    EXPECT_EQ(GetCurrentTraceCore(), 0);
}

TEST_F(RegistryTest, WindowCommandsWaitForTraceAndForAProviderToShow)
{
    TestProvider* primary = InstallPrimary();
    TestProvider* extra = InstallExtra();
    // The open commands stay off until the kernel reports trace ready, and then until a provider
    // is available or switched on; the extra trace's command follows its enabled state.
    EXPECT_FALSE(Enabled(TraceCommand::kOpenTrace));
    KernelNotifies(kKernelTraceReady);
    EXPECT_TRUE(IsTraceReady());
    EXPECT_FALSE(Enabled(TraceCommand::kOpenTrace)); // neither available nor switched on
    primary->available = true;
    EXPECT_TRUE(Enabled(TraceCommand::kOpenTrace));
    EXPECT_TRUE(Enabled(TraceCommand::kOpenFunctionTrace));
    EXPECT_FALSE(Enabled(TraceCommand::kOpenExtraTrace));
    SetTraceProviderEnabled(extra, true);
    EXPECT_TRUE(Enabled(TraceCommand::kOpenExtraTrace));
    // Finding source stays off here: no item is held and no editor selection is set.
    EXPECT_FALSE(Enabled(TraceCommand::kFindSourceInTrace));

    // Opening posts the window's own command to the main window.
    struct MainWindow : UxCommandTarget
    {
        // Records each show command that is delivered to it.
        bool OnCommand(uint32_t command) override
        {
            shown.push_back(command);
            return true;
        }
        // Claims only the two show-window commands, so the registry's own commands are still
        // handled elsewhere.
        bool UpdateCommand(uint32_t command, bool& enabled, bool& checked) override
        {
            enabled =
                command == TraceCommand::kShowTraceWindow || command == TraceCommand::kShowExtraTraceWindow;
            checked = false;
            return enabled;
        }
        std::vector<uint32_t> shown;
    } mainWindow;
    UxAddCommandTarget(&mainWindow);
    EXPECT_TRUE(UxInvokeCommand(TraceCommand::kOpenTrace));
    EXPECT_TRUE(UxInvokeCommand(TraceCommand::kOpenExtraTrace));
    // Opening posts the show command to the UI queue instead of calling it, so nothing arrives
    // before the pump.
    EXPECT_TRUE(mainWindow.shown.empty());
    UxPumpUiQueue();
    // The target lives on the stack and is removed before it goes out of scope.
    UxRemoveCommandTarget(&mainWindow);
    EXPECT_EQ(mainWindow.shown,
              (std::vector<uint32_t>{TraceCommand::kShowTraceWindow, TraceCommand::kShowExtraTraceWindow}));
}

TEST_F(RegistryTest, AResetEmptiesEveryProviderAndItsFindResults)
{
    TestProvider* primary = InstallPrimary();
    TestProvider* extra = InstallExtra();
    for (TestProvider* provider : {primary, extra})
    {
        provider->SetEnabled(true);
        provider->PushBuffer(Buffer({CodeRun(100, 0x1002, 3)}));
    }
    ASSERT_TRUE(WaitForItems(*primary, 3));
    ASSERT_TRUE(WaitForItems(*extra, 3));
    // Earlier events are dropped, so the checks below see only what the reset produced.
    windows.TakeEvents();
    KernelNotifies(kKernelReset);
    EXPECT_EQ(primary->GetItemCount(), 0);
    EXPECT_EQ(extra->GetItemCount(), 0);
    EXPECT_TRUE(windows.Saw("clear find 0"));
    EXPECT_TRUE(windows.Saw("clear find 1"));
    EXPECT_TRUE(windows.Saw("rows 0 0"));
    EXPECT_TRUE(windows.Saw("rows 1 0"));
}

TEST_F(RegistryTest, ResumingEndsBrowsingAndRedrawsOnlyWhatWasBrowsed)
{
    TestProvider* primary = InstallPrimary();
    TestProvider* extra = InstallExtra();
    primary->SetBrowsing(true);
    windows.TakeEvents();
    // Only the primary was browsing, so only window 0 and the function window are redrawn, each
    // with row count -1.
    KernelNotifies(kKernelResumed);
    EXPECT_FALSE(primary->IsBrowsing());
    EXPECT_FALSE(extra->IsBrowsing());
    EXPECT_EQ(windows.TakeEvents(), (std::vector<std::string>{"rows 0 -1", "function rows -1"}));
}

TEST_F(RegistryTest, GoingToATimeSelectsTheItemInBothWindows)
{
    TestProvider* primary = InstallPrimary();
    primary->SetEnabled(true);
    // Two runs of three items each, 10 apart: items 0-2 at 100-120 and items 3-5 at 1000-1020.
    primary->PushBuffer(Buffer({CodeRun(100, 0x1002, 3, false, 10), CodeRun(1000, 0x1002, 3, false, 10)}));
    ASSERT_TRUE(WaitForItems(*primary, 6));
    windows.TakeEvents();
    DkLocation location{};
    // 1010 hits the second item of the second run, item 4; its address is 0x1002 + 2 = 0x1004, and
    // both windows select it.
    EXPECT_TRUE(TraceGoToTime(Dbu::Trace::Timestamp::OfCount(0, 1010), &location));
    EXPECT_EQ(location.address, 0x1004u);
    EXPECT_EQ(windows.TakeEvents(), (std::vector<std::string>{"select function 4", "select 0 4 open"}));
    // 500 lies between the segments, and no extra trace is installed, so neither call selects
    // anything.
    EXPECT_FALSE(TraceGoToTime(Dbu::Trace::Timestamp::OfCount(0, 500), &location)); // between the segments
    EXPECT_FALSE(TraceExtraGoToTime(100));                                          // no extra trace
    EXPECT_TRUE(windows.TakeEvents().empty());
}

TEST_F(RegistryTest, TheEditorsSourceLinesAreFoundInTheTrace)
{
    TestProvider* primary = InstallPrimary();
    primary->SetEnabled(true);
    // Code items at 0x1002, 0x1004 and 0x1002 again, with one non-code item between them.
    primary->PushBuffer(Buffer({{false, 100, {{0x1002, 0}, {0x1004, 1}, {0, 1, false}, {0x1002, 1}}}}));
    ASSERT_TRUE(WaitForItems(*primary, 4));
    // The editor selects 0x1002, which enables the find command.
    windows.selection = {{0, 0, 0x1002}};
    EXPECT_TRUE(Enabled(TraceCommand::kFindSourceInTrace));
    windows.TakeEvents();
    EXPECT_TRUE(UxInvokeCommand(TraceCommand::kFindSourceInTrace));
    // The earlier results are cleared first; then both items at 0x1002, items 0 and 3, are found.
    EXPECT_EQ(windows.TakeEvents(), (std::vector<std::string>{"clear find 0", "find 0: 0 3"}));
}

TEST_F(RegistryTest, AnAcceptedSettingsDialogRefreshesTheWindows)
{
    TestProvider* primary = InstallPrimary();
    windows.TakeEvents();
    // An accepted dialog clears the find results and refreshes window 0.
    OpenPrimaryTraceSettingsDialog();
    EXPECT_EQ(primary->dialogs, 1);
    EXPECT_EQ(windows.TakeEvents(), (std::vector<std::string>{"clear find 0", "refresh 0"}));
    primary->acceptDialog = false;
    // A declined dialog changes nothing the windows see.
    OpenPrimaryTraceSettingsDialog();
    EXPECT_TRUE(windows.TakeEvents().empty());
    OpenExtraTraceSettingsDialog(); // no extra provider: nothing
    // With no extra provider, opening its dialog does not reach the primary, so the count stays 2.
    EXPECT_EQ(primary->dialogs, 2);
}

TEST_F(RegistryTest, DiagnosticsSayWhenThereIsNoProvider)
{
    std::vector<uint32_t> pcs;
    // With no provider installed, both diagnostics only write a warning line.
    TraceGetPcs(10, pcs);
    TraceReport(false);
    EXPECT_EQ(WarningLines(), (std::vector<std::string>{"Trace Get PCs: No trace provider.\n",
                                                        "Trace report: No trace provider.\n"}));
}

} // namespace
