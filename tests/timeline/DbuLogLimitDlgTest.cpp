// The viewing-range dialog run modally by a scripted user: how bounds are written and read,
// the edits that only the user range enables, a user range that is not ascending refused and
// one that is taken, the logarithmic choice a graph without a log scale withholds, and Cancel
// handing back the request as it came in.
#include "timeline/DbuLogLimitDlg.h"
#include "mfc/CDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

// Runs the dialog with a user who takes the steps in order, one per turn.
ViewingRangeRequest RunDialogWith(const ViewingRangeRequest& request,
                                  std::vector<std::function<void(CDialog&)>> steps, int* turns = nullptr)
{
    // Indexes the step the scripted user takes on its next turn. The hook captures it by
    // reference, so the count carries across turns within one call only.
    size_t next = 0;
    // The hook is called once per turn and runs one step. Once the steps run out it returns false,
    // which the cancel test treats as a user leaving without pressing any button.
    AfxSetModalUser(
        [&](CDialog& dialog)
        {
            if (next >= steps.size())
                return false;
            steps[next++](dialog);
            // Counts only the steps that ran. The ascend test relies on this to see that a refused
            // OK kept the dialog open for one more turn.
            if (turns)
                ++*turns;
            return true;
        });
    const ViewingRangeRequest answer = DbuLogLimitDlg::Run(request);
    // Cleared after Run so that no later dialog calls into this lambda. Its captures (next, steps,
    // turns) are gone once this function returns.
    AfxSetModalUser(nullptr);
    return answer;
}

// The base request is in mode 0, with a current range of 3..40 (shown in hex as 0x3..0x28 in the
// hex test), a declared range of 0..255 (shown as "(0  -  255)") and a user range of 1..2.
ViewingRangeRequest Request()
{
    ViewingRangeRequest request;
    request.rangeMode = 0;
    request.currentLower = 3;
    request.currentUpper = 40;
    request.declaredLower = 0;
    request.declaredUpper = 255;
    request.userLower = 1;
    request.userUpper = 2;
    request.titleLine = "Viewing range of 'Ch0'";
    return request;
}

