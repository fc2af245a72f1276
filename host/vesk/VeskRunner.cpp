#include "vesk/VeskRunner.h"

#include "vesk/VeskDoor.h"
#include "vesk/VeskFlash.h"

#include "vesk/VeskHostLog.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskSource.h"
#include "vesk/VeskVisibleText.h"
#include "vesk/VeskWindows.h"

#include "image/ImRegisterSet.h"
#include "kernel/KsSessionNotifications.h"
#include "norfra/UxHostDoor.h"
#include "norfra/UxProgressBar.h"
#include "norfra/UxProgressBarProvider.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "vesk/VeskSession.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <utility>

namespace
{

// The storage of the project's debug settings.
constexpr const char* kDebugStorage = "Debug";

using Clock = std::chrono::steady_clock;

} // namespace

namespace VeskRunnerParts
{

std::string Hex(uint64_t value, int digits)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << std::setw(digits) << std::setfill('0') << value;
    return text.str();
}

std::string Seconds(std::chrono::milliseconds limit)
{
    return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + "s"
                                     : std::to_string(limit.count()) + "ms";
}

std::string ExpressionFailure(const ImImage* image, const std::string& error)
{
    // Without a program only the core's registers have names and only C's own types are known:
    // any other name or type is unknown because nothing is loaded, which is what the user needs
    // to hear.
    if (!image && (error.rfind("unknown symbol '", 0) == 0 || error.rfind("unknown type '", 0) == 0 ||
                   error.rfind("unknown type tag '", 0) == 0))
        return "no program is loaded";
    return error;
}

} // namespace VeskRunnerParts

using VeskRunnerParts::DoorOf;
using VeskRunnerParts::kBackgroundWorkLimit;
using VeskRunnerParts::Seconds;

