#pragma once
// How a deliverable puts power logging into its sessions: the probe side's power sampling
// creates the power log's probe manager (with its manager, keeper and summary) at session start
// and deletes it at session end; the host waits for the power keeper's conversions as for the
// logs'; the timeline's power stripes find each flavour's log while it exists.
//
// The deliverable calls InstallPower once, after InstallLogs.
void InstallPower();

// Whether a trace provider, a log or a power keeper still converts what the last run delivered.
bool AnyTraceLogOrPowerWorkUnderWay();
