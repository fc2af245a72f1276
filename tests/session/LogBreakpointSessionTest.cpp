// A log breakpoint set by a setup macro in a whole Talvik session: libtalvik.so loaded by the
// host's session runner, the firmware running on the simulated board. Each pass of the main loop
// writes a numbered line to the host's log and the firmware runs on, until a code breakpoint
// set by the same macro file stops it.
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskScript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The line of main's loop that calls LoopBody, passed once per pass.
std::string LoopLine()
{
    std::ifstream in(ZEL_FIRMWARE_SOURCE_DIR "/main.c");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find("LoopBody();") != std::string::npos)
            return "main.c:" + std::to_string(number);
    return {};
}

class LogBreakpointSession : public testing::Test
{
protected:
    void SetUp() override
    {
        board = std::make_unique<SimBoard>();
        StlinkSim_SetProbes({StlinkSimProbe{}});
        StlinkSim_AttachBoard(board.get());
    }
    void TearDown() override { StlinkSim_AttachBoard(nullptr); }

    int Run(const std::vector<std::string>& lines, std::string& out)
    {
        VeskRunOptions run;
        run.library = std::string(ZEL_LIBRARY_DIR) + "/libtalvik.so";
        run.driverOptions = {"--cpu", "Cortex-M4"};
        for (size_t i = 0; i < lines.size(); ++i)
        {
            VeskCommand command;
            bool empty = false;
            std::string error;
            EXPECT_TRUE(VeskParseLine(lines[i], "-c " + std::to_string(i + 1), command, empty, error))
                << error;
            run.commands.push_back(command);
        }
        std::ostringstream output;
        std::ostringstream err;
        VeskRunner runner(output, err);
        const int status = runner.Run(run);
        out = output.str() + err.str();
        return status;
    }

    std::unique_ptr<SimBoard> board;
};

// The code breakpoint lets Accumulate's first two calls go on and stops the third; the log line
// before each call is written while the firmware runs, numbered from 0.
TEST_F(LogBreakpointSession, ASetupMacroLogBreakpointWritesALineForEveryPassWhileTheFirmwareRuns)
{
    ZEL_IN_OWN_PROCESS();
    const std::string line = LoopLine();
    ASSERT_FALSE(line.empty());
    const std::string macro = testing::TempDir() + "setlog.mac";
    std::ofstream(macro) << "__setLogBreak(\"" << line << "\", \"loop pass\", \"TEXT\", \"\", \"TRUE\");\n"
                         << "__setCodeBreak(\"Accumulate\", 2, \"\", \"TRUE\", \"\");\n";
    std::string out;
    const int status = Run(
        {"load " ZEL_FIRMWARE_ELF, "reset", "macro " + macro, "go", "wait 20s", "print g_calls", "log"}, out);
    SCOPED_TRACE(out);
    EXPECT_EQ(status, 0);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(out, id, std::regex("__setLogBreak: status 0, result ([1-9][0-9]*)")));
    EXPECT_NE(out.find("user breakpoint "), std::string::npos) << "the code breakpoint stopped the firmware";

    // The label is the source file's name, the line and the column.
    const std::string label =
        "log: \\[" + std::regex_replace(line, std::regex("\\."), "\\.") + "\\.[0-9]+\\] ";
    std::vector<std::string> numbers;
    const std::regex logged(label + "#([0-9]+) loop pass\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), logged); it != std::sregex_iterator(); ++it)
        numbers.push_back((*it)[1].str());
    EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2"}));
    const std::string calls = std::regex_search(out, id, std::regex("g_calls = ([0-9]+)")) ? id[1].str() : "";
    EXPECT_EQ(calls, "2") << "two passes ran through Accumulate before the stop";
}

} // namespace
