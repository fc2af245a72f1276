// The probe selection and nickname dialogs, run by name as the driver runs them, and operated
// by a modal user as a person would.
#include "mfc/CDialog.h"
#include "mfc/CListBox.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxHelpLauncher.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"
#include "stlink/TdProbeSelectDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Builds two probes, each with a serial, a short name and a type. Only the second has a nickname,
// "lab". `selected` holds the short name the dialog should preselect.
TdProbeSelectDlgData TwoProbes(const std::string& selected)
{
    TdProbeSelectDlgData data;
    data.selected = selected;
    data.probes = {{0, "0669FF3632584B30431AAAAA", "431AAAAA", "", "", "ST-Link/V2-1", ""},
                   {1, "066DFF3632584B30431BBBBB", "431BBBBB", "", "", "ST-Link/V2", "lab"}};
    return data;
}

class ProbeSelectDlgTest : public ::testing::Test
{
protected:
    // Each test starts with the dialogs registered and IDE mode on, since outside the IDE nothing
    // is shown.
    void SetUp() override
    {
        TdRegisterProbeDialogs();
        UxSetUsingMode(UxUsingMode::IDE);
    }
    void TearDown() override
    {
        // The modal user captures the test's locals by reference, so it is cleared before they go
        // out of scope.
        AfxSetModalUser(nullptr);
        UxSetUsingMode(UxUsingMode::Batch);
    }

    // Runs the selection dialog; `act` is called once per turn of the selection dialog with the
    // turn's number and answers whether it has more to do. Nickname dialogs are answered by
    // `nickname` (null: cancelled).
    int Run(TdProbeSelectDlgData& data, std::function<bool(CDialog&, int)> act,
            const char* nickname = nullptr)
    {
        int turn = 0;
        // The modal user is called for each dialog shown. The nickname dialog is told apart from
        // the selection dialog by its template name.
        AfxSetModalUser(
            [&](CDialog& dialog)
            {
                if (dialog.TemplateName() == kProbeEditNickTemplate)
                {
                    // Records the nickname the edit box held when its dialog opened.
                    nicknameShown = dialog.GetDlgItem(kNicknameEditControl)->GetWindowText();
                    if (nickname)
                        dialog.GetDlgItem(kNicknameEditControl)->SetWindowText(nickname);
                    // The nickname dialog is accepted only when a nickname was given, and
                    // cancelled otherwise.
                    dialog.ClickButton(nickname ? IDOK : IDCANCEL);
                    return true;
                }
                CListBox list(dialog.GetDlgItem(kProbeListControl));
                // Rows and selection are read afresh on each turn, so after the run they show the
                // dialog's last state.
                rows.clear();
                for (int row = 0; row < list.GetCount(); ++row)
                    rows.push_back(list.GetText(row));
                selection = list.GetCurSel();
                return act(dialog, turn++);
            });
        // In these tests, an accepted choice returns 0 and a cancelled selection returns 1.
        return DfInvokeDialog(kProbeSelectionDialog, &data);
    }

    std::vector<std::string> rows;
    int selection = LB_ERR;
    std::string nicknameShown;
};
} // namespace

TEST_F(ProbeSelectDlgTest, RowsShowNameNicknameAndTypeAndTheChosenProbeIsSelected)
{
    TdProbeSelectDlgData data = TwoProbes("431BBBBB");
    const int answer = Run(data,
                           [](CDialog& dialog, int)
                           {
                               dialog.ClickButton(IDOK);
                               return true;
                           });
    EXPECT_EQ(answer, 0);
    // Each row shows the short name, the nickname in brackets ("[no name]" when it is empty) and
    // the type in parentheses.
    EXPECT_EQ(rows, (std::vector<std::string>{"431AAAAA  [no name]     ( ST-Link/V2-1 )",
                                              "431BBBBB  [lab]     ( ST-Link/V2 )"}));
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(data.selected, "431BBBBB");

    // A name that matches no probe selects the first row.
    TdProbeSelectDlgData unknown = TwoProbes("43CCCCCC");
    EXPECT_EQ(Run(unknown,
                  [](CDialog& dialog, int)
                  {
                      dialog.ClickButton(IDOK);
                      return true;
                  }),
              0);
    EXPECT_EQ(selection, 0);
    // Accepting writes the row's short name back into `selected`.
    EXPECT_EQ(unknown.selected, "431AAAAA");
}

