// The location picker and the task dialog: the mode a text opens in, what each mode accepts,
// and the text the picker gives back.
#include "BpuiSupport.h"

#include "breakpoints/DbpBreakpointPages.h"
#include "breakpoints/DbuTaskPicker.h"
#include "breakpoints/DbuUlePicker.h"
#include "firmware/ZelFirmwarePaths.h"
#include "kernelapi/DkAbsoluteUle.h"
#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkZone.h"
#include "norfra/UxHostDialogUser.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

// Tests the location picker and the task dialog with scripted steps. ActOnPicker or Act queues
// what a person would do, and the steps act on the dialog while DoModal runs. For that reason, Run
// queues the steps before it builds the picker. Once the dialog ends, Run reads the mode, the
// picked text, the focused control and the last message. Type and Click build steps by control id,
// Shown and Visible read a control from inside a step, and SetUp loads the kernel's zone table,
// which feeds the address mode's zone list.
class Picker : public BpuiTest
{
protected:
    // The session's set-up reads the kernel's zones.
    void SetUp() override
    {
        BpuiTest::SetUp();
        LoadZoneTable();
    }

    struct Outcome
    {
        // Result and mode start at -1 so a value that was never read stands out.
        int result = -1;
        int mode = -1;
        std::string text;
        int focus = 0;
        std::string message;
    };
    // The steps a person takes on the picker when it opens.
    void ActOnPicker(std::vector<std::function<void(DbuUlePicker&)>> steps)
    {
        std::vector<Step> turns;
        for (auto& step : steps)
            turns.push_back([step](CDialog& dialog) { step(dynamic_cast<DbuUlePicker&>(dialog)); });
        Act(std::move(turns));
    }
    // Opens the picker, lets the steps act on it, and reads it once it is closed.
    Outcome Run(const std::string& initial, uint32_t kinds,
                std::vector<std::function<void(DbuUlePicker&)>> steps)
    {
        ActOnPicker(std::move(steps));
        // The steps are already queued when the picker is built, so they act on this picker once
        // DoModal runs.
        DbuUlePicker picker(initial, kinds);
        Outcome outcome;
        outcome.result = picker.DoModal();
        outcome.mode = picker.Mode();
        outcome.text = picker.Result();
        outcome.focus = picker.FocusedControl();
        outcome.message = picker.LastMessage();
        return outcome;
    }
    static std::function<void(DbuUlePicker&)> Type(int id, const std::string& text)
    {
        // Sets the control's text directly; no keystrokes are simulated.
        return [id, text](DbuUlePicker& picker) { picker.GetDlgItem(id)->SetWindowText(text); };
    }
    static std::function<void(DbuUlePicker&)> Click(int id)
    {
        // A click that ClickButton refuses fails the test and names the control id.
        return [id](DbuUlePicker& picker) { EXPECT_TRUE(picker.ClickButton(id)) << id; };
    }
    static std::string Shown(DbuUlePicker& picker, int id) { return picker.GetDlgItem(id)->GetWindowText(); }
    static bool Visible(DbuUlePicker& picker, int id) { return picker.GetDlgItem(id)->IsWindowVisible(); }
};

TEST_F(Picker, AnEmptyTextOpensInTheFirstAllowedOfSourceExpressionAndAddress)
{
    ZEL_IN_OWN_PROCESS();
    std::string line, column;
    // Both flags start at the opposite of what is expected, so the checks fail if the step never
    // ran.
    bool sourceShown = false, expressionShown = true;
    const Outcome all = Run("", Dbp::kPickAll,
                            {[&](DbuUlePicker& picker)
                             {
                                 line = Shown(picker, DbuUlePicker::kLine);
                                 column = Shown(picker, DbuUlePicker::kColumn);
                                 sourceShown = Visible(picker, DbuUlePicker::kFile);
                                 expressionShown = Visible(picker, DbuUlePicker::kExpression);
                             }});
    // With every kind allowed, an empty text opens in source mode with line and column at 1 and
    // the expression edit hidden; no step presses OK, and the result is IDCANCEL.
    EXPECT_EQ(all.mode, DbuUlePicker::kSourceMode);
    EXPECT_EQ(line, "1");
    EXPECT_EQ(column, "1");
    EXPECT_TRUE(sourceShown);
    EXPECT_FALSE(expressionShown);
    EXPECT_EQ(all.result, IDCANCEL);

    bool sourceRadioEnabled = true;
    const Outcome noSource = Run("", Dbp::kPickExpression | Dbp::kPickAbsolute, {[&](DbuUlePicker& picker) {
                                     sourceRadioEnabled =
                                         picker.GetDlgItem(DbuUlePicker::kSourceRadio)->IsWindowEnabled();
                                 }});
    // Without source, expression is the first allowed mode and the source radio is disabled; with
    // only absolute allowed, the picker opens in absolute mode.
    EXPECT_EQ(noSource.mode, DbuUlePicker::kExpressionMode);
    EXPECT_FALSE(sourceRadioEnabled);
    EXPECT_EQ(Run("", Dbp::kPickAbsolute, {}).mode, DbuUlePicker::kAbsoluteMode);
}

