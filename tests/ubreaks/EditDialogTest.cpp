// Editing a breakpoint in its dialog, as the kernel asks a category to: the modal user of the
// headless window layer changes the page's controls and presses the buttons, the proxy carries
// the settings into the breakpoint, and message boxes let the user decide after a failure.
#include "UbreaksSupport.h"

#include "breakpoints/DbpBreakpointPages.h"
#include "breakpoints/DbpStandardBreakpoints.h"
#include "breakpoints/DbpUleBreakpoint.h"
#include "breakpoints/DbuUserBreakpointDialog.h"
#include "kernelapi/DkUle.h"
#include "norfra/UxHelpLauncher.h"
#include "norfra/UxMessageBox.h"
#include "runtime/ResString.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{

// Tests editing a code breakpoint without size through the category's edit call. AfxSetModalUser
// installs a callback that runs the next scripted step each time a DbuUserBreakpointDialog is
// shown modally, and keeps the dialog open while steps remain. Steps type into page controls,
// press buttons or send the help key. The tests then read back the descriptor's location, the
// enabled state, the physical table's addresses, the driver's break calls and the change
// notification count, and queued message box answers decide what happens after a failed re-arm or
// removal.
constexpr const char* kCode = "zel_std_breakpoint_code_nosize";
using CodePage = Dbp::BpLocEtcPage;
using Step = std::function<void(DbuUserBreakpointDialog&)>;

class EditDialog : public UserBreakTest
{
protected:
    void SetUp() override
    {
        UserBreakTest::SetUp();
        // Fills the driver's kFpCtrl entry before the category is created and the breakpoint
        // toggled at Accumulate.
        driver.Fill(kFpCtrl, {6 << 4, 0, 0, 0});
        CreateBreakpointCategory(kCode);
        breakpoint = dynamic_cast<Dbp::CodeBreakpointWithoutSize*>(ToggleAt(kCode, "Accumulate"));
        ASSERT_NE(breakpoint, nullptr);
    }
    void TearDown() override
    {
        // The modal callback captures Edit's locals by reference, so it is removed before anything
        // else can show a dialog.
        AfxSetModalUser(nullptr);
        UserBreakTest::TearDown();
    }

    // Runs the edit with the user taking these steps, one a turn; answers the category's answer.
    bool Edit(std::vector<Step> steps)
    {
        // One index runs over the steps for every dialog shown during this edit, so a dialog that
        // reopens goes on with the same script.
        size_t next = 0;
        dialogsShown = 0;
        AfxSetModalUser(
            [&](CDialog& shown)
            {
                auto* dialog = dynamic_cast<DbuUserBreakpointDialog*>(&shown);
                // Returning false closes the dialog without a button, which counts as cancel; so
                // does running out of steps.
                if (!dialog || next >= steps.size())
                    return false;
                if (next == 0)
                    ++dialogsShown;
                steps[next++](*dialog);
                // A step that presses OK or Cancel ends the modal loop on its own; true only asks
                // that the dialog stay open for more steps.
                return next < steps.size();
            });
        // True means the category accepted the edit; cancel answers false.
        return Host().CategoryEditBreakpoint(CategoryObject(kCode), breakpoint->KernelObject());
    }
    // What a person types into one of the page's controls.
    static Step Type(int control, std::string text)
    {
        // Fails the step if the page is not a BpLocEtcPage or the control refuses the text.
        return [control, text](DbuUserBreakpointDialog& dialog)
        {
            auto* page = dynamic_cast<CodePage*>(dialog.Page());
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->TypeText(control, text));
        };
    }
    static Step Press(int button)
    {
        return [button](DbuUserBreakpointDialog& dialog) { EXPECT_TRUE(dialog.ClickButton(button)); };
    }
    // The help key: the dialog shows no help button.
    static Step HelpKey()
    {
        // The help button is hidden, so help is reached by posting its command.
        return [](DbuUserBreakpointDialog& dialog) { dialog.PostMessage(WM_COMMAND, IDHELP); };
    }
    static Step MoveTo(const std::string& location) { return Type(CodePage::kLocation, location); }
    // The start addresses of the physical table's entries; entries at one address collapse into
    // one element.
    std::set<uint64_t> TableAddresses()
    {
        std::set<uint64_t> addresses;
        for (const PhysicalBreakEntry& entry : PhysicalBreakEntries())
            addresses.insert(entry.start.address);
        return addresses;
    }
    // Read from the breakpoint, not from the page, so it shows what the edit stored.
    std::string Location()
    {
        Dbp::LocEtcWithoutSizeDescriptor d;
        breakpoint->GetDescriptor(d);
        return d.location;
    }
    // Leaves the breakpoint armed at Accumulate alone, the starting point the rearming tests
    // compare against.
    void LiveAndEnabled()
    {
        Dbp::SetBreakpointSystemLive();
        ASSERT_TRUE(breakpoint->SetLive(true));
        ASSERT_TRUE(breakpoint->SetEnabled(true));
        ASSERT_EQ(TableAddresses(), std::set<uint64_t>{CodeOf("Accumulate")});
    }

    Dbp::CodeBreakpointWithoutSize* breakpoint = nullptr;
    int dialogsShown = 0;
};

