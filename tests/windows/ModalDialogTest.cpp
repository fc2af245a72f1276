// Modal dialogs of the headless window layer, list boxes, and the named-dialog runner.
#include "mfc/CDialog.h"
#include "mfc/CListBox.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Control ids of the sample template registered in SetUp: the list box and an Apply button.
constexpr int kList = 100;
constexpr int kApply = 101;

// Writes into a caller-owned string: Apply appends "+" and OK replaces the string with the
// selected row's text. Any control notification records "id:code" and ends the dialog with 42.
class SampleDialog : public CDialog
{
public:
    explicit SampleDialog(std::string* record) : CDialog("IDD_SAMPLE"), record_(record) {}

    std::vector<std::string> notifications;

protected:
    // Fills the list box when the dialog starts, so row 0 is "first" and row 1 is "second".
    bool OnInitDialog() override
    {
        CListBox list(GetDlgItem(kList));
        list.AddString("first");
        list.AddString("second");
        return true;
    }
    bool OnCommand(int id) override
    {
        // Other ids go to the base class, which is how IDOK reaches OnOK below.
        if (id != kApply)
            return CDialog::OnCommand(id);
        *record_ += "+";
        return true;
    }
    bool OnControlNotify(int id, int code) override
    {
        notifications.push_back(std::to_string(id) + ":" + std::to_string(code));
        EndDialog(42);
        return true;
    }
    void OnOK() override
    {
        // Overwrites rather than appends, so an earlier Apply's "+" is lost: Apply then OK leaves
        // just "second".
        CListBox list(GetDlgItem(kList));
        *record_ = list.GetText(list.GetCurSel());
        CDialog::OnOK();
    }

private:
    std::string* record_;
};

class ModalDialogTest : public ::testing::Test
{
protected:
    // Registers the template before each test so every DoModal here can build its controls.
    // TearDown clears the modal user and restores Batch mode, both of which are global.
    void SetUp() override
    {
        AfxRegisterDialogTemplate("IDD_SAMPLE", {{kList}, {kApply}, {IDOK}, {IDCANCEL}});
    }
    void TearDown() override
    {
        AfxSetModalUser(nullptr);
        UxSetUsingMode(UxUsingMode::Batch);
    }
};

// A global runner that registers this dialog under SAMPLE_DIALOG, found later by DfFindDlgInvoker
// and run by DfInvokeDialog.
DfDialogHelper<SampleDialog, std::string> sampleRunner("SAMPLE_DIALOG");
} // namespace

TEST_F(ModalDialogTest, TheModalUserOperatesTheDialogUntilItEnds)
{
    std::string record;
    std::vector<std::string> seen;
    int turns = 0;
    // The modal user is a callback that plays the user while DoModal runs. This one selects row 1,
    // clicks Apply and then OK, which ends the dialog after one turn.
    AfxSetModalUser(
        [&](CDialog& dialog)
        {
            seen.push_back(dialog.TemplateName());
            ++turns;
            CListBox list(dialog.GetDlgItem(kList));
            list.SetCurSel(1);
            dialog.ClickButton(kApply);
            dialog.ClickButton(IDOK);
            return true;
        });
    SampleDialog dialog(&record);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(record, "second") << "the button's commands run in the order they were clicked";
    EXPECT_EQ(turns, 1);
    EXPECT_EQ(seen, std::vector<std::string>{"IDD_SAMPLE"});
    // A finished modal dialog is hidden and no longer modal.
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_FALSE(dialog.IsModal());
}

TEST_F(ModalDialogTest, ADialogNobodyAnswersEndsAsCancelled)
{
    std::string record = "kept";
    SampleDialog unanswered(&record);
    // With no modal user the dialog ends as IDCANCEL. A user that does nothing ends it the same
    // way whether it answers true or false, and OnOK never runs, so record keeps its value.
    EXPECT_EQ(unanswered.DoModal(), IDCANCEL);
    // A user that does nothing yet says it has more to do cannot keep the dialog open.
    AfxSetModalUser([](CDialog&) { return true; });
    SampleDialog idle(&record);
    EXPECT_EQ(idle.DoModal(), IDCANCEL);
    AfxSetModalUser([](CDialog&) { return false; });
    SampleDialog done(&record);
    EXPECT_EQ(done.DoModal(), IDCANCEL);
    EXPECT_EQ(record, "kept");
    CDialog unknown("IDD_UNKNOWN");
    // A template that was never registered cannot be shown, and DoModal answers -1.
    EXPECT_EQ(unknown.DoModal(), -1);
}

TEST_F(ModalDialogTest, DoubleClickOnARowNotifiesTheDialog)
{
    std::string record;
    SampleDialog* running = nullptr;
    AfxSetModalUser(
        [&](CDialog& dialog)
        {
            running = static_cast<SampleDialog*>(&dialog);
            // Only rows 0 and 1 exist, so double-clicking row 2 is refused. Row 0 is then selected
            // and notified with code 2, and the dialog ends with OnControlNotify's 42.
            EXPECT_FALSE(dialog.DoubleClickRow(kList, 2)) << "no third row";
            EXPECT_TRUE(dialog.DoubleClickRow(kList, 0));
            return true;
        });
    SampleDialog dialog(&record);
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_EQ(running, &dialog);
    EXPECT_EQ(dialog.notifications, std::vector<std::string>{"100:2"});
    EXPECT_EQ(CListBox(dialog.GetDlgItem(kList)).GetCurSel(), 0);
}

