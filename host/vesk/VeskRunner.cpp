#include "vesk/VeskRunner.h"

#include "vesk/VeskDoor.h"
#include "vesk/VeskFlash.h"

#include "vesk/VeskHostLog.h"
#include "vesk/VeskLogs.h"
#include "vesk/VeskSource.h"
#include "vesk/VeskTimeline.h"
#include "vesk/VeskWindows.h"

#include "image/ImExpression.h"
#include "image/ImRegisterSet.h"
#include "image/ImZoneTable.h"
#include "kernel/KsDriverInteraction.h"
#include "kernel/KsProgramLoader.h"
#include "kernel/KsSessionNotifications.h"
#include "kernel/model/KsMacroFile.h"
#include "norfra/UxHostDoor.h"
#include "norfra/UxPersistentStream.h"
#include "norfra/UxProgressBar.h"
#include "norfra/UxProgressBarProvider.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "vesk/VeskSession.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <utility>

namespace
{

const UxHostDoor* DoorOf(VeskSession& session);

// The access kind of code breakpoints, the id of the driver's ARM data kind, and the storage of
// the project's debug settings.
constexpr uint16_t kFetchAccess = 1;
constexpr const char* kArmDataCategory = "EMUL_DATA";
constexpr const char* kArmDataLogCategory = "EMUL_DATA_LOG";
constexpr const char* kDebugStorage = "Debug";

using Clock = std::chrono::steady_clock;

// How long a trace command waits for the library's decoding of a fetched trace.
constexpr std::chrono::milliseconds kBackgroundWorkLimit = std::chrono::seconds(120);

std::string Hex(uint64_t value, int digits = 8)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << std::setw(digits) << std::setfill('0') << value;
    return text.str();
}

// The notification a driver sends through the kernel when its services changed: the host collects
// them again.
constexpr uint32_t kVeskServicesChanged = 31;

std::string Seconds(std::chrono::milliseconds limit)
{
    return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + "s"
                                     : std::to_string(limit.count()) + "ms";
}

// What a go or step result means to the user.
std::string Meaning(int16_t result)
{
    switch (result)
    {
    case DkOk:
        return "stopped";
    case DkStoppedOnHit:
        return "stopped for the user";
    case DkNotNow:
        return "refused: the driver is busy";
    default:
        return "failed";
    }
}

bool StopSucceeded(int16_t result)
{
    return result == DkOk || result == DkStoppedOnHit;
}

// The errors the host's log received after its first `from` lines, joined by "; ".
std::string ErrorsLoggedSince(KernelSim& kernel, size_t from)
{
    constexpr uint32_t kLogError = 3;
    const std::vector<KsLogLine> lines = kernel.Model().LogLines();
    std::string errors;
    for (size_t index = from; index < lines.size(); ++index)
        if (lines[index].kind == kLogError)
            errors += (errors.empty() ? "" : "; ") + lines[index].text;
    return errors;
}

// The download's progress bar works in whole units of an int.
int BarUnits(uint64_t bytes, uint64_t total)
{
    const uint64_t scale = total > INT_MAX ? 1024 : 1;
    return static_cast<int>(bytes / scale);
}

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

// The Debug Fault Status Register of an M-profile core: why it entered debug state.
constexpr uint32_t kDfsr = 0xE000ED30;
constexpr uint32_t kDfsrBkpt = 1u << 1;
constexpr uint32_t kDfsrDwtTrap = 1u << 2;
constexpr uint32_t kDfsrVCatch = 1u << 3;
constexpr uint32_t kDfsrAll = 0x1F;

// The M-profile exceptions by number, as a vector catch names them.
std::string ExceptionName(uint32_t number)
{
    static constexpr const char* kNames[] = {
        "Thread mode", "Reset", "NMI",   "HardFault", "MemManage",    "BusFault", "UsageFault", "SecureFault",
        nullptr,       nullptr, nullptr, "SVCall",    "DebugMonitor", nullptr,    "PendSV",     "SysTick"};
    if (number < std::size(kNames) && kNames[number])
        return kNames[number];
    if (number >= 16)
        return "IRQ " + std::to_string(number - 16);
    return "exception " + std::to_string(number);
}

const char* AccessName(uint32_t accessType)
{
    switch (accessType)
    {
    case 2:
        return "read";
    case 3:
        return "write";
    case 4:
        return "read or write";
    default:
        return "fetch";
    }
}

