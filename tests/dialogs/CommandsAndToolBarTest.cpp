// The dialog interface chosen by host mode and core, the user commands' enabling while another
// entry holds the exclusive class, the commands run through the dialog interface, and the ETM/SWO
// tool bar: which button is enabled, what its tooltip says, and that a press while the driver is
// busy opens nothing.
#include "DialogTestSupport.h"

#include "driver/TdAccessLock.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJtagFacadeState.h"
#include "driver/TdUserCommand.h"
#include "frontend/JLinkTraceToolBar.h"
#include "frontend/TdDialogInterface.h"
#include "frontend/TdFrontendSessionServices.h"

#include <thread>
#include <typeinfo>

namespace
{

struct InterfaceCase
{
    const char* name;
    bool remote;
    uint32_t coreFlags;
    uint32_t subtype;
    const std::type_info* made;
};

class DialogInterfaceChoice : public testing::TestWithParam<InterfaceCase>
{
};

TEST_P(DialogInterfaceChoice, FollowsTheHostModeAndTheCore)
{
    const InterfaceCase& c = GetParam();
    TdEmuTargetInfo info;
    info.coreFlags = c.coreFlags;
    info.coreSubtype = c.subtype;
    TdCreateDialogInterface(c.remote, info);
    TdDialogInterface* made = TdGetDialogInterface();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(typeid(*made), *c.made);
    TdDeleteDialogInterface();
    EXPECT_EQ(TdGetDialogInterface(), nullptr);
}

// Flags as the core table gives them: Cortex-M3 0x1B80F, Cortex-M0+ 0x201100F, Cortex-M1 0x1100F with
// subtype 4, ARM9 0x0F.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogInterfaceChoice,
    testing::Values(
        InterfaceCase{"NativeCortexM3", false, 0x1B80F, 0, &typeid(TdDialogInterfaceVTCtxM)},
        InterfaceCase{"NativeCortexM0Plus", false, 0x201100F, 0, &typeid(TdDialogInterfaceVTCtxM0)},
        InterfaceCase{"NativeCortexM1", false, 0x1100F, 4, &typeid(TdDialogInterfaceVTCtxM0)},
        InterfaceCase{"NativeArm9", false, 0x0F, 0, &typeid(TdDialogInterfaceVT)},
        InterfaceCase{"RemoteCortexM3", true, 0x1B80F, 0, &typeid(TdDialogInterfaceEclipseCtxM)},
        InterfaceCase{"RemoteCortexM0Plus", true, 0x201100F, 0, &typeid(TdDialogInterfaceEclipseCtxM0)},
        InterfaceCase{"RemoteArm9", true, 0x0F, 0, &typeid(TdDialogInterfaceEclipse)}),
    [](const testing::TestParamInfo<InterfaceCase>& info) { return info.param.name; });

// Without the driver's remote-call service among the host's services, a remote dialog is not
// accepted and the record stays as it was; the watchpoints have no remote dialog.
TEST(RemoteDialogInterface, WithoutTheServiceNothingIsAccepted)
{
    TdDialogInterfaceEclipseCtxM remote;
    DlgDataVectorCatch record{0x401};
    EXPECT_FALSE(remote.OpenVectorCatch(record, "tag"));
    EXPECT_EQ(record.mask, 0x401u);
    DlgDataWatchpoints watch;
    EXPECT_FALSE(remote.OpenWatchpoints(watch, "tag"));
    EXPECT_EQ(TdDialogInterfaceEclipse::CommandId("swoConfiguration"),
              "com.zel.ide.debugger.driver.arm.ui.swoConfiguration.open");
}

// A driver with an M-profile core and SWO, its commands registered and its dialog interface made
// as option parsing makes them.
class CommandsFixture : public NativeDialogTest
{
protected:
    void SetUp() override
    {
        NativeDialogTest::SetUp();
        info.coreFlags = 0x1B80F;
        info.driverType = TdDriverType::StLink;
        SetTargetInfo(&info);
        FacadeState().swoEngineChosen = true;
        FacadeState().traceEngineChosen = false;
        TdRegisterDriverUserCommands();
        SetSessionServices(&services);
        services.CreateDialogInterface(info);
    }
    void TearDown() override
    {
        services.DeleteDialogInterface();
        SetSessionServices(nullptr);
        TdDeleteAllUserCommands();
        FacadeState().swoEngineChosen = false;
        SetTargetInfo(nullptr);
        NativeDialogTest::TearDown();
    }

