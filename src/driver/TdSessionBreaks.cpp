// The driver's software breakpoints, target breaks and comparators are not part of the tree
// yet: until they are, no breakpoint is ever placed, so there is nothing to flush, lift,
// apply, find or report, and these functions say so.
#include "driver/TdSessionBreaks.h"

void TranslateForCurrentCore(DkLocation&) {}

void SessionInitBreaks() {}

void SessionFreeBreakTables() {}

bool SessionAnyBreakpointsLeft()
{
    return false;
}

void SessionSaveWatchpointSettings() {}

bool FlushInterruptedBreaks()
{
    return false;
}

bool BreakpointCoversPc(uint32_t, uint32_t&)
{
    return false;
}

void ApplyRunComparators() {}

void ResetRunComparators() {}

void PrepareStepAt(uint32_t) {}

TdBreakAtPc BreakStartAt(uint32_t)
{
    return {};
}

std::vector<uint32_t> CodeBreakTypesAt(const DkLocation&)
{
    return {};
}