// print's format letter as the image model's format.
ImFormat FormatOf(char letter)
{
    switch (letter)
    {
    case 'x':
        return ImFormat::Hex;
    case 'd':
        return ImFormat::Decimal;
    case 'u':
        return ImFormat::Unsigned;
    case 'o':
        return ImFormat::Octal;
    case 't':
        return ImFormat::Binary;
    case 'c':
        return ImFormat::Char;
    default:
        return ImFormat::Natural;
    }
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
    VeskShowLoggedErrors(session_->Kernel(), loggedLinesSeen_, err_);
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
    if (host.Running())
    {
        out_ << "stopping the target before the session ends\n";
        // Output sent to a file must not wait for a stop that may never come.
        out_.flush();
        stopRequested_ = true;
        host.Stop();
        if (!WaitFor([&] { return !host.Running(); }, stopLimit_))
        {
            err_ << "vesk: the target did not halt within " << Seconds(stopLimit_)
                 << " of the stop request; vesk leaves with the driver still running\n";
            ok = false;
            stranded_ = true;
            return;
        }
    }
    if (!WaitFor([&] { return !host.Busy(); }, kJobLimit))
    {
        err_ << "vesk: the driver did not return within " << Seconds(kJobLimit)
             << "; vesk leaves with the driver still running\n";
        ok = false;
        stranded_ = true;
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
    err_ << "vesk: " << command.where << ": " << message << "\n";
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
    KsDriverHost& host = session_->Kernel().Host();
    host.Post(std::move(job));
    if (WaitFor([&] { return !host.Busy(); }, kJobLimit))
        return true;
    stranded_ = true;
    return Fail(command, std::string(what) + " did not return within " + Seconds(kJobLimit));
}

void VeskRunner::ReportStop(const KsStopRecord& stop)
{
    if (stop.kind != KsStopRecord::Kind::Go)
        return;
    out_ << "target halted: DbTargetGo answered " << stop.result << " (" << Meaning(stop.result) << ")";
    if (StopSucceeded(stop.result))
    {
        const std::string reason = StopReason(stop);
        out_ << (reason.empty() ? "" : ", " + reason) << ", " << DescribePc();
    }
    out_ << "\n";
    stopRequested_ = false;
    if (!StopSucceeded(stop.result))
        runFailure_ = "DbTargetGo failed with " + std::to_string(stop.result);
}

std::string VeskRunner::StopReason(const KsStopRecord& stop)
{
    std::vector<std::string> reasons;
    std::vector<uint32_t> others;
    std::string hostBreaks;
    for (const uint32_t hit : stop.hits)
        if (std::find(hostBreaks_.begin(), hostBreaks_.end(), hit) != hostBreaks_.end())
            hostBreaks += (hostBreaks.empty() ? "" : " ") + std::to_string(hit);
        else
            others.push_back(hit);
    if (!hostBreaks.empty())
        reasons.push_back("at host breakpoint " + hostBreaks);

    // The user breakpoints whose owners the other hits are.
    if (const auto hitIds = session_->Table()->DbHitBreakpointIds)
    {
        uint32_t ids[16] = {};
        const int32_t count = hitIds(ids, 16);
        std::string plain;
        for (int32_t i = 0; i < count && i < 16; ++i)
            if (const std::string watched = DescribeWatchpoint(ids[i]); !watched.empty())
                reasons.push_back("user breakpoint " + std::to_string(ids[i]) + " (" + watched + ")");
            else
                plain += " " + std::to_string(ids[i]);
        if (!plain.empty())
            reasons.insert(reasons.begin() + (hostBreaks.empty() ? 0 : 1), "user breakpoint" + plain);
        if (count > 0)
            others.clear();
    }
    if (!others.empty())
    {
        std::string owners = "hits";
        for (const uint32_t hit : others)
            owners += " " + std::to_string(hit);
        reasons.push_back(owners);
    }

    // What the core says of its halt (M-profile cores); the bits are cleared for the next one.
    KsDriverHost& host = session_->Kernel().Host();
    uint32_t dfsr = 0;
    const DkLocation dfsrAt{ImZoneMemory, 0, kDfsr};
    if (ImIsMProfile(session_->Kernel().Target().Context().Registers().Profile()) &&
        host.ReadMemory(dfsrAt, &dfsr, sizeof dfsr) == DkOk && dfsr != 0)
    {
        host.WriteMemory(dfsrAt, &dfsr, sizeof dfsr);
        const bool explained = !reasons.empty();
        const ImContext& context = session_->Kernel().Target().Context();
        uint64_t pc = 0;
        uint64_t ipsr = 0;
        uint16_t instruction = 0;
        if ((dfsr & kDfsrVCatch) != 0 && context.ReadRegister("IPSR", ipsr))
            reasons.push_back("vector catch: " + ExceptionName(static_cast<uint32_t>(ipsr)));
        else if ((dfsr & kDfsrDwtTrap) != 0 && !explained)
            reasons.push_back("at a watchpoint");
        else if ((dfsr & kDfsrBkpt) != 0 && !explained && context.ReadRegister("PC", pc) &&
                 host.ReadMemory(DkLocation{ImZoneMemory, 0, pc & ~uint64_t{1}}, &instruction,
                                 sizeof instruction) == DkOk &&
                 (instruction >> 8) == 0xBE)
            reasons.push_back("at the firmware's breakpoint instruction (BKPT " + Hex(instruction & 0xFF, 2) +
                              ")");
    }
    if (reasons.empty() && stopRequested_)
        reasons.push_back("stopped on request");
    std::string text;
    for (const std::string& reason : reasons)
        text += (text.empty() ? "" : ", ") + reason;
    return text;
}

std::string VeskRunner::DescribeWatchpoint(uint32_t id)
{
    KernelSim& sim = session_->Kernel();
    const std::optional<KsUserBreakpoint> breakpoint = sim.Interaction().UserBreakpoint(id);
    if (!breakpoint)
        return {};
    KsDriverInteraction host(sim);
    const uint32_t access = host.BreakpointGetAccessType(breakpoint->object);
    if (access < 2 || access > 4)
        return {};
    const std::optional<KsUle> ule = host.BreakpointGetUle(breakpoint->object);
    const std::string where = !ule                             ? std::string()
                              : ule->kind == KsUle::Expression ? " on " + ule->expression
                                                               : " on " + ImZoneTable::ToText(ule->location);
    return "watchpoint" + where + ", " + AccessName(access) + " access";
}

std::string VeskRunner::DescribePc()
{
    DkLocation pc{};
    const auto pcRead = session_->Table()->DbPcRead;
    const int16_t read = pcRead ? pcRead(0, &pc) : int16_t{DkFailedReported};
    if (read != DkOk)
        return "PC unknown (DbPcRead answered " + std::to_string(read) + ")";
    std::string text = "PC " + Hex(pc.address);
    if (const ImImage* image = session_->Kernel().Target().Image())
    {
        const std::string where = image->DescribeAddress(pc.address);
        if (!where.empty())
            text += " (" + where + ")";
        for (const ImStatementId id : image->StatementsAt(pc.address))
            if (const ImStatement* statement = image->Statement(id);
                statement && statement->position.line != 0)
            {
                text += " at " + std::filesystem::path(statement->position.file).filename().string() + ":" +
                        std::to_string(statement->position.line);
                break;
            }
    }
    return text;
}

bool VeskRunner::Load(const VeskCommand& command)
{
    if (!Halted(command))
        return false;
    if (!flashBoard_.empty())
        return FlashLoad(command);
    KernelSim& sim = session_->Kernel();
    auto outcome = std::make_shared<KsLoadOutcome>();
    const std::string path = command.path;
    // Progress is told on the execution thread; the bar moves on this one.
    const KsLoadProgress progress = [this, path](uint64_t written, uint64_t total)
    {
        UxPostToUiThread(
            [this, path, written, total]
            {
                if (!progress_)
                    return;
                if (!bar_)
                    bar_ = std::make_unique<UxProgressBar>("Downloading", path, 0, BarUnits(total, total), 0,
                                                           1, false, false);
                bar_->Set(BarUnits(written, total));
            });
    };
    const bool finished =
        RunJob(command, "the download",
               [&sim, outcome, path, progress] { *outcome = KsLoadProgram(sim, path, true, progress); });
    bar_.reset();
    if (!finished)
        return false;
    if (outcome->status != DkOk)
        return Fail(command, outcome->error);
    applicationPath_ = path;
    const std::optional<KsProgramLoad> load = sim.Programs().Current();
    out_ << "loaded " << path << ": " << outcome->bytesWritten << " bytes in "
         << load->program->Segments().size() << " segment(s), entry " << Hex(load->program->EntryPoint())
         << "\n";
    return AfterDownload(command);
}

bool VeskRunner::FlashLoad(const VeskCommand& command)
{
    KernelSim& sim = session_->Kernel();
    auto outcome = std::make_shared<KsLoadOutcome>();
    const std::string path = command.path;
    // The driver hears of the application's download first, as it does when it writes it: the
    // loader's own downloads that follow are not the application.
    if (!RunJob(command, "announcing the program",
                [&sim, outcome, path] { *outcome = KsAnnounceProgram(sim, path); }))
        return false;
    if (outcome->status != DkOk)
        return Fail(command, outcome->error);
    std::string error;
    flashing_ = true;
    const bool programmed = VeskFlashDownload(DoorOf(*session_), flashBoard_, command.path, out_, error);
    flashing_ = false;
    if (!programmed)
        return Fail(command, error);
    // The loader was the current program while it ran; the application is again.
    if (!RunJob(command, "reading the program",
                [&sim, outcome, path] { *outcome = KsLoadProgram(sim, path, false); }))
        return false;
    if (outcome->status != DkOk)
        return Fail(command, outcome->error);
    applicationPath_ = path;
    const std::optional<KsProgramLoad> load = sim.Programs().Current();
    out_ << "loaded " << path << " into flash: " << load->program->Segments().size() << " segment(s), entry "
         << Hex(load->program->EntryPoint()) << "\n";
    return AfterDownload(command);
}

bool VeskRunner::AfterDownload(const VeskCommand& command)
{
    // A host resets the target after a download, so that a go runs the program from its start
    // and not from wherever the core was left (by the firmware before, or by a flash loader).
    const bool reset = ResetTarget(command, "reset after the download: ");
    if (startNotificationDue_)
    {
        startNotificationDue_ = false;
        session_->Kernel().Driver().Notify(KsNotifySessionStarted);
        PumpUi();
    }
    return reset;
}

bool VeskRunner::Flash(const VeskCommand& command)
{
    std::string error;
    if (command.operation == "board" || command.operation == "selftest")
        return VeskFlashCommand(DoorOf(*session_), command, flashBoard_, out_, error) || Fail(command, error);
    if (!Halted(command))
        return false;
    // The loader's stops at its breakpoint are its own, not the user's.
    flashing_ = true;
    const bool ran = VeskFlashCommand(DoorOf(*session_), command, flashBoard_, out_, error);
    flashing_ = false;
    // The loader was the current program while it ran; the application is again.
    if (!applicationPath_.empty())
    {
        KernelSim& sim = session_->Kernel();
        auto outcome = std::make_shared<KsLoadOutcome>();
        const std::string path = applicationPath_;
        if (!RunJob(command, "reading the program",
                    [&sim, outcome, path] { *outcome = KsLoadProgram(sim, path, false); }))
            return false;
        if (outcome->status != DkOk)
            return Fail(command, outcome->error);
    }
    return ran || Fail(command, error);
}

bool VeskRunner::Verify(const VeskCommand& command)
{
    constexpr size_t kShown = 8;
    const KsVerifyOutcome outcome = KsVerifyProgram(session_->Kernel(), kShown);
    if (!outcome.error.empty())
        return Fail(command, "cannot verify: " + outcome.error);
    if (outcome.mismatches == 0)
    {
        out_ << "verified " << outcome.compared << " bytes: the target holds the program\n";
        return true;
    }
    std::ostringstream message;
    message << outcome.mismatches << " of " << outcome.compared << " bytes differ from the program";
    for (const KsMismatch& mismatch : outcome.first)
        message << "\n  " << Hex(mismatch.address) << ": expected " << Hex(mismatch.expected, 2) << ", found "
                << Hex(mismatch.found, 2);
    if (outcome.mismatches > outcome.first.size())
        message << "\n  ...";
    return Fail(command, message.str());
}

bool VeskRunner::Reset(const VeskCommand& command)
{
    return Halted(command) && ResetTarget(command, "");
}

bool VeskRunner::ResetTarget(const VeskCommand& command, const std::string& after)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbTargetReset)
        return Fail(command, after + "the library's entry table has no DbTargetReset");
    auto result = std::make_shared<int16_t>(DkFailedReported);
    if (!RunJob(command, "DbTargetReset", [table, result] { *result = table->DbTargetReset(); }))
        return false;
    out_ << after << "DbTargetReset: " << *result << "\n";
    if (*result != DkOk)
        return Fail(command, after + "DbTargetReset failed with " + std::to_string(*result) +
                                 "; the target was not reset");
    // The kernel tells its plug-ins, this driver among them, that the target's time starts again.
    session_->Kernel().Driver().Notify(KsNotifyTargetReset);
    PumpUi();
    return true;
}

