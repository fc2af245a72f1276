// The driver's menu in the host's main menu: which entries are enabled and checked with no
// session, a set-up one, a stopped and a running target and after the session, and where each
// command goes: the user commands' dialogs, the trace settings dialogs and the probe driver's
// switches.
#include "SessionTestSupport.h"

#include "driver/TdJTagMainCmdHandler.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdSessionServices.h"
#include "driver/TdUserCommand.h"
#include "kernel/KsSessionNotifications.h"
#include "norfra/UxMenuPartImpl.h"
#include "runtime/GuiModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t kWatchpoints = 56864;
constexpr uint32_t kVectorCatch = 56865;
constexpr uint32_t kTraceSettings = 56867;
constexpr uint32_t kStepInterrupts = 56870;
constexpr uint32_t kExtraTraceSettings = 56871;
constexpr uint32_t kLeaveRunning = 56872;
constexpr uint32_t kSecureDevice = 56873;
constexpr uint32_t kReleaseOnGo = 56874;

class DialogServices : public TdSessionServices
{
public:
    void ExecuteUserCommand(TdUserCommand& command) override { dialogs.push_back(command.Name()); }
    std::vector<std::string> dialogs;
};

std::vector<bool> traceSettingsOpened; // extra or not, per call
bool traceSettingsAnswer = true;
bool OpenTraceSettings(bool extra)
{
    traceSettingsOpened.push_back(extra);
    return traceSettingsAnswer;
}

class MenuTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        traceSettingsOpened.clear();
        traceSettingsAnswer = true;
        InstallDriverMenu(&OpenTraceSettings);
        ASSERT_EQ(UxStartGuiModule(), 1);
        ASSERT_NE(TdDriverMenuHandler(), nullptr);
    }
    void TearDown() override
    {
        UxShutDownGuiModule();
        UninstallDriverMenu();
        SetSessionServices(nullptr);
        SessionTest::TearDown();
    }

    static UxMenuPartImpl& Menu()
    {
        UxMenuPartImpl* menu = UxMenuPartImpl::Find(TdJTagMainCmdHandler::kMenuPosition);
        EXPECT_NE(menu, nullptr);
        return *menu;
    }

    // The command ids of the enabled entries, and of the checked ones, in the menu's order.
    static std::string Enabled()
    {
        return Ids([](const UxMenuPartImpl::Item& item) { return item.enabled; });
    }
    static std::string Checked()
    {
        return Ids([](const UxMenuPartImpl::Item& item) { return item.checked; });
    }
    template <typename Test> static std::string Ids(Test test)
    {
        std::string ids;
        for (const UxMenuPartImpl::Item& item : Menu().Items())
            if (item.commandId != 0 && test(item))
                ids += (ids.empty() ? "" : " ") + std::to_string(item.commandId);
        return ids;
    }

    // The host's session notifications, through the kernel's dispatch.
    void SessionSetUp() { kernel.Driver().Notify(KsNotifyBreakpointsLoad); }
    void SessionStarted() { kernel.Driver().Notify(KsNotifySessionStarted); }
    void DriverUnloading() { kernel.Driver().Notify(KsNotifyPluginsUnloading); }

    void StartedSession()
    {
        StartSession();
        SessionSetUp();
        SessionStarted();
    }

    std::vector<uint8_t> Property(const std::string& name)
    {
        const auto found = driver.properties.find(name);
        return found == driver.properties.end() ? std::vector<uint8_t>{0xEE} : found->second;
    }
};

const std::vector<uint8_t> kOn = {1, 0, 0, 0};
const std::vector<uint8_t> kOff = {0, 0, 0, 0};