namespace
{

// The value of a driver option, given as "--name value" or "--name=value"; empty when absent.
std::string OptionValue(const std::vector<std::string>& options, const std::string& name)
{
    for (size_t i = 0; i < options.size(); ++i)
    {
        if (options[i] == name && i + 1 < options.size())
            return options[i + 1];
        if (options[i].rfind(name + "=", 0) == 0)
            return options[i].substr(name.size() + 1);
    }
    return {};
}

// The program the project builds, after which its settings file is named before anything is
// loaded: the one the script loads first, else the debug file, else the project file itself.
std::string ProjectProgram(const VeskRunOptions& options)
{
    const auto load =
        std::find_if(options.commands.begin(), options.commands.end(),
                     [](const VeskCommand& command) { return command.kind == VeskCommandKind::Load; });
    if (load != options.commands.end())
        return load->path;
    if (!options.debugFile.empty())
        return options.debugFile;
    std::string projectFile = kVeskProjectFile;
    for (const auto& [name, value] : options.variables)
        if (name == "PROJ_FNAME")
            projectFile = value;
    return projectFile;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The registers the host knows follow the core and the floating-point unit the driver is told
// of (a core it is not told of is taken to be an M-profile one without an FPU).
void SetCoreFromOptions(KernelSim& kernel, const std::vector<std::string>& options)
{
    const std::string cpu = Lower(OptionValue(options, "--cpu"));
    const std::string fpu = Lower(OptionValue(options, "--fpu"));
    ImCoreProfile profile = ImCoreProfile::CortexM;
    if (cpu == "cortex-m0" || cpu == "cortex-m0+" || cpu == "cortex-m1" || cpu == "cortex-ms1" ||
        cpu == "cortex-m23" || cpu == "sc000")
        profile = ImCoreProfile::CortexMBaseline;
    else if (!cpu.empty() && cpu.rfind("cortex-m", 0) != 0 && cpu != "sc300")
        profile = ImCoreProfile::ClassicArm;
    const bool withFpu = !fpu.empty() && fpu != "none" && fpu != "soft" && fpu != "software";
    kernel.Target().SetCore(profile, withFpu);
}

// Only the native IDE shows the driver's message boxes and dialogs to the script: in another mode
// an answer or a dialog's script would be taken and never used. False, having said which mode
// shows them.
bool ScriptActsOnlyOnWhatTheModeShows(const VeskRunOptions& options, std::ostream& err)
{
    if (options.usingMode == static_cast<int32_t>(UxUsingMode::IDE))
        return true;
    for (const VeskCommand& command : options.commands)
    {
        if (command.kind != VeskCommandKind::Answer && command.kind != VeskCommandKind::Dialog)
            continue;
        const bool answer = command.kind == VeskCommandKind::Answer;
        err << "vesk: " << command.where << ": " << (answer ? "answer" : "dialog")
            << " needs --ide: only the native IDE's mode shows the driver's "
            << (answer ? "message boxes" : "dialogs") << "\n";
        return false;
    }
    return true;
}

} // namespace

VeskRunner::VeskRunner(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

VeskRunner::~VeskRunner()
{
    if (stranded_)
        (void)session_.release();
}

int VeskRunner::Run(const VeskRunOptions& options)
{
    progress_ = options.progress;
    stopLimit_ = options.stopLimit;
    interruption_ = options.interruption;
    flashBoard_ = options.flashBoard;
    // The bars of this session are drawn by the caller's provider, and by nothing else's.
    UxProgressBarProvider* const previousProvider = UxSetProgressBarProvider(progress_);
    const int status = RunSession(options);
    UxSetProgressBarProvider(previousProvider);
    return status;
}

int VeskRunner::RunSession(const VeskRunOptions& options)
{
    if (!ScriptActsOnlyOnWhatTheModeShows(options, err_))
        return VeskExitUsage;
    session_ = std::make_unique<VeskSession>();
    std::string error;
    if (!session_->Load(options.library, error))
    {
        err_ << "vesk: cannot load " << options.library << ": " << error << "\n";
        return VeskExitUsage;
    }
    KsDriverHost& host = session_->Kernel().Host();
    session_->AttachDriver();
    if (!OpenProjectSettings(options) || !OpenSettingsFolder(options))
        return VeskExitUsage;
    PrepareHost(options);
    if (!ConnectFrontend(options))
        return VeskExitFailed;
    // The target's terminal output is shown in vesk's report.
    session_->Kernel().ProvideTerminal();
    StartGuiModule();
    // As the debugger's kernel does, the driver hears that the target stopped once a go ends,
    // before the host reports the halt; on the user-interface thread, as its windows and stripes
    // take the news there. The flash loader's own stops are not the user's.
    host.SetStopListener(
        [this](const KsStopRecord& stop)
        {
            if (!flashing_)
                UxPostToUiThread(
                    [this, stop]
                    {
                        if (stop.kind == KsStopRecord::Kind::Go)
                            session_->Kernel().Driver().Notify(KsNotifyTargetStopped);
                        ReportStop(stop);
                    });
        });
    // Woken only once the execution thread counts itself idle, a wait for its jobs never sleeps
    // past their end.
    host.SetIdleListener([] { UxPostToUiThread([] {}); });
    SetCoreFromOptions(session_->Kernel(), options.driverOptions);

    bool initialised = false;
    bool ok = StartSession(options, initialised);
    for (size_t i = 0; ok && i < options.commands.size() && !Interrupted(); ++i)
        ok = RunCommand(options.commands[i]);
    if (Interrupted())
        ok = false;
    EndSession(initialised, ok);
    if (stranded_)
        return VeskExitFailed;
    host.SetStopListener({});
    host.SetIdleListener({});
    PumpUi();
    out_.flush();
    return ok ? VeskExitOk : VeskExitFailed;
}

bool VeskRunner::HasEntry(const char* name, bool present)
{
    if (present)
        return true;
    err_ << "vesk: the library's entry table has no " << name << "; the session ends\n";
    return false;
}

bool VeskRunner::CallEntry(const char* name, int16_t result)
{
    out_ << name << ": " << result << "\n";
    CollectServicesIfChanged();
    // Why the entry failed comes before the failure.
    VeskShowLoggedProblems(session_->Kernel(), loggedLinesSeen_, err_);
    if (result != DkOk)
        err_ << "vesk: " << name << " failed with " << result << "; the session ends\n";
    return result == DkOk;
}

bool VeskRunner::StartSession(const VeskRunOptions& options, bool& initialised)
{
    DkDriverFunctions* table = session_->Table();
    if (table->DbVersionMajor && table->DbVersionMinor)
        out_ << "DriverApi_5: driver version " << table->DbVersionMajor() << "." << table->DbVersionMinor()
             << "\n";
    if (!HasEntry("DbDriverInit", table->DbDriverInit != nullptr) ||
        !CallEntry("DbDriverInit", table->DbDriverInit(session_->Kernel().Table())))
        return false;
    initialised = true;
    std::vector<const char*> argv;
    for (const std::string& option : options.driverOptions)
        argv.push_back(option.c_str());
    argv.push_back(nullptr);
    if (!HasEntry("DbOptionsParse", table->DbOptionsParse != nullptr) ||
        !CallEntry("DbOptionsParse",
                   table->DbOptionsParse(static_cast<int32_t>(options.driverOptions.size()), argv.data())))
        return false;
    if (!HasEntry("DbSetupComplete", table->DbSetupComplete != nullptr) ||
        !CallEntry("DbSetupComplete", table->DbSetupComplete()))
        return false;
    // The macro table is closed now: the kernel asks the driver to register its functions.
    if (const PluginCallbackTable* callbacks = session_->Kernel().Model().Callbacks())
        if (callbacks->RegisterMacroFunctions)
        {
            callbacks->RegisterMacroFunctions();
            macrosRegistered_ = true;
        }
    const bool loads =
        std::any_of(options.commands.begin(), options.commands.end(),
                    [](const VeskCommand& command) { return command.kind == VeskCommandKind::Load; });
    if (loads)
    {
        if (!HasEntry("DbPropertyQuery", table->DbPropertyQuery != nullptr))
            return false;
        uint8_t value[32] = {};
        const int16_t announced = table->DbPropertyQuery("zel_application_download", 0, value);
        out_ << "DbPropertyQuery zel_application_download: " << announced << "\n";
        if (announced != DkOk)
        {
            err_ << "vesk: the driver refused the application download's announcement (" << announced
                 << "); the session ends\n";
            return false;
        }
    }
    if (!options.debugFile.empty())
    {
        std::string reason;
        if (!session_->Kernel().Target().LoadSymbols(options.debugFile, reason))
        {
            err_ << "vesk: cannot read the debug file " << options.debugFile << ": " << reason
                 << "; the session ends\n";
            return false;
        }
    }
    session_->Kernel().Driver().Notify(KsNotifyBreakpointsLoad);
    if (!HasEntry("DbSessionStart", table->DbSessionStart != nullptr) ||
        !CallEntry("DbSessionStart", table->DbSessionStart()))
        return false;
    if (loads)
        startNotificationDue_ = true;
    else
        session_->Kernel().Driver().Notify(KsNotifySessionStarted);
    sessionNotified_ = true;
    AnnounceSession(options);
    return true;
}

void VeskRunner::EndSession(bool initialised, bool& ok)
{
    PumpUi();
    // The front end hears that the session ends before the driver does; a dialog of the driver
    // still waiting for it is answered no more.
    if (frontend_)
    {
        const UxHostDoor* door = DoorOf(*session_);
        int32_t status = -1;
        if (door->RunHostCommand("frontend.close", &status) == 0 && status == 0)
            out_ << "front end: told the session ends\n";
    }
    KsDriverHost& host = session_->Kernel().Host();
    // A driver already given up on (a step or a job that did not come back) is waited for no more.
    if (!stranded_ && host.Running())
    {
        out_ << "stopping the target before the session ends\n";
        // Output sent to a file must not wait for a stop that may never come.
        out_.flush();
        if (!StopAndAwaitDriver())
            ok = false;
    }
    if (!stranded_ && !WaitFor([&] { return !host.Busy(); }, kJobLimit))
    {
        err_ << "vesk: the driver did not return within " << Seconds(kJobLimit) << "\n";
        stranded_ = true;
    }
    if (stranded_)
    {
        err_ << "vesk: vesk leaves with the driver still running\n";
        ok = false;
        return;
    }
    bar_.reset();
    // A go that failed after the last command was run.
    if (runFailure_)
    {
        err_ << "vesk: " << *runFailure_ << "\n";
        runFailure_.reset();
        ok = false;
    }
    if (initialised)
    {
        ClearHostBreakpoints(ok);
        if (sessionNotified_)
        {
            KsDriverCallbacks& driver = session_->Kernel().Driver();
            driver.Notify(KsNotifyTraceSettingsSave);
            driver.Notify(KsNotifySessionEnding);
            driver.Notify(KsNotifyPluginsUnloading);
        }
        if (const PluginCallbackTable* callbacks = session_->Kernel().Model().Callbacks();
            callbacks && macrosRegistered_ && callbacks->UnregisterMacroFunctions)
            callbacks->UnregisterMacroFunctions();
        DkDriverFunctions* table = session_->Table();
        if (!table->DbDriverExit)
        {
            err_ << "vesk: the library's entry table has no DbDriverExit; the driver is not told that the "
                    "session ends\n";
            ok = false;
        }
        else if (const int16_t exited = table->DbDriverExit(); exited != DkOk)
        {
            out_ << "DbDriverExit: " << exited << "\n";
            err_ << "vesk: DbDriverExit failed with " << exited << "\n";
            ok = false;
        }
        else
            out_ << "DbDriverExit: " << exited << "\n";
    }
    session_->Kernel().Host().SetStopListener({});
    session_->Kernel().Host().SetIdleListener({});
    PumpUi();
    ShowTerminal(true);
    ShutDownGuiModule();
    VeskAnswerMessageBoxes(DoorOf(*session_), nullptr);
    VeskActInDialogs(DoorOf(*session_), nullptr);
    VeskWithdrawFlashAbort(DoorOf(*session_));
    KeepProjectSettings();
    KeepSettingsFiles();
    if (!session_->Unload(kJobLimit))
    {
        stranded_ = true;
        ok = false;
    }
}

bool VeskRunner::Fail(const VeskCommand& command, const std::string& message)
{
    // Why the library refused comes before the failure.
    if (session_)
        VeskShowLoggedProblems(session_->Kernel(), loggedLinesSeen_, err_);
    err_ << "vesk: " << command.where << ": " << VeskVisibleLines(message) << "\n";
    return false;
}

bool VeskRunner::RunCommand(const VeskCommand& command)
{
    out_ << "> " << command.text << "\n";
    bool ok = false;
    switch (command.kind)
    {
    case VeskCommandKind::Load:
        ok = Load(command);
        break;
    case VeskCommandKind::Verify:
        ok = Verify(command);
        break;
    case VeskCommandKind::Reset:
        ok = Reset(command);
        break;
    case VeskCommandKind::Go:
        ok = Go(command);
        break;
    case VeskCommandKind::Wait:
        ok = Wait(command);
        break;
    case VeskCommandKind::Sleep:
        ok = Sleep(command);
        break;
    case VeskCommandKind::Until:
        ok = Until(command, DoorOf(*session_));
        break;
    case VeskCommandKind::Serve:
        ok = Serve(command);
        break;
    case VeskCommandKind::Stop:
        ok = Stop(command);
        break;
    case VeskCommandKind::Step:
        ok = Step(command);
        break;
    case VeskCommandKind::Read:
        ok = Read(command);
        break;
    case VeskCommandKind::Write:
        ok = Write(command);
        break;
    case VeskCommandKind::Registers:
        ok = Registers(command);
        break;
    case VeskCommandKind::Print:
        ok = Print(command);
        break;
    case VeskCommandKind::Macro:
        ok = Macro(command);
        break;
    case VeskCommandKind::Trace:
    case VeskCommandKind::BreakpointWindow:
        ok = Trace(command);
        break;
    case VeskCommandKind::Break:
        ok = Break(command);
        break;
    case VeskCommandKind::Clear:
        ok = Clear(command);
        break;
    case VeskCommandKind::Menu:
        ok = Menu(command);
        break;
    case VeskCommandKind::UserBreak:
        ok = UserBreak(command);
        break;
    case VeskCommandKind::CopyBreak:
        ok = CopyBreak(command);
        break;
    case VeskCommandKind::HostLog:
        ok = VeskPrintHostLog(session_->Kernel(), out_);
        break;
    case VeskCommandKind::Watch:
        ok = Watch(command);
        break;
    case VeskCommandKind::DataLog:
        ok = DataLog(command);
        break;
    case VeskCommandKind::UserList:
        ok = UserList(command);
        break;
    case VeskCommandKind::UserEnable:
    case VeskCommandKind::UserDisable:
        ok = UserEnable(command, command.kind == VeskCommandKind::UserEnable);
        break;
    case VeskCommandKind::UserDelete:
        ok = UserDelete(command);
        break;
    case VeskCommandKind::Logs:
        ok = Logs(command);
        break;
    case VeskCommandKind::Coverage:
        ok = Coverage(command);
        break;
    case VeskCommandKind::Window:
    {
        std::string error;
        ok = VeskWindowCommand(DoorOf(*session_), command, kBackgroundWorkLimit, out_, error) ||
             Fail(command, error);
        break;
    }
    case VeskCommandKind::Channel:
    {
        std::string error;
        ok = VeskChannelCommand(*session_->Table(), command, out_, error) || Fail(command, error);
        break;
    }
    case VeskCommandKind::Timeline:
        ok = Timeline(command);
        break;
    case VeskCommandKind::Dialog:
        VeskQueueDialogScript(command);
        ok = true;
        break;
    case VeskCommandKind::Answer:
        VeskQueueMessageAnswer(command);
        ok = true;
        break;
    case VeskCommandKind::Flash:
        ok = Flash(command);
        break;
    case VeskCommandKind::Source:
    {
        std::string error;
        ok = VeskSourceCommand(DoorOf(*session_), session_->Kernel(), command, out_, error) ||
             Fail(command, error);
        break;
    }
    }
    PumpUi();
    // What the command said reaches a file or a pipe as it happens, not only at the end.
    out_.flush();
    // A go that failed on the execution thread fails the script at the next command boundary.
    if (ok && runFailure_)
        ok = Fail(command, *runFailure_);
    runFailure_.reset();
    // So does a dialog the command opened that did not end as its script asked, or a message box
    // that had not the button the script chose: said also when the command failed otherwise.
    if (std::string userFailure; VeskTakeUserFailure(userFailure))
        ok = Fail(command, userFailure);
    return ok;
}

bool VeskRunner::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
                         bool interruptible)
{
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;)
    {
        PumpUi();
        if (done())
        {
            PumpUi();
            return true;
        }
        if (interruptible && Interrupted())
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // The execution thread and a signal post a chore whenever they have news, so this rarely
        // sleeps long.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        UxWaitForUiChore(static_cast<unsigned>(std::min<int64_t>(left.count() + 1, 100)));
    }
}

