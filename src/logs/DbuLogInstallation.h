#pragma once
// How a deliverable puts the logs into its sessions: the logs that a session with SWO creates at
// its start and destroys at its end, called from the deliverable's session services (which also
// serve the trace capture and profiling). While they exist the SWO decoder's event records reach
// the event log of core 0.

void DbuCreateSwoLogs();
void DbuDestroySwoLogs();

// Whether a trace provider still decodes or a log still converts what the last run delivered.
bool AnyTraceOrLogWorkUnderWay();

// Lets the host wait for the logs as for the trace; the deliverable calls it once, after
// InstallTrace.
void InstallLogs();
