// The session's lifecycle: driver initialisation, option parsing, set-up completion, session
// start and the driver's exit. Session objects are held here and deleted at the exit.
#include "devicedesc/DbuDdf.h"
#include "devicedesc/SvdDevice.h"
#include "disasm/TdARMDisassemblerUtil.h"
#include "disasm/TdInstrGroupHandler.h"
#include "driver/TdAccessLock.h"
#include "driver/TdDriverDisasmServices.h"
#include "driver/TdDriverMacros.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEmulDriver.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdInterruptTarget.h"
#include "driver/TdJTagDriver.h"
#include "driver/TdJTagEntries.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdKernelNotifications.h"
#include "driver/TdOptionList.h"
#include "driver/TdResults.h"
#include "driver/TdSessionBreaks.h"
#include "driver/TdSessionServices.h"
#include "driver/TdSessionState.h"
#include "driver/TdSessionTexts.h"
#include "driver/TdSystemMacros.h"
#include "driver/TdTraceTimepiece.h"
#include "driver/TdUserCommand.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkMacros.h"
#include "kernelapi/DkZone.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/DbuProgressBars.h"
#include "runtime/FeatureExpander.h"
#include "runtime/ResString.h"

#include <memory>

namespace
{

using TdResult::kFailed;
using TdResult::kOk;

// Dereferences the spec for the slot without a check, so every slot passed here needs a registered
// spec.
const TdEntryGuardSpec& Guard(uint16_t slot)
{
    return *EntryGuardOfSlot(slot);
}

// Objects of driver initialisation, held for the session.
struct SessionObjects
{
    // Owns the target info; the raw pointer goes to SetTargetInfo, so that global is set to null
    // before this is reset or replaced.
    std::unique_ptr<TdEmuTargetInfo> targetInfo;
    // Owns the disassembler, whose raw pointer SetProcessDisassemblerUtil publishes; the same
    // null-first order applies here.
    std::unique_ptr<TdARMDisassemblerUtil> disassembler;
    // The macro table as the kernel receives it: the records, closed by the terminating one,
    // copied once at set-up completion and never changed again (the kernel names a function by
    // its record's address).
    std::vector<DkMacroFunctionRecord> macroTable;
    // Holds nothing; it outlives the interrupt log made for it.
    TdInterruptTarget interruptTarget;
};

// A function-local static built on first use and living until the process ends; DbDriverExit
// resets its owned objects, not the struct itself.
SessionObjects& Objects()
{
    static SessionObjects objects;
    return objects;
}

// The disassembler's services and group handlers live as long as the library.
TdDriverDisasmServices& DisasmServicesOfDriver()
{
    static TdDriverDisasmServices services;
    return services;
}

// The handlers are statics so the addresses installed here stay valid after return. The process
// pointer is cleared before the new disassembler replaces the old one, so it never names an object
// being destroyed.
void InstallDisassembler()
{
    static TdArmUnconditionalDisassembleHandler unconditional;
    static TdArmMediaDisassembleHandler media;
    SetDisasmServices(&DisasmServicesOfDriver());
    SetProcessDisassemblerUtil(nullptr);
    Objects().disassembler = std::make_unique<TdARMDisassemblerUtil>();
    SetProcessDisassemblerUtil(Objects().disassembler.get());
    InstallArmUnconditionalInstrHandler(&unconditional);
    InstallArmMediaInstrHandler(&media);
}

// Names the entry that reaches each stage, for the out-of-order message; a value outside the enum
// gives an empty name.
const char* StageEntry(TdSessionStage stage)
{
    switch (stage)
    {
    case TdSessionStage::Initialised:
        return "DbDriverInit";
    case TdSessionStage::OptionsParsed:
        return "DbOptionsParse";
    case TdSessionStage::SetupComplete:
        return "DbSetupComplete";
    case TdSessionStage::SessionStarted:
        return "DbSessionStart";
    }
    return "";
}

// Maps each stage to its flag. Only Initialised also needs a live target info, so once the exit
// has cleared that pointer it reads false even though the flag stays set.
bool StageReached(TdSessionStage stage)
{
    const TdSessionState& state = SessionState();
    switch (stage)
    {
    case TdSessionStage::Initialised:
        return state.initialised && TargetInfo();
    case TdSessionStage::OptionsParsed:
        return state.optionsParsed;
    case TdSessionStage::SetupComplete:
        return state.setupComplete;
    case TdSessionStage::SessionStarted:
        return state.sessionStarted;
    }
    return false;
}

// Reports the entry as called twice and fails it; the state is left as it was.
int16_t RefuseTwice(const char* entry)
{
    ShowErrorMessage((ResFormat(TdSessionText::EntryTwice) % entry).Str().c_str());
    return kFailed;
}

bool GuiOrTesting()
{
    return UxUsingModeIsGUI() || UxUsingModeIsTesting();
}

// The breakpoint categories this probe and core support, and the default code-breakpoint kind.
void CreateBreakpointCategories(TdSessionServices& services, const TdEmuTargetInfo& info)
{
    // Only the J-Link driver type gets the trace start, stop and filter categories, and only with
    // GUI or testing mode.
    const bool jlink = info.driverType == TdDriverType::JLink;
    services.CreateBreakpointCategory("zel_arm_breakpoint_code_kind");
    const uint32_t kind = info.defaultBreakpointKind;
    // Only kinds 1 and 2 pass through; any other value, such as 5, becomes 0.
    services.SetDefaultCodeBreakpointKind(kind == 1 || kind == 2 ? kind : 0);
    if (jlink || info.IsMProfile())
        services.CreateBreakpointCategory("zel_arm_breakpoint_emul_data");
    if (GuiOrTesting() && info.IsMProfile())
        services.CreateBreakpointCategory("zel_arm_breakpoint_emul_data_log");
    if (jlink && GuiOrTesting())
    {
        services.CreateBreakpointCategory("zel_arm_breakpoint_emul_trace_start");
        services.CreateBreakpointCategory("zel_arm_breakpoint_emul_trace_stop");
        services.CreateBreakpointCategory("zel_arm_breakpoint_emul_trace_filter");
    }
    // The code-kind and log categories are created on every set-up, whatever the probe or core.
    services.CreateBreakpointCategory("zel_std_breakpoint_log");
}

// The empty record pushed last is the terminator that closes the table. The kernel gets data(), so
// the vector must not grow after this, and set-up runs it once because a second DbSetupComplete is
// refused.
void CloseMacroTable()
{
    std::vector<DkMacroFunctionRecord>& table = Objects().macroTable;
    table = DriverMacroTable();
    table.push_back(DkMacroFunctionRecord{});
    SetMacroFunctionTable(table.data());
}

// Profiling, logs and trace providers of a session with SWO or instruction trace.
void StartTraceServices(TdSessionServices& services, const TdEmuTargetInfo& info, bool swoOn, bool traceOn)
{
    TdSessionState& state = SessionState();
    if (swoOn)
    {
        // SWO feeds profiling source 2 with default mode 2.
        services.ProfilingStartup(0);
        services.ProfilingAddSource(2);
        services.ProfilingSetDefaultMode(2);
        services.ProfilingRegisterWindows();
        // Remembered so that a session with both SWO and trace registers the profiling windows
        // once.
        state.profilingWindowsRegistered = true;
    }
    uint32_t swoValue = 0;
    // Asked whatever SWO choice was made: power sampling starts whenever the probe reports SWO
    // available, even with SWO off.
    const bool swoAvailable = JtagIsSwoAvailable(swoValue);
    if (swoAvailable)
        JtagInitPowerSampling();
    if (swoOn)
    {
        services.CreateSwoLogs();
        services.CreateInterruptLogManager(Objects().interruptTarget);
        if (GuiOrTesting())
            services.CreateSwoTraceProvider();
    }
    if (traceOn)
    {
        // With both engines on, startup runs twice and the trace's mode 0 is set last, so it ends
        // as the default.
        services.ProfilingStartup(0);
        services.ProfilingAddSource(1);
        services.ProfilingSetDefaultMode(0);
        if (GuiOrTesting())
        {
            if (!state.profilingWindowsRegistered)
                services.ProfilingRegisterWindows();
            // The Cortex-M0+ test comes first, so a core that also counts as M-profile gets the
            // MTB provider and not ETM3.
            if (info.IsCortexM0Plus())
                services.CreateMtbTraceProvider();
            else if (info.IsMProfile())
                services.CreateEtm3TraceProvider();
            else
                services.CreateEtmTraceProvider();
        }
    }
    if (traceOn || swoOn || swoAvailable)
    {
        constexpr double kDefaultCpuClockHz = 72000000.0;
        constexpr double kFixedClockHz = 1000000.0;
        constexpr int kFixedClockDriver = 14;
        // The clock is chosen in order. With SWO on it is the SWO clock. Without SWO it is the
        // option, and an option of 0 becomes 72000000 Hz. Driver type 14 then overrides either to
        // 1000000 Hz.
        double frequency = swoOn ? services.SwoCpuClockHz() : services.CpuClockOptionHz();
        if (!swoOn && frequency == 0)
            frequency = kDefaultCpuClockHz;
        if (info.driverType == kFixedClockDriver)
            frequency = kFixedClockHz;
        RegisterTraceTimepiece(frequency);
    }
    // The trace tool bar is made only in VT mode.
    if (UxUsingModeIsVT() && (traceOn || swoOn))
        services.CreateTraceToolBar();
}

} // namespace