TEST_F(Picker, AParsedTextOpensInItsKindWithItsFields)
{
    ZEL_IN_OWN_PROCESS();
    std::string address, zone, expression;
    const Outcome absolute = Run("0", Dbp::kPickAll,
                                 {[&](DbuUlePicker& picker)
                                  {
                                      address = Shown(picker, DbuUlePicker::kAddress);
                                      CListBox zones(picker.GetDlgItem(DbuUlePicker::kZone));
                                      zone = zones.GetText(zones.GetCurSel());
                                  }});
    // "0" parses as an absolute location, shown as "0x0" with the Memory zone selected, while
    // "Accumulate" opens as an expression.
    EXPECT_EQ(absolute.mode, DbuUlePicker::kAbsoluteMode);
    EXPECT_EQ(address, "0x0");
    EXPECT_EQ(zone, "Memory");
    const Outcome named =
        Run("Accumulate", Dbp::kPickAll,
            {[&](DbuUlePicker& picker) { expression = Shown(picker, DbuUlePicker::kExpression); }});
    EXPECT_EQ(named.mode, DbuUlePicker::kExpressionMode);
    EXPECT_EQ(expression, "Accumulate");
}

TEST_F(Picker, AnAddressInDecimalHexadecimalOrOctalGivesOneLocationAndPartsOfNumbersAreRefused)
{
    ZEL_IN_OWN_PROCESS();
    // Every accepted spelling must give the same text: an absolute location at 0x1000 with size 1.
    const std::string expected = DkAbsoluteUle(MakeLocation(0x1000), 1).ToText();
    // 4096 is decimal, 0x1000 and 0X1000 are hexadecimal, and 010000 is octal (1 × 8^4 = 4096);
    // surrounding spaces are ignored.
    for (const char* typed : {"4096", "0x1000", "0X1000", "010000", " 4096 "})
    {
        const Outcome outcome =
            Run("", Dbp::kPickAll,
                {Click(DbuUlePicker::kAbsoluteRadio), Type(DbuUlePicker::kAddress, typed), Click(IDOK)});
        EXPECT_EQ(outcome.result, IDOK) << typed;
        EXPECT_EQ(outcome.text, expected) << typed;
    }
    // A refused text keeps the dialog open after OK, so Cancel ends it. The message is string
    // 25622 and focus returns to the address edit. 0x100000000 needs more than 32 bits, and 09
    // holds a digit octal lacks.
    for (const char* typed : {"", "0x", "0x10zz", "12abc", "4096 5", "-1", "+4", "0x100000000", "09", "zero"})
    {
        const Outcome outcome = Run("", Dbp::kPickAll,
                                    {Click(DbuUlePicker::kAbsoluteRadio), Type(DbuUlePicker::kAddress, typed),
                                     Click(IDOK), Click(IDCANCEL)});
        EXPECT_EQ(outcome.result, IDCANCEL) << typed;
        EXPECT_EQ(outcome.message, LoadStr(25622)) << typed;
        EXPECT_EQ(outcome.focus, DbuUlePicker::kAddress) << typed;
    }
}

