// The breakpoint macro functions as the host's macro language calls them through the kernel:
// log breakpoints set by setup macros, their clearing, and the two questions to the user.
#include "UbreaksSupport.h"

#include "breakpoints/DbpMacroFunctions.h"
#include "breakpoints/DbpStandardBreakpoints.h"
#include "kernelapi/DkMacros.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

// Calls the breakpoint macro functions by name through the kernel host's macro call path.
// kUnregistered supplies rows for bodies that no driver table lists, under the macro names these
// tests call. SetUp copies the driver's rows and these into one member vector of records ending in
// a null row, installs it, registers it with the host and makes the breakpoint system live.
// TearDown undoes this in reverse order before the base tear-down. Tests create the categories
// they need and check the outcome status, the integer result, the breakpoints made, their
// descriptors, the physical table and the text shown.
constexpr Dbp::MacroFunctionRow kUnregistered[] = {
    {"__setDataLogBreak", "(location, access, unused)", 3, &Dbp::MacroSetDataLogBreak},
    {"__setDataLogSmallBreak", "(location, access, unused)", 3, &Dbp::MacroSetDataLogSmallBreak},
    {"__setDataLogTinyBreak", "(location, access, unused)", 3, &Dbp::MacroSetDataLogTinyBreak},
    {"__setTraceStartBreak", "(location)", 1, &Dbp::MacroSetTraceStartBreak},
    {"__setTraceStopBreak", "(location)", 1, &Dbp::MacroSetTraceStopBreak},
};

class MacroFunctions : public UserBreakTest
{
protected:
    void SetUp() override
    {
        UserBreakTest::SetUp();
        // Writes the same six-code-comparator count as the location tests, as the low byte of the
        // control word.
        driver.Fill(kFpCtrl, {6 << 4, 0, 0, 0});
        // The macro table is given records.data(), so nothing may be appended after
        // SetMacroFunctionTable; vector growth would move the array it points into.
        for (const Dbp::MacroFunctionRow& row : Dbp::kBreakpointMacroFunctions)
            records.push_back({row.name, row.arguments, row.argumentCount, MacroFunctionField(row.function)});
        // The bodies that no table of the driver enters, under names of this test's choosing.
        for (const Dbp::MacroFunctionRow& row : kUnregistered)
            records.push_back({row.name, row.arguments, row.argumentCount, MacroFunctionField(row.function)});
        // The trailing all-null row marks the end of the table passed as a bare pointer.
        records.push_back({nullptr, nullptr, 0, nullptr});
        SetMacroFunctionTable(records.data());
        Host().RegisterMacroFunctions();
        // The system is live from the start, so macro breakpoints reach the physical table at
        // once.
        Dbp::SetBreakpointSystemLive();
    }
    void TearDown() override
    {
        // The host is unregistered before the table is removed, the reverse of SetUp.
        Host().UnregisterMacroFunctions();
        SetMacroFunctionTable(nullptr);
        UserBreakTest::TearDown();
    }
    // Passes five arguments: the location, the message "reached", the message type, the condition
    // "g_calls > 1" and the condition type. Tests vary only the location and the two type words.
    KsMacroOutcome SetLogBreak(const std::string& location, const std::string& messageType = "TEXT",
                               const std::string& conditionType = "TRUE")
    {
        return Host().CallMacroFunction(
            "__setLogBreak", {KsValue::Str(location), KsValue::Str("reached"), KsValue::Str(messageType),
                              KsValue::Str("g_calls > 1"), KsValue::Str(conditionType)});
    }
    // Counts occurrences in the shown text, overlapping ones included; tests compare counts taken
    // before and after a call.
    size_t Occurrences(const std::string& wanted)
    {
        const std::string all = Shown();
        size_t count = 0;
        for (size_t at = all.find(wanted); at != std::string::npos; at = all.find(wanted, at + 1))
            ++count;
        return count;
    }
    static int64_t Result(const KsMacroOutcome& outcome)
    {
        // -12345 marks an outcome with no result, so a missing result never passes as an expected
        // 0 or id.
        return outcome.result ? outcome.result->integer : -12345;
    }

    // Backing store for the installed macro table; as a member it lives until TearDown.
    std::vector<DkMacroFunctionRecord> records;
};