// The menu follows the session: hidden and with only the two switches enabled until the session is
// set up and started; on a stopped Cortex-M target the vector catch dialog and the probe
// switches; while the target runs (an entry holds the exclusive class) only the two switches;
// after the driver is told it unloads, hidden again.
TEST_F(MenuTest, EnabledAndCheckedStatesFollowTheSession)
{
    ZEL_IN_OWN_PROCESS();
    const std::string switchesOnly = std::to_string(kLeaveRunning) + " " + std::to_string(kReleaseOnGo);
    const std::string stopped = "56865 56870 56872 56874 56873";

    EXPECT_FALSE(Menu().IsVisible());
    EXPECT_EQ(Enabled(), switchesOnly) << "no session";
    EXPECT_EQ(UxMenuPartImpl::InvokeShown(kLeaveRunning), UxMenuPartImpl::InvokeResult::NotFound)
        << "a hidden menu runs nothing";

    StartSession();
    SessionSetUp();
    EXPECT_TRUE(Menu().IsVisible());
    EXPECT_EQ(Enabled(), switchesOnly) << "set up, before the session started";

    SessionStarted();
    EXPECT_EQ(Enabled(), stopped) << "stopped";
    EXPECT_EQ(Checked(), "");

    ASSERT_EQ(UxMenuPartImpl::InvokeShown(kStepInterrupts), UxMenuPartImpl::InvokeResult::Ran);
    EXPECT_EQ(Checked(), std::to_string(kStepInterrupts));

    driver.stopHalts = true;
    std::atomic<bool> running{false};
    driver.onIsHalted = [&running] { running.store(true); };
    uint32_t hits = 0;
    std::atomic<int16_t> goResult{-100};
    std::thread execution([&] { goResult = t->DbTargetGo(0, &hits, nullptr); });
    for (int i = 0; i < 200000 && !running.load(); ++i)
        std::this_thread::yield();
    ASSERT_TRUE(running.load());
    EXPECT_EQ(Enabled(), switchesOnly) << "running";
    EXPECT_EQ(Checked(), std::to_string(kStepInterrupts)) << "the switch shows while disabled";
    EXPECT_EQ(UxMenuPartImpl::InvokeShown(kSecureDevice), UxMenuPartImpl::InvokeResult::Disabled);
    EXPECT_EQ(t->DbTargetStop(), 0);
    execution.join();
    driver.onIsHalted = nullptr;
    EXPECT_EQ(goResult.load(), 0);
    EXPECT_EQ(Enabled(), stopped) << "stopped again";

    DriverUnloading();
    EXPECT_FALSE(Menu().IsVisible());
    EXPECT_EQ(Enabled(), switchesOnly) << "after the session";
}

// The dialog entries of an ARM9 target: watchpoints instead of vector catch.
TEST_F(MenuTest, DialogEntriesFollowTheirUserCommands)
{
    ZEL_IN_OWN_PROCESS();
    StartSession({"--cpu", "ARM9TDMI"});
    SessionSetUp();
    SessionStarted();
    EXPECT_EQ(Enabled(), "56864 56870 56872 56874 56873");

    // A command that is not registered leaves its entry disabled; run anyway, it says so.
    TdDeleteAllUserCommands();
    EXPECT_EQ(Enabled(), "56870 56872 56874 56873");
    MarkLog();
    EXPECT_TRUE(TdDriverMenuHandler()->OnCommand(kWatchpoints));
    EXPECT_NE(KernelLog().find("The menu command OpenDlgWatchpoints is not registered with the driver."),
              std::string::npos)
        << KernelLog();
}

// A dialog entry runs its user command, which opens the dialog through the dialog interface;
// without one the user learns that the dialog is not there.
TEST_F(MenuTest, DialogEntryReachesTheDialogInterfaceOrSaysItIsMissing)
{
    ZEL_IN_OWN_PROCESS();
    StartedSession();
    MarkLog();
    ASSERT_EQ(UxMenuPartImpl::InvokeShown(kVectorCatch), UxMenuPartImpl::InvokeResult::Ran);
    EXPECT_NE(KernelLog().find("The dialog of the command OpenDlgVectorCatch is not available in this host."),
              std::string::npos)
        << KernelLog();

    DialogServices services;
    SetSessionServices(&services);
    ASSERT_EQ(UxMenuPartImpl::InvokeShown(kVectorCatch), UxMenuPartImpl::InvokeResult::Ran);
    EXPECT_EQ(services.dialogs, std::vector<std::string>{"OpenDlgVectorCatch"});
    EXPECT_EQ(UxMenuPartImpl::InvokeShown(kWatchpoints), UxMenuPartImpl::InvokeResult::Disabled)
        << "no watchpoint unit on a Cortex-M core";
    EXPECT_EQ(services.dialogs.size(), 1u);
}

// The two trace settings entries open the primary and the extra provider's dialog; a provider
// without one is reported.
TEST_F(MenuTest, TraceSettingsEntriesOpenTheProvidersDialogs)
{
    ZEL_IN_OWN_PROCESS();
    StartedSession();
    TdJTagMainCmdHandler& handler = *TdDriverMenuHandler();
    EXPECT_TRUE(handler.OnCommand(kTraceSettings));
    EXPECT_TRUE(handler.OnCommand(kExtraTraceSettings));
    EXPECT_EQ(traceSettingsOpened, (std::vector<bool>{false, true}));

    traceSettingsAnswer = false;
    MarkLog();
    handler.OnCommand(kTraceSettings);
    EXPECT_NE(KernelLog().find("The trace of the current core has no settings dialog."), std::string::npos);
}