TEST_F(Picker, ASourcePositionNeedsAnExistingFileAndLineAndColumnFromOne)
{
    ZEL_IN_OWN_PROCESS();
    // Any existing file serves as the source file; the firmware ELF is one the build guarantees.
    const std::string file = ZEL_FIRMWARE_ELF;
    ASSERT_TRUE(std::filesystem::exists(file));
    struct Case
    {
        std::string file;
        const char* line;
        const char* column;
        uint32_t message;
        int focus;
    };
    // A missing file gives message 25623 with focus on the file; a zero line or column gives 25624
    // on that field; a non-numeric line gives 25725.
    for (const Case& c : {Case{"/no/such/file.c", "3", "1", 25623, DbuUlePicker::kFile},
                          Case{file, "0", "1", 25624, DbuUlePicker::kLine},
                          Case{file, "3", "0", 25624, DbuUlePicker::kColumn},
                          Case{file, "x", "1", 25725, DbuUlePicker::kLine}})
    {
        const Outcome outcome = Run("", Dbp::kPickAll,
                                    {Type(DbuUlePicker::kFile, c.file), Type(DbuUlePicker::kLine, c.line),
                                     Type(DbuUlePicker::kColumn, c.column), Click(IDOK), Click(IDCANCEL)});
        EXPECT_EQ(outcome.result, IDCANCEL) << c.file << ":" << c.line << ":" << c.column;
        EXPECT_EQ(outcome.message, LoadStr(c.message)) << c.line;
        EXPECT_EQ(outcome.focus, c.focus) << c.line;
    }
    const Outcome good = Run("", Dbp::kPickAll,
                             {Type(DbuUlePicker::kFile, file), Type(DbuUlePicker::kLine, "12"),
                              Type(DbuUlePicker::kColumn, "3"), Click(IDOK)});
    EXPECT_EQ(good.result, IDOK);
    // An accepted source position reads file:line:column.
    EXPECT_EQ(good.text, file + ":12:3") << "the file in full, as typed";
}

// A file typed through a symbolic link and up with ".." is the file the system reaches by that
// path: where "other/blink" leads to "real/build", "other/blink/../src/main.c" is
// "real/src/main.c", and the picked position names it so, whether "other/src" is missing or holds
// a copy of the file.
TEST_F(Picker, AFileTypedThroughALinkAndUpIsTheFileThePathReaches)
{
    ZEL_IN_OWN_PROCESS();
    for (const std::string root : {ZEL_FIRMWARE_CLIMBING_ROOT, ZEL_FIRMWARE_CLIMBING_DECOY_ROOT})
    {
        SCOPED_TRACE(root);
        const std::string typed = root + "/other/blink/../src/main.c";
        const Outcome picked = Run("", Dbp::kPickAll,
                                   {Type(DbuUlePicker::kFile, typed), Type(DbuUlePicker::kLine, "84"),
                                    Type(DbuUlePicker::kColumn, "1"), Click(IDOK)});
        EXPECT_EQ(picked.result, IDOK) << picked.message;
        EXPECT_EQ(picked.text, typed + ":84:1");
        std::error_code failure;
        // The text before ":84:1" is compared with real/src/main.c by identity on disk, not as a
        // string, so both roots must resolve the link before "..".
        EXPECT_TRUE(std::filesystem::equivalent(picked.text.substr(0, picked.text.rfind(":84:1")),
                                                root + "/real/src/main.c", failure));
    }
}

TEST_F(Picker, AnExpressionMustParseAndOnlyAConfirmedPickReplacesTheText)
{
    ZEL_IN_OWN_PROCESS();
    // An expression of only spaces is refused with message 25621 and focus on the expression edit.
    const Outcome empty = Run("", Dbp::kPickAll,
                              {Click(DbuUlePicker::kExpressionRadio), Type(DbuUlePicker::kExpression, "  "),
                               Click(IDOK), Click(IDCANCEL)});
    EXPECT_EQ(empty.message, LoadStr(25621));
    EXPECT_EQ(empty.focus, DbuUlePicker::kExpression);

    std::string text = "Accumulate";
    ActOnPicker({Type(DbuUlePicker::kExpression, "LoopBody"), Click(IDCANCEL)});
    // Cancel returns false and leaves the text as it was; OK returns true and stores the
    // expression with its spaces trimmed.
    EXPECT_FALSE(EditLocationWithPicker(text, Dbp::kPickAll));
    EXPECT_EQ(text, "Accumulate");
    ActOnPicker({Type(DbuUlePicker::kExpression, "  LoopBody "), Click(IDOK)});
    EXPECT_TRUE(EditLocationWithPicker(text, Dbp::kPickAll));
    EXPECT_EQ(text, "LoopBody");
}

