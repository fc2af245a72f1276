// vesk: the command-line debugger host. It loads a driver library, runs a debug session against
// the kernel stand-in in the host's calling order, and runs a short command script on the way.
// See Usage() for the command line and VeskScriptHelp() for the script language.
#include "kernel/KsProblems.h"
#include "norfra/UxTerminalProgressBar.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "vesk/VeskBoard.h"
#include "vesk/VeskLineStream.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskScript.h"
#include "vesk/VeskSession.h"
#include "vesk/VeskWindows.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

const char* const kUsage =
    "usage: vesk [OPTIONS] LIBRARY [DRIVER-OPTIONS...]\n"
    "\n"
    "Loads the driver LIBRARY (libtalvik.so or liborbeck.so) by its path and runs a debug session\n"
    "against the kernel stand-in, in the order a debugger host calls a driver:\n"
    "DbDriverInit, DbOptionsParse with the DRIVER-OPTIONS (such as --cpu Cortex-M4),\n"
    "DbSetupComplete, the registration of the driver's macro functions, the announcement of the\n"
    "application's download when the script loads a program, DbSessionStart, the script's\n"
    "commands, and at the end DbDriverExit (a running target is stopped first). Each entry's\n"
    "result is printed; the driver's own messages appear on standard error.\n"
    "\n"
    "Options (before LIBRARY; everything after LIBRARY goes to the driver):\n"
    "  -f, --script FILE     run the commands of FILE\n"
    "  -c, --command TEXT    run one command; -f and -c may be given several times and run in\n"
    "                        the order given\n"
    "  --stop-limit LIMIT    how long a target may take to halt after a stop request or a\n"
    "                        step, as in 500ms or 5s, from 1ms to 86400s (30s when not given);\n"
    "                        past it vesk says so and still waits, up to 120s, for the driver\n"
    "                        to return\n"
    "  --board CORE          put a simulated board with the core CORE (Cortex-M3, Cortex-M4 or\n"
    "                        Cortex-M0+) behind the stand-ins of the ST-LINK and J-Link\n"
    "                        libraries (empty flash, held in reset until the driver connects),\n"
    "                        one probe each; the J-Link probe reaches the core's trace (a\n"
    "                        Cortex-M0+'s Micro Trace Buffer, a Cortex-M3's or M4's ETM)\n"
    "  --flash-board FILE    program what load loads into flash as an IDE does, through the\n"
    "                        passes of the flash board file FILE (each runs its flash loader\n"
    "                        in target RAM), and erase, try or blank check it with the flash\n"
    "                        command; with --board, the board's flash then changes only\n"
    "                        through its flash controller. Ctrl-C aborts a running loader\n"
    "  --testing             run as an automated test run of the host, in which the driver\n"
    "                        captures trace and offers its trace windows\n"
    "  --ide                 run as the native IDE: the driver shows its message boxes, which vesk\n"
    "                        answers (see the script command answer) and prints as \"message: \"\n"
    "                        lines, and its modal dialogs, in which vesk does what the script's\n"
    "                        dialog lines say and prints how each ended as \"dialog: \" lines\n"
    "  --trace               switch the driver's instruction trace on, as in a project whose\n"
    "                        trace was switched on in an earlier session (needs --testing)\n"
    "  --frontend PORT       run behind a front end apart from the host that listens on\n"
    "                        127.0.0.1:PORT: vesk connects to it before the driver initialises,\n"
    "                        serves it the session's services (the driver's remote-call\n"
    "                        service: its user commands and dialogs), tells it with an\n"
    "                        OPEN_SESSION command once the session is open, and the script's\n"
    "                        serve command lets it work until it closes the connection;\n"
    "                        excludes --ide and --testing\n"
    "  --frontend-stall-limit LIMIT\n"
    "                        how long the front end of --frontend may take in nothing while\n"
    "                        something waits to be sent to it before vesk lets it go, as in\n"
    "                        500ms or 60s (300s when not given: a front end that reads at all\n"
    "                        takes something in long before; see docs/frontend-protocol.md)\n"
    "  --var NAME=VALUE      give the host's argument variable $NAME$ the value VALUE, as a\n"
    "                        project does (for example TESTING_PROFILING_MODE=Sampling, the\n"
    "                        profiling mode of a --testing run); it overrides the project\n"
    "                        variables every session defines: PROJ_DIR (the session's own\n"
    "                        folder), PROJ_FNAME (vesk.vproj) and CONFIG_NAME (Debug)\n"
    "  --setting SECTION/KEY=VALUE\n"
    "                        the project's debug settings hold VALUE under KEY of SECTION, as a\n"
    "                        user left them in an earlier session (for example\n"
    "                        PowerProbe/ProbeSetup0=2 1 1 2 45 3: the power log's channel 0\n"
    "                        halts the target once its current exceeds 45 mA); may be given\n"
    "                        several times\n"
    "  -h, --help [LIBRARY]  show this text; with LIBRARY also the driver options that the\n"
    "                        library describes (its --drv_ options and its probe's)\n"
    "\n"
    "On a terminal, a download shows its progress on standard error. The target's terminal\n"
    "output (its text for the host's terminal I/O window) is printed line by line, each line\n"
    "beginning with \"terminal: \".\n"
    "\n";

