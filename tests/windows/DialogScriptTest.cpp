// The host's person at modal dialogs: each dialog takes the next script the host has for it and
// does what it says (boxes on and off, buttons, rows, typed text, OK or Cancel); a dialog the host
// has nothing for is cancelled; how each ended, and what a script could not do, go back to the
// host. Scripts that are no list of actions are refused whole.
#include "mfc/AfxDialogScript.h"
#include "mfc/CDialog.h"
#include "mfc/CListBox.h"
#include "norfra/UxHostDialogUser.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace
{

// The control ids the template declares. Scripts address controls by these numbers, so "200=on"
// acts on the box and "202=#1" on the list.
constexpr int kScriptBox = 200;
constexpr int kScriptEdit = 201;
constexpr int kScriptList = 202;
constexpr int kScriptButton = 203;
constexpr int kScriptDisabled = 204;

// A dialog that holds every scripted control plus OK and Cancel. It records each command and
// control notification it gets in heard, in order, so a test can compare that list with what its
// script should have set off.
class ScriptedDialog : public CDialog
{
public:
    ScriptedDialog() : CDialog("IDD_SCRIPTED")
    {
        // The template is registered again by each dialog the tests build, and that always happens
        // before DoModal looks the name up.
        AfxRegisterDialogTemplate("IDD_SCRIPTED", {{kScriptBox},
                                                   {kScriptEdit},
                                                   {kScriptList},
                                                   {kScriptButton},
                                                   {kScriptDisabled},
                                                   {IDOK},
                                                   {IDCANCEL}});
    }

    std::vector<std::string> heard;

protected:
    // Gives the list exactly two rows, so "#1" picks the second row and "#5" is out of range. It
    // also disables 204, so a script that switches it on is refused.
    bool OnInitDialog() override
    {
        CListBox list(GetDlgItem(kScriptList));
        list.AddString("first");
        list.AddString("second");
        GetDlgItem(kScriptDisabled)->EnableWindow(false);
        return true;
    }
    // Only the box and the button are recorded as commands. OK, Cancel and any other id go on to
    // the base, so the dialog can still end.
    bool OnCommand(int id) override
    {
        if (id == kScriptBox || id == kScriptButton)
        {
            heard.push_back("command " + std::to_string(id));
            return true;
        }
        return CDialog::OnCommand(id);
    }
    // Every notification is recorded and claimed, including the edit's change and focus-loss codes
    // and the list's selection change.
    bool OnControlNotify(int id, int code) override
    {
        heard.push_back("notify " + std::to_string(id) + ":" + std::to_string(code));
        return true;
    }
};

class DialogScriptTest : public testing::Test
{
protected:
    // next hands out queued scripts first to last and records every dialog that asked. Once the
    // queue is empty it returns false, and the dialog is cancelled. ended appends the problem
    // after a space only when one was reported.
    void SetUp() override
    {
        UxHostDialogUser person;
        person.next = [this](const std::string& dialog, std::string& script)
        {
            asked.push_back(dialog);
            if (scripts.empty())
                return false;
            script = scripts.front();
            scripts.pop_front();
            return true;
        };
        person.ended = [this](const std::string& dialog, int result, const std::string& problem) {
            endings.push_back(dialog + " " + std::to_string(result) + (problem.empty() ? "" : " " + problem));
        };
        UxSetHostDialogUser(person);
    }
    // Installing an empty user drops both lambdas, so they never outlive the fixture members they
    // reach through this.
    void TearDown() override { UxSetHostDialogUser({}); }

    std::deque<std::string> scripts;
    std::vector<std::string> asked;
    std::vector<std::string> endings;
};

TEST_F(DialogScriptTest, TheDialogDoesWhatItsScriptSays)
{
    // One action per line: box on, text typed, row 1 selected, button clicked, box on again, then
    // OK.
    scripts = {"200=on\n201=typed text\n202=#1\n203=click\n200=on\nok"};
    ScriptedDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetDlgItem(kScriptBox)->GetCheck(), BST_CHECKED) << "on once: a box already on stays";
    EXPECT_EQ(dialog.GetDlgItem(kScriptEdit)->GetWindowText(), "typed text");
    EXPECT_EQ(CListBox(dialog.GetDlgItem(kScriptList)).GetCurSel(), 1);
    // The typed text raises both a change and a kill-focus notification. The second "200=on" adds
    // no command because the box is already on.
    const std::vector<std::string> expected = {"command 200", "notify 201:" + std::to_string(EN_CHANGE),
                                               "notify 201:" + std::to_string(EN_KILLFOCUS),
                                               "notify 202:" + std::to_string(CBN_SELCHANGE), "command 203"};
    EXPECT_EQ(dialog.heard, expected);
    EXPECT_EQ(asked, std::vector<std::string>{"IDD_SCRIPTED"});
    // IDOK is 1 and nothing failed, so there is no problem suffix.
    EXPECT_EQ(endings, std::vector<std::string>{"IDD_SCRIPTED 1"});
}

TEST_F(DialogScriptTest, WhatAScriptCannotDoEndsItAndIsReported)
{
    // Each script fails on its first action, and each new dialog takes the next script in order.
    scripts = {"204=on\nok", "202=#5\nok", "299=x\nok"};
    for (const char* problem :
         {"the control 204 is disabled now", "the control 202 has no row 5", "the dialog has no control 299"})
    {
        ScriptedDialog dialog;
        // A failed action cancels the dialog. The ending reports IDCANCEL (2) followed by the
        // problem's text.
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << problem;
        EXPECT_EQ(endings.back(), std::string("IDD_SCRIPTED 2 ") + problem);
    }
    // The queue is empty now, so next returns false and the ending has no problem text.
    ScriptedDialog unscripted;
    EXPECT_EQ(unscripted.DoModal(), IDCANCEL) << "nothing for it: cancelled";
    EXPECT_EQ(endings.back(), "IDD_SCRIPTED 2");
}

TEST(DialogScriptParse, EachLineIsAnActionOrTheScriptIsRefused)
{
    std::vector<AfxDialogAction> actions;
    std::string error;
    // Blank lines are skipped and a trailing CR is dropped. The id may be hexadecimal (0x10 gives
    // 16), and only the first "=" splits, so the value "a=b" survives. A bare "cancel" becomes an
    // action on IDCANCEL.
    ASSERT_TRUE(AfxParseDialogScript("0x10=on\n\n17=a=b\r\ncancel\n", actions, error)) << error;
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].control, 16);
    EXPECT_EQ(actions[1].value, "a=b");
    EXPECT_EQ(actions[2].control, IDCANCEL);
    // Refused in turn: no "=", a non-numeric id, a negative id, zero, and 65536, one past the
    // largest 16-bit value.
    for (const char* bad : {"on", "x=1", "-3=on", "0=on", "65536=on"})
    {
        // Emptied before each attempt so nothing from the earlier parse carries over.
        actions.clear();
        EXPECT_FALSE(AfxParseDialogScript(bad, actions, error)) << bad;
    }
}

} // namespace