TEST(LogLimitDialog, BoundsAreWrittenAndReadWithTheirBase)
{
    // In hex, the sign is written before the 0x prefix and the digits are upper case. Without hex,
    // the bound is plain decimal.
    EXPECT_EQ(DbuLogLimitDlg::FormatBound(255, true), "0xFF");
    EXPECT_EQ(DbuLogLimitDlg::FormatBound(-16, true), "-0x10");
    EXPECT_EQ(DbuLogLimitDlg::FormatBound(-16, false), "-16");
    const struct
    {
        const char* text;
        int64_t value;
    } cases[] = {{"0x1F", 31}, {"010", 8}, {"-12", -12}, {"42", 42}, {"", 0}, {"volts", 0}, {"0x", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(DbuLogLimitDlg::ParseBound(c.text), c.value) << '"' << c.text << '"';
}

TEST(LogLimitDialog, TheUserRangeMustAscendWhenItIsChosen)
{
    bool editsBefore = true;
    bool editsAfter = false;
    int turns = 0;
    const ViewingRangeRequest answer = RunDialogWith(
        Request(),
        {[&](CDialog& dialog)
         {
             // Read before kModeUser is clicked, while the request's mode 0 is still in force.
             editsBefore = dialog.GetDlgItem(DbuLogLimitDlg::kUpperEdit)->IsWindowEnabled();
             EXPECT_EQ(dialog.GetDlgItem(DbuLogLimitDlg::kTitleText)->GetWindowText(),
                       "Viewing range of 'Ch0'");
             EXPECT_EQ(dialog.GetDlgItem(DbuLogLimitDlg::kDeclaredText)->GetWindowText(), "(0  -  255)");
             dialog.ClickButton(DbuLogLimitDlg::kModeUser);
         },
         [&](CDialog& dialog)
         {
             editsAfter = dialog.GetDlgItem(DbuLogLimitDlg::kLowerEdit)->IsWindowEnabled();
             dialog.TypeText(DbuLogLimitDlg::kLowerEdit, "10");
             // 10..10 does not strictly ascend, so OK is expected to be refused and the dialog to
             // stay open for the third step.
             dialog.TypeText(DbuLogLimitDlg::kUpperEdit, "10");
             dialog.ClickButton(IDOK);
         },
         [&](CDialog& dialog)
         {
             // Still open: 10 to 10 was refused.
             dialog.TypeText(DbuLogLimitDlg::kUpperEdit, "11");
             dialog.ClickButton(IDOK);
         }},
        &turns);
    EXPECT_FALSE(editsBefore) << "the edits are off outside the user range";
    EXPECT_TRUE(editsAfter);
    // Had 10..10 been taken, the dialog would have closed after the second turn and this count
    // would be 2.
    EXPECT_EQ(turns, 3);
    // Clicking kModeUser turned the request's mode 0 into mode 2.
    EXPECT_EQ(answer.rangeMode, 2u);
    EXPECT_EQ(answer.userLower, 10);
    EXPECT_EQ(answer.userUpper, 11);
}

TEST(LogLimitDialog, HexadecimalBoundsAndAGraphWithoutALogScale)
{
    ViewingRangeRequest request = Request();
    request.hex = true;
    // logScale is asked for, but noLog is set. The log choice is expected to be disabled and the
    // answer to come back linear.
    request.noLog = true;
    request.logScale = true;
    // In mode 2 the edits hold the user bounds, so userUpper 255 is shown as "0xFF". Typing "0x1F"
    // then yields 31.
    request.rangeMode = 2;
    request.userUpper = 255;
    bool logOffered = true;
    std::string shownUpper;
    std::string current;
    const ViewingRangeRequest answer = RunDialogWith(
        request, {[&](CDialog& dialog)
                  {
                      logOffered = dialog.GetDlgItem(DbuLogLimitDlg::kScaleLog)->IsWindowEnabled();
                      shownUpper = dialog.GetDlgItem(DbuLogLimitDlg::kUpperEdit)->GetWindowText();
                      current = dialog.GetDlgItem(DbuLogLimitDlg::kCurrentText)->GetWindowText();
                      dialog.TypeText(DbuLogLimitDlg::kUpperEdit, "0x1F");
                      dialog.ClickButton(IDOK);
                  }});
    EXPECT_FALSE(logOffered);
    EXPECT_EQ(shownUpper, "0xFF");
    // The current range 3..40 appears in hex as 0x3..0x28. The test searches with find, so other
    // text may surround it.
    EXPECT_NE(current.find("0x3  -  0x28"), std::string::npos) << current;
    EXPECT_FALSE(answer.logScale) << "the scale reads linear";
    EXPECT_EQ(answer.userUpper, 31);
}

TEST(LogLimitDialog, CancelHandsBackWhatTheStripePassedIn)
{
    ViewingRangeRequest request = Request();
    // With lower equal to upper, the request carries a single observed value, for which the
    // current-range text is expected to be empty.
    request.currentLower = request.currentUpper = 7;
    std::string current = "unset";
    // Each run switches to the user range, types -5 and picks the log scale. Button 0 skips the
    // final click, so the user leaves on the next turn when the hook returns false.
    const auto cancelWith = [&](int button)
    {
        return RunDialogWith(request,
                             {[&](CDialog& dialog)
                              {
                                  current = dialog.GetDlgItem(DbuLogLimitDlg::kCurrentText)->GetWindowText();
                                  dialog.ClickButton(DbuLogLimitDlg::kModeUser);
                                  dialog.TypeText(DbuLogLimitDlg::kLowerEdit, "-5");
                                  dialog.ClickButton(DbuLogLimitDlg::kScaleLog);
                                  if (button)
                                      dialog.ClickButton(button);
                              }});
    };
    // Despite the edits and the log choice, the answer must compare equal to the request as passed
    // in.
    EXPECT_EQ(cancelWith(IDCANCEL), request);
    EXPECT_EQ(current, "") << "a single observed value shows no current range";
    EXPECT_EQ(cancelWith(0), request) << "a user who leaves without a button";
}

} // namespace
