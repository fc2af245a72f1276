/*
 * Registers a table of driver macro functions with the simulated kernel. It then runs them through
 * macro files, direct calls and hook macros, checking arguments, results, error texts and counts.
 * The fixture installs the table before registering, so each test starts with the table's five
 * functions registered. The functions write the globals lastCount and lastArgumentsNull, which the
 * tests read after a call.
 */
#include "KernelFixture.h"
#include "firmware/ZelFirmwarePaths.h"
#include "image/ImImage.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkMacros.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

// Starts at 99, so a call that reports count 0 is seen to have set it.
uint32_t lastCount = 99;
bool lastArgumentsNull = false;

DkStatus Add(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    lastCount = count;
    // The count is checked before any argument is read, so "__add(1)" fails with -1 without
    // reading a second argument.
    if (count != 2)
        return -1;
    return result.SetInteger(DkMacroValue::GetIntegerOrThrow(arguments[0]) +
                             DkMacroValue::GetIntegerOrThrow(arguments[1]));
}

DkStatus Greet(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    lastCount = count;
    // Reads arguments[0] without a count check; GetString is given the number in the "__greet(12)"
    // case.
    return result.SetText("hello " + DkMacroValue::GetString(arguments[0]) + "!");
}

DkStatus Where(uint32_t, DkMacroValue* arguments, DkMacroValue& result)
{
    const DkLocation location = DkMacroValue::GetLocationOrThrow(arguments[0]);
    // Answers with the location's address so the test can compare it with a symbol address.
    return result.SetInteger(static_cast<int64_t>(location.address));
}

DkStatus NoArguments(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    lastCount = count;
    lastArgumentsNull = arguments == nullptr;
    return result.SetInteger(42);
}

DkStatus FailsAfterFilling(uint32_t, DkMacroValue*, DkMacroValue& result)
{
    // Fills the result and then fails, so the test can check that a failed call's result is not
    // kept.
    result.SetInteger(7);
    return 5;
}

// The all-null record ends the table and is not registered, which leaves five functions.
const DkMacroFunctionRecord kTable[] = {
    {"__add", "(a, b)", 2, MacroFunctionField(&Add)},
    {"__greet", "(name)", 1, MacroFunctionField(&Greet)},
    {"__where", "(location)", 1, MacroFunctionField(&Where)},
    {"__answer", "()", 0, MacroFunctionField(&NoArguments)},
    {"__fail", "()", 0, MacroFunctionField(&FailsAfterFilling)},
    {nullptr, nullptr, 0, nullptr},
};

class MacroFunctionTest : public BoundKernel
{
protected:
    void SetUp() override
    {
        BoundKernel::SetUp();
        // The table has to be set before RegisterMacroFunctions reads it.
        SetMacroFunctionTable(kTable);
        KsDriverInteraction(sim).RegisterMacroFunctions();
    }

    std::string WriteMacroFile(const std::string& name, const std::string& text)
    {
        const std::string path = ::testing::TempDir() + name;
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the path is loaded.
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(MacroFunctionTest, RegistrationFollowsTheTableOrder)
{
    const std::vector<KsMacroFunction> registered = sim.Interaction().MacroFunctions();
    ASSERT_EQ(registered.size(), 5u);
    EXPECT_EQ(registered[0].name, "__add");
    EXPECT_EQ(registered[0].argumentText, "(a, b)");
    EXPECT_EQ(registered[0].argumentCount, 2u);
    EXPECT_EQ(registered[0].record, &kTable[0]);
    EXPECT_EQ(registered[4].name, "__fail");
    KsDriverInteraction(sim).UnregisterMacroFunctions();
    EXPECT_TRUE(sim.Interaction().MacroFunctions().empty());
    // Unregistering is expected to make one kernel call per function, five in all.
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Macro_Unregister), 5u);
}

TEST_F(MacroFunctionTest, MacroFileCallsDriverFunctionsAndGetsTheirResults)
{
    // The line and block comments in the file are skipped. 40 + 0x2 gives 42.
    const std::string path = WriteMacroFile("calls.mac", "// set-up\n"
                                                         "__add(40, 0x2);\n"
                                                         "__greet(\"board\"); /* a name */\n"
                                                         "__answer();\n");
    // Starts as "stale" to show that a successful load clears the error text.
    std::string error = "stale";
    ASSERT_EQ(LoadMacroFile(path, 0, &error), DkOk) << error;
    EXPECT_EQ(error, "");
    const std::vector<KsMacroOutcome> outcomes = sim.Interaction().MacroOutcomes();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].name, "__add");
    ASSERT_TRUE(outcomes[0].result.has_value());
    EXPECT_EQ(outcomes[0].result->integer, 42);
    ASSERT_TRUE(outcomes[1].result.has_value());
    EXPECT_EQ(outcomes[1].result->text, "hello board!");
    EXPECT_EQ(outcomes[2].result->integer, 42);
    // The last call was __answer, which is given count 0 and a null argument pointer.
    EXPECT_EQ(lastCount, 0u);
    EXPECT_TRUE(lastArgumentsNull);
    EXPECT_EQ(NumberOfMacroFiles(), 1);
    EXPECT_EQ(GetMacroFile(0), path);
    EXPECT_EQ(UnloadMacroFile(path, 0), DkOk);
    EXPECT_EQ(NumberOfMacroFiles(), 0);
}