TEST_F(EditDialog, TheDialogShowsTheBreakpointsSettingsOnItsCategorysPage)
{
    ZEL_IN_OWN_PROCESS();
    std::string caption, title, icon, help, location;
    // The first step captures what the dialog shows, then the help key and Cancel, so the edit
    // answers false.
    EXPECT_FALSE(Edit({[&](DbuUserBreakpointDialog& dialog)
                       {
                           caption = dialog.GetWindowText();
                           title = dialog.Page()->GetTitle();
                           icon = dialog.Page()->GetIconName();
                           help = dialog.HelpTopic();
                           location = dynamic_cast<CodePage*>(dialog.Page())->location;
                       },
                       HelpKey(), Press(IDCANCEL)}));
    EXPECT_EQ(caption, LoadStr(25634));
    EXPECT_EQ(title, LoadStr(25608));
    EXPECT_EQ(icon, "IDI_DBU_CODE_BP_MARK");
    EXPECT_EQ(help, "DBU_PAGE_CODE_BREAKPOINT");
    EXPECT_EQ(location, "Accumulate");
    // The help key looked up the page's topic exactly once.
    EXPECT_EQ(UxHelpLauncher::Instance().LookedUp(), std::vector<std::string>{"DBU_PAGE_CODE_BREAKPOINT"});
}

TEST_F(EditDialog, EditingADisabledBreakpointOnlyStoresTheSettings)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::SetBreakpointSystemLive();
    ASSERT_TRUE(breakpoint->SetLive(true));
    // A stored edit of a disabled breakpoint raises exactly one change notification.
    const size_t notifications = ChangeNotifications();
    EXPECT_TRUE(Edit({MoveTo("LoopBody"), Press(IDOK)}));
    EXPECT_EQ(Location(), "LoopBody");
    EXPECT_FALSE(breakpoint->IsEnabled());
    EXPECT_TRUE(driver.breakCalls.empty()) << "the target is never touched";
    EXPECT_EQ(ChangeNotifications(), notifications + 1);
}

TEST_F(EditDialog, EditingAnEnabledBreakpointBeforeTheSessionIsLiveArmsItWhenItGoesLive)
{
    ZEL_IN_OWN_PROCESS();
    // Enabled but not live: the edit only stores, and going live arms the new location.
    ASSERT_TRUE(breakpoint->SetEnabled(true));
    EXPECT_TRUE(Edit({MoveTo("LoopBody"), Press(IDOK)}));
    EXPECT_TRUE(driver.breakCalls.empty());
    Dbp::SetBreakpointSystemLive();
    ASSERT_TRUE(breakpoint->SetLive(true));
    EXPECT_EQ(TableAddresses(), std::set<uint64_t>{CodeOf("LoopBody")});
}