bool VeskRunner::Go(const VeskCommand& command)
{
    if (!Halted(command))
        return false;
    KsDriverHost& host = session_->Kernel().Host();
    // The core's record of why it halts starts empty for each run.
    if (ImIsMProfile(session_->Kernel().Target().Context().Registers().Profile()))
    {
        const uint32_t all = kDfsrAll;
        host.WriteMemory(DkLocation{ImZoneMemory, 0, kDfsr}, &all, sizeof all);
    }
    stopRequested_ = false;
    session_->Kernel().Driver().Notify(KsNotifyTargetStarted);
    const int16_t started = host.Go();
    if (started != DkOk)
        return Fail(command, "the target cannot be started (" + std::to_string(started) + ")");
    out_ << "target running\n";
    return true;
}

bool VeskRunner::Wait(const VeskCommand& command)
{
    KsDriverHost& host = session_->Kernel().Host();
    // The halt itself is reported as it happens.
    if (!WaitFor([&] { return !host.Running(); }, command.limit, true))
        return Fail(command, Interrupted() ? "interrupted while waiting for the target to halt"
                                           : "the target did not halt within " + Seconds(command.limit));
    WaitFor([&] { return !host.Busy(); }, kJobLimit);
    return true;
}

bool VeskRunner::Sleep(const VeskCommand& command)
{
    // The user-interface queue is pumped meanwhile, so a halt is still reported as it happens.
    WaitFor([] { return false; }, command.limit, true);
    if (Interrupted())
        return Fail(command, "interrupted while sleeping");
    out_ << "slept " << Seconds(command.limit) << "\n";
    return true;
}

