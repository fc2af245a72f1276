// The breakpoint categories from library load to set-up: every factory is registered by its key
// and every descriptor page by its tag before anything runs, and the driver's set-up creates, in
// order, the categories the probe, the core and the host mode support, through the breakpoint
// services the deliverables install.
#include "SessionTestSupport.h"

#include "breakpoints/DbpBreakpointPage.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "breakpoints/TableBreakpointServices.h"
#include "breakpoints/TdCodeBreakpoint.h"
#include "driver/TdBreakpointServices.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// Checks the breakpoint categories from library load through driver set-up and exit. Before any
// session starts, the first test reads the registered key names and the descriptor pages and finds
// that no category has been created yet. The parameterised test sets a host mode, starts a session
// on a given core, and compares the keys of the categories passed to the kernel's register calls,
// in call order, with the case's list; it then checks that driver exit leaves no categories.
// kAllKeys is the full expected key set, and it is also the search list that maps the kernel
// objects back to keys.
const std::vector<std::string> kAllKeys = {
    "zel_arm_breakpoint_code_kind",
    "zel_arm_breakpoint_emul_data",
    "zel_arm_breakpoint_emul_data_log",
    "zel_arm_breakpoint_emul_trace_start",
    "zel_arm_breakpoint_emul_trace_stop",
    "zel_arm_breakpoint_emul_trace_filter",
    "zel_std_breakpoint_code_size",
    "zel_std_breakpoint_code_nosize",
    "zel_std_breakpoint_simple_code",
    "zel_std_breakpoint_trace_start",
    "zel_std_breakpoint_trace_stop",
    "zel_std_breakpoint_data_size",
    "zel_std_breakpoint_data_nosize",
    "zel_std_breakpoint_data_imm",
    "zel_std_breakpoint_log",
    "zel_std_breakpoint_data_log",
    "zel_std_breakpoint_data_log_small",
    "zel_std_breakpoint_data_log_tiny",
};

// Fixture that links the code breakpoint kind and installs the table breakpoint services before
// each test, so a session a test starts can create categories through them.
class SetupCategories : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        LinkCodeBreakpointKind();
        SetBreakpointServices(&TheTableBreakpointServices());
    }
    void TearDown() override
    {
        // Runs even after a test has already exited the driver; its result is not checked here.
        t->DbDriverExit();
        SetBreakpointServices(nullptr);
        // Puts back the testing mode that a parameterised case changed before starting its
        // session.
        UxSetUsingMode(UxUsingMode::Testing);
        SessionTest::TearDown();
    }
    // The keys of the categories the kernel was given, in the order they were registered.
    std::vector<std::string> CreatedInOrder()
    {
        std::vector<std::string> keys;
        // For each register call, the category is found by matching its kernel object against the
        // call's second argument. Calls with fewer than two arguments are skipped, and so is a key
        // with no category, so only created categories appear, in register order.
        for (const KsCall& call : kernel.Recorder().CallsTo(DkKop_BreakCategory_Register))
        {
            if (call.args.size() < 2)
                continue;
            for (const std::string& key : kAllKeys)
            {
                DkUserBreakCategoryProvider* category = FindBreakpointCategory(key);
                if (category && category->KernelObject() == call.args[1].pointer)
                    keys.push_back(key);
            }
        }
        return keys;
    }
};

TEST_F(SetupCategories, AtLoadEveryKeyAndTagIsRegisteredAndNoCategoryExists)
{
    ZEL_IN_OWN_PROCESS();
    std::vector<std::string> names;
    // The names are compared with the sorted kAllKeys, so they must come back sorted, and any
    // missing or extra key fails.
    GetRegisteredBreakpointCategoryNames(names);
    std::vector<std::string> expected = kAllKeys;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    std::vector<DkUserBreakCategoryProvider*> created;
    // At load only factories exist; no category has been created yet.
    GetAllBreakpointCategories(created);
    EXPECT_TRUE(created.empty());

    // Each descriptor tag that the standard and emulator kinds use must have a page registered.
    for (const char* tag :
         {"LOC_ONLY_DESCRIPTOR", "LOC_ETC_SIZE_DESCRIPTOR", "LOC_ETC_NOSIZE_DESCRIPTOR",
          "DATA_LOC_ETC_SIZE_DESCRIPTOR", "DATA_LOC_ETC_NOSIZE_DESCRIPTOR", "DATA_IMM_DESCRIPTOR",
          "LOG_DESCRIPTOR", "DATA_LOG_DESCRIPTOR", "CODE_WITH_KIND_DESCRIPTOR", "EMUL_DATA_DESCRIPTOR",
          "EMUL_DATA_LOG_DESCRIPTOR", "EMUL_TRACE_FILTER_DESCRIPTOR", "EMUL_TRACE_START_DESCRIPTOR",
          "EMUL_TRACE_STOP_DESCRIPTOR"})
        EXPECT_NE(Dbp::FindDescriptor2Page(tag), nullptr) << tag;
}

// One target set-up: the host mode, the core passed as --cpu, and the keys expected to be
// registered, in order.
struct SetupCase
{
    // Used both as the test's name suffix and by PrintTo.
    const char* name;
    UxUsingMode mode;
    const char* cpu;
    std::vector<std::string> created;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const SetupCase& c, std::ostream* out)
{
    *out << c.name;
}

class SetupByTarget : public SetupCategories, public testing::WithParamInterface<SetupCase>
{
};

// An ST-LINK-class probe: the data kinds need an M-profile core, the data-log kind the IDE or
// testing as well; the trace kinds need the other probe. The log category comes last.
TEST_P(SetupByTarget, SetUpCreatesTheCategoriesOfTheProbeAndCoreInOrder)
{
    ZEL_IN_OWN_PROCESS();
    const SetupCase& c = GetParam();
    // The mode is set before the session starts, so the driver's set-up sees it.
    UxSetUsingMode(c.mode);
    StartSession({"--cpu", c.cpu});
    EXPECT_EQ(CreatedInOrder(), c.created) << KernelLog();
    std::vector<DkUserBreakCategoryProvider*> all;
    GetAllBreakpointCategories(all);
    // Equal counts show that no category outside the expected list was created.
    EXPECT_EQ(all.size(), c.created.size()) << "nothing else was created";

    // Exit must succeed here, because the emptiness check below depends on it having run.
    ASSERT_EQ(t->DbDriverExit(), 0);
    all.clear();
    GetAllBreakpointCategories(all);
    EXPECT_TRUE(all.empty()) << "driver exit destroys them";
}

// Worked cases: IDE on Cortex-M4 gets both data kinds and the data log kind; Batch on Cortex-M4
// loses the data log kind; IDE on ARM920T gets only the code kind and the log category, which is
// always last.
INSTANTIATE_TEST_SUITE_P(
    Targets, SetupByTarget,
    testing::Values(SetupCase{"IdeMProfile",
                              UxUsingMode::IDE,
                              "Cortex-M4",
                              {"zel_arm_breakpoint_code_kind", "zel_arm_breakpoint_emul_data",
                               "zel_arm_breakpoint_emul_data_log", "zel_std_breakpoint_log"}},
                    SetupCase{"BatchMProfile",
                              UxUsingMode::Batch,
                              "Cortex-M4",
                              {"zel_arm_breakpoint_code_kind", "zel_arm_breakpoint_emul_data",
                               "zel_std_breakpoint_log"}},
                    SetupCase{"IdeNotMProfile",
                              UxUsingMode::IDE,
                              "ARM920T",
                              {"zel_arm_breakpoint_code_kind", "zel_std_breakpoint_log"}}),
    [](const testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });

} // namespace