TEST_F(EditDialog, AnEditAppliedToALiveBreakpointMovesItsRequests)
{
    ZEL_IN_OWN_PROCESS();
    LiveAndEnabled();
    EXPECT_TRUE(Edit({MoveTo("LoopBody"), Type(Dbp::PageCtl::kSkipCount, "3"), Press(IDOK)}));
    EXPECT_TRUE(breakpoint->IsEnabled());
    EXPECT_EQ(TableAddresses(), std::set<uint64_t>{CodeOf("LoopBody")});
    // The driver's code breaks are keyed by the 32-bit address, so Accumulate's old break must be
    // gone.
    EXPECT_EQ(driver.codeBreaks.count(static_cast<uint32_t>(CodeOf("Accumulate"))), 0u);
    // The new skip count is already loaded right after the edit.
    EXPECT_EQ(breakpoint->condition.RemainingSkips(), 3u);
}

TEST_F(EditDialog, ACancelledEditChangesNothing)
{
    ZEL_IN_OWN_PROCESS();
    LiveAndEnabled();
    // Snapshots taken so the cancelled edit can be shown to leave driver calls and notifications
    // alone.
    const std::vector<std::string> calls = driver.breakCalls;
    const size_t notifications = ChangeNotifications();
    EXPECT_FALSE(Edit({MoveTo("LoopBody"), Press(IDCANCEL)}));
    EXPECT_EQ(Location(), "Accumulate");
    EXPECT_TRUE(breakpoint->IsEnabled());
    EXPECT_EQ(driver.breakCalls, calls);
    EXPECT_EQ(ChangeNotifications(), notifications);

    EXPECT_FALSE(Edit({MoveTo("LoopBody")})) << "a dialog closed without a button is cancelled too";
    EXPECT_EQ(Location(), "Accumulate");
    EXPECT_EQ(TableAddresses(), std::set<uint64_t>{CodeOf("Accumulate")});
}

// The dialog opens where the last breakpoint dialog was when it closed, moved by the user or not,
// and never shows its Apply and Help buttons: OK and Cancel take their places.
TEST_F(EditDialog, ADialogOpensWhereTheLastOneWasMovedToWithoutApplyOrHelp)
{
    ZEL_IN_OWN_PROCESS();
    std::vector<CRect> opened;
    bool buttonsHidden = false;
    // Records where the dialog opened and whether only OK and Cancel of the four buttons are
    // visible.
    const Step look = [&](DbuUserBreakpointDialog& dialog)
    {
        opened.push_back(dialog.GetWindowRect());
        buttonsHidden = !dialog.GetDlgItem(DbuUserBreakpointDialog::kApplyButton)->IsWindowVisible() &&
                        !dialog.GetDlgItem(IDHELP)->IsWindowVisible() &&
                        dialog.GetDlgItem(IDOK)->IsWindowVisible() &&
                        dialog.GetDlgItem(IDCANCEL)->IsWindowVisible();
    };
    const Step moveAway = [](DbuUserBreakpointDialog& dialog) {
        dialog.MoveWindow(CRect{120, 80, 520, 380});
    };
    EXPECT_FALSE(Edit({look, moveAway, Press(IDCANCEL)}));
    EXPECT_TRUE(buttonsHidden);
    EXPECT_TRUE(Edit({look, MoveTo("LoopBody"), Press(IDOK)}));
    EXPECT_FALSE(Edit({look, Press(IDCANCEL)}));
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], CRect{}) << "the first dialog has no place to go back to";
    EXPECT_EQ(opened[1].left, 120);
    EXPECT_EQ(opened[1].top, 80);
    EXPECT_EQ(opened[2].left, 120) << "a dialog that was not moved leaves the place as it was";
    EXPECT_EQ(opened[2].top, 80);
}

