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
#include "vesk/VeskVisibleText.h"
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
#include <string_view>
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
    "Options (before LIBRARY; everything after LIBRARY goes to the driver):\n";

const char* const kAfterOptions =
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
    size_t commandsGiven = 0; // the -c options so far, which name their commands' place
};

// How an option took its value.
enum class Taking
{
    Taken,
    // The value is wrong: the reason says how, and the refusal names the option before it.
    BadValue,
    // The value is a script that holds a mistake: the reason names the line (or the -c) itself.
    BadScript,
};

using TakeValue = Taking (*)(const std::string& value, CommandLine& line, std::string& reason);
using TakeFlag = bool (*)(CommandLine& line, std::string& reason);

// One of vesk's options. Its refusals, its help and the check of the words after LIBRARY all read
// this one row, so that each says the same of the option.
struct VeskOption
{
    const char* shortName; // "" when it has none
    const char* longName;
    // The value's name in the help ("FILE"), and what it must be, said beside the option in the
    // help and when the value is missing (empty where the name says enough). Both empty for an
    // option that takes no value.
    const char* value;
    const char* bounds;
    const char* summary;
    TakeValue takeValue; // null for an option that takes no value
    TakeFlag takeFlag;   // null for one that takes a value (and for --help, which ends the reading)
};

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// "little-endian" or "big-endian" for a text in UTF-16, by its byte-order mark or, without one,
// by the zero byte beside the first character (text in UTF-8 holds no zero bytes); null for any
// other text.
const char* Utf16ByteOrder(const std::string& text)
{
    if (text.size() < 2)
        return nullptr;
    if (text.compare(0, 2, "\xFF\xFE") == 0 || (text[0] != '\0' && text[1] == '\0'))
        return "little-endian";
    if (text.compare(0, 2, "\xFE\xFF") == 0 || (text[0] == '\0' && text[1] != '\0'))
        return "big-endian";
    return nullptr;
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
    if (const char* order = Utf16ByteOrder(text))
    {
        error =
            "cannot read script " + path + ": it is UTF-16 text (" + order + "); vesk reads scripts in UTF-8";
        return false;
    }
    // An editor that marks its text as UTF-8 begins it with the byte-order mark, which is no part
    // of the first command.
    if (text.compare(0, kUtf8ByteOrderMark.size(), kUtf8ByteOrderMark) == 0)
        text.erase(0, kUtf8ByteOrderMark.size());
    return true;
}

Taking TakeScript(const std::string& value, CommandLine& line, std::string& reason)
{
    std::string text;
    if (!ReadScript(value, text, reason))
        return Taking::BadValue;
    return VeskParseScript(text, value, line.run.commands, reason) ? Taking::Taken : Taking::BadScript;
}

Taking TakeCommand(const std::string& value, CommandLine& line, std::string& reason)
{
    VeskCommand command;
    bool empty = false;
    if (!VeskParseLine(value, "-c " + std::to_string(++line.commandsGiven), command, empty, reason))
        return Taking::BadScript;
    if (!empty)
        line.run.commands.push_back(std::move(command));
    return Taking::Taken;
}

Taking TakeStopLimit(const std::string& value, CommandLine& line, std::string& reason)
{
    return VeskParseLimit(value, line.run.stopLimit, reason) ? Taking::Taken : Taking::BadValue;
}

constexpr const char* kBoardCores = "Cortex-M3, Cortex-M4 or Cortex-M0+";

Taking TakeBoard(const std::string& value, CommandLine& line, std::string& reason)
{
    if (value == "Cortex-M3")
        line.board = SimCoreType::CortexM3;
    else if (value == "Cortex-M4")
        line.board = SimCoreType::CortexM4;
    else if (value == "Cortex-M0+")
        line.board = SimCoreType::CortexM0Plus;
    else
    {
        reason = "bad core '" + value + "': give " + kBoardCores;
        return Taking::BadValue;
    }
    return Taking::Taken;
}

Taking TakeFlashBoard(const std::string& value, CommandLine& line, std::string& reason)
{
    if (value.empty())
    {
        reason = "the board file's name is empty";
        return Taking::BadValue;
    }
    return VeskFullPath(value, line.run.flashBoard, reason) ? Taking::Taken : Taking::BadValue;
}

bool TakeHostMode(CommandLine& line, UxUsingMode mode, std::string& reason)
{
    if (line.run.usingMode && *line.run.usingMode != static_cast<int32_t>(mode))
    {
        reason = "--ide and --testing exclude each other";
        return false;
    }
    line.run.usingMode = static_cast<int32_t>(mode);
    return true;
}

bool TakeTesting(CommandLine& line, std::string& reason)
{
    return TakeHostMode(line, UxUsingMode::Testing, reason);
}

