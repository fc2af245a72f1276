/*
 * Turns one TdEtm3TraceItem into trace-window cells, a listing line or a header. The shared
 * listing helpers lay out the text from fields filled here: number, time, address, disassembly and
 * comment. The comment is chosen from the event type in the low four bits of kind. For
 * instructions it then depends on the cancelled and resume bits of extra, and last on the
 * not-executed flag.
 */
#include "trace/etm3/TdEtm3Listing.h"

#include "runtime/ResString.h"

namespace
{

// Texts of the comment column.
constexpr uint32_t kCommentTraceOn = 32158;
constexpr uint32_t kCommentOverflow = 32159;
constexpr uint32_t kCommentPeriodicSync = 32161;
constexpr uint32_t kCommentNotExecuted = 32162;
constexpr uint32_t kCommentTrigger = 32415;
constexpr uint32_t kCommentExceptionEntry = 32419;
constexpr uint32_t kTextExceptionExit = 32420;
constexpr uint32_t kTextCancelledResumed = 32442;
constexpr uint32_t kTextCancelled = 32443;
constexpr uint32_t kTextResumed = 32444;

// Precedence for instructions: cancellation first, then a resume value, then not-executed, so a
// cancelled not-executed instruction shows only the cancellation text.
std::string ReasonText(const TdEtm3TraceItem& item)
{
    switch (item.kind & 0x0F)
    {
    case kEtm3TraceOn:
        return LoadStr(kCommentTraceOn);
    case kEtm3Overflow:
        return LoadStr(kCommentOverflow);
    case kEtm3PeriodicSync:
        return LoadStr(kCommentPeriodicSync);
    case kEtm3Trigger:
        return LoadStr(kCommentTrigger);
    case kEtm3ExceptionEntry:
        // For exception events the address field holds the exception number, printed here in
        // decimal.
        return LoadStr(kCommentExceptionEntry) + TdListingPrintf(" %ld", static_cast<long>(item.address));
    case kEtm3ExceptionExit:
        return LoadStr(kTextExceptionExit);
    case kEtm3Instruction:
        break;
    // Low-nibble values with no TdEtm3Event case get an empty comment.
    default:
        return {};
    }
    if ((item.extra & kEtm3Cancelled) != 0)
        return (item.extra & 0xFF) != 0
                   ? LoadStr(kTextCancelledResumed) +
                         TdListingPrintf(" 0x%lX", static_cast<unsigned long>(item.extra))
                   : LoadStr(kTextCancelled);
    if ((item.extra & 0xFF) != 0)
        return LoadStr(kTextResumed) + TdListingPrintf(" 0x%lX", static_cast<unsigned long>(item.extra));
    if ((item.kind & kEtm3NotExecuted) != 0)
        return LoadStr(kCommentNotExecuted);
    return {};
}

std::string TimeText(const TdEtm3TraceItem& item, const TdEtm3ListingOptions& options)
{
    if (!options.showTime)
        return TdListingPrintf("%06ld", static_cast<long>(item.time));
    // A frequency of 0 is treated as 1 so the division cannot fault. The 64-bit product cannot
    // overflow for any 32-bit time: time 5 at 1000000 Hz gives 5 * 10^9 / 10^6 = 5000 ns.
    const uint64_t frequency = options.showTimeFrequency == 0 ? 1 : options.showTimeFrequency;
    return TdEtm3FormatTime(uint64_t{item.time} * 1000000000u / frequency);
}

} // namespace

TdEtm3ListingOptions& Etm3ListingOptions()
{
    // Defaults are cycle display at 1000000 Hz with TdTraceDisassembleAt. Callers share and may
    // change this object through the returned reference.
    static TdEtm3ListingOptions options{false, 1000000, TdTraceDisassembleAt};
    return options;
}

std::string TdEtm3FormatTime(uint64_t nanoseconds)
{
    return TdTraceFormatTime(nanoseconds);
}

std::string TdEtm3FormatListing(const TdEtm3TraceItem& item, uint32_t itemNumber, int mode, bool& valid,
                                uint32_t& address, const TdEtm3ListingOptions& options)
{
    // valid and address are set before the mode switch, so even a query reports them; events
    // report address 0.
    const bool isEvent = (item.kind & 0x0F) != kEtm3Instruction;
    valid = !isEvent;
    address = isEvent ? 0 : item.address;
    switch (mode)
    {
    case kEtm3ListingQuery:
        return {};
    case kEtm3ListingHeader:
    case kEtm3ListingTabHeader:
        return TdTraceListingHeader(mode, options.showTime);
    default:
        break;
    }

    TdTraceListingFields fields;
    fields.number = TdListingPrintf("%06d", static_cast<int>(itemNumber));
    fields.time = TimeText(item, options);
    if (!isEvent)
    {
        fields.address = TdListingPrintf("0x%08lX", static_cast<unsigned long>(item.address));
        // The disassembly column is left empty when no callback is installed.
        if (options.disassemble)
            fields.disassembly = TdSplitDisassembly(options.disassemble(item.address));
    }
    fields.comment = ReasonText(item);
    return TdTraceListingLine(mode, fields);
}

bool TdEtm3GetEntry(const TdEtm3TraceItem& item, uint32_t itemNumber, DkLocation* location,
                    std::vector<std::string>* cells, bool* notPc, const TdEtm3ListingOptions& options)
{
    // The lambda captures by reference and is only called during this call, once for each mode the
    // helper asks for.
    return TdTraceListingEntry(
        [&](int mode, bool& valid, uint32_t& address)
        { return TdEtm3FormatListing(item, itemNumber, mode, valid, address, options); },
        location, cells, notPc);
}
