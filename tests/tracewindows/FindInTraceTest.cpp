// Find in trace: the literal pattern, the rules of range, text and column, the dialog's enables
// and history, the test run's answers, and the result window over a hand-made store.
#include "TraceWindowsTestSupport.h"

#include "../common/ZelOwnProcess.h"

#include "mfc/CListBox.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "trace/etm3/TdTraceETM3DataProviderFragment.h"
#include "tracewindows/DbuTraceFind.h"
#include "tracewindows/DbuTraceGenericFindDlg.h"
#include "tracewindows/DbuTraceListWindow.h"
#include "tracewindows/TraceFindDialogHelper.h"
#include "tracewindows/TraceFindListWindow.h"

namespace
{

using namespace TraceWindowsTest;

// An item's own line (or, with `itemLine` false, a line above it such as its source line).
TraceEntryRecord CodeAt(uint64_t address, bool code = true, bool itemLine = true)
{
    // Builds a record in zone 0 at the given address; by default it is code on the item's own
    // line.
    TraceEntryRecord record;
    record.location = {0, 0, address};
    record.isCode = code;
    record.isItemLine = itemLine;
    return record;
}

TEST(FindPattern, SearchTextIsTakenLiterallyCaseAndWholeWordAsAsked)
{
    struct Case
    {
        const char* findWhat;
        bool matchCase;
        bool matchWord;
        const char* cell;
        bool found;
    };
    // Special characters match only themselves: "a.c" misses "abc", and "\E.*" misses "anything".
    // For whole words, "ab" misses "abc" but is found in "ab+1", where '+' ends the word.
    const Case cases[] = {
        {"a.c", false, false, "abc", false},        {"a.c", false, false, "xa.cx", true},
        {"f(", false, false, "call f(x)", true},    {"[r0]", false, false, "ldr r1, [r0]", true},
        {"a\\Eb", false, false, "xa\\Ebx", true}, // a quote end inside the text
        {"\\E.*", false, false, "anything", false}, {"ab", false, true, "abc", false},
        {"ab", false, true, "ab+1", true},          {"INS", false, false, "ins 0x1002", true},
        {"INS", true, false, "ins 0x1002", false},
    };
    for (const Case& c : cases)
    {
        TraceSearchRequest request;
        request.findWhat = c.findWhat;
        request.matchCase = c.matchCase;
        request.matchWord = c.matchWord;
        // Address 0 is used because these requests test text only; each case is one cell.
        EXPECT_EQ(TraceLineMatcher(request).Matches({c.cell}, CodeAt(0)), c.found)
            << c.findWhat << " in " << c.cell;
    }
}

TEST(FindPattern, RangeTextAndColumnRulesCombine)
{
    struct Case
    {
        const char* name;
        bool useRange;
        bool textSearch;
        int32_t column;
        TraceEntryRecord record;
        bool found;
    };
    // The cells are "100" and "bl f". Column 0 lacks "bl", column 1 has it, column 2 does not
    // exist and -1 searches both. A range alone needs a code record on the item's own line; with
    // text search, a source line above the item is found by its text.
    const Case cases[] = {
        {"range only, inside", true, false, -1, CodeAt(0x2000), true},
        {"range only, bounds are inclusive", true, false, -1, CodeAt(0x2FFF), true},
        {"range only, outside", true, false, -1, CodeAt(0x3000), false},
        {"range only, not code", true, false, -1, CodeAt(0x2000, false), false},
        {"range only, a source line above the item", true, false, -1, CodeAt(0x2000, true, false), false},
        {"range and text, on a source line above the item", true, true, -1, CodeAt(0x2000, true, false),
         true},
        {"range and text, both hold", true, true, -1, CodeAt(0x2000), true},
        {"range and text, text misses", true, true, 0, CodeAt(0x2000), false},
        {"text in the chosen column", false, true, 1, CodeAt(0x5000), true},
        {"column past the cells", false, true, 2, CodeAt(0x5000), false},
    };
    for (const Case& c : cases)
    {
        TraceSearchRequest request;
        request.useRange = c.useRange;
        request.rangeStart = 0x2000;
        request.rangeEnd = 0x2FFF;
        request.textSearch = c.textSearch;
        request.searchColumn = c.column;
        request.findWhat = "bl";
        // The range 0x2000 to 0x2FFF is inclusive at both ends, so 0x2FFF is in and 0x3000 is out.
        EXPECT_EQ(TraceLineMatcher(request).Matches({"100", "bl f"}, c.record), c.found) << c.name;
    }
    // A swapped range excludes every line.
    TraceSearchRequest swapped;
    // When the start is above the end, even 0x2800, which lies between the two, is excluded.
    swapped.useRange = true;
    swapped.rangeStart = 0x3000;
    swapped.rangeEnd = 0x2000;
    swapped.findWhat = "bl";
    EXPECT_FALSE(TraceLineMatcher(swapped).Matches({"bl f"}, CodeAt(0x2800)));
}

TEST(FindPattern, RangeTextsKeepTheLowThirtyTwoBits)
{
    struct Case
    {
        const char* text;
        bool parses;
        uint64_t value;
    };
    // The texts are plain hex with no 0x prefix. Longer texts keep the low 32 bits, so
    // "123456789a" gives 0x3456789A and "ffffffff00001000" gives 0x1000. Empty text and non-hex
    // characters are rejected.
    const Case cases[] = {
        {"2000", true, 0x2000},
        {"DeadBeef", true, 0xDEADBEEF},
        {"123456789a", true, 0x3456789A},
        {"ffffffff00001000", true, 0x1000},
        {"0x10", false, 0},
        {"", false, 0},
        {"12g", false, 0},
    };
    for (const Case& c : cases)
    {
        uint64_t value = 0;
        EXPECT_EQ(TraceFindParseAddress(c.text, value), c.parses) << c.text;
        if (c.parses)
            EXPECT_EQ(value, c.value) << c.text;
    }
    // The reverse conversion writes lowercase hex without a prefix.
    EXPECT_EQ(TraceFindAddressText(0xABC), "abc");
}

TEST(FindPattern, TheHistoryKeepsEachTextOnceNewestFirst)
{
    std::vector<std::string> history{"b", "a"};
    // A new text goes to the front: {b, a} becomes {c, b, a}.
    TraceFindRememberText(history, "c");
    // An existing text moves to the front instead of being added twice: {c, b, a} becomes {a, c,
    // b}.
    TraceFindRememberText(history, "a");
    EXPECT_EQ(history, (std::vector<std::string>{"a", "c", "b"}));
}

class FindInTraceTest : public TraceWindowsFixture
{
protected:
    void SetUp() override
    {
        TraceWindowsFixture::SetUp();
        // The same instruction table as the function-trace tests: a call at 0x1002 to 0x2000, and
        // a return at 0x2004.
        instructions.Set(0x1002, {3, 4, false, false, 0x2000});
        instructions.Set(0x2004, {6, 2, false, false, 0});
    }
    void TearDown() override
    {
        // Removes the dialog user so that later tests are not answered by this test's turns;
        // closing the "Debug" storage drops the stored answers.
        AfxSetModalUser({});
        UxPersistentStorage::Close("Debug");
        TraceWindowsFixture::TearDown();
    }