TEST_F(ProbeSelectDlgTest, OkWithoutASelectedRowKeepsTheDialogOpen)
{
    const size_t before = UxRecordedMessageBoxes().size();
    TdProbeSelectDlgData data = TwoProbes("431AAAAA");
    const int answer = Run(data,
                           [](CDialog& dialog, int turn)
                           {
                               CListBox list(dialog.GetDlgItem(kProbeListControl));
                               if (turn == 0)
                               {
                                   // With no row selected, OK shows a warning and leaves the
                                   // dialog open, and so does the nickname command.
                                   list.SetCurSel(LB_ERR);
                                   dialog.ClickButton(IDOK);
                                   dialog.ClickButton(kEditNicknameCommand);
                                   return true;
                               }
                               // Still open: a double click on a row confirms it.
                               EXPECT_TRUE(dialog.DoubleClickRow(kProbeListControl, 1));
                               return true;
                           });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(data.selected, "431BBBBB");
    const auto boxes = UxRecordedMessageBoxes();
    // The style 0x30 is only compared, as a value the dialog must pass to the message box.
    ASSERT_EQ(boxes.size(), before + 2) << "one box for OK, one for the nickname command";
    EXPECT_EQ(boxes[before].text, "No probe selected");
    EXPECT_EQ(boxes[before].style, 0x30u) << "a warning with an OK button";
}

TEST_F(ProbeSelectDlgTest, NicknameChangesShowAtOnceAndGoBackWithTheData)
{
    const struct
    {
        const char* typed; // null: the nickname dialog is cancelled
        std::string row;
        std::string nickname;
    } cases[] = {
        {"bench", "431BBBBB  [bench]     ( ST-Link/V2 )", "bench"},
        {nullptr, "431BBBBB  [lab]     ( ST-Link/V2 )", "lab"},
        {"lab", "431BBBBB  [lab]     ( ST-Link/V2 )", "lab"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed ? c.typed : "(cancelled)");
        TdProbeSelectDlgData data = TwoProbes("431BBBBB");
        const int answer = Run(
            data,
            [](CDialog& dialog, int turn)
            {
                // Turn 0 opens the nickname dialog, and the next turn cancels the selection, so
                // the answer is 1.
                dialog.ClickButton(turn == 0 ? kEditNicknameCommand : IDCANCEL);
                return true;
            },
            c.typed);
        EXPECT_EQ(answer, 1);
        // The nickname dialog opens showing the current nickname.
        EXPECT_EQ(nicknameShown, "lab");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1], c.row);
        EXPECT_EQ(selection, 1) << "the edited row stays selected";
        // The nickname change is kept in the data even though the selection dialog was cancelled.
        EXPECT_EQ(data.probes[1].nickname, c.nickname);
        EXPECT_EQ(data.selected, "431BBBBB") << "a cancelled selection leaves the choice as it was";
    }
}

TEST_F(ProbeSelectDlgTest, HelpOpensTheProbeSelectionTopicFromBothDialogs)
{
    const size_t before = UxHelpLauncher::Instance().LookedUp().size();
    TdProbeSelectDlgData data = TwoProbes("431AAAAA");
    int turn = 0;
    AfxSetModalUser(
        [&](CDialog& dialog)
        {
            dialog.ClickButton(IDHELP);
            if (dialog.TemplateName() == kProbeEditNickTemplate)
                dialog.ClickButton(IDCANCEL);
            else
                dialog.ClickButton(turn++ == 0 ? kEditNicknameCommand : IDCANCEL);
            return true;
        });
    EXPECT_EQ(DfInvokeDialog(kProbeSelectionDialog, &data), 1);
    const auto tags = UxHelpLauncher::Instance().LookedUp();
    // There are three help lookups: one for each of the two turns of the selection dialog and one
    // for the nickname dialog.
    ASSERT_EQ(tags.size(), before + 3);
    for (size_t i = before; i < tags.size(); ++i)
        EXPECT_EQ(tags[i], "HelpTag_Arvo_Dlg_ProbeSelection");
}

TEST_F(ProbeSelectDlgTest, OutsideTheIdeNothingIsShown)
{
    TdProbeSelectDlgData data = TwoProbes("431AAAAA");
    bool shown = false;
    AfxSetModalUser(
        [&](CDialog&)
        {
            shown = true;
            return false;
        });
    UxSetUsingMode(UxUsingMode::Testing);
    // In Testing mode the dialog returns 0 without being shown.
    EXPECT_EQ(DfInvokeDialog(kProbeSelectionDialog, &data), 0);
    UxSetUsingMode(UxUsingMode::Batch);
    // In Batch mode it returns 1, and the preselected choice stays unchanged.
    EXPECT_EQ(DfInvokeDialog(kProbeSelectionDialog, &data), 1) << "nobody accepted a choice";
    EXPECT_FALSE(shown);
    EXPECT_EQ(data.selected, "431AAAAA");
}
