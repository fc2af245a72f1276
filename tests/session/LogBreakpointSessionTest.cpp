// A log breakpoint set by a setup macro in a whole Talvik session: libtalvik.so loaded by the
// host's session runner, the firmware running on the simulated board. Each pass of the main loop
// writes a numbered line to the host's log and the firmware runs on, until a code breakpoint
// set by the same macro file stops it.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{

using LogBreakpointSession = TalvikBoardSession;

// The code breakpoint lets Accumulate's first two calls go on and stops the third; the log line
// before each call is written while the firmware runs, numbered from 0.
TEST_F(LogBreakpointSession, ASetupMacroLogBreakpointWritesALineForEveryPassWhileTheFirmwareRuns)
{
    ZEL_IN_OWN_PROCESS();
    // The line of main's loop that calls LoopBody, passed once per pass.
    const std::string line = SourceLineOf(ZEL_FIRMWARE_SOURCE_DIR, "main.c", "LoopBody();");
    ASSERT_FALSE(line.empty());
    const std::string macro = testing::TempDir() + "setlog.mac";
    std::ofstream(macro) << "__setLogBreak(\"" << line << "\", \"loop pass\", \"TEXT\", \"\", \"TRUE\");\n"
                         << "__setCodeBreak(\"Accumulate\", 2, \"\", \"TRUE\", \"\");\n";
    const VeskSessionOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "reset", "macro " + macro, "go", "wait 20s", "print g_calls", "log"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    const std::string& out = run.out;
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
