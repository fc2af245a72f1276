// The session's road to the driver's breakpoint machinery: the break-byte and request lists,
// the comparators and the set-break table.
#include "driver/TdSessionBreaks.h"

#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJTagBreakPoints.h"
#include "driver/TdPhysicalBreaks.h"

// Locations reach the memory entries already in the current core's terms: with one core there
// is nothing to translate.
void TranslateForCurrentCore(DkLocation&) {}

void SessionInitBreaks()
{
    InitDriverBreaks();
}

void SessionFreeBreakTables()
{
    // The record of cleared code breaks is forgotten along with the tables.
    FreeBreakTables();
    ForgetClearedCodeBreaks();
}

bool SessionAnyBreakpointsLeft()
{
    return AnyBreakpointsLeft();
}

void SessionSaveWatchpointSettings()
{
    SaveAllWatchpointSettings();
}

bool FlushInterruptedBreaks()
{
    // Callers treat a true result as "some breakpoints stayed interrupted".
    return flushLockedBreaks_DH01(kFlushFull);
}

bool BreakpointCoversPc(uint32_t pc, uint32_t& start)
{
    // `start` receives the first address of the breakpoint that covers the PC, which may lie
    // before the PC.
    return breakpointOverlap(pc, kOverlapForGo, start);
}

void ApplyRunComparators()
{
    ApplyComparators(false);
}

void ResetRunComparators()
{
    ResetComparators();
}

void PrepareStepAt(uint32_t pc)
{
    PrepareStepAtPc(pc);
}

void ForgetBreaksClearedBeforeRun()
{
    ForgetClearedCodeBreaks();
}

bool BreakClearedDuringRun(uint32_t pc)
{
    // Bit 0 is dropped, so a Thumb PC such as 0x101 is checked at 0x100.
    return WasCodeBreakClearedAt(pc & ~1u);
}

TdBreakAtPc BreakStartAt(uint32_t address)
{
    TdBreakAtPc found;
    const TdBreakByte* entry = FindBreakByte(address);
    // There is no hit when the address has no entry, holds a byte that is not a breakpoint's
    // start, or holds one still pending.
    if (!entry || !entry->IsStart() || entry->pending)
        return found;
    found.found = true;
    found.softwareMethod = (entry->methodMarks & TdBreakByte::kSoftware) != 0;
    found.evenForm = (entry->formMarks & TdBreakByte::kEvenForm) != 0;
    found.oddForm = (entry->formMarks & TdBreakByte::kOddForm) != 0;
    found.bothForms = (entry->formMarks & TdBreakByte::kBothForms) != 0;
    return found;
}

std::vector<uint32_t> CodeBreakTypesAt(const DkLocation& location)
{
    std::vector<uint32_t> types;
    for (const TdSetBreakEntry& entry : SetBreakTableEntries())
    {
        // Only these three types count as code entries. Entries match on zone and address, in
        // table order, and a type is added once for each matching entry.
        const bool code = entry.type == 0 || entry.type == 100 || entry.type == 101;
        if (code && entry.location.zone == location.zone && entry.location.address == location.address)
            types.push_back(entry.type);
    }
    return types;
}