const char* const kExitStatuses =
    "\n"
    "Exit status:\n"
    "  0  every entry and every command succeeded\n"
    "  1  an entry or a command failed, or a time limit passed\n"
    "  2  bad usage, a script that cannot be read or has a mistake (nothing was run), or a\n"
    "     library that cannot be loaded\n"
    "  3  the kernel stand-in saw the driver misuse the kernel (each problem is named)\n"
    "  130, 143  SIGINT (Ctrl-C) or SIGTERM ended the session: the target was stopped and the\n"
    "     session ended in order, its output complete; a second signal leaves at once\n"
    "\n"
    "Example (from the source tree, after scripts/build Sanitize): the test firmware on the\n"
    "simulated board, run to a breakpoint\n"
    "  build/sanitize/bin/vesk --board Cortex-M4 -c 'load build/sanitize/tests/firmware/zel_firmware.elf' "
    "\\\n"
    "       -c reset -c 'break Accumulate' -c go -c 'wait 5s' -c 'print g_calls' \\\n"
    "       build/sanitize/lib/libtalvik.so --cpu Cortex-M4\n";

struct CommandLine
{
    bool help = false;
    VeskRunOptions run;
    std::optional<SimCoreType> board;
};

bool ParseBoardCore(const std::string& text, std::optional<SimCoreType>& core, std::string& error)
{
    if (text == "Cortex-M3")
        core = SimCoreType::CortexM3;
    else if (text == "Cortex-M4")
        core = SimCoreType::CortexM4;
    else if (text == "Cortex-M0+")
        core = SimCoreType::CortexM0Plus;
    else
    {
        error = "--board needs Cortex-M3, Cortex-M4 or Cortex-M0+, not '" + text + "'";
        return false;
    }
    return true;
}

