#include "vesk/VeskRunner.h"

#include "vesk/VeskHostLog.h"
#include "vesk/VeskLogs.h"
#include "vesk/VeskTimeline.h"

#include "image/ImExpression.h"
#include "image/ImZoneTable.h"
#include "kernel/KsDriverInteraction.h"
#include "kernel/KsProgramLoader.h"
#include "kernel/KsSessionNotifications.h"
#include "kernel/model/KsMacroFile.h"
#include "norfra/UxHostDoor.h"
#include "norfra/UxProgressBar.h"
#include "norfra/UxProgressBarProvider.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "vesk/VeskSession.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace
{

// The access kind of code breakpoints, and the storage of the project's debug settings.
constexpr uint16_t kFetchAccess = 1;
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
    if (!OpenProjectSettings(options))
        return VeskExitUsage;
    PrepareHost(options);
    // The target's terminal output is shown in vesk's report.
    session_->Kernel().ProvideTerminal();
    StartGuiModule();
    host.SetStopListener([this](const KsStopRecord& stop)
                         { UxPostToUiThread([this, stop] { ReportStop(stop); }); });

    bool initialised = false;
    bool ok = StartSession(options, initialised);
    for (size_t i = 0; ok && i < options.commands.size(); ++i)
        ok = RunCommand(options.commands[i]);
    EndSession(initialised, ok);
    if (stranded_)
        return VeskExitFailed;
    host.SetStopListener({});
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
    return true;
}

void VeskRunner::EndSession(bool initialised, bool& ok)
{
    PumpUi();
    KsDriverHost& host = session_->Kernel().Host();
    if (host.Running())
    {
        out_ << "stopping the target before the session ends\n";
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
    PumpUi();
    ShowTerminal(true);
    ShutDownGuiModule();
    KeepProjectSettings();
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
    case VeskCommandKind::Logs:
        ok = Logs(command);
        break;
    case VeskCommandKind::Timeline:
        ok = Timeline(command);
        break;
    }
    PumpUi();
    // A go that failed on the execution thread fails the script at the next command boundary.
    if (ok && runFailure_)
        ok = Fail(command, *runFailure_);
    runFailure_.reset();
    return ok;
}

bool VeskRunner::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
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
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // The execution thread posts a chore whenever it has news, so this rarely sleeps long.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        UxWaitForUiChore(static_cast<unsigned>(std::min<int64_t>(left.count() + 1, 100)));
    }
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
    host.Post(
        [job = std::move(job)]
        {
            job();
            UxPostToUiThread([] {});
        });
    if (WaitFor([&] { return !host.Busy(); }, kJobLimit))
        return true;
    stranded_ = true;
    return Fail(command, std::string(what) + " did not return within " + Seconds(kJobLimit));
}

void VeskRunner::ReportStop(const KsStopRecord& stop)
{
    if (stop.kind != KsStopRecord::Kind::Go)
        return;
    std::ostringstream hits;
    for (uint32_t hit : stop.hits)
        hits << (hits.tellp() == 0 ? ", hits " : " ") << hit;
    out_ << "target halted: DbTargetGo answered " << stop.result << " (" << Meaning(stop.result) << ")"
         << hits.str() << HitUserBreakpoints();
    if (StopSucceeded(stop.result))
        out_ << ", " << DescribePc();
    out_ << "\n";
    if (!StopSucceeded(stop.result))
        runFailure_ = "DbTargetGo failed with " + std::to_string(stop.result);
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
    const std::optional<KsProgramLoad> load = sim.Programs().Current();
    out_ << "loaded " << path << ": " << outcome->bytesWritten << " bytes in "
         << load->program->Segments().size() << " segment(s), entry " << Hex(load->program->EntryPoint())
         << "\n";
    if (startNotificationDue_)
    {
        startNotificationDue_ = false;
        sim.Driver().Notify(KsNotifySessionStarted);
        PumpUi();
    }
    return true;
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
    if (!Halted(command))
        return false;
    DkDriverFunctions* table = session_->Table();
    if (!table->DbTargetReset)
        return Fail(command, "the library's entry table has no DbTargetReset");
    auto result = std::make_shared<int16_t>(DkFailedReported);
    if (!RunJob(command, "DbTargetReset", [table, result] { *result = table->DbTargetReset(); }))
        return false;
    out_ << "DbTargetReset: " << *result << "\n";
    if (*result != DkOk)
        return Fail(command, "DbTargetReset failed with " + std::to_string(*result));
    return true;
}