bool VeskRunner::ConnectFrontend(const VeskRunOptions& options)
{
    if (!options.frontendPort)
        return true;
    int32_t status = -1;
    std::string said;
    if (!VeskRunTextCommand(DoorOf(*session_), "frontend.connect", std::to_string(*options.frontendPort),
                            status, said))
    {
        err_ << "vesk: the library cannot serve a front end apart from the host\n";
        return false;
    }
    if (status != 0)
    {
        err_ << "vesk: cannot reach the front end: " << said << "\n";
        return false;
    }
    out_ << "front end: " << said << "\n";
    frontend_ = true;
    return true;
}

void VeskRunner::AnnounceSession(const VeskRunOptions& options)
{
    if (!frontend_)
        return;
    std::string processor;
    for (size_t i = 0; i + 1 < options.driverOptions.size(); ++i)
        if (options.driverOptions[i] == "--cpu")
            processor = options.driverOptions[i + 1];
    int32_t status = -1;
    std::string answer;
    if (VeskRunTextCommand(DoorOf(*session_), "frontend.announce", options.library + "\n" + processor, status,
                           answer) &&
        status == 0)
        out_ << "front end: told the session is open\n";
    else
        err_ << "vesk: the front end could not be told the session is open: " << answer << "\n";
}

void VeskRunner::CollectServicesIfChanged()
{
    const std::vector<uint32_t> sent = session_->Kernel().Model().SentNotifications();
    const size_t changes = static_cast<size_t>(std::count(sent.begin(), sent.end(), kVeskServicesChanged));
    if (changes == servicesChangesSeen_)
        return;
    servicesChangesSeen_ = changes;
    const UxHostDoor* door = DoorOf(*session_);
    int32_t collected = 0;
    if (door && door->RunHostCommand("services.collect", &collected) == 0 && collected > 0)
        out_ << "services: " << collected << " new from the driver\n";
}

bool VeskRunner::Serve(const VeskCommand& command)
{
    if (!frontend_)
        return Fail(command, "no front end: start vesk with --frontend PORT");
    const UxHostDoor* door = DoorOf(*session_);
    const auto connected = [door]
    {
        int32_t status = 1;
        return door->RunHostCommand("frontend.connected", &status) == 0 && status == 0;
    };
    if (!WaitFor([&] { return !connected(); }, command.limit, true))
        return Fail(command, Interrupted()
                                 ? "interrupted while serving the front end"
                                 : "the front end was still connected after " + Seconds(command.limit));
    out_ << "front end: closed the connection\n";
    return true;
}

bool VeskRunner::Stop(const VeskCommand& command)
{
    KsDriverHost& host = session_->Kernel().Host();
    if (!host.Running())
    {
        out_ << "target not running\n";
        return true;
    }
    // A stop that reaches the driver before its go entry has begun would be refused by that
    // entry instead of ending the run: wait until the execution thread is inside the entry.
    if (!WaitFor([&] { return host.InEntry() || !host.Running(); }, stopLimit_))
        return Fail(command, "the go did not reach the driver within " + Seconds(stopLimit_));
    if (!host.Running())
        return true;
    stopRequested_ = true;
    const int16_t requested = host.Stop();
    if (requested != DkOk)
        return Fail(command, "DbTargetStop failed with " + std::to_string(requested));
    if (!WaitFor([&] { return !host.Running(); }, stopLimit_))
        return Fail(command,
                    "the target did not halt within " + Seconds(stopLimit_) + " of the stop request");
    // The halt is complete once the driver has heard of it: the execution thread posts the news
    // before it counts itself idle, and the wait's last turn of the queue delivers it.
    WaitFor([&] { return !host.Busy(); }, kJobLimit);
    return true;
}

bool VeskRunner::Step(const VeskCommand& command)
{
    if (!Halted(command))
        return false;
    KsDriverHost& host = session_->Kernel().Host();
    // A long run of steps shows its progress on a terminal.
    std::unique_ptr<UxProgressBar> bar;
    if (progress_ && command.count >= kStepProgressFrom)
        bar = std::make_unique<UxProgressBar>("Stepping", std::to_string(command.count) + " instructions", 0,
                                              static_cast<int>(command.count), 0, 1, false, false);
    const uint64_t shownEvery = std::max<uint64_t>(1, command.count / 100);
    for (uint64_t done = 0; done < command.count; ++done)
    {
        if (Interrupted())
            return Fail(command,
                        "interrupted after " + std::to_string(done) + " instruction(s): " + DescribePc());
        const int16_t started = host.Step();
        if (started != DkOk)
            return Fail(command, "the target cannot be stepped (" + std::to_string(started) + ")");
        if (!WaitFor([&] { return !host.Busy(); }, kJobLimit))
        {
            stranded_ = true;
            return Fail(command, "DbTargetStep did not return within " + Seconds(kJobLimit));
        }
        const int16_t result = host.LastStop()->result;
        if (!StopSucceeded(result))
            return Fail(command, "DbTargetStep failed with " + std::to_string(result) + " after " +
                                     std::to_string(done) + " instruction(s)");
        if (bar && (done + 1) % shownEvery == 0)
            bar->Set(static_cast<int>(done + 1));
    }
    bar.reset();
    out_ << "stepped " << command.count << " instruction(s): " << DescribePc() << "\n";
    return true;
}

bool VeskRunner::Evaluate(const std::string& text, ImValue& value, std::string& error)
{
    const ImContext& context = session_->Kernel().Target().Context();
    const std::unique_ptr<ImExpression> expression = ImExpression::Parse(text, context.Image(), error);
    return expression && expression->Evaluate(context, value, error);
}

bool VeskRunner::PlaceOf(const VeskCommand& command, uint64_t& address, std::string& error)
{
    if (command.expression.empty())
    {
        address = command.address;
        return true;
    }
    const ImContext& context = session_->Kernel().Target().Context();
    ImValue value;
    DkLocation place{};
    if (!Evaluate(command.expression, value, error) || !context.ToPlace(value, place, error))
        return false;
    if (place.zone != ImZoneMemory)
    {
        error = "it is not in memory but in " + ImZoneTable::ToText(place);
        return false;
    }
    address = place.address;
    return true;
}

bool VeskRunner::MemoryPlace(const VeskCommand& command, const char* verb, uint64_t count, uint64_t& address)
{
    std::string error;
    if (!PlaceOf(command, address, error))
        return Fail(command, std::string("cannot ") + verb + " at " + command.expression + ": " + error);
    if (address + count - 1 > 0xFFFFFFFFull)
        return Fail(command, std::string("cannot ") + verb + " " + std::to_string(count) + " bytes at " +
                                 Hex(address) + ": that reaches past 0xFFFFFFFF");
    return true;
}