TEST_F(MacroFunctions, ASetupMacroSetsAnEnabledLogBreakpointAndClearsItAgain)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_log");
    // ARGS and CHANGED are checked below as messageIsArguments true and conditionType false.
    const KsMacroOutcome set = SetLogBreak("Accumulate", "ARGS", "CHANGED");
    ASSERT_EQ(set.status, 0);
    // A nonzero result is the new breakpoint's id, which __clearBreak later takes back.
    const int64_t id = Result(set);
    ASSERT_NE(id, 0);
    ASSERT_EQ(AllBreakpoints().size(), 1u);
    auto* log = dynamic_cast<Dbp::LogBreakpoint*>(AllBreakpoints()[0]);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetId(), static_cast<uint32_t>(id));
    // A macro-set breakpoint comes back enabled; because the system is live, it already has its
    // table entry.
    EXPECT_TRUE(log->IsEnabled());
    Dbp::LogDescriptor d;
    log->GetDescriptor(d);
    EXPECT_EQ(d.location, "Accumulate");
    EXPECT_EQ(d.message, "reached");
    EXPECT_TRUE(d.messageIsArguments);
    EXPECT_EQ(d.condition, "g_calls > 1");
    EXPECT_FALSE(d.conditionType);
    EXPECT_EQ(PhysicalBreakEntries().size(), 1u);

    // Clearing by that id removes both the breakpoint and its table entry, and answers 0.
    const KsMacroOutcome cleared = Host().CallMacroFunction("__clearBreak", {KsValue::Int(id)});
    EXPECT_EQ(cleared.status, 0);
    EXPECT_EQ(Result(cleared), 0);
    EXPECT_TRUE(AllBreakpoints().empty());
    EXPECT_TRUE(PhysicalBreakEntries().empty());
}

TEST_F(MacroFunctions, TheTypeWordsAreComparedExactly)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_log");
    // Case matters: "text", "changed" and an empty word each fail with status -1, and none creates
    // a breakpoint.
    EXPECT_EQ(SetLogBreak("Accumulate", "text").status, -1);
    EXPECT_EQ(SetLogBreak("Accumulate", "TEXT", "changed").status, -1);
    EXPECT_EQ(SetLogBreak("Accumulate", "TEXT", "").status, -1);
    EXPECT_TRUE(AllBreakpoints().empty());
}

TEST_F(MacroFunctions, ALogBreakpointThatCannotBeSetAnswersZero)
{
    ZEL_IN_OWN_PROCESS();
    // Both failures still return a result of 0: first with no log category yet, then with a
    // location that resolves to nothing.
    EXPECT_EQ(Result(SetLogBreak("Accumulate")), 0) << "no log category";
    CreateBreakpointCategory("zel_std_breakpoint_log");
    EXPECT_EQ(Result(SetLogBreak("main.c:1")), 0) << "a location that resolves to nothing";
    EXPECT_TRUE(PhysicalBreakEntries().empty());
}

TEST_F(MacroFunctions, OnlyBreakpointsOfSetupMacrosAreCleared)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_log");
    Dbp::UserBreakpoint* user = ToggleAt("zel_std_breakpoint_log", "LoopBody");
    ASSERT_TRUE(user->SetEnabled(true));
    // Id 0 fails with -1. The id of a breakpoint the user toggled succeeds with status 0 but
    // removes nothing.
    EXPECT_EQ(Host().CallMacroFunction("__clearBreak", {KsValue::Int(0)}).status, -1);
    const KsMacroOutcome other = Host().CallMacroFunction("__clearBreak", {KsValue::Int(user->GetId())});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(AllBreakpoints().size(), 1u) << "the user's own breakpoint stays";
    // A string where the id belongs fails the macro with -1.
    EXPECT_EQ(Host().CallMacroFunction("__clearBreak", {KsValue::Str("1")}).status, -1)
        << "text where an id belongs fails the macro";
}

