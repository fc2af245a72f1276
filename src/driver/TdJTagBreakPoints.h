#pragma once
// Target breaks: one physical breakpoint request of the driver turned into the state of the
// target. Code breakpoints are placed and removed through the probe's code-break operations
// and recorded in the software-breakpoint lists; data, data-log and trace requests go to the
// comparators.
#include "driver/TdBreakRecord.h"

#include <cstdint>

// Who asks a target-break operation.
constexpr int kTargetBreakHost = 0;     // a request of the host
constexpr int kTargetBreakLift = 1;     // lifting a breakpoint out of the way
constexpr int kTargetBreakFlush = 2;    // a flush, or the clear of an interrupted entry
constexpr int kTargetBreakRedetect = 3; // known to be gone from memory: no target access

// 0, or -1 for a refused request (its error already shown). `handle` receives the comparator's
// handle of the data, data-log and trace types.
int16_t JtagSetBreak(const TdBreakRecord& record, uint32_t* handle);
// 0, or -1 for a type that is not a breakpoint; errors are raised.
int16_t JtagClearBreak(const TdBreakRecord& record, uint32_t handle);

// A batch of code breakpoint requests; 0, or -1 when the probe refused (the batch is undone).
int16_t JtagSetTargetBreak(const TdBreakRecord* records, uint32_t count, int kind);
int16_t JtagClearTargetBreak(const TdBreakRecord* records, uint32_t count, int kind);

// The start addresses of the code breakpoints the host cleared since the last forget.
void ForgetClearedCodeBreaks();
bool WasCodeBreakClearedAt(uint32_t start);

// At each stop of a go that ran the program, before the core starts again: every breakpoint
// placed as an instruction that the program wrote over in the run that ended (so that the run
// passed it) is planted again over what the program wrote, and kept to be told.
void NoteOverwrittenCodeBreaks();
// At the end of such a go: each breakpoint kept since the last tell is said once in the debug log.
// Answers how many.
uint32_t TellOverwrittenCodeBreaks();
// At the end of a flash loader's go: what the loader left under the breakpoints is where the
// program's own writes count from.
void RetakeCodeUnderBreaks();