bool VeskRunner::MemoryAnswer(const VeskCommand& command, const char* verb, uint64_t count, uint64_t address,
                              int16_t result)
{
    if (result == DkOk)
        return true;
    return Fail(command, std::string("cannot ") + verb + " " + std::to_string(count) + " bytes at " +
                             Hex(address) + " (" +
                             (std::string(verb) == "read" ? "DbMemoryRead" : "DbMemoryWrite") + " answered " +
                             std::to_string(result) + ")");
}

bool VeskRunner::Read(const VeskCommand& command)
{
    uint64_t address = 0;
    if (!MemoryPlace(command, "read", command.count, address))
        return false;
    std::vector<uint8_t> bytes(command.count);
    const DkLocation at{ImZoneMemory, 0, address};
    if (!MemoryAnswer(command, "read", command.count, address,
                      session_->Kernel().Host().ReadMemory(at, bytes.data(), bytes.size())))
        return false;
    for (size_t line = 0; line < bytes.size(); line += 16)
    {
        out_ << Hex(address + line) << ":";
        for (size_t i = line; i < std::min(bytes.size(), line + 16); ++i)
            out_ << " " << Hex(bytes[i], 2).substr(2);
        out_ << "\n";
    }
    return true;
}

bool VeskRunner::Write(const VeskCommand& command)
{
    const ImContext& context = session_->Kernel().Target().Context();
    // A register's name (that no variable of the program takes) writes the register.
    if (const ImRegister* reg = context.Registers().Find(command.expression);
        reg && !command.expression.empty() && context.LookupSymbol(command.expression, ImSymVariable) == 0)
        return WriteRegister(command, reg->name);
    uint64_t address = 0;
    if (!MemoryPlace(command, "write", command.size, address))
        return false;
    uint8_t bytes[4] = {};
    for (uint32_t i = 0; i < command.size; ++i)
        bytes[i] = static_cast<uint8_t>(command.value >> (8 * i));
    const DkLocation at{ImZoneMemory, 0, address};
    if (!MemoryAnswer(command, "write", command.size, address,
                      session_->Kernel().Host().WriteMemory(at, bytes, command.size)))
        return false;
    out_ << "wrote " << command.size << " byte(s) at " << Hex(address) << "\n";
    return true;
}

bool VeskRunner::WriteRegister(const VeskCommand& command, const std::string& name)
{
    if (!Halted(command))
        return false;
    if (command.sizeGiven)
        return Fail(command, "a register is written whole: write " + name + " VALUE, without a size");
    const ImContext& context = session_->Kernel().Target().Context();
    const ImRegister* reg = context.Registers().Find(name);
    if (reg->readOnly)
        return Fail(command, "the register " + name + " cannot be written");
    uint64_t readBack = 0;
    // Read back through the driver: what the core holds now, not what was asked for.
    if (!context.WriteRegister(name, command.value) || !context.ReadRegister(name, readBack))
        return Fail(command, "cannot write the register " + name + " (DbMemoryWrite refused it)");
    out_ << "wrote " << name << ": " << name << " = " << Hex(readBack, reg->sizeBytes * 2) << "\n";
    return true;
}

bool VeskRunner::Registers(const VeskCommand& command)
{
    const ImContext& context = session_->Kernel().Target().Context();
    for (const ImRegister& reg : context.Registers().All())
    {
        if (reg.isField || reg.group != "CPU")
            continue;
        uint64_t value = 0;
        if (!context.ReadRegister(reg.name, value))
            return Fail(command, "cannot read register " + reg.name + " (the target may be running)");
        std::string name = reg.name;
        name.resize(std::max<size_t>(name.size(), 5), ' ');
        out_ << name << " " << Hex(value, reg.sizeBytes * 2) << "\n";
    }
    return true;
}

bool VeskRunner::Print(const VeskCommand& command)
{
    const ImContext& context = session_->Kernel().Target().Context();
    std::string error;
    ImValue value;
    if (!Evaluate(command.expression, value, error))
        return Fail(command, "cannot print " + command.expression + ": " + error);
    // A register reads in hexadecimal unless a format says otherwise; a floating-point one keeps
    // its value.
    ImFormat format = FormatOf(command.format);
    const ImRegister* reg = context.Registers().Find(command.expression);
    const bool wholeRegister = value.hasLocation && value.location.zone == ImZoneRegisters;
    const bool namedRegister = reg && context.LookupSymbol(command.expression, ImSymVariable) == 0;
    if (format == ImFormat::Natural && (wholeRegister || namedRegister) && !(reg && reg->isFloat))
        format = ImFormat::Hex;
    std::string text;
    if (!context.Format(value, format, text, error))
        return Fail(command, "cannot print " + command.expression + ": " + error);
    // An assignment shows the place it wrote and what that now holds, not its text twice.
    std::string shown = command.expression;
    if (const std::unique_ptr<ImExpression> parsed =
            ImExpression::Parse(command.expression, context.Image(), error))
        if (std::string target = parsed->AssignedTarget(); !target.empty())
            shown = std::move(target);
    out_ << shown << " = " << text << "\n";
    return true;
}

bool VeskRunner::Macro(const VeskCommand& command)
{
    std::string error;
    KernelSim& sim = session_->Kernel();
    const size_t before = sim.Interaction().MacroOutcomes().size();
    const int32_t status = KsLoadMacroFile(sim, command.path, error);
    // What each call answered, also when a later one failed.
    const std::vector<KsMacroOutcome> outcomes = sim.Interaction().MacroOutcomes();
    for (size_t i = before; i < outcomes.size(); ++i)
    {
        const KsMacroOutcome& outcome = outcomes[i];
        out_ << outcome.name << ": status " << outcome.status;
        if (outcome.result && outcome.result->kind == KsValue::Kind::Integer)
            out_ << ", result " << outcome.result->integer;
        else if (outcome.result && outcome.result->kind == KsValue::Kind::Text)
            out_ << ", result \"" << outcome.result->text << "\"";
        out_ << "\n";
    }
    if (status != 0)
        return Fail(command, "macro file " + command.path + ": " + error);
    out_ << "ran macro file " << command.path << "\n";
    return true;
}

namespace
{

// The door's project storage: a library built before it answers with a shorter record.
bool HasStorage(const UxHostDoor* door)
{
    return door && door->size >= offsetof(UxHostDoor, StorageText) + sizeof door->StorageText;
}

const UxHostDoor* DoorOf(VeskSession& session)
{
    using DoorFn = const UxHostDoor* (*)();
    auto door = reinterpret_cast<DoorFn>(session.Symbol("UxGetHostDoor"));
    return door ? door() : nullptr;
}

} // namespace