TEST_F(MacroFunctions, TheQuestionsAnswerOneForYesAndOk)
{
    ZEL_IN_OWN_PROCESS();
    const std::vector<KsValue> question = {KsValue::Str("Caption"), KsValue::Str("Go on?")};
    // In the default using mode no box is shown and the question answers 0.
    EXPECT_EQ(Result(Host().CallMacroFunction("__messageBoxYesNo", question)), 0)
        << "without an interactive front end nobody is asked";
    EXPECT_TRUE(UxRecordedMessageBoxes().empty());

    // In IDE mode the questions reach the recorded message box, which returns the answer queued
    // for it.
    UxSetUsingMode(UxUsingMode::IDE);
    const struct
    {
        const char* macro;
        int answer;
        int64_t result;
    } cases[] = {
        {"__messageBoxYesNo", 6, 1},
        {"__messageBoxYesNo", 7, 0},
        {"__messageBoxYesCancel", 1, 1},
        {"__messageBoxYesCancel", 2, 0},
    };
    // Each case queues one answer, and the macro maps it to the 1 or 0 that the table lists.
    for (const auto& c : cases)
    {
        UxQueueMessageBoxAnswers({c.answer});
        EXPECT_EQ(Result(Host().CallMacroFunction(c.macro, question)), c.result)
            << c.macro << " " << c.answer;
    }
    ASSERT_FALSE(UxRecordedMessageBoxes().empty());
    // The box takes the second argument as its text and the first as its caption.
    EXPECT_EQ(UxRecordedMessageBoxes().back().text, "Go on?");
    EXPECT_EQ(UxRecordedMessageBoxes().back().caption, "Caption");
}

// The access words, compared exactly; the third argument is only noted when it says something.
TEST_F(MacroFunctions, ADataLogMacroTakesTheAccessWordsAndNotesAThirdArgument)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_data_log");
    // This note is shown only when the third argument is a non-empty string; an empty one adds
    // nothing.
    const std::string note =
        "The third parameter in __setDataLogBreak macro is not used in this driver and will be ignored.";
    // In this table RW and WR give access 0, R gives 1 and W gives 2. Lower case, a trailing
    // space, or a number in the second or third place fails with -1 and creates nothing.
    const struct
    {
        std::vector<KsValue> arguments;
        int16_t status;
        int32_t access; // of the breakpoint made; -1 none
        size_t notes;
    } cases[] = {
        {{KsValue::Str("g_watched"), KsValue::Str("RW")}, 0, 0, 0},
        {{KsValue::Str("g_watched"), KsValue::Str("WR")}, 0, 0, 0},
        {{KsValue::Str("g_watched"), KsValue::Str("R")}, 0, 1, 0},
        {{KsValue::Str("g_watched"), KsValue::Str("W"), KsValue::Str("")}, 0, 2, 0},
        {{KsValue::Str("g_watched"), KsValue::Str("W"), KsValue::Str("8")}, 0, 2, 1},
        {{KsValue::Str("g_watched"), KsValue::Str("rw")}, -1, -1, 0},
        {{KsValue::Str("g_watched"), KsValue::Str("RW "), KsValue::Str("8")}, -1, -1, 0},
        {{KsValue::Str("g_watched"), KsValue::Int(2)}, -1, -1, 0},
        {{KsValue::Str("g_watched"), KsValue::Str("R"), KsValue::Int(8)}, -1, -1, 0},
    };
    for (const auto& c : cases)
    {
        // Labels failures with the access word, or "?" when the second argument is missing or has
        // no text.
        SCOPED_TRACE(c.arguments.size() > 1 && c.arguments[1].text.size() ? c.arguments[1].text : "?");
        const size_t before = AllBreakpoints().size();
        const size_t notesBefore = Occurrences(note);
        const KsMacroOutcome outcome = Host().CallMacroFunction("__setDataLogBreak", c.arguments);
        EXPECT_EQ(outcome.status, c.status);
        // Compares note counts before and after the call, because the shown text keeps the notes
        // of earlier cases.
        EXPECT_EQ(Occurrences(note) - notesBefore, c.notes);
        if (c.access < 0)
        {
            EXPECT_EQ(AllBreakpoints().size(), before) << "nothing created";
            continue;
        }
        ASSERT_EQ(AllBreakpoints().size(), before + 1);
        auto* made = dynamic_cast<Dbp::DataLogBreakpoint*>(AllBreakpoints().back());
        ASSERT_NE(made, nullptr);
        // The result is the id of the breakpoint just appended, which comes back enabled with the
        // parsed access and location.
        EXPECT_EQ(Result(outcome), made->GetId());
        EXPECT_TRUE(made->IsEnabled());
        Dbp::DataLogDescriptor d;
        made->GetDescriptor(d);
        EXPECT_EQ(d.access, c.access);
        EXPECT_EQ(d.location, "g_watched");
    }
}

