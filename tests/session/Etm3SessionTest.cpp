// ETMv3 trace in a whole Orbeck session: liborbeck.so loaded by its path into the host's session
// runner in its automated-test mode, a Cortex-M4 board behind a J-Link that reaches its trace
// port. The go starts the probe's capture, the stop fetches it, and the trace window lists what
// the board's ETM sent, which is what the core executed.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The Opcode cells of a printed trace window's instruction rows (those with an address).
std::vector<std::string> OpcodeCells(const std::string& windowText)
{
    std::vector<std::string> opcodes;
    std::istringstream lines(windowText);
    std::string line;
    while (std::getline(lines, line))
    {
        const std::vector<std::string> cells = VeskWindowCells(line);
        if (cells.size() >= 4 && cells[2].rfind("0x", 0) == 0)
            opcodes.push_back(cells[3]);
    }
    return opcodes;
}

class OrbeckEtm3Session : public testing::Test
{
protected:
    void SetUp() override { JLinkSim_Reset(); }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }

    std::unique_ptr<SimBoard> board;
};

// The firmware runs once from reset to a breakpoint (one run per capture): the go succeeds, the
// stop's capture is fetched and decoded, and the trace window's rows are the instructions the
// board executed, in order, from the first one of the run. The trace is switched on from vesk's
// command line.
TEST_F(OrbeckEtm3Session, AGoWithTraceOnListsWhatTheCoreExecuted)
{
    ZEL_IN_OWN_PROCESS();
    board = VeskAttachBoard(SimCoreType::CortexM4);
    const std::string elf = VeskPrivateCopyOf(ZEL_FIRMWARE_ELF);
    board->RecordExecutedPcs(true);

    VeskRunOptions run;
    run.debugFile = elf;
    run.library = VeskLibraryPath("liborbeck.so");
    run.driverOptions = {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"};
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.traceOn = true;
    const VeskSessionOutcome outcome = RunVeskSession(
        run, {"load " + elf, "reset", "break Accumulate", "go", "wait 60s", "trace print Driver-Trace"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(Has(outcome.shown, "Could not empty the probe's trace buffer"));
    EXPECT_FALSE(Has(outcome.shown, "ERROR: Failed to stop trace"));
    EXPECT_FALSE(Has(outcome.shown, "holds no synchronisation"));
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_RAWTRACE_Read").empty(), false) << "the capture was fetched";
    // The firmware's ITM text reaches the terminal once, though the trace port carries it now.
    const size_t text = outcome.out.find("Hello, SWO!");
    ASSERT_NE(text, std::string::npos);
    EXPECT_EQ(outcome.out.find("Hello, SWO!", text + 1), std::string::npos);

    const size_t printed = outcome.out.rfind("> trace print");
    ASSERT_NE(printed, std::string::npos);
    const std::vector<uint32_t> listed = VeskTraceAddresses(outcome.out.substr(printed));
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    // The capture holds the whole run; the window shows its first rows, 32-bit instructions
    // once each.
    ASSERT_GT(listed.size(), 100u);
    ASSERT_LE(listed.size(), executed.size());
    for (size_t index = 0; index < listed.size(); ++index)
        ASSERT_EQ(listed[index], executed[index]) << "row " << index << " of " << listed.size();

    // The rows show the instructions the disassembler reads from the target, not the text of a
    // failed read (which disassembles as the same instruction on every row).
    const std::vector<std::string> opcodes = OpcodeCells(outcome.out.substr(printed));
    ASSERT_EQ(opcodes.size(), listed.size());
    const std::set<std::string> distinct(opcodes.begin(), opcodes.end());
    EXPECT_GE(distinct.size(), 5u);
}

} // namespace