    TestProvider& Filled()
    {
        TestProvider& provider = InstallPrimary();
        // The second value of each pair adds to the running time from 100, giving items 0 to 4 at
        // times 100 to 104 and addresses 0x1002, 0x2000, 0x2002, 0x2004 and 0x1006.
        Feed(provider, {{false, 100, {{0x1002, 0}, {0x2000, 1}, {0x2002, 1}, {0x2004, 1}, {0x1006, 1}}}}, 5);
        return provider;
    }

    // The answers of a test run's find dialog.
    static void Answer(const std::string& what, uint32_t textSearch, uint32_t useRange = 0,
                       uint32_t start = 0, uint32_t end = 0, uint32_t column = 0xFFFFFFFFu)
    {
        // In Testing mode the find dialog takes its settings from these "Debug" storage keys
        // instead of asking the user, so each call replaces all six answers.
        UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
        storage.Store("VeskOpal", "TraceFindDialog:What", what);
        storage.Store("VeskOpal", "TraceFindDialog:textSearch", textSearch);
        storage.Store("VeskOpal", "TraceFindDialog:useRange", useRange);
        storage.Store("VeskOpal", "TraceFindDialog:rangeStart", start);
        storage.Store("VeskOpal", "TraceFindDialog:rangeEnd", end);
        storage.Store("VeskOpal", "TraceFindDialog:searchColumn", column);
    }
};

TEST_F(FindInTraceTest, ResultsListTheMatchingItemsAndLeadBackToTheirLines)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = Filled();
    UxSetUsingMode(UxUsingMode::Testing);
    UxListWindow& trace = Open("Driver-Trace");
    // In mixed mode a source line and its item's line both match, each shown as the trace
    // window shows it; both lead to the item.
    Answer("0x2000", 1);
    trace.InvokeMenu(204);
    UxPumpUiQueue();
    UxListWindow* found = UxFindListWindow("Find-In-Trace");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(TraceFindListWindow::Results(0, 0), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(found->Text(), "Find in Trace\n"
                             "  Time | Trace      | Instruction\n"
                             "       | src 0x2000 |\n"
                             "  101  | ins 0x2000 |\n");
    EXPECT_EQ(found->HelpTag(), "QVW_DBU_WND_FIND_IN_TRACE");
    // Both result rows lead to the item itself, so trace row 2 is selected rather than the source
    // row above it.
    found->DoubleClick(0);
    EXPECT_EQ(trace.Selection(), 2) << "the item's own line";

    // Range only: each instruction inside it once, its source line not again.
    Answer("", 0, 1, 0x2000, 0x2004);
    trace.InvokeMenu(204);
    EXPECT_EQ(TraceFindListWindow::Results(0, 0), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(found->Text(), "Find in Trace\n"
                             "  Time | Trace      | Instruction\n"
                             "  101  | ins 0x2000 |\n"
                             "  102  | ins 0x2002 |\n"
                             "  103  | ins 0x2004 |\n");
    // Result row 2 is item 3, which is shown on trace row 4.
    found->DoubleClick(2);
    EXPECT_EQ(trace.Selection(), 4);

    // Without the mixed display the same text is found on the item's line alone.
    provider.SetShowSource(false);
    Answer("0x2000", 1);
    trace.InvokeMenu(204);
    EXPECT_EQ(TraceFindListWindow::Results(0, 0), (std::vector<int32_t>{1}));

    // No match empties the results; a closed result window stays closed.
    ASSERT_TRUE(UxCloseListWindow("Find-In-Trace"));
    Answer("nowhere", 1);
    trace.InvokeMenu(204);
    UxPumpUiQueue();
    EXPECT_TRUE(TraceFindListWindow::Results(0, 0).empty());
    EXPECT_EQ(UxFindListWindow("Find-In-Trace"), nullptr);

    // The provider's clear empties them too.
    Answer("ins", 1);
    trace.InvokeMenu(204);
    EXPECT_EQ(TraceFindListWindow::Results(0, 0).size(), 5u);
    // Clearing the provider also empties the results and the window's rows once the queue is
    // pumped.
    provider.Clear();
    UxPumpUiQueue();
    EXPECT_TRUE(TraceFindListWindow::Results(0, 0).empty());
    EXPECT_EQ(UxFindListWindow("Find-In-Trace")->RowCount(), 0);
}

// An ETMv3 instruction that failed its condition is code at its address like any other (the
// core went through it): a range find takes it like any other instruction there, once, and an
// event stays out.
TEST_F(FindInTraceTest, ARangeFindsTheLinesOfInstructionsThatFailedTheirCondition)
{
    ZEL_IN_OWN_PROCESS();
    TestProvider& provider = InstallPrimary();
    const auto item = [](uint8_t kind, uint32_t time, uint32_t address)
    {
        TdEtm3TraceItem made;
        made.kind = kind;
        made.time = time;
        made.address = address;
        return made;
    };
    // Items 0 to 4: an executed instruction at 0x4000, failed ones at 0x4002 and 0x4004, a sync
    // event at index 2 and an instruction at 0x5000.
    const std::vector<TdEtm3TraceItem> items = {
        item(kEtm3Instruction, 1, 0x4000), item(kEtm3Instruction | kEtm3NotExecuted, 2, 0x4002),
        item(kEtm3PeriodicSync, 3, 0),     item(kEtm3Instruction | kEtm3NotExecuted, 4, 0x4004),
        item(kEtm3Instruction, 5, 0x5000),
    };
    provider.AddFragment(std::make_unique<TdTraceETM3DataProviderFragment>(items, false, 0));
    ASSERT_TRUE(WaitForItems(provider, 5));
    UxPumpUiQueue();
    UxSetUsingMode(UxUsingMode::Testing);
    UxListWindow& trace = Open("Driver-Trace");
    Answer("", 0, 1, 0x4000, 0x4FFF);
    trace.InvokeMenu(204);
    // 0x4000 to 0x4FFF takes items 0, 1 and 3; the event and 0x5000 stay out.
    EXPECT_EQ(TraceFindListWindow::Results(0, 0), (std::vector<int32_t>{0, 1, 3}));
    // A one-address range is inclusive, so it finds the failed instruction at 0x4002 alone.
    Answer("", 0, 1, 0x4002, 0x4002);
    trace.InvokeMenu(204);
    EXPECT_EQ(TraceFindListWindow::Results(0, 0), (std::vector<int32_t>{1}));
}

TEST_F(FindInTraceTest, AFindInAnEmptyStoreFindsNothingAndOpensNothing)
{
    ZEL_IN_OWN_PROCESS();
    InstallPrimary();
    UxSetUsingMode(UxUsingMode::Testing);
    UxListWindow& trace = Open("Driver-Trace");
    auto& model = ModelOf<DbuTraceListWindow>(trace);
    // With no items the find is disabled, and calling Find anyway produces no results and opens no
    // window.
    EXPECT_FALSE(model.CanFind());
    Answer("ins", 1);
    model.Find();
    UxPumpUiQueue();
    EXPECT_TRUE(TraceFindListWindow::Results(0, 0).empty());
    EXPECT_EQ(UxFindListWindow("Find-In-Trace"), nullptr);
}

TEST_F(FindInTraceTest, TheDialogOffersTheLastSettingsAndConfirmsOnlySomethingToSearchFor)
{
    ZEL_IN_OWN_PROCESS();
    Filled();
    UxSetUsingMode(UxUsingMode::IDE);
    UxListWindow& trace = Open("Driver-Trace");
    using namespace TraceFindControl;
    // The user acts in turns: what a click enables can be typed into on the next turn.
    std::vector<std::string> seen;
    std::vector<std::function<void(CDialog&)>> turns;
    // Each time the dialog hands over to the user, one turn runs and is removed; once the list is
    // empty the callback returns false.
    AfxSetModalUser(
        [&](CDialog& dialog)
        {
            if (turns.empty())
                return false;
            turns.front()(dialog);
            turns.erase(turns.begin());
            return true;
        });
    // The state reads as: text-search check, in-column check, the range texts as typed, then the
    // controls that are enabled.
    const auto state = [&](CDialog& dialog)
    {
        const auto enabled = [&](int id) { return dialog.GetDlgItem(id)->IsWindowEnabled(); };
        return std::to_string(dialog.GetDlgItem(kTextSearch)->GetCheck()) +
               std::to_string(dialog.GetDlgItem(kInColumn)->GetCheck()) + " " +
               dialog.GetDlgItem(kRangeStart)->GetWindowText() + "-" +
               dialog.GetDlgItem(kRangeEnd)->GetWindowText() + (enabled(IDOK) ? " ok" : "") +
               (enabled(kFindWhat) ? " text" : "") + (enabled(kRangeStart) ? " range" : "") +
               (enabled(kColumn) ? " column" : "");
    };
    // The first find shows "10 0-0 text": OK stays disabled because the text is empty and no range
    // is used.
    turns = {
        [&](CDialog& dialog)
        {
            seen.push_back(state(dialog));
            dialog.ClickCheckBox(kTextSearch);
            dialog.ClickCheckBox(kUseRange);
        },
        [&](CDialog& dialog)
        {
            dialog.TypeText(kRangeStart, "2004");
            dialog.TypeText(kRangeEnd, "2002");
        },
        [&](CDialog& dialog)
        {
            // A range whose end lies below its start cannot be confirmed.
            seen.push_back(state(dialog));
            // The end 0x2002 lies below the start 0x2004, so OK is refused.
            EXPECT_FALSE(dialog.ClickButton(IDOK));
            dialog.TypeText(kRangeStart, "2002");
            // The end keeps its low 32 bits, 0x2006, so the range 0x2002 to 0x2006 confirms and
            // finds items 2 and 3.
            dialog.TypeText(kRangeEnd, "ffffffff00002006");
        },
        [&](CDialog& dialog)
        {
            seen.push_back(state(dialog));
            dialog.ClickButton(IDOK);
        },
    };
    trace.InvokeMenu(204);
    // The first find: text search on, all columns, range 0 to 0, nothing to confirm.
    EXPECT_EQ(seen, (std::vector<std::string>{"10 0-0 text", "00 2004-2002 range",
                                              "00 2002-ffffffff00002006 ok range"}));
    EXPECT_EQ(TraceFindListWindow::Results(0, 0), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(TraceFindLastUsed().rangeEnd, 0x2006u);

    // The next find starts from these settings; a search in one column picks it by title.
    seen.clear();
    // The dialog now opens with the last settings, showing the end as "2006", the parsed value
    // rather than the typed text.
    turns = {
        [&](CDialog& dialog)
        {
            seen.push_back(state(dialog));
            dialog.ClickCheckBox(kUseRange);
            dialog.ClickCheckBox(kTextSearch);
            dialog.ClickCheckBox(kInColumn);
        },
        [&](CDialog& dialog)
        {
            CListBox(dialog.GetDlgItem(kColumn)).SetCurSel(0);
            // The edit-change notification is passed so that typing into the combo counts as a
            // change to the text.
            dialog.TypeText(kFindWhat, "10", CBN_EDITCHANGE);
        },
        [&](CDialog& dialog) { dialog.ClickButton(IDOK); },
    };
    trace.InvokeMenu(204);
    EXPECT_EQ(seen, std::vector<std::string>{"00 2002-2006 ok range"});
    // "10" in the time column only, not in the instruction texts.
    EXPECT_EQ(TraceFindListWindow::Results(0, 0), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(TraceFindLastUsed().columnName, "Time");
    // The new text goes in front of the first find's empty text.
    EXPECT_EQ(TraceFindLastUsed().searchHistory, (std::vector<std::string>{"10", ""}));

    // Cancelling changes nothing.
    AfxSetModalUser({});
    trace.InvokeMenu(204);
    EXPECT_EQ(TraceFindListWindow::Results(0, 0).size(), 5u);
}

} // namespace
