// Trace as a user reaches it from vesk's command line alone: the board of `--board`, the host's
// automated-test mode of `--testing`, the project's trace switched on by `--trace`, and
// liborbeck.so as it installs itself; the test installs nothing. The firmware runs from reset
// until its first SysTick interrupt ends, and what the windows show is checked against what the
// board executed (its record of executed PCs) and against the program file (an independent
// disassembler's reading of the ELF).
#include "../common/VeskProgramListing.h"
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// A mnemonic without width qualifier, in the one spelling of the forms two disassemblers differ in.
std::string Mnemonic(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text = text.substr(0, text.find('.'));
    static const std::map<std::string, std::string> kSame = {
        {"stmia", "stm"}, {"stmea", "stm"}, {"ldmia", "ldm"}, {"ldmfd", "ldm"}};
    if (const auto same = kSame.find(text); same != kSame.end())
        return same->second;
    for (const auto& [alias, condition] : {std::pair{"hs", "cs"}, std::pair{"lo", "cc"}})
        if (text.size() > 2 && text.compare(text.size() - 2, 2, alias) == 0)
            return text.substr(0, text.size() - 2) + condition;
    return text;
}

// A printed list window: its rows, each a map from column title to the cell's text.
std::vector<std::map<std::string, std::string>> WindowRows(const std::string& output,
                                                           const std::string& command)
{
    std::vector<std::map<std::string, std::string>> rows;
    const size_t printed = output.rfind("> " + command + "\n");
    if (printed == std::string::npos)
        return rows;
    std::istringstream lines(output.substr(printed));
    std::string line;
    std::getline(lines, line); // the command
    std::getline(lines, line); // the window's title
    std::getline(lines, line);
    const std::vector<std::string> titles = VeskWindowCells(line);
    while (std::getline(lines, line) && line.rfind("> ", 0) != 0 && line.find('|') != std::string::npos)
    {
        const std::vector<std::string> values = VeskWindowCells(line);
        std::map<std::string, std::string>& row = rows.emplace_back();
        for (size_t column = 0; column < titles.size() && column < values.size(); ++column)
            row[titles[column]] = values[column];
        // Cells past the last title belong to the last column.
        for (size_t column = titles.size(); column < values.size() && !titles.empty(); ++column)
            row[titles.back()] += "|" + values[column];
    }
    return rows;
}

uint32_t AddressOf(const std::map<std::string, std::string>& row)
{
    const auto found = row.find("Address");
    return found == row.end() || found->second.rfind("0x", 0) != 0
               ? 0
               : static_cast<uint32_t>(std::stoul(found->second, nullptr, 16));
}

struct RoadCase
{
    const char* name;
    SimCoreType core;
    const char* elf;
    const char* cpu;
};

void PrintTo(const RoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class TraceRoad : public testing::TestWithParam<RoadCase>
{
protected:
    void SetUp() override { JLinkSim_Reset(); }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }
};