bool VeskRunner::Go(const VeskCommand& command)
{
    if (!Halted(command))
        return false;
    const int16_t started = session_->Kernel().Host().Go([] { UxPostToUiThread([] {}); });
    if (started != DkOk)
        return Fail(command, "the target cannot be started (" + std::to_string(started) + ")");
    out_ << "target running\n";
    return true;
}

bool VeskRunner::Wait(const VeskCommand& command)
{
    KsDriverHost& host = session_->Kernel().Host();
    if (!WaitFor([&] { return !host.Running(); }, command.limit))
        return Fail(command, "the target did not halt within " + Seconds(command.limit));
    if (!runFailure_)
        out_ << "target halted\n";
    return true;
}

bool VeskRunner::Sleep(const VeskCommand& command)
{
    // The user-interface queue is pumped meanwhile, so a halt is still reported as it happens.
    WaitFor([] { return false; }, command.limit);
    out_ << "slept " << Seconds(command.limit) << "\n";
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
    const int16_t requested = host.Stop();
    if (requested != DkOk)
        return Fail(command, "DbTargetStop failed with " + std::to_string(requested));
    if (!WaitFor([&] { return !host.Running(); }, stopLimit_))
        return Fail(command,
                    "the target did not halt within " + Seconds(stopLimit_) + " of the stop request");
    return true;
}

bool VeskRunner::Step(const VeskCommand& command)
{
    if (!Halted(command))
        return false;
    KsDriverHost& host = session_->Kernel().Host();
    for (uint64_t done = 0; done < command.count; ++done)
    {
        const int16_t started = host.Step([] { UxPostToUiThread([] {}); });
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
    }
    out_ << "stepped " << command.count << " instruction(s): " << DescribePc() << "\n";
    return true;
}

bool VeskRunner::Read(const VeskCommand& command)
{
    std::vector<uint8_t> bytes(command.count);
    const DkLocation at{ImZoneMemory, 0, command.address};
    const int16_t read = session_->Kernel().Host().ReadMemory(at, bytes.data(), bytes.size());
    if (read != DkOk)
        return Fail(command, "cannot read " + std::to_string(command.count) + " bytes at " +
                                 Hex(command.address) + " (DbMemoryRead answered " + std::to_string(read) +
                                 ")");
    for (size_t line = 0; line < bytes.size(); line += 16)
    {
        out_ << Hex(command.address + line) << ":";
        for (size_t i = line; i < std::min(bytes.size(), line + 16); ++i)
            out_ << " " << Hex(bytes[i], 2).substr(2);
        out_ << "\n";
    }
    return true;
}

bool VeskRunner::Write(const VeskCommand& command)
{
    uint8_t bytes[4] = {};
    for (uint32_t i = 0; i < command.size; ++i)
        bytes[i] = static_cast<uint8_t>(command.value >> (8 * i));
    const DkLocation at{ImZoneMemory, 0, command.address};
    const int16_t written = session_->Kernel().Host().WriteMemory(at, bytes, command.size);
    if (written != DkOk)
        return Fail(command, "cannot write " + std::to_string(command.size) + " bytes at " +
                                 Hex(command.address) + " (DbMemoryWrite answered " +
                                 std::to_string(written) + ")");
    out_ << "wrote " << command.size << " byte(s) at " << Hex(command.address) << "\n";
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
    const std::unique_ptr<ImExpression> expression =
        ImExpression::Parse(command.expression, context.Image(), error);
    ImValue value;
    std::string text;
    if (!expression || !expression->Evaluate(context, value, error) ||
        !context.Format(value, ImFormat::Natural, text, error))
        return Fail(command, "cannot print " + command.expression + ": " + error);
    out_ << command.expression << " = " << text << "\n";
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

const UxHostDoor* DoorOf(VeskSession& session)
{
    using DoorFn = const UxHostDoor* (*)();
    auto door = reinterpret_cast<DoorFn>(session.Symbol("UxGetHostDoor"));
    return door ? door() : nullptr;
}

// Text the driver handed over, freed by the driver.
std::string Take(const UxHostDoor& door, char* text)
{
    if (!text)
        return {};
    std::string copy(text);
    door.FreeText(text);
    return copy;
}

} // namespace

void VeskRunner::PrepareHost(const VeskRunOptions& options)
{
    const UxHostDoor* door = DoorOf(*session_);
    if (!door)
        return;
    if (options.usingMode)
        door->SetUsingMode(*options.usingMode);
    for (const VeskHostSetting& setting : options.hostSettings)
        door->StoreSetting(setting.storage.c_str(), setting.section.c_str(), setting.key.c_str(),
                           setting.value.c_str());
    if (options.traceOn)
        door->StoreSetting(kDebugStorage, "Trace1", "Enabled", "1");
}

