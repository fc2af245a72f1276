#pragma once
// The driver's listener to kernel notifications, which turns them into session work: loading,
// refreshing and saving the project's breakpoints, arming the watchpoint units, starting
// profiling, saving the trace settings, forgetting the probe's memory cache and marking an
// attached target as stopping. Set-up completion creates it and the driver's exit deletes it.

void CreateDriverNotifySubscriber();
void DeleteDriverNotifySubscriber();
