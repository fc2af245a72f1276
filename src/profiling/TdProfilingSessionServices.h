#pragma once
// How a deliverable puts profiling and code coverage into its sessions. A session with
// instruction trace keeps the code coverage of its primary trace from the start: the provider
// the trace engine makes is wrapped in the coverage decorator, which feeds every code item the
// provider holds into the coverage store. The host saves and loads that coverage as a session
// file through the commands "coverage.save" and "coverage.load". The profiling manager is made
// at driver initialisation, told the sources at session start and started at each
// session-started notification; it answers the coverage and instruction-profiling channels.
// Each application download makes the function table, and the rows of the profile in force,
// anew from the program it brings.
//
// Profiling's part goes over whatever services the deliverable installed before it (the
// trace's, or the logs' over those), so that each subsystem keeps its own answers.
#include "trace/DbuTraceDataProviderWithCodeCoverage.h"
#include "trace/TdTraceInstallation.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// The one profiling and coverage part of the session services.
class TdProfilingServicesPart
{
public:
    // What the coverage commands answer when the session keeps no coverage.
    static constexpr int32_t kNoCoverage = 1;

    static TdProfilingServicesPart& Instance();

    // Wraps core 0's primary provider, collecting from now on; drops the wrapper before the
    // provider it borrows goes.
    void CoverPrimaryTrace();
    void DropCoverage();
    // The coverage's session file through the file dialogs: 0, -1 when the file cannot be used,
    // kNoCoverage without instruction trace.
    int32_t SaveCoverage();
    int32_t LoadCoverage();

    void MakeManager();
    void Startup(int context);
    void AddSource(int source);
    void SetDefaultMode(int mode);
    void RegisterWindows();
    void Shutdown();
    void Start();
    // The function table and the rows of the profile in force, made anew from the program just
    // downloaded.
    void ApplicationDownloaded();
    bool IsTraceSourceReady();
    bool IsSamplingSourceReady();
    bool IsInstructionCountClientEnabled(uint32_t channel);
    int16_t ClearInstructionCounts();
    int16_t EnableInstructionCounts(uint32_t channel, bool on);
    int16_t ReadChannel(uint32_t channel, const DkLocation& at, uint32_t count, void* buffer);

private:
    std::mutex mutex_;
    std::unique_ptr<DbuTraceDataProviderWithCodeCoverage> coverage_;
    // Set once the driver core made the manager.
    std::atomic<bool> profiling_{false};
};

template <class Base> class TdProfilingSessionServicesOver : public Base
{
public:
    void CreateMtbTraceProvider() override
    {
        Made([this] { Base::CreateMtbTraceProvider(); });
    }
    void CreateEtm3TraceProvider() override
    {
        Made([this] { Base::CreateEtm3TraceProvider(); });
    }
    void CreateEtmTraceProvider() override
    {
        Made([this] { Base::CreateEtmTraceProvider(); });
    }
    // The decorator goes before the provider it borrows.
    void DestroyTraceProviderTable() override
    {
        Part().DropCoverage();
        Base::DestroyTraceProviderTable();
    }

    void ProfilingInstance() override { Part().MakeManager(); }
    void ProfilingStartup(int context) override { Part().Startup(context); }
    void ProfilingAddSource(int source) override { Part().AddSource(source); }
    void ProfilingSetDefaultMode(int mode) override { Part().SetDefaultMode(mode); }
    void ProfilingRegisterWindows() override { Part().RegisterWindows(); }
    void ProfilingShutdown() override { Part().Shutdown(); }
    void ProfilingStart() override { Part().Start(); }
    bool IsTraceSourceReady() override { return Part().IsTraceSourceReady(); }
    bool IsSamplingSourceReady() override { return Part().IsSamplingSourceReady(); }
    bool IsInstructionCountClientEnabled(uint32_t channel) override
    {
        return Part().IsInstructionCountClientEnabled(channel);
    }
    int16_t ClearInstructionCounts() override { return Part().ClearInstructionCounts(); }
    int16_t EnableInstructionCounts(uint32_t channel, bool on) override
    {
        return Part().EnableInstructionCounts(channel, on);
    }
    int16_t ReadChannel(uint32_t channel, const DkLocation& at, uint32_t count, void* buffer) override
    {
        return Part().ReadChannel(channel, at, count, buffer);
    }

private:
    static TdProfilingServicesPart& Part() { return TdProfilingServicesPart::Instance(); }
    template <typename Make> void Made(Make make)
    {
        Part().DropCoverage();
        make();
        Part().CoverPrimaryTrace();
    }
};

// The profiling link, the host's coverage commands, the wait for profiling's consumers and the
// application download's hook; once.
void InstallProfilingParts();

// Installs profiling's session services over `Base` (the services installed so far); the
// deliverable calls it once when it is loaded, after the subsystems `Base` serves.
template <class Base> void InstallProfilingOver()
{
    static TdProfilingSessionServicesOver<Base> services;
    InstallProfilingParts();
    SetSessionServices(&services);
}

// Over the trace's services alone.
void InstallProfiling();