int VeskRunner::Interrupted()
{
    const int signal = interruption_ ? interruption_->load() : 0;
    if (signal != 0 && !interruptionShown_)
    {
        interruptionShown_ = true;
        err_ << "vesk: interrupted by "
             << (signal == SIGINT    ? "SIGINT"
                 : signal == SIGTERM ? "SIGTERM"
                                     : "a signal")
             << ": the session ends (a second signal leaves at once)\n";
        err_.flush();
        out_.flush();
    }
    return signal;
}

bool VeskRunner::Halted(const VeskCommand& command)
{
    if (!session_->Kernel().Host().Running())
        return true;
    return Fail(command, "the target is running: stop it, or wait until it halts, first");
}

bool VeskRunner::RunJob(const VeskCommand& command, const char* what, std::function<void()> job)
{
    session_->Kernel().Host().Post(std::move(job));
    if (AwaitDriver())
        return true;
    return Fail(command, std::string(what) + " did not return within " + Seconds(kJobLimit));
}

bool VeskRunner::AwaitDriver()
{
    KsDriverHost& host = session_->Kernel().Host();
    if (WaitFor([&] { return !host.Busy(); }, kJobLimit, true))
        return true;
    if (!Interrupted())
    {
        stranded_ = true;
        return false;
    }
    StopAndAwaitDriver();
    return !stranded_;
}