// The trace window lists the instructions the core executed, each with the program's own
// instruction in its instruction column (and, for the MTB, its Opcode column); the function
// trace has a row for every call and interrupt the firmware made, in order, and each of its rows
// stands at an instruction the core executed.
TEST_P(TraceRoad, TheWindowsShowWhatTheFirmwareExecutedAndCalled)
{
    ZEL_IN_OWN_PROCESS();
    const RoadCase& c = GetParam();
    const Disassembly program = Disassemble(c.elf);
    ASSERT_FALSE(program.instructions.empty()) << "arm-none-eabi-objdump read nothing of " << c.elf;
    // The end of the first SysTick interrupt: its handler's return.
    const uint32_t handlerReturn = FirstReturnOf(program, "SysTickHandler");
    ASSERT_NE(handlerReturn, 0u);

    const std::unique_ptr<SimBoard> board = VeskAttachBoard(c.core);
    board->RecordExecutedPcs(true);
    const std::string elf = VeskPrivateCopyOf(c.elf);
    VeskRunOptions run;
    run.library = VeskLibraryPath("liborbeck.so");
    run.driverOptions = {"--cpu", c.cpu, "--drv_communication", "USB0", "--drv_interface", "SWD"};
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.traceOn = true;
    char breakAt[32];
    std::snprintf(breakAt, sizeof breakAt, "break 0x%08X", handlerReturn);
    const VeskSessionOutcome outcome =
        RunVeskSession(run, {"load " + elf, "reset", breakAt, "go", "wait 60s", "trace print Driver-Trace",
                             "trace print Function-Trace"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_GT(executed.size(), 1000u);

    // The trace rows are the instructions the board executed, from reset to the handler's
    // return (which the halt left unexecuted).
    std::map<int64_t, uint32_t> itemAddresses;
    std::vector<uint32_t> listed;
    size_t instructionCells = 0;
    for (const std::map<std::string, std::string>& row : WindowRows(outcome.out, "trace print Driver-Trace"))
    {
        const uint32_t address = AddressOf(row);
        if (address == 0)
            continue;
        SCOPED_TRACE(row.at("#") + " at " + row.at("Address"));
        listed.push_back(address);
        itemAddresses[std::stoll(row.at("#"))] = address;
        const auto instruction = program.instructions.find(address);
        ASSERT_NE(instruction, program.instructions.end()) << "no instruction of the program there";
        // The window's instruction column: the encoding and the instruction the program holds
        // there. An instruction that failed its condition is listed without it.
        std::istringstream words(row.at("Trace"));
        std::string encoding;
        std::string mnemonic;
        words >> encoding >> mnemonic;
        if (encoding.empty() && row.count("Comment") && !row.at("Comment").empty())
            continue;
        EXPECT_EQ(encoding, instruction->second.encoding);
        EXPECT_EQ(Mnemonic(mnemonic), Mnemonic(instruction->second.mnemonic));
        if (row.count("Opcode") && c.core == SimCoreType::CortexM0Plus)
        {
            EXPECT_EQ(row.at("Opcode"), instruction->second.encoding);
        }
        ++instructionCells;
    }
    ASSERT_EQ(listed.size(), executed.size());
    EXPECT_EQ(listed, executed);
    EXPECT_GT(instructionCells, executed.size() * 9 / 10);

    // What the firmware called: every entry of one of its functions after the first instruction
    // (the reset handler, where the trace begins), each a call or an interrupt.
    std::vector<std::string> called;
    for (size_t index = 1; index < executed.size(); ++index)
        if (const auto function = program.functions.find(executed[index]);
            function != program.functions.end())
            called.push_back(function->second);
    ASSERT_GE(std::count(called.begin(), called.end(), "LoopBody"), 2);
    ASSERT_EQ(called.back(), "SysTickHandler");

    // The function trace: a row where each call or interrupt took effect, named after the
    // function entered, and a row where each return came back to, named with its offset.
    std::vector<std::string> rowsCalled;
    const std::vector<std::map<std::string, std::string>> functionRows =
        WindowRows(outcome.out, "trace print Function-Trace");
    ASSERT_FALSE(functionRows.empty());
    for (const std::map<std::string, std::string>& row : functionRows)
    {
        SCOPED_TRACE(row.at("#") + " " + row.at("Trace"));
        const auto item = itemAddresses.find(std::stoll(row.at("#")));
        ASSERT_NE(item, itemAddresses.end());
        EXPECT_EQ(AddressOf(row), item->second);
        const std::string& text = row.at("Trace");
        if (text.find(" + ") == std::string::npos)
        {
            rowsCalled.push_back(text);
            EXPECT_EQ(program.functions.count(item->second), 1u) << "a call row at a function's start";
        }
    }
    EXPECT_EQ(rowsCalled, called);
}

// A save the library cannot write fails the command: the user reads why, and vesk does not say
// it saved. A save that can be written is saved.
TEST_F(TraceRoad, ASaveToAPlaceThatCannotBeWrittenFailsTheCommand)
{
    ZEL_IN_OWN_PROCESS();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM0Plus);
    const std::string elf = VeskPrivateCopyOf(ZEL_FIRMWARE_M0PLUS_ELF);
    const std::string folder = std::filesystem::path(elf).parent_path().string();
    const std::string unwritable = folder + "/no-such-folder/trace.txt";
    VeskRunOptions run;
    run.library = VeskLibraryPath("liborbeck.so");
    run.driverOptions = {"--cpu", "Cortex-M0+", "--drv_communication", "USB0", "--drv_interface", "SWD"};
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.traceOn = true;
    const std::vector<std::string> lines = {"load " + elf, "reset", "break Accumulate", "go", "wait 60s"};
    std::vector<std::string> saving = lines;
    saving.push_back("trace save Driver-Trace " + folder + "/trace.txt");
    const VeskSessionOutcome saved = RunVeskSession(run, saving);
    EXPECT_EQ(saved.status, 0) << saved.out + saved.shown;
    EXPECT_NE(saved.out.find("saved Driver-Trace to "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder + "/trace.txt"));

    std::vector<std::string> failing = lines;
    failing.push_back("trace save Driver-Trace " + unwritable);
    const VeskSessionOutcome failed = RunVeskSession(run, failing);
    SCOPED_TRACE(failed.out + failed.shown);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out.find("saved Driver-Trace"), std::string::npos);
    EXPECT_NE(failed.shown.find("the library could not save Driver-Trace: "), std::string::npos);
    EXPECT_NE(failed.shown.find(unwritable + ": No such file or directory"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

// What a program prints on both its streams, and its exit status.
// The README's session, typed as a user types it: vesk's board of a Cortex-M0+, the trace
// switched on from the command line, the MTB trace listed from the program's first instruction.
// The trace is captured only where the driver captures it: vesk says so for --trace alone.
TEST(VeskTraceCommandLine, ACortexM0PlusBoardListsItsMtbTrace)
{
    const std::string elf = VeskPrivateCopyOf(ZEL_FIRMWARE_M0PLUS_ELF);
    const std::string library = VeskLibraryPath("liborbeck.so");
    const std::string script = " -c 'load " + elf + "' -c reset -c 'break Accumulate' -c go -c 'wait 60s'" +
                               " -c 'trace print Driver-Trace' " + library +
                               " --cpu Cortex-M0+ --drv_communication USB0 --drv_interface SWD";
    const VeskProgramRun run =
        RunVeskProgram(std::string(ZEL_VESK_PROGRAM) + " --board Cortex-M0+ --testing --trace" + script);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::map<std::string, std::string>> rows =
        WindowRows(run.output, "trace print Driver-Trace");
    std::vector<uint32_t> listed;
    for (const std::map<std::string, std::string>& row : rows)
        if (const uint32_t address = AddressOf(row))
            listed.push_back(address);
    ASSERT_GT(listed.size(), 100u);
    // From the reset handler's first instruction to the call of the function it stopped at.
    const Disassembly program = Disassemble(ZEL_FIRMWARE_M0PLUS_ELF);
    EXPECT_EQ(listed.front(), SimImage::FromElf(ZEL_FIRMWARE_M0PLUS_ELF).Entry().value_or(1) & ~1u);
    const auto last = program.instructions.find(listed.back());
    ASSERT_NE(last, program.instructions.end());
    EXPECT_EQ(last->second.mnemonic, "bl");
    auto function = program.functions.upper_bound(listed.back());
    ASSERT_NE(function, program.functions.begin());
    EXPECT_EQ((--function)->second, "LoopBody");

    const VeskProgramRun alone =
        RunVeskProgram(std::string(ZEL_VESK_PROGRAM) + " --board Cortex-M0+ --trace" + script);
    EXPECT_EQ(alone.status, 2) << alone.output;
    EXPECT_NE(alone.output.find("--trace needs --testing"), std::string::npos) << alone.output;
}

INSTANTIATE_TEST_SUITE_P(Orbeck, TraceRoad,
                         testing::Values(RoadCase{"MtbOnACortexM0Plus", SimCoreType::CortexM0Plus,
                                                  ZEL_FIRMWARE_M0PLUS_ELF, "Cortex-M0+"},
                                         RoadCase{"Etm3OnACortexM4", SimCoreType::CortexM4, ZEL_FIRMWARE_ELF,
                                                  "Cortex-M4"}),
                         [](const testing::TestParamInfo<RoadCase>& info)
                         { return std::string(info.param.name); });

} // namespace
