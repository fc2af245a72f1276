#pragma once
// Flags of the driver core. Each has a single writer path and is a plain byte: a stale read
// costs at most one more poll of the run wait.
#include <cstdint>

// Set by the stop entry, tested by the run wait, cleared by go and step.
void SetStopRequest();
void ClearStopRequest();
bool IsStopRequested();
// How many stops the host has asked for so far: a wait of the driver's own (a macro function's)
// ends at a stop asked while it waits, not at one a run before it left unanswered.
uint64_t StopRequestCount();

// Set while a stop announced by the kernel in attach mode is pending; most entries refuse.
void SetStopPending();
void ClearStopPending();
bool IsStopPending();

// Set when the host shuts down and the target is to be left running; never cleared.
void SetDetaching();
bool IsDetaching();

// Between download begin and end.
void SetDownloadInProgress();
void ClearDownloadInProgress();
bool IsDownloadInProgress();

// Set while the driver's own breakpoints set with the remember flag exist; a go then runs with
// interrupts disabled when stepping is set to disable them.
void SetRememberedBreakpointsExist(bool exist);
bool RememberedBreakpointsExist();