// One download state for the whole process, shared by the session, download and run entries.
TdDownloadState& DownloadState()
{
    static TdDownloadState state;
    return state;
}

// One session state for the whole process; DbDriverExit sets exitDone but never resets the other
// flags.
TdSessionState& SessionState()
{
    static TdSessionState state;
    return state;
}

// The exit check comes before the stage check, so any entry after DbDriverExit gets the after-exit
// message rather than an out-of-order one.
bool SessionReached(TdSessionStage stage, const char* entry)
{
    if (SessionState().exitDone)
    {
        ShowErrorMessage((ResFormat(TdSessionText::EntryAfterExit) % entry).Str().c_str());
        return false;
    }
    if (StageReached(stage))
        return true;
    ShowErrorMessage((ResFormat(TdSessionText::EntryOutOfOrder) % entry % StageEntry(stage)).Str().c_str());
    return false;
}

// The kernel is bound before the guard runs, and a non-zero bind status is returned as it is.
int16_t DbDriverInit(DkKernelFunctions_1* kernel)
{
    const DkStatus bound = BindKernel(kernel);
    if (bound != 0)
        return bound;
    return RunGuardedEntry(Guard(DkDrv_DriverInit),
                           [](TdAccessLock&)
                           {
                               ResetDriverErrorCode();
                               int driverType = 0;
                               // JtagBindDriver fills driverType, which the new target info takes
                               // over before it is published.
                               JtagBindDriver(driverType);
                               // The old target info is unpublished before make_unique replaces
                               // it, so a repeated init never leaves the global pointing at a
                               // deleted object.
                               SetTargetInfo(nullptr);
                               Objects().targetInfo = std::make_unique<TdEmuTargetInfo>();
                               Objects().targetInfo->SetDriverType(driverType);
                               SetTargetInfo(Objects().targetInfo.get());
                               GetDeviceDescription().SetName("Memory");
                               InstallDisassembler();
                               // Initialised is set before remote services are published, so the
                               // front end's calls find the driver initialised.
                               SessionState().initialised = true;
                               if (UxUsingModeIsEclipse())
                                   SessionServices().PublishRemoteServices();
                               return kOk;
                           });
}

