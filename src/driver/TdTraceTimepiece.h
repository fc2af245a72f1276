#pragma once
// The CPU cycle clock on which trace records and logs are time-stamped: clock 0 of a session
// with trace or SWO. Lives as long as the library; the clock registry only points to it.
#include "runtime/DbuTimepiece.h"

Dbu::Trace::Timepiece& TraceTimepiece();
// Registers it as clock 0 with the base frequency in Hz.
void RegisterTraceTimepiece(double frequencyHz);
