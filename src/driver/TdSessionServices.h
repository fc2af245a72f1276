#pragma once
// What the session's entries ask of the subsystems built after the driver core: breakpoint
// categories and windows, SWO feature clients, trace data providers, profiling, the logs, the
// timeline, the trace tool bar and the dialog interface.
// The core cannot include those subsystems; each fills its part of this interface when it is
// built and installs it. Until then the default answers every request by doing nothing and
// every question with "no", which is what a session without those features is.
#include <cstdint>
#include <string>

class TdEmuTargetInfo;
class TdInterruptTarget;
class TdUserCommand;
struct DkLocation;

class TdSessionServices
{
public:
    virtual ~TdSessionServices() = default;

    // Driver initialisation and option parsing.
    // Behind a front end apart from the host: the driver's remote-call services are published.
    virtual void PublishRemoteServices() {}
    // At the driver's exit: the front end's calls end, and what it made through them goes.
    virtual void EndRemoteServices() {}
    virtual void CreateDialogInterface(TdEmuTargetInfo&) {}
    virtual void DeleteDialogInterface() {}
    // Opens the dialog of a user command and carries its result into the settings. Without a
    // dialog interface the user is told that the dialog is not there.
    virtual void ExecuteUserCommand(TdUserCommand& command);

    // Set-up completion. The categories belong to the breakpoint system, which every deliverable
    // installs: by default they go to its services.
    virtual void CreateBreakpointCategory(const char* key);
    virtual void SetDefaultCodeBreakpointKind(uint32_t kind);
    virtual void DestroyBreakpointCategories();
    virtual void RegisterBreakpointWindows();

    // Session start and end.
    virtual void CreateSwoFeatureClients() {}
    virtual void DestroySwoFeatureClients() {}
    // SWO on, SWO on, trace on, SWO available, SWO on, bit 1 of the SWO-available value.
    virtual void RegisterTimelineStripes(const bool (&/*flags*/)[6]) {}
    virtual void CreateSwoLogs() {}
    virtual void DestroySwoLogs() {}
    virtual void CreateSwoTraceProvider() {}
    virtual void CreateMtbTraceProvider() {}
    virtual void CreateEtm3TraceProvider() {}
    virtual void CreateEtmTraceProvider() {}
    virtual void DestroyTraceProviderTable() {}
    // The SWO engine's CPU clock and the CPU clock option (0 when not given), in Hz.
    virtual double SwoCpuClockHz() { return 0; }
    virtual double CpuClockOptionHz() { return 0; }
    // The interrupt log of a session with SWO, fed by the driver's interrupt target, which lives
    // until the session ends.
    virtual void CreateInterruptLogManager(TdInterruptTarget&) {}
    // Switches of the SWO engine (and of the ETM3 engine for interrupts) with their time-stamp
    // feature clients, asked by the logs and the profiler.
    virtual void SetInterruptLogEnabled(bool /*on*/) {}
    virtual bool SetPcSamplingEnabled(bool /*on*/) { return false; }
    virtual void SetDataLogEnabled(bool /*on*/) {}
    virtual void SetEventLogEnabled(bool /*on*/) {}
    // Stores every trace provider's settings and shuts the providers down.
    virtual void SaveAndShutdownTraceProviders() {}
    // Before a reset starts the trace engines' time lines again, and before the session ends:
    // waits (bounded) until the providers have decoded what the engines had handed over when it
    // was called, on the time line it belongs to; what comes after is not waited for. Called
    // outside every entry's lock, which the decoders take to read code.
    virtual void AwaitTraceDecoded() {}
    // The trace port size of the trace settings; 0 until set.
    virtual uint32_t TracePortSize() { return 0; }
    virtual void CreateTraceToolBar() {}
    virtual void DeleteTraceToolBar() {}

    // Profiling and code coverage.
    virtual void ProfilingInstance() {}
    virtual void ProfilingStartup(int /*mode*/) {}
    virtual void ProfilingAddSource(int /*source*/) {}
    virtual void ProfilingSetDefaultMode(int /*mode*/) {}
    virtual void ProfilingRegisterWindows() {}
    virtual void ProfilingShutdown() {}
    // Restores the default mode, loads the settings and hooks the cores' trace processors.
    virtual void ProfilingStart() {}
    virtual bool IsTraceSourceReady() { return false; }
    virtual bool IsSamplingSourceReady() { return false; }
    // The instruction-count clients "IC_FOR_CC" (channel 100) and "IC_FOR_IP" (channel 102).
    virtual bool IsInstructionCountClientEnabled(uint32_t /*channel*/) { return false; }
    virtual int16_t ClearInstructionCounts() { return 0; }
    virtual int16_t EnableInstructionCounts(uint32_t /*channel*/, bool /*on*/) { return -1; }
    // One byte per address (channel 100) or one 32-bit count per address (channel 102); -1
    // when the location is not in the counted zone.
    virtual int16_t ReadChannel(uint32_t /*channel*/, const DkLocation& /*at*/, uint32_t /*count*/,
                                void* /*buffer*/)
    {
        return -1;
    }
};

// The services in force: the installed ones, or the default that has none.
TdSessionServices& SessionServices();
// Installed by the subsystems that provide them; null goes back to the default.
void SetSessionServices(TdSessionServices* services);