TEST_F(EditDialog, AnEmptyLocationKeepsTheDialogOpenWithThePagesMessage)
{
    ZEL_IN_OWN_PROCESS();
    LiveAndEnabled();
    std::vector<std::string> messages;
    const Step read = [&](DbuUserBreakpointDialog& dialog)
    { messages.push_back(dialog.Page()->LastMessage()); };
    // Empty location, OK (rejected, dialog stays), read, OK again, read, Cancel: two messages are
    // read, and the edit answers false.
    EXPECT_FALSE(Edit({MoveTo(""), Press(IDOK), read, Press(IDOK), read, Press(IDCANCEL)}));
    ASSERT_EQ(messages.size(), 2u) << "each OK checks the page again";
    std::string reason;
    // The expected message is resource 25723 formatted with the empty location and the reason
    // DkUle::Parse gives for it.
    DkUle::Parse("", false, 0, &reason);
    EXPECT_EQ(messages[0], (ResFormat(25723) % "" % reason).Str());
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_EQ(Location(), "Accumulate");
    EXPECT_EQ(TableAddresses(), std::set<uint64_t>{CodeOf("Accumulate")});
}

TEST_F(EditDialog, NewSettingsThatCannotBeArmedAreKeptDisabledOrEditingGoesOn)
{
    ZEL_IN_OWN_PROCESS();
    LiveAndEnabled();
    // OK in the box: the new settings stay, disabled, and the edit counts as accepted.
    UxQueueMessageBoxAnswers({0});
    const size_t notifications = ChangeNotifications();
    // "main.c:1" is stored but cannot be armed, so the box appears; answer 0 takes its OK.
    EXPECT_TRUE(Edit({MoveTo("main.c:1"), Press(IDOK)}));
    EXPECT_EQ(Location(), "main.c:1");
    EXPECT_FALSE(breakpoint->IsEnabled());
    EXPECT_TRUE(PhysicalBreakEntries().empty());
    EXPECT_GT(ChangeNotifications(), notifications);
    ASSERT_EQ(UxRecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(UxRecordedMessageBoxes()[0].text, "Failed! Ok = disable, Cancel = continue editing");
    EXPECT_EQ(UxRecordedMessageBoxes()[0].caption, "Failed to manipulate breakpoint");
    // The box has style 1 and the fixed text and caption checked above.
    EXPECT_EQ(UxRecordedMessageBoxes()[0].style, 1u);
}

TEST_F(EditDialog, CancelAfterAFailedRearmPutsTheEarlierSettingsBackAndArmsThem)
{
    ZEL_IN_OWN_PROCESS();
    LiveAndEnabled();
    // Answer 2 picks Cancel in the box: the dialog stays open for more editing, and the Cancel
    // button then restores Accumulate and re-arms it.
    UxQueueMessageBoxAnswers({2});
    EXPECT_FALSE(Edit({MoveTo("main.c:1"), Press(IDOK),
                       [](DbuUserBreakpointDialog& dialog) { EXPECT_TRUE(dialog.IsModal()) << "still open"; },
                       Press(IDCANCEL)}));
    EXPECT_EQ(Location(), "Accumulate");
    EXPECT_TRUE(breakpoint->IsEnabled());
    EXPECT_EQ(TableAddresses(), std::set<uint64_t>{CodeOf("Accumulate")});
}

TEST_F(EditDialog, ABreakpointThatCannotBeTakenOutKeepsItsOldSettings)
{
    ZEL_IN_OWN_PROCESS();
    LiveAndEnabled();
    // Removes the breakpoint's request from the physical table behind its back, so taking the
    // breakpoint out during the edit fails.
    auto& request = const_cast<PhysicalBreakRequest&>(*breakpoint->Requests()[0]);
    ASSERT_TRUE(RemovePhysicalRequest(request));
    UxQueueMessageBoxAnswers({0});
    EXPECT_TRUE(Edit({MoveTo("LoopBody"), Press(IDOK)})) << "the user accepted the failure";
    // A failed removal shows the accept text, unlike the disable text after a failed arm.
    EXPECT_EQ(UxRecordedMessageBoxes().back().text, "Failed! Ok = accept fate, Cancel = continue editing");
    EXPECT_EQ(Location(), "Accumulate");
    EXPECT_TRUE(breakpoint->IsEnabled());
    // Puts the request back, so the table again holds what the breakpoint owns.
    ASSERT_TRUE(AddPhysicalRequest(request));
}

} // namespace
