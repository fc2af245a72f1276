#pragma once
// A whole debug session as the host runs it: it loads the deliverable, calls the entries in the
// host's order (DbDriverInit, DbOptionsParse, DbSetupComplete, the registration of the driver's
// macro functions, the download announcement when the script loads a program, the notification
// that breakpoints may be loaded, DbSessionStart and the notification that the session started),
// runs the script's commands, and ends the session (a running target is stopped first, the
// notifications that the session ends, the macro functions are unregistered, DbDriverExit, the
// library is freed).
//
// Threads: the thread that calls Run plays the host's user-interface thread: it runs the
// commands and pumps the framework's user-interface queue while it waits. Go, step, reset and
// downloads run on the kernel stand-in's execution thread, which they block; a stop is
// requested from the user-interface thread. What the execution thread has to say (a halt, the
// download's progress) reaches the user-interface thread as chores on that queue.
#include "abi/DkLocation.h"
#include "vesk/VeskScript.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class UxProgressBar;
class UxProgressBarProvider;
class VeskSession;
struct UxHostDoor;
struct ImValue;
struct KsStopRecord;
struct KsUle;

enum VeskExitStatus : int
{
    VeskExitOk = 0,
    VeskExitFailed = 1,         // an entry or a command failed
    VeskExitUsage = 2,          // bad usage, an unreadable or wrong script, a library that cannot be loaded
    VeskExitKernelProblems = 3, // the kernel stand-in saw the driver misuse the kernel
};

// A value the host's persistent storage holds from earlier sessions.
struct VeskHostSetting
{
    std::string storage;
    std::string section;
    std::string key;
    std::string value;
};

// The project file name and the configuration a session's project variables give, unless the
// user's own override them.
inline constexpr const char* kVeskProjectFile = "vesk.vproj";
inline constexpr const char* kVeskConfiguration = "Debug";

struct VeskRunOptions
{
    std::string library;
    std::vector<std::string> driverOptions;
    std::vector<VeskCommand> commands;
    // Shows the download's progress bar (the terminal's, when vesk runs on one); null shows none.
    UxProgressBarProvider* progress = nullptr;
    // How long a target may take to halt after a stop request; past it vesk says so and still
    // waits, up to VeskRunner::kJobLimit, for the driver to return.
    std::chrono::milliseconds stopLimit = std::chrono::seconds(30);
    // How the host is used (a number of UxUsingMode), told to the library before it starts;
    // unset leaves the library's default (a command-line run).
    std::optional<int32_t> usingMode;
    std::vector<VeskHostSetting> hostSettings;
    // vesk's --trace: the project's settings hold the instruction trace switched on (section
    // "Trace1", key "Enabled" of the storage "Debug"), as a user left it in an earlier session.
    bool traceOn = false;
    // The project's debug file, whose symbols the host reads before the session starts (as a
    // host does with the program of its project); empty: none until a load.
    std::string debugFile;
    // The project's debug settings as the host keeps them from one session to the next: the
    // session opens them, and they are taken back when it ends. Null: the session starts with
    // none, and what it stores is dropped.
    std::string* projectSettings = nullptr;
    // vesk's --flash-board FILE: a board file (full path) whose flash loaders program what `load`
    // loads, as a user's IDE programs flash; empty: `load` writes the program as it writes RAM.
    std::string flashBoard;
    // vesk's --var NAME=VALUE: the host's argument variables ("$NAME$"), as a project defines them.
    // Every session defines the project's own first ($PROJ_DIR$, the session's private folder;
    // $PROJ_FNAME$, kVeskProjectFile; $CONFIG_NAME$, kVeskConfiguration); these may override them.
    std::vector<std::pair<std::string, std::string>> variables;
    // The project's settings files (the trace engines' file named after the program), by file
    // name with their text, as the host keeps them from one session to the next. The session
    // keeps them in a private folder, never beside the program. Null: the session starts with
    // none, and what it writes is dropped.
    std::map<std::string, std::string>* settingsFiles = nullptr;
    // The number of a signal that asked the session to end, 0 while none has (set from any
    // thread, with a user-interface chore posted to wake the runner): the script stops where it
    // is, and the session ends in order (a running target is stopped first).
    const std::atomic<int>* interruption = nullptr;
    // vesk's --frontend PORT: the host runs behind a front end apart from it, listening on
    // 127.0.0.1:PORT; the session connects to it before the driver initialises and tells it when
    // the session is open.
    std::optional<uint16_t> frontendPort;
    // vesk's --frontend-stall-limit: how long the front end may take in nothing while something
    // waits to be sent to it before the host lets it go; unset leaves the library's own limit.
    std::optional<std::chrono::milliseconds> frontendStallLimit;
};

