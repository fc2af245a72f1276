#pragma once
// How a deliverable puts profiling and code coverage into its sessions. A session with
// instruction trace keeps the code coverage of its primary trace from the start: the provider
// the trace engine makes is wrapped in the coverage decorator, which feeds every code item the
// provider holds into the coverage store. The host saves and loads that coverage as a session
// file through the commands "coverage.save" and "coverage.load".
#include "trace/DbuTraceDataProviderWithCodeCoverage.h"
#include "trace/TdTraceInstallation.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class TdProfilingSessionServices : public TdTraceSessionServices
{
public:
    // What the coverage commands answer when the session keeps no coverage.
    static constexpr int32_t kNoCoverage = 1;

    void CreateMtbTraceProvider() override;
    void CreateEtm3TraceProvider() override;
    void CreateEtmTraceProvider() override;
    // The decorator goes before the provider it borrows.
    void DestroyTraceProviderTable() override;

    // The coverage's session file through the file dialogs: 0, -1 when the file cannot be used,
    // kNoCoverage without instruction trace.
    int32_t SaveCoverage();
    int32_t LoadCoverage();

    // The profiling manager's part of the session: made at driver initialisation, told the
    // sources at session start, started at each session-started notification; it answers the
    // coverage and instruction-profiling channels.
    void ProfilingInstance() override;
    void ProfilingStartup(int context) override;
    void ProfilingAddSource(int source) override;
    void ProfilingSetDefaultMode(int mode) override;
    void ProfilingRegisterWindows() override;
    void ProfilingShutdown() override;
    void ProfilingStart() override;
    bool IsTraceSourceReady() override;
    bool IsSamplingSourceReady() override;
    bool IsInstructionCountClientEnabled(uint32_t channel) override;
    int16_t ClearInstructionCounts() override;
    int16_t EnableInstructionCounts(uint32_t channel, bool on) override;
    int16_t ReadChannel(uint32_t channel, const DkLocation& at, uint32_t count, void* buffer) override;

private:
    // Wraps core 0's primary provider, collecting from now on.
    void CoverPrimaryTrace();
    void DropCoverage();

    std::mutex mutex_;
    std::unique_ptr<DbuTraceDataProviderWithCodeCoverage> coverage_;
    // Set once the driver core made the manager.
    std::atomic<bool> profiling_{false};
};

// Installs the profiling link, these session services and the host's coverage commands; the
// deliverable calls it once when it is loaded, after InstallTrace.
void InstallProfiling();
