#pragma once
// How a deliverable puts the logs into its sessions: the session services of the trace capture
// and, on top of them, the logs that a session with SWO creates at its start and destroys at its
// end. While they exist the SWO decoder's event, data and interrupt records reach the logs of
// core 0, and the data-log comparators register their sources with core 0's data log. Later
// subsystems' services go over these.
#include "trace/TdTraceInstallation.h"

void DbuCreateSwoLogs();
void DbuDestroySwoLogs();

class DbuLogSessionServices : public TdTraceSessionServices
{
public:
    void CreateSwoLogs() override { DbuCreateSwoLogs(); }
    void DestroySwoLogs() override { DbuDestroySwoLogs(); }
    void CreateInterruptLogManager(TdInterruptTarget& target) override;
    // The SWO engine's data and exception streams, with the time stamps their logs want.
    void SetDataLogEnabled(bool on) override;
    void SetInterruptLogEnabled(bool on) override;
};

// Whether a trace provider still decodes or a log still converts what the last run delivered.
bool AnyTraceOrLogWorkUnderWay();

// Lets the host wait for the logs as for the trace; the deliverable calls it once, after
// InstallTrace.
void InstallLogs();