class VeskRunner
{
public:
    VeskRunner(std::ostream& out, std::ostream& err);
    ~VeskRunner();
    VeskRunner(const VeskRunner&) = delete;
    VeskRunner& operator=(const VeskRunner&) = delete;

    // Runs the session; answers VeskExitOk, VeskExitFailed or VeskExitUsage.
    int Run(const VeskRunOptions& options);

    // Steps of `step COUNT` from which a progress bar is shown.
    static constexpr uint64_t kStepProgressFrom = 200;

    // The target would not stop, so the driver still runs on the execution thread and the
    // session could not end: the library stays loaded and the process must end without
    // unwinding (the runner then keeps its session for good).
    bool Stranded() const { return stranded_; }

    // How long the execution thread may take for one step, reset or download.
    static constexpr std::chrono::seconds kJobLimit{120};

private:
    // VeskRunner.cpp: the session's order of calls, the command dispatch and what the families share.
    int RunSession(const VeskRunOptions& options);
    bool StartSession(const VeskRunOptions& options, bool& initialised);
    void EndSession(bool initialised, bool& ok);
    bool HasEntry(const char* name, bool present);
    bool CallEntry(const char* name, int16_t result);
    bool RunCommand(const VeskCommand& command);
    bool Fail(const VeskCommand& command, const std::string& message);
    // Tells the library how the host is used and what its storage holds.
    void PrepareHost(const VeskRunOptions& options);
    // Runs the user-interface chores of vesk and of the driver's framework, and shows the
    // target's terminal output.
    void PumpUi();
    // The GUI module's exports of the library: the framework starts it before the session and
    // stops it before the library goes.
    void StartGuiModule();
    void ShutDownGuiModule();
    // Shows the target's terminal output that came since the last look, a line at a time; `all`
    // also shows an unfinished last line.
    void ShowTerminal(bool all);
    // The project's debug settings into the library's storage, and back at the session's end.
    bool OpenProjectSettings(const VeskRunOptions& options);
    void KeepProjectSettings();
    // The private folder of the project's settings files, filled from what the host kept, and
    // taken back (then removed) when the session ends.
    bool OpenSettingsFolder(const VeskRunOptions& options);
    void KeepSettingsFiles();
    // The signal that asked the session to end, 0 when none did; the first look says so.
    int Interrupted();
    // Refuses commands that need a halted target while a go or step runs.
    bool Halted(const VeskCommand& command);
    // Runs a job on the execution thread and waits for it, pumping the user-interface queue (see
    // AwaitDriver).
    bool RunJob(const VeskCommand& command, const char* what, std::function<void()> job);
    // Waits until the execution thread has come back from the driver, up to the job limit. The
    // first signal meanwhile asks the driver to stop (StopAndAwaitDriver), as for a go. False
    // when the driver did not come back: vesk then leaves it running (stranded).
    bool AwaitDriver();
    // Asks the driver to stop what the execution thread runs (DbTargetStop) and waits until the
    // thread has come back. The stop limit bounds the target's halt, which vesk learns of as the
    // driver returns: past it vesk says so (false) and still waits, up to the job limit, for the
    // driver, so that the session can end with the driver's exit. Past the job limit too, vesk
    // says so and gives the driver up (false, stranded): the session ends without it.
    bool StopAndAwaitDriver();
    // Pumps the user-interface queue until `done` holds or `limit` passes; an interruptible wait
    // also ends (false) when a signal asks the session to end.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
                 bool interruptible = false);

    // VeskRunControl.cpp: reset, go, wait, sleep, stop, step, and the report of each halt.
    bool Reset(const VeskCommand& command);
    // DbTargetReset, then the kernel's reset notification, as the host resets: by the user's
    // command and after every download of the application. `after` prefixes what is printed.
    bool ResetTarget(const VeskCommand& command, const std::string& after);
    bool Go(const VeskCommand& command);
    bool Wait(const VeskCommand& command);
    bool Sleep(const VeskCommand& command);
    bool Stop(const VeskCommand& command);
    bool Step(const VeskCommand& command);
    // On the user-interface thread, for each go or step that ended.
    void ReportStop(const KsStopRecord& stop);
    // Why the last go stopped, in words: the breakpoints it hit (the host's, the user's with
    // what kind they are), the firmware's breakpoint instruction, a vector catch, a stop request.
    std::string StopReason(const KsStopRecord& stop);
    // A user breakpoint that watches data, in words ("watchpoint on g_watched, write access");
    // empty for any other.
    std::string DescribeWatchpoint(uint32_t id);
    std::string DescribePc();

    // VeskLoad.cpp: loading a program, and verifying it.
    bool Load(const VeskCommand& command);
    // Tells the driver that the download that follows is of the application; the session's start
    // tells it of the script's first, each later load of its own (a rebuilt program is a new
    // application, which must start at its own entry).
    bool AnnounceApplication(const VeskCommand& command);
    // `load` with --flash-board: the library's flash loader programs the application, then the
    // host reads the program's symbols without writing it again.
    bool FlashLoad(const VeskCommand& command);
    // What follows a download of the application: the reset, and at the first one the session's
    // start (the project's breakpoints are placed on the program just loaded and reset).
    bool AfterDownload(const VeskCommand& command);
    // After a load that follows the first: the user's breakpoints were placed where their
    // expressions pointed in the program before; they are placed where they point in this one.
    void PlaceUserBreakpointsAnew();
    bool Verify(const VeskCommand& command);

    // VeskMemory.cpp: memory, registers and expressions (read, write, registers, print).
    // The value of an expression in the target's current context; false with the reason.
    bool Evaluate(const std::string& text, ImValue& value, std::string& error);
    // The place a command's ADDRESS names: its number, or where its expression points.
    bool PlaceOf(const VeskCommand& command, uint64_t& address, std::string& error);
    // The place of a read or write ("read", "write") of `count` bytes, or the command's failure;
    // the driver's answer to it, a failure said for the command unless it is 0.
    bool MemoryPlace(const VeskCommand& command, const char* verb, uint64_t count, uint64_t& address);
    bool MemoryAnswer(const VeskCommand& command, const char* verb, uint64_t count, uint64_t address,
                      int16_t result);
    bool Read(const VeskCommand& command);
    bool Write(const VeskCommand& command);
    bool WriteRegister(const VeskCommand& command, const std::string& name);
    bool Registers(const VeskCommand& command);
    bool Print(const VeskCommand& command);

    // VeskBreakpoints.cpp: breakpoints, the host's and the user's.
    bool Break(const VeskCommand& command);
    bool Clear(const VeskCommand& command);
    // The host breakpoints still set are cleared before the driver is told the session ends.
    void ClearHostBreakpoints(bool& ok);
    bool UserBreak(const VeskCommand& command);
    // Why a code breakpoint at the location was not enabled, as far as the host can tell.
    std::string WhyNoCodeBreakpoint(const KsUle& ule);
    // The place in memory the command's expression names; false, having said why, when it
    // names none or the target runs.
    bool PlaceInMemory(const VeskCommand& command, const std::string& verb, ImValue& value,
                       DkLocation& place);
    // A user breakpoint from its text form (DbBreakFromString), enabled; false, having said why,
    // otherwise.
    bool BreakpointFromText(const VeskCommand& command, const std::string& text, const std::string& kind,
                            int32_t& id);
    bool Watch(const VeskCommand& command);
    bool DataLog(const VeskCommand& command);
    bool UserList(const VeskCommand& command);
    bool UserEnable(const VeskCommand& command, bool enable);
    bool UserDelete(const VeskCommand& command);
    bool CopyBreak(const VeskCommand& command);

    // VeskFrontEnd.cpp: the front end, and the services the driver offers it.
    // The front end of --frontend: connected before the driver initialises; told once the
    // session is open.
    bool ConnectFrontend(const VeskRunOptions& options);
    void AnnounceSession(const VeskRunOptions& options);
    // The host collects the driver's services again each time the driver says they changed.
    void CollectServicesIfChanged();
    bool Serve(const VeskCommand& command);

    // VeskTrace.cpp: the trace windows, and code coverage.
    bool Trace(const VeskCommand& command);
    bool Coverage(const VeskCommand& command);

    // VeskMacro.cpp: macro files.
    bool Macro(const VeskCommand& command);

    // VeskMenu.cpp: the library's menus.
    bool Menu(const VeskCommand& command);

    // VeskFlash.cpp, VeskLogs.cpp, VeskTimeline.cpp: the runner's side of their families.
    // The flash commands; erase, trial and blank check run the --flash-board's loaders.
    bool Flash(const VeskCommand& command);
    bool Logs(const VeskCommand& command);
    bool Timeline(const VeskCommand& command);

    // until: defined with the command's other parts in VeskUntil.cpp.
    bool Until(const VeskCommand& command, const UxHostDoor* door);

    std::ostream& out_;
    std::ostream& err_;
    std::unique_ptr<VeskSession> session_;
    UxProgressBarProvider* progress_ = nullptr;
    std::chrono::milliseconds stopLimit_{0};
    std::unique_ptr<UxProgressBar> bar_;
    std::optional<std::string> runFailure_; // a go that failed on the execution thread
    bool macrosRegistered_ = false;
    bool sessionNotified_ = false; // the driver was told that the session started
    // The session's start is told once the script's first program is loaded: only then can the
    // breakpoints be placed.
    bool startNotificationDue_ = false;
    std::string* projectSettings_ = nullptr;
    std::map<std::string, std::string>* settingsFiles_ = nullptr;
    std::filesystem::path settingsFolder_;
    bool stranded_ = false;
    bool guiModuleStarted_ = false;
    const std::atomic<int>* interruption_ = nullptr;
    bool interruptionShown_ = false;
    size_t servicesChangesSeen_ = 0; // the driver's "services changed" notifications handled
    bool frontend_ = false;
    std::vector<uint32_t> hostBreaks_; // handles of the host breakpoints set and not cleared
    bool stopRequested_ = false;       // the running go was asked to stop
    size_t loggedLinesSeen_ = 0;       // host log lines looked at for errors to show
    std::string terminalLine_;         // terminal output not shown yet: the start of an unfinished line
    // Why the session can show no terminal text at all (its host mode or its debug interface);
    // empty when it can.
    std::string noTerminalText_;
    uint64_t terminalLines_ = 0; // terminal lines shown so far
    std::string flashBoard_;
    // The program the last load loaded (empty: none yet), read again after a flash loader ran.
    std::string applicationPath_;
    // A load has begun: the announcement at the session's start is used up.
    bool loadBegun_ = false;
    // While the flash loader runs, its loader's stops at its breakpoint are its own, not the user's.
    std::atomic<bool> flashing_{false};
};