bool VeskRunner::StopAndAwaitDriver()
{
    KsDriverHost& host = session_->Kernel().Host();
    stopRequested_ = true;
    host.Stop();
    bool halted = true;
    if (!WaitFor([&] { return !host.Running(); }, stopLimit_))
    {
        halted = false;
        err_ << "vesk: the target did not halt within " << Seconds(stopLimit_)
             << " of the stop request; vesk waits up to " << Seconds(kJobLimit)
             << " for the driver to return\n";
        err_.flush();
    }
    if (WaitFor([&] { return !host.Busy(); }, kJobLimit))
        return halted;
    err_ << "vesk: the driver did not return within " << Seconds(kJobLimit) << "\n";
    stranded_ = true;
    return false;
}

namespace
{

// The door's project storage: a library built before it answers with a shorter record.
bool HasStorage(const UxHostDoor* door)
{
    return door && door->size >= offsetof(UxHostDoor, StorageText) + sizeof door->StorageText;
}

} // namespace

namespace VeskRunnerParts
{

const UxHostDoor* DoorOf(VeskSession& session)
{
    using DoorFn = const UxHostDoor* (*)();
    auto door = reinterpret_cast<DoorFn>(session.Symbol("UxGetHostDoor"));
    return door ? door() : nullptr;
}

} // namespace VeskRunnerParts