// The bodies read no argument past the count they were given: too few arguments fail the call
// and create nothing.
TEST_F(MacroFunctions, TooFewOrTooManyArgumentsCreateNothing)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_data_log");
    CreateBreakpointCategory("zel_std_breakpoint_trace_start");
    // Each case fails with -1 and creates nothing: no or one argument to the data-log macro, four
    // arguments where its row counts three, and none to the one-argument trace macro.
    const struct
    {
        const char* macro;
        std::vector<KsValue> arguments;
    } cases[] = {
        {"__setDataLogBreak", {}},
        {"__setDataLogBreak", {KsValue::Str("g_watched")}},
        {"__setDataLogBreak",
         {KsValue::Str("g_watched"), KsValue::Str("R"), KsValue::Str(""), KsValue::Str("")}},
        {"__setTraceStartBreak", {}},
    };
    for (const auto& c : cases)
    {
        const KsMacroOutcome outcome = Host().CallMacroFunction(c.macro, c.arguments);
        EXPECT_EQ(outcome.status, -1) << c.macro << " with " << c.arguments.size();
        EXPECT_TRUE(AllBreakpoints().empty()) << c.macro << " with " << c.arguments.size();
    }
}

// Without the category (the driver's set-up creates none of these) a valid call answers 0.
TEST_F(MacroFunctions, MacroBreakpointsOfCategoriesNotCreatedAreNotMade)
{
    ZEL_IN_OWN_PROCESS();
    // None of the three data-log categories exists here, so each valid call gives status 0 and
    // result 0.
    for (const char* macro : {"__setDataLogBreak", "__setDataLogSmallBreak", "__setDataLogTinyBreak"})
    {
        const KsMacroOutcome outcome =
            Host().CallMacroFunction(macro, {KsValue::Str("g_watched"), KsValue::Str("W")});
        EXPECT_EQ(outcome.status, 0) << macro;
        EXPECT_EQ(Result(outcome), 0) << macro;
    }
    EXPECT_EQ(Result(Host().CallMacroFunction("__setTraceStopBreak", {KsValue::Str("Accumulate")})), 0);
    EXPECT_TRUE(AllBreakpoints().empty());

    // A breakpoint that cannot be enabled stays registered and disabled, and is not remembered.
    CreateBreakpointCategory("zel_std_breakpoint_data_log_small");
    // With the category present but a location that resolves to nothing, the breakpoint is made
    // and left disabled, yet the result is 0.
    const KsMacroOutcome nowhere =
        Host().CallMacroFunction("__setDataLogSmallBreak", {KsValue::Str("main.c:1"), KsValue::Str("R")});
    EXPECT_EQ(Result(nowhere), 0);
    ASSERT_EQ(AllBreakpoints().size(), 1u);
    Dbp::UserBreakpoint* kept = dynamic_cast<Dbp::UserBreakpoint*>(AllBreakpoints()[0]);
    EXPECT_FALSE(kept->IsEnabled());
    // Clearing by its id leaves it in place, because the macro did not record it as its own.
    Host().CallMacroFunction("__clearBreak", {KsValue::Int(kept->GetId())});
    EXPECT_EQ(AllBreakpoints().size(), 1u) << "not made by a macro as far as clearing goes";
}

TEST_F(MacroFunctions, TraceMacrosSetEnabledTraceBreakpointsThatClearAgain)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_trace_start");
    CreateBreakpointCategory("zel_std_breakpoint_trace_stop");
    // Each trace macro answers a nonzero id and adds one table entry.
    const int64_t start =
        Result(Host().CallMacroFunction("__setTraceStartBreak", {KsValue::Str("Accumulate")}));
    const int64_t stop = Result(Host().CallMacroFunction("__setTraceStopBreak", {KsValue::Str("LoopBody")}));
    ASSERT_NE(start, 0);
    ASSERT_NE(stop, 0);
    ASSERT_EQ(PhysicalBreakEntries().size(), 2u);
    std::set<uint32_t> codes;
    // The two requests carry distinct types, together {6, 7}, so start and stop entries can be
    // told apart in the table.
    for (const PhysicalBreakEntry& entry : PhysicalBreakEntries())
        codes.insert(entry.request->type);
    EXPECT_EQ(codes, (std::set<uint32_t>{6, 7}));
    // Clearing both ids empties the breakpoint list and the table.
    Host().CallMacroFunction("__clearBreak", {KsValue::Int(start)});
    Host().CallMacroFunction("__clearBreak", {KsValue::Int(stop)});
    EXPECT_TRUE(AllBreakpoints().empty());
    EXPECT_TRUE(PhysicalBreakEntries().empty());
}

} // namespace