bool TakeIde(CommandLine& line, std::string& reason)
{
    return TakeHostMode(line, UxUsingMode::IDE, reason);
}

bool TakeTrace(CommandLine& line, std::string&)
{
    line.run.traceOn = true;
    return true;
}

constexpr const char* kPortBounds = "a port number from 1 to 65535";

Taking TakeFrontend(const std::string& value, CommandLine& line, std::string& reason)
{
    unsigned port = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (failure != std::errc() || end != value.data() + value.size() || port == 0 || port > 65535)
    {
        reason = "bad port '" + value + "': give " + kPortBounds;
        return Taking::BadValue;
    }
    line.run.frontendPort = static_cast<uint16_t>(port);
    return Taking::Taken;
}

Taking TakeFrontendStallLimit(const std::string& value, CommandLine& line, std::string& reason)
{
    std::chrono::milliseconds limit{0};
    if (!VeskParseLimit(value, limit, reason))
        return Taking::BadValue;
    line.run.frontendStallLimit = limit;
    return Taking::Taken;
}

Taking TakeVariable(const std::string& value, CommandLine& line, std::string& reason)
{
    std::string variable;
    std::string text;
    if (!VeskParseVariable(value, variable, text, reason))
        return Taking::BadValue;
    line.run.variables.emplace_back(variable, text);
    return Taking::Taken;
}

Taking TakeSetting(const std::string& value, CommandLine& line, std::string& reason)
{
    VeskHostSetting setting{"Debug", {}, {}, {}};
    if (!VeskParseSetting(value, setting.section, setting.key, setting.value, reason))
        return Taking::BadValue;
    line.run.hostSettings.push_back(setting);
    return Taking::Taken;
}

constexpr const char* kHelpLong = "--help";

// In the order the help lists them.
const VeskOption kOptions[] = {
    {"-f", "--script", "FILE", "", "run the commands of FILE", &TakeScript, nullptr},
    {"-c", "--command", "TEXT", "",
     "run one command; -f and -c may be given several times and run in the order given", &TakeCommand,
     nullptr},
    {"", "--stop-limit", "LIMIT", kVeskLimitForm,
     "how long a target may take to halt after a stop request or a step (30s when not given); past it vesk "
     "says so and still waits, up to 120s, for the driver to return",
     &TakeStopLimit, nullptr},
    {"", "--board", "CORE", kBoardCores,
     "put a simulated board with the core CORE behind the stand-ins of the ST-LINK and J-Link libraries "
     "(empty flash, held in reset until the driver connects), one probe each; the J-Link probe reaches the "
     "core's trace (a Cortex-M0+'s Micro Trace Buffer, a Cortex-M3's or M4's ETM)",
     &TakeBoard, nullptr},
    {"", "--flash-board", "FILE", "",
     "program what load loads into flash as an IDE does, through the passes of the flash board file FILE "
     "(each runs its flash loader in target RAM), and erase, try or blank check it with the flash command; "
     "with --board, the board's flash then changes only through its flash controller. Ctrl-C aborts a "
     "running loader",
     &TakeFlashBoard, nullptr},
    {"", "--testing", "", "",
     "run as an automated test run of the host, in which the driver captures trace and offers its trace "
     "windows",
     nullptr, &TakeTesting},
    {"", "--ide", "", "",
     "run as the native IDE: the driver shows its message boxes, which vesk answers (see the script command "
     "answer) and prints as \"message:\" lines, and its modal dialogs, in which vesk does what the script's "
     "dialog lines say and prints how each ended as \"dialog:\" lines",
     nullptr, &TakeIde},
    {"", "--trace", "", "",
     "switch the driver's instruction trace on, as in a project whose trace was switched on in an earlier "
     "session (needs --testing)",
     nullptr, &TakeTrace},
    {"", "--frontend", "PORT", kPortBounds,
     "run behind a front end apart from the host that listens on 127.0.0.1:PORT: vesk connects to it before "
     "the driver initialises, serves it the session's services (the driver's remote-call service: its user "
     "commands and dialogs), tells it with an OPEN_SESSION command once the session is open, and the "
     "script's serve command lets it work until it closes the connection; excludes --ide and --testing",
     &TakeFrontend, nullptr},
    {"", "--frontend-stall-limit", "LIMIT", kVeskLimitForm,
     "how long the front end of --frontend may take in nothing while something waits to be sent to it "
     "before vesk lets it go (300s when not given: a front end that reads at all takes something in long "
     "before; see docs/frontend-protocol.md)",
     &TakeFrontendStallLimit, nullptr},
    {"", "--var", "NAME=VALUE", "NAME of letters, digits and _",
     "give the host's argument variable $NAME$ the value VALUE, as a project does (for example "
     "TESTING_PROFILING_MODE=Sampling, the profiling mode of a --testing run); it overrides the project "
     "variables every session defines: PROJ_DIR (the session's own folder), PROJ_FNAME (vesk.vproj) and "
     "CONFIG_NAME (Debug)",
     &TakeVariable, nullptr},
    {"", "--setting", "SECTION/KEY=VALUE", "SECTION and KEY not empty, KEY without a slash",
     "the project's debug settings hold VALUE under KEY of SECTION, as a user left them in an earlier "
     "session "
     "(for example PowerProbe/ProbeSetup0=2 1 1 2 45 3: the power log's channel 0 halts the target once its "
     "current exceeds 45 mA); may be given several times",
     &TakeSetting, nullptr},
    {"-h", kHelpLong, "[LIBRARY]", "",
     "show this text; with LIBRARY also the driver options that the library describes (its --drv_ options "
     "and its probe's)",
     nullptr, nullptr},
};