// The switches: each update of the leave-running and release-on-go entries sends the current value
// to the probe driver; toggling twice gives the switch back. The interrupts switch is the setting
// the go uses.
TEST_F(MenuTest, SwitchesToggleAndEachUpdateResendsTheirValue)
{
    ZEL_IN_OWN_PROCESS();
    StartedSession();
    struct Case
    {
        uint32_t id;
        const char* property;
    };
    for (const Case& c :
         {Case{kLeaveRunning, "leave_target_running"}, Case{kReleaseOnGo, "release_jtag_on_go"}})
    {
        SCOPED_TRACE(c.property);
        driver.properties.clear();
        (void)Enabled();
        EXPECT_EQ(Property(c.property), kOff);
        ASSERT_EQ(UxMenuPartImpl::InvokeShown(c.id), UxMenuPartImpl::InvokeResult::Ran);
        driver.properties.clear();
        EXPECT_NE(Checked().find(std::to_string(c.id)), std::string::npos);
        EXPECT_EQ(Property(c.property), kOn) << "re-sent by the update";
        driver.properties.clear();
        (void)Enabled();
        EXPECT_EQ(Property(c.property), kOn) << "and by every update";
        ASSERT_EQ(UxMenuPartImpl::InvokeShown(c.id), UxMenuPartImpl::InvokeResult::Ran);
        EXPECT_EQ(Checked().find(std::to_string(c.id)), std::string::npos);
        EXPECT_EQ(Property(c.property), kOff);
    }
    EXPECT_EQ(JtagGetLeaveTargetRunning(), 0);
    UxMenuPartImpl::InvokeShown(kLeaveRunning);
    EXPECT_EQ(JtagGetLeaveTargetRunning(), 1) << "the setting the session's end keeps";
    EXPECT_TRUE(TdDriverMenuHandler()->ReleaseOnGo() == false);

    ASSERT_EQ(UxMenuPartImpl::InvokeShown(kStepInterrupts), UxMenuPartImpl::InvokeResult::Ran);
    EXPECT_EQ(JtagGetCStepIntDis(), 1);
    ASSERT_EQ(UxMenuPartImpl::InvokeShown(kStepInterrupts), UxMenuPartImpl::InvokeResult::Ran);
    EXPECT_EQ(JtagGetCStepIntDis(), 0);
}

// Securing the device sends the property without a value; a probe that cannot do it is reported,
// not passed over.
TEST_F(MenuTest, SecureDeviceSendsItsPropertyAndReportsARefusal)
{
    ZEL_IN_OWN_PROCESS();
    StartedSession();
    ASSERT_EQ(UxMenuPartImpl::InvokeShown(kSecureDevice), UxMenuPartImpl::InvokeResult::Ran);
    ASSERT_EQ(driver.properties.count("secure_device"), 1u);
    EXPECT_TRUE(driver.properties["secure_device"].empty());

    driver.propertyResult = -1;
    MarkLog();
    ASSERT_EQ(UxMenuPartImpl::InvokeShown(kSecureDevice), UxMenuPartImpl::InvokeResult::Ran);
    EXPECT_NE(KernelLog().find("The probe could not secure the device (result -1)."), std::string::npos)
        << KernelLog();
}

// Another kind of driver than the two probes: the interrupts switch is disabled and shown clear,
// whatever the setting.
TEST_F(MenuTest, StepInterruptsEntryIsOffForOtherDriverKinds)
{
    ZEL_IN_OWN_PROCESS();
    StartedSession();
    JtagSetCStepIntDis(1);
    EXPECT_EQ(Checked(), std::to_string(kStepInterrupts));
    TargetInfo()->driverType = 3;
    EXPECT_EQ(Enabled().find(std::to_string(kStepInterrupts)), std::string::npos);
    EXPECT_EQ(Checked(), "");
}

// The GUI module's exports make one handler and its menu part, and take both away.
TEST_F(MenuTest, GuiModuleMakesOneHandlerAndShutDownRemovesItsMenu)
{
    ZEL_IN_OWN_PROCESS();
    TdJTagMainCmdHandler* first = TdDriverMenuHandler();
    EXPECT_EQ(UxStartGuiModule(), 1);
    EXPECT_EQ(TdDriverMenuHandler(), first);
    EXPECT_EQ(UxMenuPartImpl::All().size(), 1u);
    EXPECT_EQ(UxShutDownGuiModule(), 1);
    EXPECT_EQ(TdDriverMenuHandler(), nullptr);
    EXPECT_TRUE(UxMenuPartImpl::All().empty());
    bool enabled = true;
    bool checked = true;
    EXPECT_FALSE(UxQueryCommand(kLeaveRunning, enabled, checked)) << "no target answers the menu's commands";
}

} // namespace