void VeskRunner::PrepareHost(const VeskRunOptions& options)
{
    const UxHostDoor* door = DoorOf(*session_);
    if (!door)
        return;
    if (options.usingMode)
        door->SetUsingMode(*options.usingMode);
    noTerminalText_ = VeskWhyNoTerminalText(door->GetUsingMode(), options.driverOptions);
    VeskAnswerMessageBoxes(door, &out_);
    VeskActInDialogs(door, &out_);
    // Ctrl-C while a flash loader runs aborts the loader, as the keys a user holds down in an IDE
    // do, and the session then ends.
    if (interruption_)
        VeskAnswerFlashAbort(door, interruption_);
    for (const VeskHostSetting& setting : options.hostSettings)
        door->StoreSetting(setting.storage.c_str(), setting.section.c_str(), setting.key.c_str(),
                           setting.value.c_str());
    if (options.traceOn)
        door->StoreSetting(kDebugStorage, "Trace1", "Enabled", "1");
    if (door->size < offsetof(UxHostDoor, SetArgumentVariable) + sizeof door->SetArgumentVariable)
    {
        if (!options.variables.empty())
            err_ << "vesk: the library takes no argument variables; --var is ignored\n";
        return;
    }
    // The project variables an IDE defines for every session; the user's --var comes after them.
    // The project lives in the session's own folder, beside its settings files.
    const std::pair<const char*, std::string> project[] = {{"PROJ_DIR", settingsFolder_.string()},
                                                           {"PROJ_FNAME", kVeskProjectFile},
                                                           {"CONFIG_NAME", kVeskConfiguration}};
    for (const auto& [name, value] : project)
        door->SetArgumentVariable(name, value.c_str());
    for (const auto& [name, value] : options.variables)
        door->SetArgumentVariable(name.c_str(), value.c_str());
}