void VeskRunner::PumpUi()
{
    UxPumpUiQueue();
    if (session_)
        if (const UxHostDoor* door = DoorOf(*session_))
            door->PumpUiQueue();
    ShowTerminal(false);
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
        const std::string text = Take(*door, door->MenuText());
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
    return VeskTimelineCommand(DoorOf(*session_), command, out_, error) || Fail(command, error);
}

bool VeskRunner::Trace(const VeskCommand& command)
{
    const UxHostDoor* door = DoorOf(*session_);
    if (!door)
        return Fail(command, "the library has no windows to show");
    const std::string& name = command.window;
    door->PumpUiQueue();
    if (command.operation == "windows")
    {
        const std::string names = Take(*door, door->ListWindowNames());
        out_ << (names.empty() ? "no windows\n" : names);
        return true;
    }
    if (command.operation == "close")
    {
        if (door->CloseListWindow(name.c_str()) != 0)
            return Fail(command, "the window " + name + " is not open");
        return true;
    }
    // A window is shown as the user finds it once the library has decoded what the last stop
    // fetched; the decoding runs on the library's own threads.
    if (door->size >= offsetof(UxHostDoor, WaitForBackgroundWork) + sizeof(door->WaitForBackgroundWork) &&
        door->WaitForBackgroundWork &&
        door->WaitForBackgroundWork(static_cast<uint32_t>(kBackgroundWorkLimit.count())) != 0)
        return Fail(command, "the library was still decoding trace after " + Seconds(kBackgroundWorkLimit));
    if (door->OpenListWindow(name.c_str()) != 0)
        return Fail(command, "there is no window " + name + " (trace windows lists those there are)");
    if (command.operation == "open")
        return true;
    if (command.operation == "print")
    {
        out_ << Take(*door, door->ListWindowText(name.c_str()));
        return true;
    }

    // Find and save answer the driver's dialogs as an automated test run does: from the
    // answers put into the host's storage, with the framework in testing mode for the command.
    const auto answer = [&](const char* key, const std::string& value)
    { door->StoreSetting("Debug", "VeskOpal", key, value.c_str()); };
    const char* label = nullptr;
    if (command.operation == "save")
    {
        std::error_code failure;
        const std::filesystem::path full = std::filesystem::absolute(command.arguments[0], failure);
        if (failure)
            return Fail(command, "bad path " + command.arguments[0] + ": " + failure.message());
        answer("FileSaveDialog:Path", full.string());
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

bool VeskRunner::Break(const VeskCommand& command)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbBreakSet)
        return Fail(command, "the library's entry table has no DbBreakSet");
    const ImContext& context = session_->Kernel().Target().Context();
    std::string error;
    const std::unique_ptr<ImExpression> expression =
        ImExpression::Parse(command.expression, context.Image(), error);
    ImValue value;
    if (!expression || !expression->Evaluate(context, value, error))
        return Fail(command, "cannot break at " + command.expression + ": " + error);
    DkBreakDescriptor descriptor{};
    if (value.hasLocation)
        descriptor.location = value.location;
    else if (!value.bytes.empty() && value.bytes.size() <= 8 && !value.IsPartlyOptimizedOut())
    {
        uint64_t address = 0;
        std::memcpy(&address, value.bytes.data(), value.bytes.size());
        descriptor.location = DkLocation{ImZoneMemory, 0, address};
    }
    else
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
    return true;
}

bool VeskRunner::Clear(const VeskCommand& command)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbBreakClear)
        return Fail(command, "the library's entry table has no DbBreakClear");
    const int16_t result = table->DbBreakClear(static_cast<uint32_t>(command.value));
    out_ << "DbBreakClear " << command.value << ": " << result << "\n";
    if (result != DkOk)
        return Fail(command, "DbBreakClear failed with " + std::to_string(result));
    return true;
}

bool VeskRunner::UserBreak(const VeskCommand& command)
{
    if (!Halted(command))
        return false;
    KernelSim& sim = session_->Kernel();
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
    if (!door || door->size < sizeof(UxHostDoor))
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
    if (!projectSettings_ || !door || door->size < sizeof(UxHostDoor))
        return;
    if (char* text = door->StorageText(kDebugStorage))
        *projectSettings_ = Take(*door, text);
}

std::string VeskRunner::HitUserBreakpoints()
{
    const auto hitIds = session_->Table()->DbHitBreakpointIds;
    if (!hitIds)
        return {};
    uint32_t ids[16] = {};
    const int32_t count = hitIds(ids, 16);
    std::string text;
    for (int32_t i = 0; i < count && i < 16; ++i)
        text += (i == 0 ? ", user breakpoint " : " ") + std::to_string(ids[i]);
    return text;
}