void VeskRunner::PrepareHost(const VeskRunOptions& options)
{
    const UxHostDoor* door = DoorOf(*session_);
    if (!door)
        return;
    if (options.usingMode)
        door->SetUsingMode(*options.usingMode);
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
        VeskShowLoggedErrors(session_->Kernel(), loggedLinesSeen_, err_);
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

bool VeskRunner::Menu(const VeskCommand& command)
{
    const UxHostDoor* door = DoorOf(*session_);
    // A library built before the door had menus answers with a shorter record.
    if (!door || door->size < offsetof(UxHostDoor, InvokeMenuCommand) + sizeof door->InvokeMenuCommand)
        return Fail(command, "the library has no menus");
    door->PumpUiQueue();
    if (command.operation == "list")
    {
        const std::string text = VeskTakeDoorText(*door, door->MenuText());
        out_ << (text.empty() ? "no menus\n" : text);
        return true;
    }
    const auto id = static_cast<uint32_t>(command.value);
    switch (door->InvokeMenuCommand(id))
    {
    case 0:
        out_ << "ran menu command " << id << "\n";
        return true;
    case 1:
        return Fail(command, "the menu command " + std::to_string(id) + " is disabled now");
    default:
        return Fail(command, "no shown menu has the command " + std::to_string(id) + " (menu lists them)");
    }
}

bool VeskRunner::Logs(const VeskCommand& command)
{
    std::string error;
    return VeskLogsCommand(DoorOf(*session_), command, kBackgroundWorkLimit, out_, error) ||
           Fail(command, error);
}

bool VeskRunner::Timeline(const VeskCommand& command)
{
    std::string error;
    return VeskTimelineCommand(DoorOf(*session_), command, kBackgroundWorkLimit, out_, error) ||
           Fail(command, error);
}

bool VeskRunner::Trace(const VeskCommand& command)
{
    const UxHostDoor* door = DoorOf(*session_);
    const std::string& name = command.window;
    // Listing, opening, printing and closing are those of every list window.
    if (command.operation == "windows" || command.operation == "open" || command.operation == "print" ||
        command.operation == "close")
    {
        VeskCommand shared = command;
        if (command.operation == "windows")
            shared.operation = "list";
        std::string error;
        return VeskWindowCommand(door, shared, kBackgroundWorkLimit, out_, error) || Fail(command, error);
    }
    if (!door)
        return Fail(command, "the library has no windows to show");
    door->PumpUiQueue();
    if (door->WaitForBackgroundWork(static_cast<uint32_t>(kBackgroundWorkLimit.count())) != 0)
        return Fail(command, "the library was still decoding trace after " + Seconds(kBackgroundWorkLimit));
    if (door->OpenListWindow(name.c_str()) != 0)
        return Fail(command, "there is no window " + name + " (trace windows lists those there are)");

    // Find and save answer the driver's dialogs as an automated test run does: from the
    // answers put into the host's storage, with the framework in testing mode for the command.
    const auto answer = [&](const char* key, const std::string& value)
    { door->StoreSetting("Debug", "VeskOpal", key, value.c_str()); };
    const char* label = nullptr;
    if (command.operation == "save")
    {
        std::string full;
        if (std::string error; !VeskFullPath(command.arguments[0], full, error))
            return Fail(command, error);
        answer("FileSaveDialog:Path", full);
        label = "Save...";
    }
    else
    {
        const std::vector<std::string>& words = command.arguments;
        bool matchCase = false;
        bool matchWord = false;
        uint64_t column = 0xFFFFFFFFull;
        uint64_t start = 0;
        uint64_t end = 0;
        bool range = false;
        for (size_t index = 1; index < words.size(); ++index)
        {
            if (words[index] == "case")
                matchCase = true;
            else if (words[index] == "word")
                matchWord = true;
            else if (words[index] == "column")
                column = std::stoull(words[++index], nullptr, 0);
            else if (words[index] == "range")
            {
                range = true;
                start = std::stoull(words[index + 1], nullptr, 0);
                end = std::stoull(words[index + 2], nullptr, 0);
                index += 2;
            }
        }
        answer("TraceFindDialog:What", words[0]);
        answer("TraceFindDialog:textSearch", words[0].empty() ? "0" : "1");
        answer("TraceFindDialog:useRange", range ? "1" : "0");
        answer("TraceFindDialog:rangeStart", std::to_string(start));
        answer("TraceFindDialog:rangeEnd", std::to_string(end));
        answer("TraceFindDialog:searchColumn", std::to_string(column));
        answer("TraceFindDialog:matchCase", matchCase ? "1" : "0");
        answer("TraceFindDialog:matchWord", matchWord ? "1" : "0");
        label = "Find...";
    }
    // The driver tells a user of what went wrong with an error in the host's log, which the
    // testing mode gives its messages to.
    const size_t logged = session_->Kernel().Model().LogLines().size();
    const int32_t mode = door->GetUsingMode();
    door->SetUsingMode(static_cast<int32_t>(UxUsingMode::Testing));
    const int32_t invoked = door->InvokeListWindowMenu(name.c_str(), label);
    door->SetUsingMode(mode);
    door->PumpUiQueue();
    if (invoked != 0)
        return Fail(command, "the window " + name + " cannot " + command.operation +
                                 " now (it is empty, busy or has no " + command.operation + ")");
    const std::string errors = ErrorsLoggedSince(session_->Kernel(), logged);
    if (!errors.empty())
        return Fail(command, "the library could not " + command.operation + " " + name + ": " + errors);
    if (command.operation == "save")
        out_ << "saved " << name << " to " << command.arguments[0] << "\n";
    return true;
}

// The library's coverage commands answer 1 when its session keeps no coverage.
bool VeskRunner::Coverage(const VeskCommand& command)
{
    const UxHostDoor* door = DoorOf(*session_);
    if (!door || door->size < offsetof(UxHostDoor, RunHostCommand) + sizeof(door->RunHostCommand) ||
        !door->RunHostCommand)
        return Fail(command, "the library keeps no code coverage");
    const bool save = command.operation == "save";
    std::string full;
    if (std::string error; !VeskFullPath(command.path, full, error))
        return Fail(command, error);
    // What the last stop fetched is covered once the library has decoded it.
    if (door->WaitForBackgroundWork(static_cast<uint32_t>(kBackgroundWorkLimit.count())) != 0)
        return Fail(command, "the library was still decoding trace after " + Seconds(kBackgroundWorkLimit));
    // The coverage's file dialog is answered as an automated test run answers it.
    door->StoreSetting("Debug", "VeskOpal", save ? "FileSaveDialog:Path" : "FileOpenDialog:Path",
                       full.c_str());
    const int32_t mode = door->GetUsingMode();
    door->SetUsingMode(static_cast<int32_t>(UxUsingMode::Testing));
    int32_t answer = 0;
    const int32_t ran = door->RunHostCommand(save ? "coverage.save" : "coverage.load", &answer);
    door->SetUsingMode(mode);
    door->PumpUiQueue();
    if (ran != 0)
        return Fail(command, "the library keeps no code coverage");
    if (answer == 1)
        return Fail(command,
                    "this session keeps no code coverage: it has no instruction trace (MTB, ETMv3 or "
                    "ETM) switched on");
    if (answer != 0)
        return Fail(command, std::string("cannot ") + (save ? "write " : "read ") + command.path);
    out_ << (save ? "saved code coverage to " : "loaded code coverage from ") << command.path << "\n";
    return true;
}

bool VeskRunner::Break(const VeskCommand& command)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbBreakSet)
        return Fail(command, "the library's entry table has no DbBreakSet");
    const ImContext& context = session_->Kernel().Target().Context();
    std::string error;
    ImValue value;
    if (!Evaluate(command.expression, value, error))
        return Fail(command, "cannot break at " + command.expression + ": " + error);
    DkBreakDescriptor descriptor{};
    if (value.IsPartlyOptimizedOut() || !context.ToPlace(value, descriptor.location, error))
        return Fail(command,
                    "cannot break at " + command.expression + ": it is neither a place nor an address");
    descriptor.name = "vesk break";
    uint32_t handle = 0;
    const int16_t result = table->DbBreakSet(&descriptor, &handle);
    out_ << "DbBreakSet " << command.expression << " (" << Hex(descriptor.location.address)
         << "): " << result;
    if (result == DkOk)
        out_ << ", handle " << handle;
    out_ << "\n";
    if (result != DkOk)
        return Fail(command, "DbBreakSet failed with " + std::to_string(result));
    hostBreaks_.push_back(handle);
    return true;
}