// The option a command-line word names ("--stop-limit" or "--stop-limit=5s"), or null.
const VeskOption* OptionNamed(const std::string& word)
{
    const std::string name = word.substr(0, word.find('='));
    for (const VeskOption& option : kOptions)
        if (name == option.longName || (*option.shortName && name == option.shortName))
            return &option;
    return nullptr;
}

std::string OptionsHelp()
{
    std::ostringstream help;
    for (const VeskOption& option : kOptions)
    {
        std::string text = option.summary;
        if (*option.bounds)
            text += ". " + std::string(option.value) + ": " + option.bounds;
        VeskWriteHelpEntry(help,
                           "  " + std::string(option.shortName) + (*option.shortName ? ", " : "") +
                               option.longName + (*option.value ? " " : "") + option.value,
                           text, 24);
    }
    return help.str();
}

// Takes the option at `index` (and its value, from "--name=value" or the next word); false with
// the refusal, which names the option as written.
bool TakeOption(const VeskOption& option, int& index, int argc, char** argv, CommandLine& line,
                std::string& error)
{
    const std::string word = argv[index];
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    if (!option.takeValue)
    {
        if (equals != std::string::npos)
        {
            error = name + " takes no value";
            return false;
        }
        return option.takeFlag(line, error);
    }
    std::string value;
    if (equals != std::string::npos)
        value = word.substr(equals + 1);
    // A missing value is said as missing, not taken from the option that follows.
    else if (index + 1 >= argc || OptionNamed(argv[index + 1]))
    {
        error = name + " needs its " + option.value + ", which is missing" +
                (*option.bounds ? std::string(": ") + option.bounds : std::string());
        return false;
    }
    else
        value = argv[++index];
    std::string reason;
    switch (option.takeValue(value, line, reason))
    {
    case Taking::Taken:
        return true;
    case Taking::BadValue:
        error = name + ": " + reason;
        return false;
    case Taking::BadScript:
        error = reason;
        return false;
    }
    return false;
}

// After LIBRARY every word goes to the driver, which passes over names it does not know: one of
// vesk's own there would be lost without a word.
bool CheckDriverOptions(int first, int argc, char** argv, std::string& error)
{
    for (int index = first; index < argc; ++index)
        if (OptionNamed(argv[index]))
        {
            const std::string word = argv[index];
            error = word.substr(0, word.find('=')) +
                    " is an option of vesk's and goes before LIBRARY (what follows LIBRARY goes to the "
                    "driver)";
            return false;
        }
    return true;
}

bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string& error)
{
    int index = 1;
    for (; index < argc; ++index)
    {
        const std::string argument = argv[index];
        if (argument.empty() || argument[0] != '-')
            break;
        const VeskOption* option = OptionNamed(argument);
        if (!option)
        {
            error = "unknown option " + argument + " (vesk's options come before LIBRARY)";
            return false;
        }
        if (std::string_view(option->longName) == kHelpLong)
        {
            line.help = true;
            if (index + 1 < argc)
                line.run.library = argv[index + 1];
            return true;
        }
        if (!TakeOption(*option, index, argc, argv, line, error))
            return false;
    }
    if (index >= argc)
    {
        error = "no driver library given";
        return false;
    }
    if (*argv[index] == '\0')
    {
        error = "the driver library's path is empty";
        return false;
    }
    if (!CheckDriverOptions(index + 1, argc, argv, error))
        return false;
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
        std::cerr << "vesk: " << VeskVisibleText(error) << "\n"
                  << "usage: vesk [OPTIONS] LIBRARY [DRIVER-OPTIONS...]; vesk --help tells more\n";
        return VeskExitUsage;
    }
    if (line.help)
    {
        std::cout << kUsage << OptionsHelp() << kAfterOptions << VeskScriptHelp() << kExitStatuses;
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