// Options are parsed twice: once here outside the guard, only to throw on bad input, and again
// inside it. A DbuErrorException is mapped to a result, and any other exception is reported under
// the entry's tag.
int16_t DbOptionsParse(int32_t argc, const char* const* argv)
{
    const TdEntryGuardSpec& spec = Guard(DkDrv_OptionsParse);
    try
    {
        // Built first so that a repeated option is refused before anything else happens.
        const TdOptionList options(argc, argv);
    }
    catch (const DbuErrorException& error)
    {
        return MapEntryError(TdErrorMapping::A, error, nullptr);
    }
    catch (...)
    {
        return ReportEntryException(spec.tag);
    }
    return RunGuardedEntry(spec,
                           [argc, argv](TdAccessLock&) -> int16_t
                           {
                               if (!SessionReached(TdSessionStage::Initialised, "DbOptionsParse"))
                                   return kFailed;
                               TdEmuTargetInfo& info = *TargetInfo();
                               info.ParseOptions(argc, argv);
                               RegisterSystemMacros();
                               // A probe-option failure returns after the target info has parsed
                               // and the system macros are registered. optionsParsed stays false,
                               // so set-up completion is still refused.
                               const int16_t probe = JtagParseOptions(argc, argv);
                               if (probe != 0)
                                   return probe;
                               if (UxUsingModeIsGUI())
                                   SessionServices().CreateDialogInterface(info);
                               // Options parsed again replace the commands of the earlier parse.
                               TdDeleteAllUserCommands();
                               TdRegisterDriverUserCommands();
                               SessionState().optionsParsed = true;
                               return kOk;
                           });
}

