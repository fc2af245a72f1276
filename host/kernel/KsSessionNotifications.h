#pragma once
// The kernel codes of the notifications the stand-in's host sends at the steps of a debug
// session, in the order they come. A driver's listener receives each as code - 2.
#include <cstdint>

enum KsSessionNotification : uint32_t
{
    // The target started running (before the host's go), and stopped (as the go ends, and after
    // runs that met the kernel's own breakpoints).
    KsNotifyTargetStopped = 0,
    KsNotifyTargetStarted = 1,
    // The target was reset (after the host's reset, and after the reset that follows a
    // download): the target's time starts again, so whatever counts it starts anew.
    KsNotifyTargetReset = 4,
    // Set-up is complete: the project's breakpoints may be loaded.
    KsNotifyBreakpointsLoad = 12,
    // The session has started: breakpoints are applied, watchpoints armed, profiling started.
    KsNotifySessionStarted = 9,
    // The session ends: first the trace settings are saved, then the breakpoints, then the
    // plug-ins are told that they are about to be unloaded.
    KsNotifyTraceSettingsSave = 22,
    KsNotifySessionEnding = 13,
    KsNotifyPluginsUnloading = 14,
};
