// The probe's macro functions, called from a macro file through the kernel stand-in as the
// host's macro language calls them.
#include "STLinkDriverFixture.h"

#include "driver/TdDriverMacros.h"
#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkMacros.h"

#include <fstream>

using STLinkMacros = STLinkDriverFixture;

TEST_F(STLinkMacros, ProbeMacrosAnswerAsAProbeWithoutCoprocessor15)
{
    KernelSim sim;
    ASSERT_EQ(BindKernel(sim.Table()), DkOk);
    Attach();
    Options({"--cpu", "Cortex-M4"});
    Options({"--cpu", "Cortex-M4"}); // read twice, the functions are still added once
    std::vector<DkMacroFunctionRecord> table = DriverMacroTable();
    ASSERT_EQ(table.size(), 4u);
    const struct
    {
        const char* name;
        const char* arguments;
        uint32_t count;
    } expected[] = {{"__probeType", "(string)", 1},
                    {"__jtagCP15IsPresent", "()", 0},
                    {"__jtagCP15ReadReg", "(CRn, CRm, op1, op2)", 4},
                    {"__jtagCP15WriteReg", "(CRn, CRm, op1, op2, value)", 5}};
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_STREQ(table[i].name, expected[i].name);
        EXPECT_STREQ(table[i].argumentText, expected[i].arguments);
        EXPECT_EQ(table[i].argumentCount, expected[i].count);
    }
    // An all-null row is appended as the last entry before the vector's storage is handed over as
    // a bare pointer; the vector lives until after the functions are unregistered at the end of
    // the test.
    table.push_back({nullptr, nullptr, 0, nullptr});
    SetMacroFunctionTable(table.data());
    KsDriverInteraction(sim).RegisterMacroFunctions();

    const struct
    {
        const char* call;
        bool succeeds;
    } calls[] = {
        {"__probeType(\"ST-LINK\");", true},       {"__probeType();", false},
        {"__jtagCP15IsPresent();", true},          {"__jtagCP15IsPresent(1);", false},
        {"__jtagCP15ReadReg(1, 0, 0, 0);", false}, {"__jtagCP15WriteReg(1, 0, 0, 0, 5);", false},
    };
    // The running index gives each call its own file name, so no case can load a file that an
    // earlier case wrote.
    int index = 0;
    for (const auto& c : calls)
    {
        const std::string path = ::testing::TempDir() + "probe" + std::to_string(index++) + ".mac";
        std::ofstream(path) << c.call << "\n";
        // The outcome count is taken before the load, so the check below requires exactly one new
        // outcome per call, whether the call fails or not.
        const size_t before = sim.Interaction().MacroOutcomes().size();
        std::string error;
        EXPECT_EQ(LoadMacroFile(path, 0, &error) == DkOk, c.succeeds) << c.call << ": " << error;
        const auto outcomes = sim.Interaction().MacroOutcomes();
        ASSERT_EQ(outcomes.size(), before + 1) << c.call;
        // A failing call still leaves an outcome, only without a result. Here the failures are
        // wrong argument counts and both coprocessor-15 register accessors;
        // `__jtagCP15IsPresent()` succeeds with 0.
        EXPECT_EQ(outcomes.back().result.has_value(), c.succeeds) << c.call;
        if (c.succeeds)
            EXPECT_EQ(outcomes.back().result->integer, 0) << c.call;
        // Unloading after each case means the next file is loaded on its own.
        UnloadAllMacroFiles();
    }
    // Teardown runs in the reverse order of setup: unregister, then drop the table pointer.
    KsDriverInteraction(sim).UnregisterMacroFunctions();
    SetMacroFunctionTable(nullptr);
}