int16_t DbSetupComplete()
{
    // Runs before the guard, so the zone table loads even when the entry is then refused.
    LoadZoneTable();
    return RunGuardedEntry(Guard(DkDrv_SetupComplete),
                           [](TdAccessLock&) -> int16_t
                           {
                               if (!SessionReached(TdSessionStage::OptionsParsed, "DbSetupComplete"))
                                   return kFailed;
                               if (SessionState().setupComplete)
                                   return RefuseTwice("DbSetupComplete");
                               TdSessionServices& services = SessionServices();
                               const TdEmuTargetInfo& info = *TargetInfo();
                               CreateBreakpointCategories(services, info);
                               if (TdARMDisassemblerUtil* disassembler = Objects().disassembler.get())
                                   disassembler->InvalidateMemoryCache();
                               CreateDriverNotifySubscriber();
                               // One probe answer sets both live read and live memory.
                               const bool live = JtagCanAccessMemoryWhileRunning();
                               SetLiveReadSupported(live);
                               SetLiveMemorySupported(live);
                               // A reset while executing is never offered.
                               SetResetWhileExecutingSupported(false);
                               CloseMacroTable();
                               // Trace hooks stay quiet until an application download is
                               // announced.
                               JtagSetTraceSuspended(true);
                               services.RegisterBreakpointWindows();
                               services.ProfilingInstance();
                               SessionState().setupComplete = true;
                               return kOk;
                           });
}

// Deferral of message boxes and log messages ends before the stage check, so it ends even when the
// entry is refused.
int16_t DbSessionStart()
{
    return RunGuardedEntry(
        Guard(DkDrv_SessionStart),
        [](TdAccessLock&) -> int16_t
        {
            SetDeferMessageBoxes(false);
            SetDeferLogMessages(false);
            if (!SessionReached(TdSessionStage::SetupComplete, "DbSessionStart"))
                return kFailed;
            TdSessionState& state = SessionState();
            const TdDownloadState& download = DownloadState();
            // A new load of an application already downloaded starts it
            // afresh.
            if (download.applicationAnnounced.load() && !download.firstApplicationDownloadPending &&
                state.sessionStarted)
                ResetTarget(download.entryAddress, 1, 0, 0);
            // A repeated start does nothing more once the first one went through.
            if (state.sessionStarted)
                return kOk;
            TdSessionServices& services = SessionServices();
            const TdEmuTargetInfo& info = *TargetInfo();
            SessionInitBreaks();
            services.CreateSwoFeatureClients();
            if (!info.deviceDescriptionFile.empty())
                state.deviceDescriptionLoaded = DbuDdfLoad(info.deviceDescriptionFile, true) == 0;
            // A start that failed after its connect left a probe session open: this one starts
            // afresh.
            if (state.probeSessionOpen)
            {
                state.probeSessionOpen = false;
                JtagEndSession();
            }
            // On a failed connect, sessionStarted stays false, so a later DbSessionStart runs the
            // start again.
            const int16_t connected = JtagConnect();
            if (connected != 0)
                return connected;
            // Set right after the connect, so a later step of this entry cannot leave the probe
            // session open without the flag.
            state.probeSessionOpen = true;
            const bool swoOn = JtagSwoEngineChosen();
            const bool traceOn = JtagTraceEngineChosen();
            uint32_t swoValue = 0;
            const bool swoAvailable = JtagIsSwoAvailable(swoValue);
            // Bit 1 of the SWO value sets the last stripe; for example, swoValue 3 gives true and
            // 1 gives false.
            const bool stripes[6] = {swoOn, swoOn, traceOn, swoAvailable, swoOn, (swoValue & 2) != 0};
            services.RegisterTimelineStripes(stripes);
            StartTraceServices(services, info, swoOn, traceOn);
            // Set only after every step, so a failure before this lets the start be tried again.
            state.sessionStarted = true;
            return kOk;
        });
}

