#pragma once
// The driver core's own functions for the host's macro language: breakpoints from setup macros,
// two questions to the user, the driver type test, hardware resets, run to a breakpoint, the
// probe's speed, a sleep, the restoring of software breakpoints and the trace port size.

// Adds the fourteen records to the driver's macro table, once per library load.
void RegisterSystemMacros();