bool VeskRunner::Clear(const VeskCommand& command)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbBreakClear)
        return Fail(command, "the library's entry table has no DbBreakClear");
    const auto handle = static_cast<uint32_t>(command.value);
    const int16_t result = table->DbBreakClear(handle);
    out_ << "DbBreakClear " << command.value << ": " << result << "\n";
    if (result != DkOk)
        return Fail(command, "DbBreakClear failed with " + std::to_string(result));
    hostBreaks_.erase(std::remove(hostBreaks_.begin(), hostBreaks_.end(), handle), hostBreaks_.end());
    return true;
}

void VeskRunner::ClearHostBreakpoints(bool& ok)
{
    DkDriverFunctions* table = session_->Table();
    const std::vector<uint32_t> handles = std::exchange(hostBreaks_, {});
    for (const uint32_t handle : handles)
    {
        const int16_t result = table->DbBreakClear ? table->DbBreakClear(handle) : int16_t{DkFailedReported};
        out_ << "DbBreakClear " << handle << ": " << result << "\n";
        if (result != DkOk)
        {
            err_ << "vesk: the host breakpoint " << handle << " cannot be cleared (DbBreakClear answered "
                 << result << ")\n";
            ok = false;
        }
    }
}

namespace
{

// The section of the program an address lies in, or null.
const ImSection* SectionAt(const ImImage* image, uint64_t address)
{
    if (!image)
        return nullptr;
    for (const ImSection& section : image->Sections())
        if (section.alloc && address >= section.address && address - section.address < section.size)
            return &section;
    return nullptr;
}

} // namespace

bool VeskRunner::UserBreak(const VeskCommand& command)
{
    if (!Halted(command))
        return false;
    KernelSim& sim = session_->Kernel();
    // A variable is no place for a code breakpoint: a user who asks for one means to watch it.
    {
        const ImContext& context = sim.Target().Context();
        std::string error;
        ImValue value;
        DkLocation place{};
        if (Evaluate(command.expression, value, error) && context.ToPlace(value, place, error))
            if (const ImSection* section = SectionAt(context.Image(), place.address);
                place.zone == ImZoneMemory && section && !section->exec)
                return Fail(command,
                            command.expression + " is data (in " + section->name +
                                "), not code: a code breakpoint needs a function, a label, a source line "
                                "or a code address; watch " +
                                command.expression + " stops on its accesses");
    }
    KsDriverInteraction host(sim);
    // The editor's toggle takes the first category, in the order the driver created them, that
    // takes code breakpoints.
    void* category = nullptr;
    for (const DkHandle handle : sim.Interaction().Categories())
        if (void* provider = sim.Interaction().Category(handle);
            provider && host.CategoryAcceptsAccessType(provider, kFetchAccess))
        {
            category = provider;
            break;
        }
    if (!category)
        return Fail(command, "the driver offers no category of code breakpoints");
    KsUle ule;
    ule.kind = KsUle::Expression;
    ule.expression = command.expression;
    const DkHandle created = host.CategoryCreateBreakpointAt(category, ule, kFetchAccess);
    const std::optional<KsUserBreakpoint> breakpoint = sim.Interaction().UserBreakpoint(created);
    if (!breakpoint)
        return Fail(command, "the driver made no breakpoint at " + command.expression);
    if (!host.BreakpointEnable(breakpoint->object, 1))
        return Fail(command, "the breakpoint at " + command.expression + " cannot be set");
    out_ << "user breakpoint " << created << " at " << command.expression << "\n";
    return true;
}

bool VeskRunner::PlaceInMemory(const VeskCommand& command, const std::string& verb, ImValue& value,
                               DkLocation& place)
{
    if (!Halted(command))
        return false;
    std::string error;
    if (!Evaluate(command.expression, value, error) ||
        !session_->Kernel().Target().Context().ToPlace(value, place, error))
        return Fail(command, "cannot " + verb + " " + command.expression + ": " + error);
    if (place.zone != ImZoneMemory)
        return Fail(command, "cannot " + verb + " " + command.expression + ": it is not in memory");
    return true;
}

