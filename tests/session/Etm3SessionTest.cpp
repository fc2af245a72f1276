// ETMv3 trace in a whole Orbeck session: liborbeck.so loaded by its path into the host's session
// runner in its automated-test mode, a Cortex-M4 board behind a J-Link that reaches its trace
// port. The go starts the probe's capture, the stop fetches it, and the trace window lists what
// the board's ETM sent, which is what the core executed.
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

#include <algorithm>
#include <filesystem>
#include <map>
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

    // The Cortex-M4 board attached, recording what it executes, and a copy of the firmware for an
    // automated test run with the trace switched on from the command line.
    VeskRunOptions TracedRun(const char* firmware = ZEL_FIRMWARE_ELF)
    {
        board = VeskAttachBoard(SimCoreType::CortexM4);
        board->RecordExecutedPcs(true);
        VeskRunOptions run;
        run.debugFile = VeskPrivateCopyOf(firmware);
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"};
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        run.traceOn = true;
        return run;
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
    const VeskRunOptions run = TracedRun();
    const std::string& elf = run.debugFile;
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

// Every instruction the core went through counts, those that failed their condition (a
// conditional branch not taken) too: the instruction counts and the coverage are the board's
// record of executed PCs address by address, and the flat profile's rows, one per function,
// hold the executed PCs of their functions. The trace window lists the condition-failed
// instructions with their disassembly, and its Opcode column is the encoding, the first word
// of the kernel's disassembly, on every row.
TEST_F(OrbeckEtm3Session, CountsCoverageAndTheFlatProfileAreWhatTheCoreExecuted)
{
    ZEL_IN_OWN_PROCESS();
    const VeskRunOptions run = TracedRun();
    const std::string& elf = run.debugFile;
    const SimImage image = SimImage::FromElf(elf);
    ASSERT_FALSE(image.Segments().empty());
    const SimImage::Segment& code = image.Segments().front();
    const std::string range = std::to_string(code.address) + " " + std::to_string(code.bytes.size());
    // From reset through the firmware's greeting to Accumulate, then a few passes of its loop.
    std::vector<std::string> lines = {"load " + elf,
                                      "reset",
                                      "channel zel_instruction_profiling enable",
                                      "channel zel_code_coverage enable",
                                      "window open PROFILING2",
                                      "window menu PROFILING2 Enable",
                                      "window menu PROFILING2 \"Source: trace (flat)\"",
                                      "break Accumulate"};
    // Then the same again after a reset: the counts go on across it.
    for (int pass = 0; pass < 6; ++pass)
    {
        if (pass == 3)
            lines.push_back("reset");
        lines.push_back("go");
        lines.push_back("wait 60s");
    }
    lines.insert(lines.end(), {"trace print Driver-Trace", "window print PROFILING2",
                               "channel zel_instruction_profiling read " + range,
                               "channel zel_code_coverage read " + range});
    const VeskSessionOutcome outcome = RunVeskSession(run, lines);
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_GT(executed.size(), 500u);
    const std::string window = CommandSection(outcome.out, "trace print Driver-Trace");

    std::map<uint32_t, uint32_t> counts;
    std::map<uint32_t, uint32_t> flags;
    for (const uint32_t pc : executed)
    {
        ++counts[pc];
        flags[pc] = 1;
    }
    EXPECT_EQ(ChannelValues(CommandSection(outcome.out, "channel zel_instruction_profiling read")), counts);
    EXPECT_EQ(ChannelValues(CommandSection(outcome.out, "channel zel_code_coverage read")), flags);

    // One row per function, each holding the executed PCs of its range.
    const std::vector<FlatProfileRow> rows =
        FlatProfileRows(CommandSection(outcome.out, "window print PROFILING2"));
    std::set<std::string> names;
    uint64_t total = 0;
    for (const FlatProfileRow& row : rows)
    {
        names.insert(row.name);
        total += row.samples;
        const auto inside = std::count_if(executed.begin(), executed.end(),
                                          [&](uint32_t pc) { return pc >= row.start && pc <= row.last; });
        EXPECT_EQ(row.samples, static_cast<uint64_t>(inside)) << row.name;
    }
    for (const char* function : {"main", "LoopBody", "ItmPrint", "ResetHandler"})
        EXPECT_EQ(names.count(function), 1u) << function << " has a row of its own";
    EXPECT_EQ(total, executed.size()) << "every executed instruction lies in a function's row";

    // Condition-failed rows are listed with their disassembly; every Opcode cell is the first
    // word of the instruction's text (its encoding), never a mnemonic.
    std::istringstream windowLines(window);
    size_t failed = 0;
    size_t rowsChecked = 0;
    for (std::string line; std::getline(windowLines, line);)
    {
        const std::vector<std::string> cells = VeskWindowCells(line);
        if (cells.size() < 6 || cells[2].rfind("0x", 0) != 0)
            continue;
        ++rowsChecked;
        const std::string text = cells[4];
        EXPECT_EQ(cells[3], text.substr(0, text.find(' '))) << line;
        EXPECT_EQ(cells[3].find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
        if (Has(cells[5], "Not executed"))
        {
            ++failed;
            EXPECT_FALSE(text.empty()) << line;
        }
    }
    EXPECT_GT(rowsChecked, 20u);
    EXPECT_GT(failed, 10u) << "the run holds conditional branches not taken";
}

// A routine written by hand in assembly, its symbol without a size and without debug information,
// called once per pass of the firmware's loop: each go runs one pass, from the routine's entry to
// its next. The rows are the instructions the board executed, in order. Each row of an IT block
// shows the condition the block gives it ("addls", never the flag-setting "adds" its 16-bit
// encoding reads as outside a block), and one of the block's ways is not executed on each call. A
// CBZ or CBNZ that falls through is a conditional branch not taken, so not executed; one that
// branches is executed.
TEST_F(OrbeckEtm3Session, AHandWrittenRoutineIsListedAsTheCoreRanItWithItsConditions)
{
    ZEL_IN_OWN_PROCESS();
    const VeskRunOptions run = TracedRun(ZEL_FIRMWARE_HAND_ELF);
    const std::string& elf = run.debugFile;
    const uint32_t routine = SimImage::FromElf(elf).Symbol("HandStep").value_or(0) & ~1u;
    ASSERT_NE(routine, 0u);
    // Passes 1 to 8 call the routine with the counts -4 to 3, whose low three bits are 4 to 7 and
    // 0 to 3: each way through its blocks.
    constexpr int kPasses = 8;
    std::vector<std::string> lines = {"load " + elf, "reset", "break HandStep"};
    for (int go = 0; go <= kPasses; ++go)
        lines.insert(lines.end(), {"go", "wait 60s"});
    lines.push_back("trace print Driver-Trace");
    const VeskSessionOutcome outcome = RunVeskSession(run, lines);
    SCOPED_TRACE(outcome.shown);
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    const std::string window = CommandSection(outcome.out, "trace print Driver-Trace");
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    const std::vector<uint32_t> listed = VeskTraceAddresses(window);
    ASSERT_GT(listed.size(), 100u) << window;
    ASSERT_LE(listed.size(), executed.size());
    for (size_t index = 0; index < listed.size(); ++index)
        ASSERT_EQ(listed[index], executed[index]) << "row " << index << " of " << listed.size() << "\n"
                                                  << window;

    // The routine's rows, by their offset in it: the text and whether each was executed.
    struct Row
    {
        uint32_t offset;
        std::string text;
        bool executed;
    };
    std::vector<std::vector<Row>> calls;
    std::istringstream windowLines(window);
    for (std::string line; std::getline(windowLines, line);)
    {
        const std::vector<std::string> cells = VeskWindowCells(line);
        if (cells.size() < 5 || cells[2].rfind("0x", 0) != 0)
            continue;
        const uint32_t offset = static_cast<uint32_t>(std::stoul(cells[2], nullptr, 16)) - routine;
        if (offset >= 0x28)
            continue;
        if (offset == 0)
            calls.emplace_back();
        if (!calls.empty())
            calls.back().push_back({offset, cells[4], !(cells.size() > 5 && Has(cells[5], "Not executed"))});
    }
    ASSERT_EQ(calls.size(), static_cast<size_t>(kPasses));
    for (size_t call = 0; call < calls.size(); ++call)
    {
        const int count = static_cast<int>(call) - 4;
        SCOPED_TRACE("the count " + std::to_string(count));
        const uint32_t low = static_cast<uint32_t>(count) & 7u;
        std::map<uint32_t, Row> rows;
        for (const Row& row : calls[call])
            rows.emplace(row.offset, row);
        // The compare-and-branch instructions: two fall through, two branch. Then the IT blocks,
        // each instruction with its condition.
        const bool lowOrSame = low <= 3;
        const bool above = (lowOrSame ? low + 3 : low - 3) > 4;
        struct Expected
        {
            uint32_t offset;
            const char* mnemonic;
            bool executed;
        };
        const Expected expected[] = {{0x04, "cbz", false},       {0x06, "cbnz", false},
                                     {0x08, "cbz", true},        {0x0C, "cbnz", true},
                                     {0x1A, "addls", lowOrSame}, {0x1C, "subhi", !lowOrSame},
                                     {0x22, "bxhi", above}};
        for (const Expected& row : expected)
        {
            const auto found = rows.find(row.offset);
            ASSERT_NE(found, rows.end()) << row.mnemonic << " at +" << row.offset;
            EXPECT_TRUE(Has(found->second.text, std::string(" ") + row.mnemonic + " ")) << found->second.text;
            EXPECT_EQ(found->second.executed, row.executed) << found->second.text;
        }
        EXPECT_EQ(rows.count(0x0Au), 0u) << "the instruction a taken CBZ skips";
        EXPECT_EQ(rows.count(0x24u), above ? 0u : 1u) << "the instructions after a return taken";
    }
}

// The pieces of a printed trace window: the addresses of its instruction rows, split at every
// row without an address (an event such as a synchronisation, which also begins each capture).
std::vector<std::vector<uint32_t>> TracePieces(const std::string& windowText)
{
    std::vector<std::vector<uint32_t>> pieces(1);
    std::istringstream lines(windowText);
    for (std::string line; std::getline(lines, line);)
    {
        const std::vector<std::string> cells = VeskWindowCells(line);
        if (cells.size() < 3 || cells[0].empty())
            continue; // a header, or a source line above its instruction
        if (cells[2].rfind("0x", 0) == 0)
            pieces.back().push_back(static_cast<uint32_t>(std::stoul(cells[2], nullptr, 16)));
        else if (!pieces.back().empty())
            pieces.emplace_back();
    }
    if (pieces.back().empty())
        pieces.pop_back();
    return pieces;
}

// A capture that wrapped keeps the run's newest trace only, and so begins inside a packet, where
// a byte of a branch address could pass for a synchronisation. Sixty runs of differing
// lengths, each longer than the probe's buffer holds: each run's capture lists the last
// instructions the run executed, never an address the core did not run; the instruction counts,
// the coverage and the flat profile are those of the instructions listed.
TEST_F(OrbeckEtm3Session, WrappedCapturesListOnlyWhatTheCoreRan)
{
    ZEL_IN_OWN_PROCESS();
    constexpr int kRuns = 60;
    VeskRunOptions run = TracedRun();
    const std::string& elf = run.debugFile;
    // A buffer of 512 bytes, which every run overfills: each capture begins somewhere else in its
    // run's stream.
    std::map<std::string, std::string> settingsFiles = {
        {std::filesystem::path(elf).replace_extension(".ini").filename().string(),
         "[JLinkDriver]\nTraceBufferSize=0x00000200\n"}};
    run.settingsFiles = &settingsFiles;
    const SimImage image = SimImage::FromElf(elf);
    ASSERT_FALSE(image.Segments().empty());
    const SimImage::Segment& code = image.Segments().front();
    const std::string range = std::to_string(code.address) + " " + std::to_string(code.bytes.size());
    std::vector<std::string> lines = {"load " + elf,
                                      "reset",
                                      "channel zel_instruction_profiling enable",
                                      "channel zel_code_coverage enable",
                                      "window open PROFILING2",
                                      "window menu PROFILING2 Enable",
                                      "window menu PROFILING2 \"Source: trace (flat)\""};
    for (int pass = 0; pass < kRuns; ++pass)
        lines.insert(lines.end(), {"go", "wait 60s"});
    lines.insert(lines.end(), {"trace print Driver-Trace", "window print PROFILING2",
                               "channel zel_instruction_profiling read " + range,
                               "channel zel_code_coverage read " + range});

    // Each go runs an exact number of instructions, a few more each time; the board's record is
    // taken run by run.
    std::vector<std::vector<uint32_t>> executed;
    std::string line;
    const auto seen = [&](const std::string& text)
    {
        for (const char c : text)
        {
            if (c != '\n')
            {
                line += c;
                continue;
            }
            if (line == "> go" || line == "> trace print Driver-Trace")
                executed.push_back(board->TakeExecutedPcs());
            if (line == "> go")
                board->HaltAfterInstructions(5000 + 3 * executed.size());
            line.clear();
        }
    };
    const VeskSessionOutcome outcome = RunVeskSession(run, lines, seen);
    SCOPED_TRACE(outcome.shown);
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    ASSERT_EQ(executed.size(), static_cast<size_t>(kRuns + 1))
        << "what ran before the first go, then each run";

    // Run by run, the capture's pieces together are the last instructions the run executed; a
    // capture that held no alignment synchronisation lists nothing.
    const std::vector<std::vector<uint32_t>> pieces =
        TracePieces(CommandSection(outcome.out, "trace print Driver-Trace"));
    std::map<uint32_t, uint32_t> counts;
    std::vector<uint32_t> traced;
    size_t next = 0;
    size_t listedRuns = 0;
    for (size_t runIndex = 1; runIndex < executed.size() && next < pieces.size(); ++runIndex)
    {
        const std::vector<uint32_t>& ran = executed[runIndex];
        // A capture of 512 bytes holds a few synchronisations at most.
        std::vector<uint32_t> capture;
        for (size_t piece = next; piece < std::min(pieces.size(), next + 8) && capture.size() < ran.size();
             ++piece)
        {
            capture.insert(capture.end(), pieces[piece].begin(), pieces[piece].end());
            if (capture.size() > ran.size() ||
                !std::equal(capture.begin(), capture.end(),
                            ran.end() - static_cast<ptrdiff_t>(capture.size())))
                continue;
            ASSERT_LT(capture.size(), ran.size()) << "run " << runIndex << ": the capture wrapped";
            next = piece + 1;
            ++listedRuns;
            for (const uint32_t pc : capture)
                ++counts[pc];
            traced.insert(traced.end(), capture.begin(), capture.end());
            break;
        }
    }
    ASSERT_EQ(next, pieces.size()) << "piece " << next << " of " << pieces.size() << " ("
                                   << (next < pieces.size() ? pieces[next].size() : 0)
                                   << " rows) is not the end of a run";
    EXPECT_GE(listedRuns, static_cast<size_t>(kRuns / 2));

    std::map<uint32_t, uint32_t> flags;
    for (const auto& [pc, count] : counts)
        flags[pc] = 1;
    EXPECT_EQ(ChannelValues(CommandSection(outcome.out, "channel zel_instruction_profiling read")), counts);
    EXPECT_EQ(ChannelValues(CommandSection(outcome.out, "channel zel_code_coverage read")), flags);
    uint64_t total = 0;
    for (const FlatProfileRow& row : FlatProfileRows(CommandSection(outcome.out, "window print PROFILING2")))
    {
        total += row.samples;
        const auto inside = std::count_if(traced.begin(), traced.end(),
                                          [&](uint32_t pc) { return pc >= row.start && pc <= row.last; });
        EXPECT_EQ(row.samples, static_cast<uint64_t>(inside)) << row.name;
    }
    EXPECT_EQ(total, traced.size()) << "every instruction listed lies in a function's row, none in <other>";
}

} // namespace