TEST_F(Picker, ThePagesButtonPutsThePickedLocationIntoTheLocationEdit)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocEtcWithSizeDescriptor given;
    given.location = "Accumulate";
    // The page is made from the descriptor type's registered name and seeded with an expression
    // location.
    std::unique_ptr<Dbp::BreakpointPage> page(
        Dbp::FindDescriptor2Page("LOC_ETC_SIZE_DESCRIPTOR")->CreatePage(given));
    page->CreatePageWindow();
    // The steps are queued before the page's button opens the picker; after Pump, the location
    // edit holds the absolute text of 0x300 with size 1.
    ActOnPicker({Click(DbuUlePicker::kAbsoluteRadio), Type(DbuUlePicker::kAddress, "0x300"), Click(IDOK)});
    ASSERT_TRUE(page->ClickButton(Dbp::PageCtl::kEditLocation));
    Pump();
    EXPECT_EQ(page->GetDlgItem(Dbp::BpLocEtcPage::kLocation)->GetWindowText(),
              DkAbsoluteUle(MakeLocation(0x300), 1).ToText());
    // The size follows the new location at once.
    EXPECT_EQ(page->GetDlgItem(Dbp::BpLocEtcPage::kSize)->GetWindowText(),
              std::to_string(DkUle::Parse("0x300", false, 1, nullptr).GetDefaultSize()));
}

// The task dialog lists the kernel's tasks and selects the breakpoint's, or the first when the
// breakpoint's task is gone; OK hands the choice to the page, Cancel keeps the page's.
TEST_F(Picker, TheTaskDialogRestrictsTheBreakpointToTheChosenTask)
{
    ZEL_IN_OWN_PROCESS();
    // The kernel knows three tasks, so the page shows its task button.
    kernel.Interaction().SetTasks({{3, "idle"}, {7, "worker"}, {9, "logger"}}, 3);
    Dbp::LogDescriptor given;
    given.location = "Accumulate";
    given.taskSpecific = true;
    given.taskId = 7;
    std::unique_ptr<Dbp::BreakpointPage> made(Dbp::FindDescriptor2Page("LOG_DESCRIPTOR")->CreatePage(given));
    auto* page = dynamic_cast<Dbp::BpLogPage*>(made.get());
    ASSERT_NE(page, nullptr);
    page->CreatePageWindow();
    ASSERT_TRUE(page->GetDlgItem(Dbp::PageCtl::kTask)->IsWindowVisible()) << "the kernel knows tasks";

    struct Case
    {
        bool taskSpecific;
        uint32_t taskId;
        std::string selected;
    };
    // Task 7 selects "worker", the unknown task 42 falls back to the first, "idle", and a
    // breakpoint that is not task-specific selects the first with the box unchecked.
    for (const Case& c : {Case{true, 7, "worker"}, Case{true, 42, "idle"}, Case{false, 9, "idle"}})
    {
        page->taskSpecific = c.taskSpecific;
        page->taskId = c.taskId;
        std::string selected;
        // The box starts at the opposite of the expected check, so the comparison fails if the
        // step never ran.
        bool checked = !c.taskSpecific;
        Act({[&](CDialog& dialog)
             {
                 CListBox tasks(dialog.GetDlgItem(CDbuTaskSpecificDlg::kTasks));
                 selected = tasks.GetText(tasks.GetCurSel());
                 checked = dialog.GetDlgItem(CDbuTaskSpecificDlg::kTaskSpecific)->GetCheck() == BST_CHECKED;
             },
             Press(IDCANCEL)});
        ASSERT_TRUE(page->ClickButton(Dbp::PageCtl::kTask));
        Pump();
        EXPECT_EQ(selected, c.selected) << c.taskId;
        EXPECT_EQ(checked, c.taskSpecific) << c.taskId;
        EXPECT_EQ(page->taskSpecific, c.taskSpecific) << "Cancel changes nothing";
        EXPECT_EQ(page->taskId, c.taskId);
    }

    page->taskSpecific = false;
    // The third entry, "logger" with id 9, is selected and the box ticked; OK copies both to the
    // page.
    Act({[](CDialog& dialog)
         {
             CListBox(dialog.GetDlgItem(CDbuTaskSpecificDlg::kTasks)).SetCurSel(2);
             EXPECT_TRUE(dialog.ClickCheckBox(CDbuTaskSpecificDlg::kTaskSpecific));
         },
         Press(IDOK)});
    ASSERT_TRUE(page->ClickButton(Dbp::PageCtl::kTask));
    Pump();
    EXPECT_TRUE(page->taskSpecific);
    EXPECT_EQ(page->taskId, 9u);
    // UpdateData before StoreDescriptor, and the stored descriptor must carry task 9 as
    // task-specific.
    ASSERT_TRUE(page->UpdateData(true));
    Dbp::LogDescriptor stored;
    page->StoreDescriptor(stored);
    EXPECT_TRUE(stored.taskSpecific);
    EXPECT_EQ(stored.taskId, 9u);
}