TEST_F(MacroFunctionTest, SymbolsAndExpressionsArriveAsValues)
{
    std::string loadError;
    ASSERT_TRUE(sim.Target().LoadImage(ZEL_FIRMWARE_ELF, loadError)) << loadError;
    const ImImage* image = sim.Target().Image();
    const uint64_t array = image->Symbol(image->Lookup("g_array", 0))->address;
    const std::string path =
        WriteMacroFile("symbols.mac", "__where(&g_array[2]);\n__add(g_counter * 2, 1);\n");
    std::string error;
    ASSERT_EQ(LoadMacroFile(path, 0, &error), DkOk) << error;
    const std::vector<KsMacroOutcome> outcomes = sim.Interaction().MacroOutcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    // &g_array[2] is expected to arrive as a location 8 bytes past the symbol's address.
    EXPECT_EQ(outcomes[0].result->integer, static_cast<int64_t>(array + 8));
    // g_counter * 2 + 1 = -9 means the loaded image holds -5 in g_counter.
    EXPECT_EQ(outcomes[1].result->integer, -9);
}

TEST_F(MacroFunctionTest, FailuresStoreNoResultAndStopTheFile)
{
    const struct
    {
        const char* text;
        int32_t status; // of the one call made, or 0 when no call is made
        const char* error;
    } cases[] = {
        {"__fail();\n__answer();\n", 5, "line 1: __fail failed with status 5"},
        {"__greet(12);\n", -1, "line 1: __greet failed with status -1"}, // a number where a string goes
        {"__add(1);\n", -1, "line 1: __add failed"},
        {"__nosuch(1);\n", 0, "line 1: unknown macro function '__nosuch'"},
        {"__add(1, 2)\n__answer();", 0, "expected ';'"},
        {"__add(1, \"open);\n", 0, "unterminated string"},
    };
    // Each case gets its own file name.
    int index = 0;
    for (const auto& c : cases)
    {
        const std::string path = WriteMacroFile("failing" + std::to_string(index++) + ".mac", c.text);
        const size_t before = sim.Interaction().MacroOutcomes().size();
        std::string error;
        EXPECT_EQ(LoadMacroFile(path, 0, &error), DkFailedReported) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
        const std::vector<KsMacroOutcome> outcomes = sim.Interaction().MacroOutcomes();
        // Parse errors and unknown names stop the file before any call, so no outcome is added.
        if (c.status == 0)
        {
            EXPECT_EQ(outcomes.size(), before) << c.text;
            continue;
        }
        ASSERT_EQ(outcomes.size(), before + 1) << c.text;
        EXPECT_EQ(outcomes.back().status, c.status) << c.text;
        EXPECT_FALSE(outcomes.back().result.has_value()) << c.text;
    }
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Macro_SetResult), 0u);
}

TEST_F(MacroFunctionTest, QuotedEmptyStringReadsAsEmpty)
{
    // An empty string argument gives "hello !".
    const KsMacroOutcome outcome = KsDriverInteraction(sim).CallMacroFunction("__greet", {KsValue::Str("")});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.result->text, "hello !");
}

TEST_F(MacroFunctionTest, HookMacroRunsByNameAndAnUnknownNameFails)
{
    EXPECT_EQ(CallHookMacro("__answer"), DkOk);
    // A hook macro's own status comes back as it is (5). An unknown name gives DkFailedReported,
    // yet it still makes an Execute call, so there are three calls but two outcomes.
    EXPECT_EQ(CallHookMacro("__fail"), 5);
    EXPECT_EQ(CallHookMacro("__nosuch"), DkFailedReported);
    const std::vector<KsCall> calls = sim.Recorder().CallsTo(DkKop_Macro_Execute);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].args[0].text, "__answer");
    const std::vector<KsMacroOutcome> outcomes = sim.Interaction().MacroOutcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].result->integer, 42);
    EXPECT_FALSE(outcomes[1].result.has_value());
}

TEST_F(MacroFunctionTest, MacrosAreCountedAndEveryFileUnloadsAtOnce)
{
    // All five table functions count as macros.
    EXPECT_EQ(NumberOfMacros(), 5);
    const std::string first = WriteMacroFile("first.mac", "__answer();\n");
    const std::string second = WriteMacroFile("second.mac", "__answer();\n");
    ASSERT_EQ(LoadMacroFile(first, 0, nullptr), DkOk);
    ASSERT_EQ(LoadMacroFile(second, 0, nullptr), DkOk);
    ASSERT_EQ(NumberOfMacroFiles(), 2);
    EXPECT_EQ(UnloadAllMacroFiles(), DkOk);
    EXPECT_EQ(NumberOfMacroFiles(), 0);
    // An index past the loaded files gives an empty path.
    EXPECT_EQ(GetMacroFile(0), "");
    KsDriverInteraction(sim).UnregisterMacroFunctions();
    EXPECT_EQ(NumberOfMacros(), 0);
}

TEST_F(MacroFunctionTest, MissingFileReportsTheKernelError)
{
    std::string error;
    EXPECT_EQ(LoadMacroFile(::testing::TempDir() + "absent.mac", 0, &error), DkFailedReported);
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // Without an error string, null goes to the kernel as the third LoadFile argument.
    EXPECT_EQ(LoadMacroFile(::testing::TempDir() + "absent.mac", 0, nullptr), DkFailedReported);
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Macro_LoadFile).back().args[2].pointer, nullptr);
}

} // namespace
