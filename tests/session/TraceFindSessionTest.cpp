// Find in trace in whole Orbeck sessions on both boards with instruction trace (the Cortex-M0+'s
// MTB, the Cortex-M4's ETMv3): the find-result window's rows are the trace window's rows that
// the find matched, each once and as the trace window shows it: a source line is listed as the
// source line, and a find by address lists each instruction there once, without the source
// lines above them.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "SessionPrintedText.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using FoundRows = std::vector<std::vector<std::string>>;

// The rows of the window printed by the command: the cells of every line after the command,
// the window's title and its column header.
FoundRows PrintedWindowRows(const std::string& out, const std::string& command, int occurrence = 0)
{
    std::istringstream lines(CommandSection(out, command, occurrence));
    FoundRows rows;
    std::string line;
    for (int skipped = 0; skipped < 3 && std::getline(lines, line); ++skipped)
    {
    }
    while (std::getline(lines, line))
        if (line.rfind("  ", 0) == 0 || line.rfind("> ", 0) == 0)
            rows.push_back(VeskWindowCells(line.substr(2)));
    return rows;
}

bool RowHasText(const std::vector<std::string>& row, const std::string& text)
{
    for (const std::string& cell : row)
        if (cell.find(text) != std::string::npos)
            return true;
    return false;
}

std::string AddressText(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", address);
    return text;
}

struct TracedBoard
{
    SimCoreType core;
    const char* cpu;
    const char* firmware;
    const char* engine; // what the windows' titles call the board's trace
};

class OrbeckTraceFindSession : public testing::TestWithParam<TracedBoard>
{
protected:
    void SetUp() override { JLinkSim_Reset(); }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }
};

TEST_P(OrbeckTraceFindSession, AFindListsTheTraceWindowsRowsItMatchedOnceEach)
{
    ZEL_IN_OWN_PROCESS();
    const TracedBoard board = GetParam();
    std::unique_ptr<SimBoard> attached = VeskAttachBoard(board.core);
    const std::string elf = VeskPrivateCopyOf(board.firmware);
    const SimImage image = SimImage::FromElf(elf);
    // Two stretches of code: the reset handler's start (its copy and clear loops, the call of
    // main, several instructions with a source line above them) and the loop's body.
    const uint32_t reset = image.Symbol("ResetHandler").value_or(0) & ~1u;
    const uint32_t loopBody = image.Symbol("LoopBody").value_or(0) & ~1u;
    ASSERT_NE(reset, 0u);
    ASSERT_NE(loopBody, 0u);
    const std::vector<std::pair<uint32_t, uint32_t>> ranges = {{reset, reset + 0x40},
                                                               {loopBody, loopBody + 0x20}};

    VeskRunOptions run;
    run.debugFile = elf;
    run.library = VeskLibraryPath("liborbeck.so");
    run.driverOptions = {"--cpu", board.cpu, "--drv_communication", "USB0", "--drv_interface", "SWD"};
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.traceOn = true;
    std::vector<std::string> lines = {"load " + elf,
                                      "reset",
                                      "break Accumulate",
                                      "go",
                                      "wait 60s",
                                      "trace print Driver-Trace",
                                      "trace find Driver-Trace \"main();\"",
                                      "trace print Find-In-Trace"};
    for (const auto& [from, to] : ranges)
    {
        lines.push_back("trace find Driver-Trace \"\" range " + AddressText(from) + " " + AddressText(to));
        lines.push_back("trace print Find-In-Trace");
    }
    const VeskSessionOutcome outcome = RunVeskSession(run, lines);
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const FoundRows trace = PrintedWindowRows(outcome.out, "trace print Driver-Trace");
    ASSERT_GT(trace.size(), 100u);
    // Each engine's windows carry its name.
    const std::string engine = board.engine;
    EXPECT_TRUE(Has(CommandSection(outcome.out, "trace print Driver-Trace"), "\n" + engine + " Trace\n"));
    EXPECT_TRUE(
        Has(CommandSection(outcome.out, "trace print Find-In-Trace"), "\nFind in " + engine + " Trace\n"));

    // The text: the source line of main's call, as the trace window shows it, once.
    FoundRows matching;
    for (const std::vector<std::string>& row : trace)
        if (RowHasText(row, "main();"))
            matching.push_back(row);
    ASSERT_FALSE(matching.empty());
    EXPECT_EQ(PrintedWindowRows(outcome.out, "trace print Find-In-Trace"), matching);
    EXPECT_TRUE(matching.front().at(2).empty()) << "a source line has no address";

    // By address alone: the instructions' own rows there, each once, not the source lines above
    // them.
    size_t withSource = 0;
    for (size_t at = 0; at < ranges.size(); ++at)
    {
        const auto [from, to] = ranges[at];
        FoundRows inRange;
        for (size_t index = 0; index < trace.size(); ++index)
        {
            const std::vector<std::string>& row = trace[index];
            if (row.size() <= 2 || row[2].rfind("0x", 0) != 0)
                continue;
            const uint32_t address = static_cast<uint32_t>(std::stoul(row[2], nullptr, 16));
            if (address < from || address > to)
                continue;
            inRange.push_back(row);
            if (index > 0 && trace[index - 1].at(2).empty())
                ++withSource;
        }
        ASSERT_FALSE(inRange.empty()) << AddressText(from);
        EXPECT_EQ(PrintedWindowRows(outcome.out, "trace print Find-In-Trace", static_cast<int>(at) + 1),
                  inRange)
            << AddressText(from);
    }
    EXPECT_GT(withSource, 0u) << "some of the instructions found have a source line above them";
}

INSTANTIATE_TEST_SUITE_P(
    Boards, OrbeckTraceFindSession,
    testing::Values(TracedBoard{SimCoreType::CortexM0Plus, "Cortex-M0+", ZEL_FIRMWARE_M0PLUS_ELF, "MTB"},
                    TracedBoard{SimCoreType::CortexM4, "Cortex-M4", ZEL_FIRMWARE_ELF, "ETMv3"}),
    [](const testing::TestParamInfo<TracedBoard>& info)
    { return info.param.core == SimCoreType::CortexM4 ? std::string("Etm3") : std::string("Mtb"); });

} // namespace
