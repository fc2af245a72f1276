#pragma once
// How a deliverable puts profiling and code coverage into its sessions. A session with
// instruction trace keeps the code coverage of its primary trace from the start: the provider
// the trace engine makes is wrapped in the coverage decorator, which feeds every code item the
// provider holds into the coverage store. The host saves and loads that coverage as a session
// file through the commands "coverage.save" and "coverage.load".
#include "trace/DbuTraceDataProviderWithCodeCoverage.h"
#include "trace/TdTraceInstallation.h"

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

private:
    // Wraps core 0's primary provider, collecting from now on.
    void CoverPrimaryTrace();
    void DropCoverage();

    std::mutex mutex_;
    std::unique_ptr<DbuTraceDataProviderWithCodeCoverage> coverage_;
};

// Installs the profiling link, the session services (these or the deliverable's, which build on
// them and live as long as the library) and the host's coverage commands; the deliverable calls
// it once when it is loaded, after InstallTrace.
void InstallProfiling(TdProfilingSessionServices& services);