bool ReadScript(const std::string& path, std::string& text, std::string& error)
{
    // A folder opens as a file does, and then reads as nothing: an empty script that runs nothing.
    std::error_code failure;
    if (std::filesystem::is_directory(path, failure))
    {
        error = "cannot read script " + path + ": " + std::strerror(EISDIR);
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot read script " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad())
    {
        error = "cannot read script " + path;
        return false;
    }
    text = contents.str();
    return true;
}

// Takes the option's value from "--name=value" or from the next argument.
bool OptionValue(const std::string& argument, const std::string& longName, int& index, int argc, char** argv,
                 std::string& value)
{
    const size_t equals = argument.find('=');
    if (equals != std::string::npos && argument.compare(0, equals, longName) == 0)
    {
        value = argument.substr(equals + 1);
        return true;
    }
    if (index + 1 >= argc)
        return false;
    value = argv[++index];
    return true;
}

bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string& error)
{
    int index = 1;
    size_t commandNumber = 0;
    for (; index < argc; ++index)
    {
        const std::string argument = argv[index];
        if (argument.empty() || argument[0] != '-')
            break;
        const std::string name = argument.substr(0, argument.find('='));
        if (argument == "-h" || argument == "--help")
        {
            line.help = true;
            if (index + 1 < argc)
                line.run.library = argv[index + 1];
            return true;
        }
        std::string value;
        if (name == "-f" || name == "--script")
        {
            if (!OptionValue(argument, "--script", index, argc, argv, value))
            {
                error = argument + " needs a file name";
                return false;
            }
            std::string text;
            if (!ReadScript(value, text, error) || !VeskParseScript(text, value, line.run.commands, error))
                return false;
        }
        else if (name == "-c" || name == "--command")
        {
            if (!OptionValue(argument, "--command", index, argc, argv, value))
            {
                error = argument + " needs a command";
                return false;
            }
            VeskCommand command;
            bool empty = false;
            if (!VeskParseLine(value, "-c " + std::to_string(++commandNumber), command, empty, error))
                return false;
            if (!empty)
                line.run.commands.push_back(std::move(command));
        }
        else if (name == "--stop-limit")
        {
            if (!OptionValue(argument, "--stop-limit", index, argc, argv, value))
            {
                error = argument + " needs a time limit";
                return false;
            }
            if (!VeskParseLimit(value, line.run.stopLimit, error))
                return false;
        }
        else if (name == "--board")
        {
            if (!OptionValue(argument, "--board", index, argc, argv, value))
            {
                error = argument + " needs a core";
                return false;
            }
            if (!ParseBoardCore(value, line.board, error))
                return false;
        }
        else if (name == "--flash-board")
        {
            if (!OptionValue(argument, "--flash-board", index, argc, argv, value) || value.empty())
            {
                error = argument + " needs a board file";
                return false;
            }
            if (!VeskFullPath(value, line.run.flashBoard, error))
                return false;
        }
        else if (name == "--testing" || name == "--ide")
        {
            const auto mode = static_cast<int32_t>(name == "--ide" ? UxUsingMode::IDE : UxUsingMode::Testing);
            if (line.run.usingMode && *line.run.usingMode != mode)
            {
                error = "--ide and --testing exclude each other";
                return false;
            }
            line.run.usingMode = mode;
        }
        else if (name == "--trace")
            line.run.traceOn = true;
        else if (name == "--frontend")
        {
            if (!OptionValue(argument, "--frontend", index, argc, argv, value))
            {
                error = argument + " needs a port";
                return false;
            }
            unsigned port = 0;
            const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (failure != std::errc() || end != value.data() + value.size() || port == 0 || port > 65535)
            {
                error = "--frontend needs a port from 1 to 65535, not '" + value + "'";
                return false;
            }
            line.run.frontendPort = static_cast<uint16_t>(port);
        }
        else if (name == "--frontend-stall-limit")
        {
            if (!OptionValue(argument, "--frontend-stall-limit", index, argc, argv, value))
            {
                error = argument + " needs a time limit";
                return false;
            }
            std::chrono::milliseconds limit{0};
            if (!VeskParseLimit(value, limit, error))
                return false;
            line.run.frontendStallLimit = limit;
        }
        else if (name == "--var")
        {
            if (!OptionValue(argument, "--var", index, argc, argv, value))
            {
                error = argument + " needs NAME=VALUE";
                return false;
            }
            std::string variable;
            std::string text;
            if (!VeskParseVariable(value, variable, text, error))
                return false;
            line.run.variables.emplace_back(variable, text);
        }
        else if (name == "--setting")
        {
            if (!OptionValue(argument, "--setting", index, argc, argv, value))
            {
                error = argument + " needs SECTION/KEY=VALUE";
                return false;
            }
            VeskHostSetting setting{"Debug", {}, {}, {}};
            if (!VeskParseSetting(value, setting.section, setting.key, setting.value, error))
                return false;
            line.run.hostSettings.push_back(setting);
        }
        else
        {
            error = "unknown option " + argument + " (vesk's options come before LIBRARY)";
            return false;
        }
    }
    if (index >= argc)
    {
        error = "no driver library given";
        return false;
    }
    if (line.run.frontendStallLimit && !line.run.frontendPort)
    {
        error = "--frontend-stall-limit needs --frontend";
        return false;
    }
    if (line.run.frontendPort)
    {
        if (line.run.usingMode)
        {
            error =
                "--frontend runs the host behind a front end apart from it: it excludes --ide and --testing";
            return false;
        }
        line.run.usingMode = static_cast<int32_t>(UxUsingMode::Eclipse);
    }
    // Only a host at the screen or an automated test run has the driver capture trace.
    if (line.run.traceOn && line.run.usingMode != static_cast<int32_t>(UxUsingMode::Testing))
    {
        error = "--trace needs --testing (a command-line run of the host captures no trace)";
        return false;
    }
    line.run.library = argv[index];
    line.run.driverOptions.assign(argv + index + 1, argv + argc);
    return true;
}