void VeskRunner::PumpUi()
{
    UxPumpUiQueue();
    if (session_)
        if (const UxHostDoor* door = DoorOf(*session_))
            door->PumpUiQueue();
    ShowTerminal(false);
    if (session_)
        VeskShowLoggedProblems(session_->Kernel(), loggedLinesSeen_, err_);
}

void VeskRunner::ShowTerminal(bool all)
{
    if (!session_)
        return;
    terminalLine_ += session_->Kernel().Terminal().TakeNew();
    size_t start = 0;
    for (size_t end = terminalLine_.find('\n'); end != std::string::npos;
         end = terminalLine_.find('\n', start))
    {
        out_ << "terminal: " << terminalLine_.substr(start, end - start) << "\n";
        ++terminalLines_;
        start = end + 1;
    }
    terminalLine_.erase(0, start);
    if (all && !terminalLine_.empty())
    {
        out_ << "terminal: " << terminalLine_ << "\n";
        terminalLine_.clear();
    }
}

void VeskRunner::StartGuiModule()
{
    using GuiModuleFn = int (*)();
    if (auto start = reinterpret_cast<GuiModuleFn>(session_->Symbol("UxStartGuiModule")))
    {
        start();
        guiModuleStarted_ = true;
    }
}

void VeskRunner::ShutDownGuiModule()
{
    using GuiModuleFn = int (*)();
    if (!guiModuleStarted_)
        return;
    guiModuleStarted_ = false;
    if (auto shutDown = reinterpret_cast<GuiModuleFn>(session_->Symbol("UxShutDownGuiModule")))
        shutDown();
}

