/*
 * Turns one ETM entry into listing text. TdEtmFormatListing settles `valid` and `address`, then
 * fills the number, time, address, disassembly and comment fields and hands them to the shared
 * trace line formatter. TdEtmGetEntry gives that formatter to the shared entry routine as a
 * callback. The other three functions only forward to the shared trace helpers.
 */
#include "trace/etm/TdEtmListing.h"

#include "runtime/ResString.h"

namespace
{

constexpr uint32_t kTextTraceEnabled = 32158;
constexpr uint32_t kTextOverflow = 32159;
constexpr uint32_t kTextDebugExit = 32160;
constexpr uint32_t kTextPeriodicSync = 32161;
constexpr uint32_t kTextNotExecuted = 32162;

std::string ReasonText(const TdEtmEntry& entry)
{
    const bool resolved = entry.kind == TdEtmKind::Resolved;
    // Bit 3 only counts for reason 0 and the unnamed reasons 5-7. Example: flags 0x08 gives the
    // not-executed text, but 0x0C still gives the periodic-sync text.
    switch (entry.flags & kEtmReasonMask)
    {
    case TdEtmReason::TraceEnabled:
        return LoadStr(kTextTraceEnabled);
    case TdEtmReason::Overflow:
        return LoadStr(kTextOverflow);
    case TdEtmReason::PeriodicSync:
        return LoadStr(kTextPeriodicSync);
    case TdEtmReason::DebugExit:
        return resolved ? std::string() : LoadStr(kTextDebugExit);
    default:
        return (entry.flags & kEtmNotExecuted) != 0 ? LoadStr(kTextNotExecuted) : std::string();
    }
}

std::string TimeText(const TdEtmEntry& entry, TdJTagTraceSettings& settings)
{
    // Without show-time, the column is the raw cycle number, at least six digits with leading
    // zeros.
    if (settings.traceShowTime == 0)
        return TdListingPrintf("%06ld", static_cast<long>(entry.firstCycle));
    // A zero frequency is written back as 1, so the division below never divides by zero. Later
    // calls then see 1.
    if (settings.traceShowTimeFrequency == 0)
        settings.traceShowTimeFrequency = 1;
    // Only the low 32 bits are taken, unsigned, so a negative cycle becomes a large count.
    // Example: 1000 cycles at 1000000 Hz gives 1000 * 1000000000 / 1000000 = 1000000 ns.
    const uint64_t cycles = static_cast<uint32_t>(entry.firstCycle);
    return TdEtmFormatTime(cycles * 1000000000u / settings.traceShowTimeFrequency);
}

} // namespace

std::string TdEtmDisassembleAt(uint32_t address)
{
    return TdTraceDisassembleAt(address);
}

std::string TdEtmFormatTime(uint64_t nanoseconds)
{
    return TdTraceFormatTime(nanoseconds);
}

std::string TdEtmTabField(const std::string& text, size_t n)
{
    return TdTraceTabField(text, n);
}

std::string TdEtmFormatListing(const TdEtmEntry& entry, uint32_t itemNumber, int mode, bool& valid,
                               uint32_t& address, TdJTagTraceSettings& settings,
                               const TdEtmDisassembler& disassemble)
{
    const uint8_t reason = entry.flags & kEtmReasonMask;
    const bool resolved = entry.kind == TdEtmKind::Resolved;
    // A debug exit is never valid even when resolved; `address` is 0 whenever the entry is not
    // valid.
    valid = resolved && reason != TdEtmReason::DebugExit;
    address = valid ? entry.address : 0;
    switch (mode)
    {
    // Query mode fills only `valid` and `address` and returns no text.
    case kEtmListingQuery:
        return {};
    case kEtmListingHeader:
    case kEtmListingTabHeader:
        return TdTraceListingHeader(mode, settings.traceShowTime != 0);
    default:
        break;
    }

    TdTraceListingFields fields;
    fields.number = TdListingPrintf("%06d", static_cast<int>(itemNumber));
    fields.time = TimeText(entry, settings);
    if (reason == TdEtmReason::DebugExit)
    {
        // Leaving debug state says nothing of an address: the line has none.
    }
    else if (resolved)
    {
        // Eight hex digits; the disassembly column stays empty when no disassembler is given.
        fields.address = TdListingPrintf("0x%08lX", static_cast<unsigned long>(entry.address));
        if (disassemble)
            fields.disassembly = TdSplitDisassembly(disassemble(entry.address));
    }
    else if (reason == TdEtmReason::Ordinary)
    {
        // An unresolved ordinary instruction gets a placeholder. An unresolved entry with any
        // other reason leaves the column empty.
        fields.address = "0x????????";
    }
    fields.comment = ReasonText(entry);
    return TdTraceListingLine(mode, fields);
}

bool TdEtmGetEntry(const TdEtmEntry& entry, uint32_t itemNumber, DkLocation* location,
                   std::vector<std::string>* cells, bool* notPc, TdJTagTraceSettings& settings,
                   const TdEtmDisassembler& disassemble)
{
    // The lambda lets the shared routine call the formatter with whichever mode it needs.
    return TdTraceListingEntry(
        [&](int mode, bool& valid, uint32_t& address)
        { return TdEtmFormatListing(entry, itemNumber, mode, valid, address, settings, disassemble); },
        location, cells, notPc);
}