// The source mode's browse button: the host's file dialog for an existing file, with the picker's
// title and filter, starting at the file field; the path the person picks comes back with the
// project's directory variable put in, and the picked location names the file in full.
TEST_F(Picker, BrowsingForASourceFileShowsThePathInTheProjectsTermsAndPicksTheFile)
{
    ZEL_IN_OWN_PROCESS();
    // The process id keeps the project directory apart from other test processes sharing the
    // temporary directory.
    const std::filesystem::path project =
        std::filesystem::path(testing::TempDir()) / ("picker-project-" + std::to_string(getpid()));
    const std::filesystem::path file = project / "src" / "main.c";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "int main(void) { return 0; }\n";
    // PROJ_DIR is set to the project directory, so a browsed path under it is shown in the
    // $PROJ_DIR$ form.
    UxIndexedArgVarExpander::Set("project", "PROJ_DIR", project.string());
    // The using mode is IDE while browsing and is set back to Batch at the end.
    UxSetUsingMode(UxUsingMode::IDE);
    std::vector<std::string> asked;
    // Each browse takes one script: the first answers with the real file and ok, the second with a
    // file that does not exist, and the third cancels.
    std::vector<std::string> answers = {"1152=" + file.string() + "\nok\n", "1152=/no/such/file.c\nok\n",
                                        "cancel\n"};
    std::vector<std::pair<int, std::string>> ended;
    // The first callback names the host dialog and hands it the next script, returning false once
    // none remain; the second records each dialog's result and problem text.
    UxSetHostDialogUser({[&](const std::string& dialog, std::string& script)
                         {
                             asked.push_back(dialog);
                             if (answers.empty())
                                 return false;
                             script = answers.front();
                             answers.erase(answers.begin());
                             return true;
                         },
                         [&](const std::string&, int result, const std::string& problem)
                         { ended.emplace_back(result, problem); }});
    std::string shown;
    std::string afterMissing;
    std::string afterCancel;
    const Outcome outcome =
        Run("", Dbp::kPickAll,
            {Click(DbuUlePicker::kSourceRadio), Click(DbuUlePicker::kBrowse),
             [&](DbuUlePicker& picker) { shown = Shown(picker, DbuUlePicker::kFile); },
             Click(DbuUlePicker::kBrowse),
             [&](DbuUlePicker& picker) { afterMissing = Shown(picker, DbuUlePicker::kFile); },
             Click(DbuUlePicker::kBrowse),
             [&](DbuUlePicker& picker) { afterCancel = Shown(picker, DbuUlePicker::kFile); },
             Type(DbuUlePicker::kLine, "12"), Click(IDOK)});
    UxSetHostDialogUser({});
    UxSetUsingMode(UxUsingMode::Batch);
    EXPECT_EQ(asked, (std::vector<std::string>{"FileOpenDialog", "FileOpenDialog", "FileOpenDialog"}));
    EXPECT_EQ(shown, "$PROJ_DIR$/src/main.c");
    ASSERT_EQ(ended.size(), 3u);
    // The picked file ends with result 1 and no problem, while the missing file and the cancel
    // both end with 2; in both of those cases the file field keeps the path from the first browse.
    EXPECT_EQ(ended[0], std::make_pair(1, std::string()));
    EXPECT_EQ(ended[1], std::make_pair(2, std::string("there is no file /no/such/file.c")))
        << "the dialog takes only a file that is there";
    EXPECT_EQ(afterMissing, shown);
    EXPECT_EQ(ended[2].first, 2);
    EXPECT_EQ(afterCancel, shown) << "a cancelled dialog leaves the field";
    EXPECT_EQ(outcome.result, IDOK);
    // The picked text names the file in full rather than in the $PROJ_DIR$ form, and the column,
    // never typed, keeps its default of 1.
    EXPECT_EQ(outcome.text, file.string() + ":12:1") << "the file the dialog gave, in full";
}

} // namespace
