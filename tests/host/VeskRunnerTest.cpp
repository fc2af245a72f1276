// The session runner against a recording driver loaded with dlopen: the host's calling order,
// what each command does through the entries, and how failures end the script and the session.
#include "vesk/VeskRunner.h"
#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxProgressRecorder.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string FirmwareElf()
{
    return ZEL_FIRMWARE_ELF;
}

class SessionRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logPath = testing::TempDir() + "recording_driver_" + std::to_string(getpid()) + ".log";
        std::remove(logPath.c_str());
        setenv("ZEL_RECORDING_DRIVER_LOG", logPath.c_str(), 1);
        unsetenv("ZEL_RECORDING_DRIVER_ANSWERS");
    }
    void TearDown() override
    {
        std::remove(logPath.c_str());
        for (const std::string& file : files)
            std::remove(file.c_str());
    }

    // A file of the test's own, removed at the end.
    std::string WriteFile(const std::string& name, const std::string& text)
    {
        const std::string path = testing::TempDir() + name + "_" + std::to_string(getpid());
        std::ofstream(path) << text;
        files.push_back(path);
        return path;
    }

    int Run(const std::vector<std::string>& lines, const std::string& answers = {},
            UxProgressBarProvider* progress = nullptr, std::optional<UxUsingMode> mode = {})
    {
        setenv("ZEL_RECORDING_DRIVER_ANSWERS", answers.c_str(), 1);
        VeskRunOptions options;
        options.library = ZEL_RECORDING_DRIVER;
        options.driverOptions = {"--cpu", "Cortex-M4"};
        options.progress = progress;
        if (mode)
            options.usingMode = static_cast<int32_t>(*mode);
        for (size_t i = 0; i < lines.size(); ++i)
        {
            VeskCommand command;
            bool empty = false;
            std::string error;
            EXPECT_TRUE(VeskParseLine(lines[i], "t:" + std::to_string(i + 1), command, empty, error))
                << error;
            options.commands.push_back(command);
        }
        out.str({});
        err.str({});
        VeskRunner runner(out, err);
        const int status = runner.Run(options);
        EXPECT_FALSE(runner.Stranded());
        return status;
    }

    std::vector<std::string> Log() const
    {
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The log's lines whose first word is one of `names`, as that word.
    std::vector<std::string> Entries(const std::set<std::string>& names) const
    {
        std::vector<std::string> picked;
        for (const std::string& line : Log())
        {
            const std::string word = line.substr(0, line.find(' '));
            if (names.count(word))
                picked.push_back(word);
        }
        return picked;
    }

    bool Logged(const std::string& text) const
    {
        const std::vector<std::string> lines = Log();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::string logPath;
    std::vector<std::string> files;
    std::ostringstream out;
    std::ostringstream err;
};

const std::set<std::string> kSessionEntries = {
    "DbDriverInit",    "DbOptionsParse",
    "DbSetupComplete", "RegisterMacroFunctions",
    "DbPropertyQuery", "DbSessionStart",
    "DbDownloadBegin", "DbDownloadEnd",
    "DbTargetReset",   "DbTargetStep",
    "DbTargetGo",      "DbTargetStop",
    "__recordingMark", "UnregisterMacroFunctions",
    "DbDriverExit",
};

TEST_F(SessionRunner, RunsTheHostsCallingOrderAroundTheScript)
{
    const std::string macro = WriteFile("mark.mac", "__recordingMark(\"loaded\");\n");
    const int status =
        Run({"load " + FirmwareElf(), "verify", "reset", "step 2", "registers", "print g_counter",
             "write 0x20000100 0x11223344", "read 0x20000100 4", "go", "stop", "macro " + macro});
    EXPECT_EQ(status, VeskExitOk) << out.str() << err.str();
    EXPECT_EQ(err.str(), "");

    // The stop may reach the driver before the execution thread has entered the go; the driver
    // then ends that go at once. Either way both come between the steps and the macro.
    std::set<std::string> ordered = kSessionEntries;
    ordered.erase("DbTargetGo");
    ordered.erase("DbTargetStop");
    EXPECT_EQ(Entries(ordered),
              (std::vector<std::string>{"DbDriverInit", "DbOptionsParse", "DbSetupComplete",
                                        "RegisterMacroFunctions", "DbPropertyQuery", "DbSessionStart",
                                        "DbDownloadBegin", "DbDownloadEnd", "DbTargetReset", "DbTargetReset",
                                        "DbTargetStep", "DbTargetStep", "__recordingMark",
                                        "UnregisterMacroFunctions", "DbDriverExit"}));
    const std::vector<std::string> run =
        Entries({"DbTargetStep", "DbTargetGo", "DbTargetStop", "__recordingMark"});
    EXPECT_EQ(std::set<std::string>(run.begin() + 2, run.end() - 1),
              (std::set<std::string>{"DbTargetGo", "DbTargetStop"}));
    EXPECT_EQ(run.size(), 5u);
    EXPECT_TRUE(Logged("DbOptionsParse --cpu Cortex-M4 -> 0"));
    EXPECT_TRUE(Logged("DbPropertyQuery zel_application_download -> 0"));
    EXPECT_TRUE(Logged("DbDownloadBegin " + FirmwareElf() + " -> 0"));
    EXPECT_TRUE(Logged("DbMemoryWrite 0:0x08000000 648 -> 0"));
    EXPECT_TRUE(Logged("DbMemoryWrite 0:0x08000288 40 -> 0")) << "initialised data goes where flash keeps it";
    EXPECT_TRUE(Logged("DbDownloadEnd 0x08000045 -> 0"));
    EXPECT_TRUE(Logged("__recordingMark with 1 argument(s) -> 0"));

    const std::string shown = out.str();
    for (const char* text :
         {"DbDriverInit: 0\n", "DbSetupComplete: 0\n", "DbSessionStart: 0\n", "> load ",
          "loaded " ZEL_FIRMWARE_ELF ": 688 bytes in 2 segment(s), entry 0x08000045\n",
          "verified 688 bytes: the target holds the program\n", "DbTargetReset: 0\n",
          "stepped 2 instruction(s): PC 0x08000048", "PC    0x08000048\n", "g_counter = 0\n",
          "0x20000100: 44 33 22 11\n", "target running\n",
          "target halted: DbTargetGo answered 0 (stopped), stopped on request, PC 0x08000048",
          "ran macro file ", "DbDriverExit: 0\n"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
}

TEST_F(SessionRunner, AFailedEntryEndsTheSessionWhereTheHostWould)
{
    struct Case
    {
        std::string answers;
        std::vector<std::string> entries;
        std::string shown;
        std::string says;
    };
    const Case cases[] = {
        {"DbDriverInit=-13", {"DbDriverInit"}, "DbDriverInit: -13\n", "vesk: DbDriverInit failed with -13"},
        {"DbOptionsParse=-4",
         {"DbDriverInit", "DbOptionsParse", "DbDriverExit"},
         "DbOptionsParse: -4\n",
         "vesk: DbOptionsParse failed with -4; the session ends"},
        {"DbSetupComplete=-1",
         {"DbDriverInit", "DbOptionsParse", "DbSetupComplete", "DbDriverExit"},
         "DbSetupComplete: -1\n",
         "vesk: DbSetupComplete failed with -1"},
        {"DbPropertyQuery=-1",
         {"DbDriverInit", "DbOptionsParse", "DbSetupComplete", "RegisterMacroFunctions", "DbPropertyQuery",
          "UnregisterMacroFunctions", "DbDriverExit"},
         "DbPropertyQuery zel_application_download: -1\n",
         "vesk: the driver refused the application download's announcement (-1)"},
        {"DbSessionStart=-2",
         {"DbDriverInit", "DbOptionsParse", "DbSetupComplete", "RegisterMacroFunctions", "DbPropertyQuery",
          "DbSessionStart", "UnregisterMacroFunctions", "DbDriverExit"},
         "DbSessionStart: -2\n",
         "vesk: DbSessionStart failed with -2"},
        {"DbDriverExit=-1",
         {"DbDriverInit", "DbOptionsParse", "DbSetupComplete", "RegisterMacroFunctions", "DbPropertyQuery",
          "DbSessionStart", "DbDownloadBegin", "DbDownloadEnd", "DbTargetReset", "UnregisterMacroFunctions",
          "DbDriverExit"},
         "DbDriverExit: -1\n",
         "vesk: DbDriverExit failed with -1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answers);
        std::remove(logPath.c_str());
        EXPECT_EQ(Run({"load " + FirmwareElf()}, c.answers), VeskExitFailed);
        EXPECT_EQ(Entries(kSessionEntries), c.entries);
        EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    }
}

TEST_F(SessionRunner, TheFirstFailingCommandEndsTheScriptAndTheSessionStillEnds)
{
    const std::string wrongArguments =
        WriteFile("wrong.mac", "__recordingMark(\"one\");\n__recordingMark();\n");
    const std::string unknownFunction = WriteFile("unknown.mac", "__nosuch(1);\n");
    struct Case
    {
        std::vector<std::string> lines;
        std::string answers;
        std::string says;
        std::string logged = {}; // an entry the session called on the way
    };
    const std::string load = "load " + FirmwareElf();
    const Case cases[] = {
        {{"load /nonexistent/app.elf"},
         "",
         "t:1: cannot load '/nonexistent/app.elf': No such file or directory"},
        {{"load " ZEL_MISFIT_ELF},
         "",
         "DbMemoryWrite answered -1 for 140 bytes at 0x00008000; only 0 of 256 bytes reached the target"},
        {{load}, "DbDownloadBegin=-2", "DbDownloadBegin answered -2; nothing was written"},
        {{load}, "DbDownloadEnd=-1", "DbDownloadEnd answered -1"},
        {{load, "write 0x08000000 0xA5 1", "verify"},
         "",
         "t:3: 1 of 688 bytes differ from the program\n  0x08000000: expected 0x00, found 0xA5"},
        {{"verify"}, "", "t:1: cannot verify: no program is loaded"},
        {{"read 0x40000000 4"}, "", "t:1: cannot read 4 bytes at 0x40000000 (DbMemoryRead answered -1)"},
        {{"write 0x40000000 1"}, "", "t:1: cannot write 4 bytes at 0x40000000 (DbMemoryWrite answered -1)"},
        {{load, "print no_such_thing"},
         "",
         "t:2: cannot print no_such_thing: unknown symbol 'no_such_thing'"},
        {{"macro " + wrongArguments},
         "",
         "t:1: macro file " + wrongArguments + ": line 2: __recordingMark failed with status -1"},
        {{"macro " + unknownFunction}, "", "line 1: unknown macro function '__nosuch'"},
        {{"macro /nonexistent/setup.mac"}, "", "cannot open macro file '/nonexistent/setup.mac'"},
        // A folder opens like a file and reads as nothing: no macro file that ran.
        {{"macro " + testing::TempDir()},
         "",
         "cannot open macro file '" + testing::TempDir() + "': it is a folder"},
        {{"go", "wait 50ms"}, "", "t:2: the target did not halt within 50ms", "DbTargetStop"},
        {{"go", "step"}, "", "t:2: the target is running: stop it, or wait until it halts, first"},
        {{"go", "wait 60s"}, "DbTargetGo=-1", "DbTargetGo failed with -1"},
        {{"step 3"}, "DbTargetStep=-4", "t:1: DbTargetStep failed with -4 after 0 instruction(s)"},
        {{"reset"}, "DbTargetReset=-1", "t:1: DbTargetReset failed with -1; the target was not reset"},
        {{load},
         "DbTargetReset=-1",
         "t:1: reset after the download: DbTargetReset failed with -1; the target was not reset"},
        {{"flash erase 1"}, "", "t:1: flash erase needs a flash board: start vesk with --flash-board FILE"},
        // A library without the framework's door runs no flash loader.
        {{"flash board /nonexistent/sim.board"}, "", "t:1: the library has no flash loader"},
        {{"go", "flash blankcheck"},
         "",
         "t:2: the target is running: stop it, or wait until it halts, first"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lines.back() + " " + c.answers);
        std::remove(logPath.c_str());
        std::vector<std::string> lines = c.lines;
        lines.push_back("write 0x20000200 7");
        EXPECT_EQ(Run(lines, c.answers), VeskExitFailed) << out.str();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_FALSE(Logged("DbMemoryWrite 0:0x20000200")) << "the command after the failing one did not run";
        const std::vector<std::string> log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "DbDriverExit -> 0") << "the session ended cleanly";
        if (!c.logged.empty())
        {
            EXPECT_TRUE(Logged(c.logged));
        }
    }
}

TEST_F(SessionRunner, AGoThatFailsAfterTheLastCommandStillFailsTheRun)
{
    EXPECT_EQ(Run({"go"}, "DbTargetGo=-1"), VeskExitFailed) << out.str();
    EXPECT_NE(err.str().find("DbTargetGo failed with -1"), std::string::npos) << err.str();
    EXPECT_EQ(Log().back(), "DbDriverExit -> 0");
}

// As a host does, in every mode: the target is reset after each download of the application,
// before the session's start is announced, and the driver hears of each reset (kernel code 4)
// once it succeeded.
TEST_F(SessionRunner, EveryResetIsFollowedByTheKernelsResetNotificationInEveryMode)
{
    const auto resets = [this]
    {
        std::vector<std::string> picked;
        for (const std::string& line : Log())
            if (line == "Notify 4" || line == "Notify 9" || line.rfind("DbTargetReset ", 0) == 0 ||
                line.rfind("DbDownloadEnd ", 0) == 0 || line.rfind("DbTargetGo ", 0) == 0)
                picked.push_back(line.substr(0, std::min(line.find(" -> "), line.find(" run"))));
        return picked;
    };
    for (const UxUsingMode mode :
         {UxUsingMode::Batch, UxUsingMode::Testing, UxUsingMode::IDE, UxUsingMode::Eclipse})
    {
        SCOPED_TRACE(static_cast<int>(mode));
        std::remove(logPath.c_str());
        EXPECT_EQ(
            Run({"load " + FirmwareElf(), "go", "stop", "reset", "load " + FirmwareElf()}, {}, nullptr, mode),
            VeskExitOk)
            << out.str() << err.str();
        EXPECT_EQ(resets(),
                  (std::vector<std::string>{"DbDownloadEnd 0x08000045", "DbTargetReset", "Notify 4",
                                            "Notify 9", "DbTargetGo", "DbTargetReset", "Notify 4",
                                            "DbDownloadEnd 0x08000045", "DbTargetReset", "Notify 4"}));
        EXPECT_NE(out.str().find("reset after the download: DbTargetReset: 0\n"), std::string::npos)
            << out.str();
        // A reset that failed is not announced.
        std::remove(logPath.c_str());
        EXPECT_EQ(Run({"reset"}, "DbTargetReset=-1", nullptr, mode), VeskExitFailed);
        EXPECT_FALSE(Logged("Notify 4"));
    }
}

// An assignment prints the place it wrote and the value it now holds, once.
TEST_F(SessionRunner, AnAssignmentPrintsThePlaceAndItsNewValue)
{
    EXPECT_EQ(Run({"load " + FirmwareElf(), "print g_counter = 5", "print g_counter",
                   "print/x g_array[2] = 0x20", "print g_array[2] == 32"}),
              VeskExitOk)
        << err.str();
    const std::string shown = out.str();
    for (const char* text : {"> print g_counter = 5\ng_counter = 5\n", "> print g_counter\ng_counter = 5\n",
                             "\ng_array[2] = 0x00000020\n", "\ng_array[2] == 32 = 1\n"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    EXPECT_EQ(shown.find("= 5 = 5"), std::string::npos) << shown;
}

TEST_F(SessionRunner, AHaltOnABreakpointReportsTheHitsAndThePc)
{
    EXPECT_EQ(Run({"load " + FirmwareElf(), "reset", "go", "wait 60s", "step"}, "DbTargetGo=halt"),
              VeskExitOk)
        << err.str();
    EXPECT_NE(
        out.str().find("target halted: DbTargetGo answered 2 (stopped for the user), hits 1, PC 0x0800004C"),
        std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("stepped 1 instruction(s): PC 0x0800004E"), std::string::npos) << out.str();
}

TEST_F(SessionRunner, TheDownloadMovesTheProgressBarToItsEnd)
{
    UxProgressRecorder recorder;
    ASSERT_EQ(Run({"load " + FirmwareElf()}, "", &recorder), VeskExitOk) << err.str();
    const std::vector<std::string>& events = recorder.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "open Downloading|" + FirmwareElf() + "|0..688|fixed");
    EXPECT_NE(std::find(events.begin(), events.end(), "set 688"), events.end());
    EXPECT_EQ(events.back(), "close Downloading");
    EXPECT_EQ(recorder.OpenBars(), 0);
}

TEST_F(SessionRunner, ALongRunOfStepsShowsItsProgress)
{
    UxProgressRecorder recorder;
    const uint64_t steps = VeskRunner::kStepProgressFrom + 100;
    ASSERT_EQ(
        Run({"load " + FirmwareElf(), "reset", "step " + std::to_string(steps), "step 5"}, "", &recorder),
        VeskExitOk)
        << err.str();
    const std::vector<std::string>& events = recorder.Events();
    const std::string opened =
        "open Stepping|" + std::to_string(steps) + " instructions|0.." + std::to_string(steps) + "|fixed";
    EXPECT_EQ(std::count(events.begin(), events.end(), opened), 1) << "one bar: a short run shows none";
    const auto open = std::find(events.begin(), events.end(), opened);
    const auto close = std::find(open, events.end(), "close Stepping");
    ASSERT_NE(close, events.end());
    EXPECT_GT(close - open, 2) << "the bar moved on the way";
    EXPECT_EQ(*(close - 1), "set " + std::to_string(steps));
    EXPECT_EQ(recorder.OpenBars(), 0);
}

TEST_F(SessionRunner, TraceCommandsNeedALibraryWithWindows)
{
    // The recording driver carries no framework of its own.
    EXPECT_EQ(Run({"trace windows"}), VeskExitFailed);
    EXPECT_NE(err.str().find("t:1: the library has no windows to show"), std::string::npos) << err.str();
}

TEST_F(SessionRunner, ADriverThatCannotBeLoadedIsABadUse)
{
    VeskRunOptions options;
    options.library = "/nonexistent/libdriver.so";
    VeskRunner runner(out, err);
    EXPECT_EQ(runner.Run(options), VeskExitUsage);
    EXPECT_NE(err.str().find("vesk: cannot load /nonexistent/libdriver.so: "), std::string::npos)
        << err.str();
}

} // namespace
