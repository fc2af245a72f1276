#pragma once
// The SWO streams as features: a manager per stream that switches the SWO engine, the summary
// manager "ANY_SWO_FEATURE" that the engine asks whether any stream is wanted, and the fifteen
// clients through which the logs, power sampling, the trace window and the configuration ask
// for streams.
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuFeatureManager.h"

#include <string>
#include <vector>

// The feature-group names of a core's interrupt and data logs.
std::string InterruptLogFeatureGroupName(int core);
std::string DataLogFeatureGroupName(int core);

class DbuSwoClientManager : public DbuFeatureManager
{
public:
    DbuSwoClientManager();
    // Whether any SWO stream is wanted; the interrupt-log group is not asked.
    bool IsOn() const override;
    bool SetActive(bool on) override { return on; }
    // The clients the SWO configuration shows: sampling, the interrupt and data logs, the
    // miscellaneous events, the window's exceptions and its forced timestamps.
    size_t CollectEntries(std::vector<FeatureMapping>& entries) override;

private:
    enum Bound
    {
        kPcSampling,
        kInterruptLogs,
        kDataLogs,
        kExceptions,
        kTimestamps,
        kMisc,
        kBoundCount
    };
    // Looks the managers up once; one missing then stays missing.
    void Bind() const;

    mutable bool bound_ = false;
    mutable DbuFeatureManager* managers_[kBoundCount] = {};
};

// Session start and end.
void CreateSwoFeatureClients();
void DestroySwoFeatureClients();
// The client name shown as `displayText`, or an empty text.
std::string SwoFeatureClientByDisplayName(const std::string& displayText);