bool VeskRunner::BreakpointFromText(const VeskCommand& command, const std::string& text,
                                    const std::string& kind, int32_t& id)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbBreakFromString)
        return Fail(command, "the library's entry table has no DbBreakFromString");
    KernelSim& sim = session_->Kernel();
    id = table->DbBreakFromString(text.c_str());
    if (id < 0)
        return Fail(command, "the driver made no " + kind + " on " + command.expression +
                                 " (DbBreakFromString answered " + std::to_string(id) + ")");
    const std::optional<KsUserBreakpoint> breakpoint =
        sim.Interaction().UserBreakpoint(static_cast<uint32_t>(id));
    if (!breakpoint || !KsDriverInteraction(sim).BreakpointIsEnabled(breakpoint->object))
        return Fail(command, "the " + kind + " on " + command.expression + " cannot be set");
    return true;
}

bool VeskRunner::Watch(const VeskCommand& command)
{
    ImValue value;
    DkLocation place{};
    if (!PlaceInMemory(command, "watch", value, place))
        return false;
    const ImContext& context = session_->Kernel().Target().Context();
    // A data value is compared a byte, a halfword or a word wide, as wide as what is watched.
    const uint32_t size = value.hasLocation ? context.Types().SizeOf(value.type) : 4;
    const uint32_t mask = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    if (command.valueGiven && command.value > mask)
        return Fail(command, "the value " + Hex(command.value) + " does not fit " + command.expression);
    // The breakpoint goes in through its text form, as a stored one does: the descriptor of the
    // driver's ARM data kind says what the kernel's create-at cannot (the access, the value).
    const int32_t accessIndex = command.operation == "read" ? 1 : command.operation == "write" ? 2 : 0;
    UxPerOStream record;
    record.Write(true);
    record.Write(std::string(kArmDataCategory));
    record.Write(command.expression);
    record.Write(accessIndex);
    record.Write(false);
    record.Write(command.valueGiven);
    record.Write(static_cast<uint32_t>(command.value));
    record.Write(mask);
    int32_t id = 0;
    if (!BreakpointFromText(command, record.Text(), "data breakpoint", id))
        return false;
    out_ << "user breakpoint " << id << " watches " << command.expression << " at " << Hex(place.address)
         << " (" << (command.operation == "access" ? "any access" : command.operation)
         << (command.valueGiven ? " of " + Hex(command.value, 0) : std::string()) << ")\n";
    return true;
}

bool VeskRunner::DataLog(const VeskCommand& command)
{
    ImValue value;
    DkLocation place{};
    if (!PlaceInMemory(command, "log", value, place))
        return false;
    // Through the breakpoint's text form, as for watch: the descriptor of the driver's ARM
    // data-log kind carries the access.
    UxPerOStream record;
    record.Write(true);
    record.Write(std::string(kArmDataLogCategory));
    record.Write(command.expression);
    record.Write(int32_t{command.operation == "read" ? 1 : command.operation == "write" ? 2 : 0});
    record.Write(false);
    int32_t id = 0;
    if (!BreakpointFromText(command, record.Text(), "data-log breakpoint", id))
        return false;
    out_ << "user breakpoint " << id << " logs " << command.expression << " at " << Hex(place.address) << " ("
         << (command.operation == "access" ? "any access" : command.operation) << ")\n";
    return true;
}

bool VeskRunner::UserList(const VeskCommand&)
{
    KernelSim& sim = session_->Kernel();
    KsDriverInteraction host(sim);
    const std::vector<KsUserBreakpoint> breakpoints = sim.Interaction().UserBreakpoints(0);
    if (breakpoints.empty())
        out_ << "no user breakpoints\n";
    for (const KsUserBreakpoint& breakpoint : breakpoints)
    {
        void* category = sim.Interaction().Category(breakpoint.category);
        out_ << "user breakpoint " << breakpoint.handle << ": "
             << (host.BreakpointIsEnabled(breakpoint.object) ? "enabled" : "disabled") << ", "
             << (category ? host.CategoryDisplayName(category) : std::string("?")) << ", "
             << host.BreakpointText(breakpoint.object, false) << "\n";
    }
    return true;
}

bool VeskRunner::UserEnable(const VeskCommand& command, bool enable)
{
    KernelSim& sim = session_->Kernel();
    const auto id = static_cast<uint32_t>(command.value);
    const std::optional<KsUserBreakpoint> breakpoint = sim.Interaction().UserBreakpoint(id);
    if (!breakpoint)
        return Fail(command, "there is no user breakpoint " + std::to_string(id) + " (ulist lists them)");
    if (!KsDriverInteraction(sim).BreakpointEnable(breakpoint->object, enable ? 1 : 0))
        return Fail(command, "the user breakpoint " + std::to_string(id) + " cannot be " +
                                 (enable ? "enabled" : "disabled"));
    out_ << "user breakpoint " << id << (enable ? " enabled" : " disabled") << "\n";
    return true;
}

bool VeskRunner::UserDelete(const VeskCommand& command)
{
    KernelSim& sim = session_->Kernel();
    const auto id = static_cast<uint32_t>(command.value);
    const std::optional<KsUserBreakpoint> breakpoint = sim.Interaction().UserBreakpoint(id);
    void* category = breakpoint ? sim.Interaction().Category(breakpoint->category) : nullptr;
    if (!breakpoint || !category)
        return Fail(command, "there is no user breakpoint " + std::to_string(id) + " (ulist lists them)");
    if (!KsDriverInteraction(sim).CategoryDeleteBreakpoint(category, breakpoint->object))
        return Fail(command, "the user breakpoint " + std::to_string(id) + " cannot be deleted");
    out_ << "user breakpoint " << id << " deleted\n";
    return true;
}

bool VeskRunner::CopyBreak(const VeskCommand& command)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbBreakToString || !table->DbBreakFromString)
        return Fail(command, "the library's entry table has no DbBreakToString or DbBreakFromString");
    const uint32_t id = static_cast<uint32_t>(command.value);
    const int32_t needed = table->DbBreakToString(id, 0, nullptr);
    if (needed <= 0)
        return Fail(command,
                    "DbBreakToString " + std::to_string(id) + " failed with " + std::to_string(needed));
    std::vector<char> text(static_cast<size_t>(needed));
    const int32_t written = table->DbBreakToString(id, static_cast<uint32_t>(text.size()), text.data());
    if (written != needed)
        return Fail(command,
                    "DbBreakToString " + std::to_string(id) + " answered " + std::to_string(written));
    const int32_t copy = table->DbBreakFromString(text.data());
    if (copy < 0)
        return Fail(command, "DbBreakFromString failed with " + std::to_string(copy));
    out_ << "user breakpoint " << id << " copied through its text form as " << copy << "\n";
    return true;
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
