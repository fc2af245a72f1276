#pragma once
// The trace windows' side of the trace pipeline's window link: installs the windows' answers to
// what the providers, the registry and the notifications tell them.
class DbuTraceWindowLink;

// The link of the trace windows (process-wide); InstallTraceWindows makes it the pipeline's.
DbuTraceWindowLink& TraceWindowsLink();
void InstallTraceWindows();
