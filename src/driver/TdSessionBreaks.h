#pragma once
// The one place where the session, download and run-control code reaches the driver's own
// breakpoint machinery (software breakpoints, target breaks, comparators, the set-break
// table). Everything the entries need of it goes through these functions, so that the
// machinery can change behind them without the entries noticing.
#include "abi/DkLocation.h"

#include <cstdint>
#include <vector>

// The memory entries' translation of a location for the current core.
void TranslateForCurrentCore(DkLocation& location);

// Session start and end.
void SessionInitBreaks();
void SessionFreeBreakTables();
// True when breakpoints are still in the tables at the end of a session.
bool SessionAnyBreakpointsLeft();
void SessionSaveWatchpointSettings();

// Before a run or a step: finishes operations a failure interrupted; true when one was found.
bool FlushInterruptedBreaks();
// A software breakpoint covers the PC: its start address.
bool BreakpointCoversPc(uint32_t pc, uint32_t& start);
void ApplyRunComparators();
void ResetRunComparators();
// Lifts the breakpoint under the PC out of the way of a step.
void PrepareStepAt(uint32_t pc);

// The start entry of a software breakpoint at an address, as the stop reports it.
struct TdBreakAtPc
{
    bool found = false;
    bool softwareMethod = false;
    bool evenForm = false; // requested at the even address
    bool oddForm = false;  // requested at the odd address
    bool bothForms = false;
};
TdBreakAtPc BreakStartAt(uint32_t address);

// A run forgets the code breakpoints cleared before it starts; a core that stops by itself where
// one was cleared during the run met that breakpoint before it went, and is to run on.
void ForgetBreaksClearedBeforeRun();
bool BreakClearedDuringRun(uint32_t pc);

// The types (0, 100 or 101) of the code entries of the set-break table at a location.
std::vector<uint32_t> CodeBreakTypesAt(const DkLocation& location);