// The lock-free teardown runs first; break tables, the probe and the owned objects are touched
// only after the lock is acquired.
int16_t DbDriverExit()
{
    // What the target sent before the end (its terminal text above all) is decoded and handed on
    // before the trace goes with the session. Outside the entry's lock: the decoders take it to
    // read code.
    SessionServices().AwaitTraceDecoded();
    return RunGuardedEntry(
        Guard(DkDrv_DriverExit),
        [](TdAccessLock& lock) -> int16_t
        {
            TdSessionState& state = SessionState();
            // A second exit returns kOk at once. Setting exitDone first makes every other entry
            // refuse from here on, even if this one fails later.
            if (state.exitDone)
                return kOk;
            state.exitDone = true;
            TdSessionServices& services = SessionServices();
            const bool swoOn = JtagSwoEngineChosen();
            const bool traceOn = JtagTraceEngineChosen();
            if (UxUsingModeIsGUI())
                CloseDriverProgress();
            services.DeleteTraceToolBar();
            services.EndRemoteServices();
            JtagDeleteDetectionBreakpoint();
            services.DestroyBreakpointCategories();
            if (swoOn)
                services.DestroySwoLogs();
            if (traceOn || swoOn)
                services.ProfilingShutdown();
            SessionSaveWatchpointSettings();
            // If the lock cannot be taken, its result is returned with exitDone already set, and
            // the steps below do not run.
            const int16_t acquired = lock.Acquire(TdLockClass::StdConflicts, TdLockClass::StdClaims);
            if (acquired != 0)
                return acquired;
            if (SessionAnyBreakpointsLeft())
                ReportWarningRes(TdSessionText::BreakpointsLeftAtExit);
            SessionFreeBreakTables();
            int16_t pending = 0;
            // The left-running check runs only for a started session, and only when
            // FetchDriverErrorCode returns false.
            if (state.sessionStarted && !FetchDriverErrorCode(pending, false) && JtagResumeIfLeftRunning())
                LogMessageRes(TdSessionText::TargetLeftRunning);
            services.DestroyTraceProviderTable();
            // The probe session ends wherever a connect opened one, also when the start failed
            // after it (a failed connect has closed its own).
            if (state.probeSessionOpen)
            {
                state.probeSessionOpen = false;
                JtagEndSession();
            }
            TdDeleteAllUserCommands();
            if (UxUsingModeIsGUI())
                services.DeleteDialogInterface();
            services.DestroySwoFeatureClients();
            DeleteDriverNotifySubscriber();
            // The published pointers are cleared before the objects they name are reset, in
            // reverse order of initialisation.
            SetProcessDisassemblerUtil(nullptr);
            Objects().disassembler.reset();
            SetTargetInfo(nullptr);
            Objects().targetInfo.reset();
            return kOk;
        });
}