// What the library says of the options it reads (they follow LIBRARY on the command line).
int PrintDriverOptions(const std::string& library)
{
    VeskSession session;
    std::string error;
    if (!session.Load(library, error))
    {
        std::cerr << "vesk: cannot load " << library << ": " << error << "\n";
        return VeskExitUsage;
    }
    const std::optional<std::string> options = session.HostText("driver options");
    std::cout << "\nDriver options of " << library << ", as it describes them (after LIBRARY):\n"
              << (options ? *options : std::string("  (the library describes none)\n"));
    return VeskExitOk;
}

// The signal that asked the session to end (0: none yet).
std::atomic<int> interruption{0};

// Held while the watch answers a signal. Once the session has ended the watch no longer wakes
// the user-interface thread: the queue it would post to goes as the process exits.
std::mutex signalAnswer;
bool sessionEnded = false;

// SIGINT and SIGTERM reach this thread alone (every other thread blocks them): the first asks
// the session to end in order and wakes the user-interface thread; a second leaves at once.
void WatchSignals(sigset_t signals)
{
    for (;;)
    {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0)
            continue;
        const std::lock_guard<std::mutex> lock(signalAnswer);
        if (interruption.exchange(signal) != 0)
            std::_Exit(128 + signal);
        if (!sessionEnded)
            UxPostToUiThread([] {});
    }
}

// After this, a wake-up the watch posted is over and no other follows.
void EndSignalWatch()
{
    const std::lock_guard<std::mutex> lock(signalAnswer);
    sessionEnded = true;
}

void StartSignalWatch()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Before any other thread exists, so that every thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WatchSignals, signals).detach();
}

} // namespace

int main(int argc, char** argv)
{
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, line, error))
    {
        std::cerr << "vesk: " << error << "\n"
                  << "usage: vesk [OPTIONS] LIBRARY [DRIVER-OPTIONS...]; vesk --help tells more\n";
        return VeskExitUsage;
    }
    if (line.help)
    {
        std::cout << kUsage << VeskScriptHelp() << kExitStatuses;
        return line.run.library.empty() ? VeskExitOk : PrintDriverOptions(line.run.library);
    }

    StartSignalWatch();
    line.run.interruption = &interruption;

    std::unique_ptr<UxTerminalProgressBar> terminal;
    if (isatty(STDERR_FILENO))
        terminal = std::make_unique<UxTerminalProgressBar>(stderr);
    line.run.progress = terminal.get();

    // The board lives as long as the process: a driver left running on a stranded session may
    // still reach it.
    static std::unique_ptr<SimBoard> board;
    if (line.board)
        board = VeskAttachBoard(*line.board, !line.run.flashBoard.empty());

    // The runner ends the session, and with it the stand-in, which names what the driver never
    // freed, before the stand-in's problems are looked at.
    // Its report goes out a whole line at a time: the driver writes lines of its own to the same
    // output from its threads. The streams live as long as the process, as a stranded runner may
    // still write.
    static VeskLineStream reportLines(std::cout);
    static VeskLineStream errorLines(std::cerr);
    auto runner = std::make_unique<VeskRunner>(reportLines, errorLines);
    int status = runner->Run(line.run);
    errorLines.SendAll();
    reportLines.SendAll();
    EndSignalWatch();
    const bool stranded = runner->Stranded();
    if (!stranded)
        runner.reset();
    const std::vector<std::string> problems = KsProblems::All();
    if (!problems.empty())
    {
        std::cerr << "vesk: the kernel stand-in saw " << problems.size() << " problem(s):\n";
        for (const std::string& problem : problems)
            std::cerr << "vesk: kernel stand-in: " << problem << "\n";
        status = VeskExitKernelProblems;
    }
    if (const int signal = interruption.load())
        status = 128 + signal;
    if (stranded)
    {
        // The driver still runs on the execution thread: nothing may be unwound or unloaded.
        errorLines.SendAll();
        reportLines.SendAll();
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(status);
    }
    if (board)
    {
        VeskDetachBoard();
        board.reset();
    }
    return status;
}