bool VeskRunner::OpenProjectSettings(const VeskRunOptions& options)
{
    projectSettings_ = options.projectSettings;
    const UxHostDoor* door = DoorOf(*session_);
    if (!HasStorage(door))
        return true;
    const std::string kept = projectSettings_ ? *projectSettings_ : std::string();
    if (door->OpenStorage(kDebugStorage, kept.c_str()) == 0)
        return true;
    err_ << "vesk: the project's settings kept from the last session cannot be read\n";
    return false;
}

void VeskRunner::KeepProjectSettings()
{
    const UxHostDoor* door = DoorOf(*session_);
    if (!projectSettings_ || !HasStorage(door))
        return;
    if (char* text = door->StorageText(kDebugStorage))
        *projectSettings_ = VeskTakeDoorText(*door, text);
}

bool VeskRunner::OpenSettingsFolder(const VeskRunOptions& options)
{
    settingsFiles_ = options.settingsFiles;
    std::error_code failure;
    std::string pattern = (std::filesystem::temp_directory_path(failure) / "vesk-settings-XXXXXX").string();
    if (failure || !mkdtemp(pattern.data()))
    {
        err_ << "vesk: cannot make a folder for the project's settings files in the temporary folder\n";
        return false;
    }
    settingsFolder_ = pattern;
    if (settingsFiles_)
        for (const auto& [name, text] : *settingsFiles_)
            std::ofstream(settingsFolder_ / std::filesystem::path(name).filename(), std::ios::binary) << text;
    session_->Kernel().Model().SetSettingsFolder(settingsFolder_.string());
    session_->Kernel().Model().SetProjectProgram(ProjectProgram(options));
    return true;
}

void VeskRunner::KeepSettingsFiles()
{
    if (settingsFolder_.empty())
        return;
    std::error_code failure;
    if (settingsFiles_)
    {
        settingsFiles_->clear();
        for (const auto& entry : std::filesystem::directory_iterator(settingsFolder_, failure))
        {
            // A folder the driver made in its project folder (the J-Link settings folder) is kept
            // by no later session: it goes with the session.
            if (!entry.is_regular_file(failure))
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << file.rdbuf();
            (*settingsFiles_)[entry.path().filename().string()] = text.str();
        }
    }
    std::filesystem::remove_all(settingsFolder_, failure);
    settingsFolder_.clear();
}