    TdEmuTargetInfo info;
    TdFrontendSessionServicesOver<TdSessionServices> services;
};

TEST_F(CommandsFixture, EveryCommandIsDisabledWhileAnotherEntryHoldsTheExclusiveClass)
{
    const char* names[] = {"OpenDlgVectorCatch",  "OpenDlgEtmTraceSettings", "OpenDlgEtmTraceSave",
                           "OpenDlgSwoTraceSave", "OpenDlgSwoConfig",        "OpenDlgSwoTraceWinSettings",
                           "OpenDlgWatchpoints"};
    {
        TdAccessLock other;
        std::thread holder([&other] { other.Acquire(0, TdLockClass::Exclusive); });
        holder.join();
        for (const char* name : names)
            EXPECT_FALSE(TdFindUserCommand(name)->IsEnabled()) << name;
        other.ReleaseAll();
    }
    EXPECT_TRUE(TdFindUserCommand("OpenDlgVectorCatch")->IsEnabled());
    EXPECT_TRUE(TdFindUserCommand("OpenDlgSwoConfig")->IsEnabled());
    EXPECT_FALSE(TdFindUserCommand("OpenDlgWatchpoints")->IsEnabled()) << "not on an M-profile core";
    EXPECT_FALSE(TdFindUserCommand("OpenDlgEtmTraceSettings")->IsEnabled()) << "no ETM in the session";
}

// The vector-catch command opens the M-profile dialog on the stored mask and stores what was
// accepted; a cancelled dialog stores nothing.
TEST_F(CommandsFixture, TheVectorCatchCommandStoresAnAcceptedMaskOnly)
{
    SetVectorCatchMask(0x001);
    std::vector<std::string> scripts = {"56157=on\nok", "56150=off\ncancel"};
    size_t next = 0;
    AfxSetModalUser(
        [&](CDialog& shown)
        {
            if (next >= scripts.size() || shown.TemplateName() != "IDD_JTAG_V_CATCH_CM3")
                return false;
            std::vector<AfxDialogAction> actions;
            std::string error;
            AfxParseDialogScript(scripts[next++], actions, error);
            EXPECT_TRUE(AfxRunDialogScript(shown, actions, error)) << error;
            return true;
        });
    TdUserCommand* command = TdFindUserCommand("OpenDlgVectorCatch");
    command->Execute();
    EXPECT_EQ(GetVectorCatchMask(), 0x401u);
    command->Execute();
    EXPECT_EQ(GetVectorCatchMask(), 0x401u);
    EXPECT_EQ(next, 2u);
    SetVectorCatchMask(0);
}

// With SWO but no ETM, button 0 is disabled and says why; pressing a button while another entry
// holds the exclusive class opens nothing; index 2 is no button.
TEST_F(CommandsFixture, TheToolBarFollowsTheSessionsTraceAndTheDriversState)
{
    JLinkTraceToolBar toolBar;
    EXPECT_FALSE(toolBar.IsButtonEnabled(0));
    EXPECT_TRUE(toolBar.IsButtonEnabled(1));
    EXPECT_FALSE(toolBar.IsButtonEnabled(2));
    std::string tooltip;
    EXPECT_TRUE(toolBar.GetButtonTooltip(0, tooltip));
    EXPECT_EQ(tooltip, LoadStr(32466));

    std::vector<std::string> opened;
    AfxSetModalUser(
        [&](CDialog& shown)
        {
            opened.push_back(shown.TemplateName());
            return false;
        });
    {
        TdAccessLock other;
        std::thread holder([&other] { other.Acquire(0, TdLockClass::Exclusive); });
        holder.join();
        toolBar.OnButton(1);
        other.ReleaseAll();
    }
    EXPECT_TRUE(opened.empty()) << "no dialog over a running entry";
    toolBar.OnButton(1);
    toolBar.OnButton(2);
    EXPECT_EQ(opened, std::vector<std::string>{"IDD_JTAG_SWOSETUP"});
}

} // namespace