TEST(ListBox, RowsKeepTheirDataAndTheSelectionFollowsItsRow)
{
    CDialog dialog;
    AfxRegisterDialogTemplate(7000u, {{kList}});
    // Created from the numeric template 7000 rather than a name, without running modally.
    ASSERT_TRUE(dialog.Create(7000u));
    CListBox list(dialog.GetDlgItem(kList));
    EXPECT_EQ(list.AddString("a"), 0);
    EXPECT_EQ(list.AddString("c"), 1);
    // SetItemData answers 0 on success. Inserting above the selected row moves both the selection
    // and that row's data down one.
    EXPECT_EQ(list.SetItemData(1, 33), 0);
    EXPECT_EQ(list.SetCurSel(1), 1);
    EXPECT_EQ(list.InsertString(1, "b"), 1);
    EXPECT_EQ(list.GetCurSel(), 2) << "the selected row moved down";
    EXPECT_EQ(list.GetText(2), "c");
    EXPECT_EQ(list.GetItemData(2), 33);
    // DeleteString answers the number of rows left. Deleting above the selection moves it up, and
    // deleting the selected row leaves no selection (LB_ERR).
    EXPECT_EQ(list.DeleteString(0), 2);
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_EQ(list.DeleteString(1), 1);
    EXPECT_EQ(list.GetCurSel(), LB_ERR) << "the selected row is gone";
    // Index -1 appends. An index past the end, a missing row or an unattached list box answers
    // LB_ERR.
    EXPECT_EQ(list.InsertString(-1, "end"), 1);
    EXPECT_EQ(list.InsertString(5, "nowhere"), LB_ERR);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.SetCurSel(9), LB_ERR);
    EXPECT_EQ(list.GetItemData(9), LB_ERR);
    EXPECT_EQ(CListBox().GetCount(), LB_ERR);
}

TEST_F(ModalDialogTest, NamedDialogsRunByHostMode)
{
    std::string record;
    AfxSetModalUser(
        [](CDialog& dialog)
        {
            dialog.ClickButton(IDCANCEL);
            return true;
        });
    // The result is mapped to an answer code. In IDE mode the dialog runs and the modal user
    // cancels it, giving 1. Testing answers 0 without showing it, and Batch or an unknown name
    // gives 1.
    UxSetUsingMode(UxUsingMode::IDE);
    EXPECT_EQ(DfInvokeDialog("SAMPLE_DIALOG", &record), 1) << "cancelled in the IDE";
    UxSetUsingMode(UxUsingMode::Testing);
    EXPECT_EQ(DfInvokeDialog("SAMPLE_DIALOG", &record), 0) << "a test run answers OK unseen";
    UxSetUsingMode(UxUsingMode::Batch);
    EXPECT_EQ(DfInvokeDialog("SAMPLE_DIALOG", &record), 1) << "nobody to show it to accepted nothing";
    EXPECT_EQ(DfInvokeDialog("NO_SUCH_DIALOG", &record), 1)
        << "a dialog that does not exist accepted nothing";
    EXPECT_EQ(DfFindDlgInvoker("SAMPLE_DIALOG"), &sampleRunner);
    EXPECT_EQ(DfFindDlgInvoker("NO_SUCH_DIALOG"), nullptr);
}

TEST(DfDialogs, ResultsAndMessageBoxesMapToAnswerCodes)
{
    // IDOK, IDCANCEL, IDYES and IDNO become 0 to 3, and the other values listed come back
    // unchanged.
    const int mapped[][2] = {{IDOK, 0}, {IDCANCEL, 1}, {IDYES, 2}, {IDNO, 3}, {0, 0}, {3, 3}, {-1, -1}};
    for (const auto& row : mapped)
        EXPECT_EQ(DfMapDialogResult(row[0]), row[1]) << row[0];

    UxSetUsingMode(UxUsingMode::Batch);
    // In Batch mode a message box is answered Cancel.
    EXPECT_EQ(DfMessageBoxText("unseen", DfIconWarning, DfKindOk, nullptr), DfMsgResult::Cancel);
    UxSetUsingMode(UxUsingMode::IDE);
    const size_t before = UxRecordedMessageBoxes().size();
    // In IDE mode each box is recorded and answered with the value set here, mapped to the
    // matching result.
    UxSetMessageBoxAnswer(IDNO);
    EXPECT_EQ(DfMessageBoxText("question", DfIconQuestion, DfKindYesNo, nullptr), DfMsgResult::No);
    const UxDontAskMgr::Category category("key", 1);
    UxSetMessageBoxAnswer(IDOK);
    EXPECT_EQ(DfMessageBoxText("plain", 7, 9, &category), DfMsgResult::Ok);
    const auto boxes = UxRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), before + 2);
    EXPECT_EQ(boxes[before].style, 0x24u);
    // The recorded box carries no caption.
    EXPECT_FALSE(boxes[before].caption.has_value());
    EXPECT_EQ(boxes[before + 1].style, 0x04000000u) << "no icon, OK only, the don't-ask flag";
    // This is not a fixture test, so Batch mode is restored here by hand.
    UxSetUsingMode(UxUsingMode::Batch);
}
