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

namespace
{

constexpr uint32_t kFpCtrl = 0xE0002000;

class MacroFunctions : public UserBreakTest
{
protected:
    void SetUp() override
    {
        UserBreakTest::SetUp();
        driver.Fill(kFpCtrl, {6 << 4, 0, 0, 0});
        for (const Dbp::MacroFunctionRow& row : Dbp::kBreakpointMacroFunctions)
            records.push_back({row.name, row.arguments, row.argumentCount, MacroFunctionField(row.function)});
        records.push_back({nullptr, nullptr, 0, nullptr});
        SetMacroFunctionTable(records.data());
        Host().RegisterMacroFunctions();
        Dbp::SetBreakpointSystemLive();
    }
    void TearDown() override
    {
        Host().UnregisterMacroFunctions();
        SetMacroFunctionTable(nullptr);
        UserBreakTest::TearDown();
    }
    KsMacroOutcome SetLogBreak(const std::string& location, const std::string& messageType = "TEXT",
                               const std::string& conditionType = "TRUE")
    {
        return Host().CallMacroFunction(
            "__setLogBreak", {KsValue::Str(location), KsValue::Str("reached"), KsValue::Str(messageType),
                              KsValue::Str("g_calls > 1"), KsValue::Str(conditionType)});
    }
    static int64_t Result(const KsMacroOutcome& outcome)
    {
        return outcome.result ? outcome.result->integer : -12345;
    }

    std::vector<DkMacroFunctionRecord> records;
};

TEST_F(MacroFunctions, ASetupMacroSetsAnEnabledLogBreakpointAndClearsItAgain)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_log");
    const KsMacroOutcome set = SetLogBreak("Accumulate", "ARGS", "CHANGED");
    ASSERT_EQ(set.status, 0);
    const int64_t id = Result(set);
    ASSERT_NE(id, 0);
    ASSERT_EQ(AllBreakpoints().size(), 1u);
    auto* log = dynamic_cast<Dbp::LogBreakpoint*>(AllBreakpoints()[0]);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetId(), static_cast<uint32_t>(id));
    EXPECT_TRUE(log->IsEnabled());
    Dbp::LogDescriptor d;
    log->GetDescriptor(d);
    EXPECT_EQ(d.location, "Accumulate");
    EXPECT_EQ(d.message, "reached");
    EXPECT_TRUE(d.messageIsArguments);
    EXPECT_EQ(d.condition, "g_calls > 1");
    EXPECT_FALSE(d.conditionType);
    EXPECT_EQ(PhysicalBreakEntries().size(), 1u);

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
    EXPECT_EQ(SetLogBreak("Accumulate", "text").status, -1);
    EXPECT_EQ(SetLogBreak("Accumulate", "TEXT", "changed").status, -1);
    EXPECT_EQ(SetLogBreak("Accumulate", "TEXT", "").status, -1);
    EXPECT_TRUE(AllBreakpoints().empty());
}

TEST_F(MacroFunctions, ALogBreakpointThatCannotBeSetAnswersZero)
{
    ZEL_IN_OWN_PROCESS();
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
    EXPECT_EQ(Host().CallMacroFunction("__clearBreak", {KsValue::Int(0)}).status, -1);
    const KsMacroOutcome other = Host().CallMacroFunction("__clearBreak", {KsValue::Int(user->GetId())});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(AllBreakpoints().size(), 1u) << "the user's own breakpoint stays";
    EXPECT_EQ(Host().CallMacroFunction("__clearBreak", {KsValue::Str("1")}).status, -1)
        << "text where an id belongs fails the macro";
}

TEST_F(MacroFunctions, TheQuestionsAnswerOneForYesAndOk)
{
    ZEL_IN_OWN_PROCESS();
    const std::vector<KsValue> question = {KsValue::Str("Caption"), KsValue::Str("Go on?")};
    EXPECT_EQ(Result(Host().CallMacroFunction("__messageBoxYesNo", question)), 0)
        << "without an interactive front end nobody is asked";
    EXPECT_TRUE(UxRecordedMessageBoxes().empty());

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
    for (const auto& c : cases)
    {
        UxQueueMessageBoxAnswers({c.answer});
        EXPECT_EQ(Result(Host().CallMacroFunction(c.macro, question)), c.result)
            << c.macro << " " << c.answer;
    }
    ASSERT_FALSE(UxRecordedMessageBoxes().empty());
    EXPECT_EQ(UxRecordedMessageBoxes().back().text, "Go on?");
    EXPECT_EQ(UxRecordedMessageBoxes().back().caption, "Caption");
}

} // namespace
