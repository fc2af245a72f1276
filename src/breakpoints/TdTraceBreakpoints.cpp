/*
 * Serializes the trace descriptor's fields after the location, and maps between the page's access
 * setting, the request type, the kernel access kind and the access text. Each request type is the
 * base type plus an even offset, and a table of five rows ties each offset to its kind and text.
 */
#include "breakpoints/TdTraceBreakpoints.h"

#include "breakpoints/DbpStandardBreakpoints.h"
#include "breakpoints/TdArmBpTexts.h"

bool TdTraceBpDescriptor::Write(UxPerOStream& stream) const
{
    // Read must take the fields in exactly this order after the base fields.
    LocOnlyDescriptor::Write(stream);
    stream.Write(accessType);
    stream.Write(coverWholeRange);
    stream.Write(matchData);
    stream.Write(dataValue);
    stream.Write(dataMask);
    stream.Write(reserved);
    stream.Write(option0);
    stream.Write(option1);
    return !stream.Failed();
}

bool TdTraceBpDescriptor::Read(UxPerIStream& stream)
{
    LocOnlyDescriptor::Read(stream);
    // The chain stops at the first failed read, leaving later fields at their previous values.
    stream.Read(accessType) && stream.Read(coverWholeRange) && stream.Read(matchData) &&
        stream.Read(dataValue) && stream.Read(dataMask) && stream.Read(reserved) && stream.Read(option0) &&
        stream.Read(option1);
    return !stream.Failed();
}

namespace
{

// One row per access setting, by its offset from the base type.
struct TraceAccessRow
{
    uint32_t offset;
    uint32_t kernelKind;
    uint32_t text;
};

// Offsets step by two, so the access setting is offset / 2; the cycle-count row shares the
// read-write kernel kind.
constexpr TraceAccessRow kTraceAccess[] = {
    {0, Dbp::kAccessReadWrite, TdArmBpText::AccessReadWrite},
    {2, Dbp::kAccessRead, TdArmBpText::AccessRead},
    {4, Dbp::kAccessWrite, TdArmBpText::AccessWrite},
    {6, Dbp::kAccessFetch, TdArmBpText::AccessFetch},
    {8, Dbp::kAccessReadWrite, TdArmBpText::AccessCycleCount},
};

// The row of a request type; read or write for a type outside the kind's five.
const TraceAccessRow& RowOf(uint32_t base, uint32_t requestType)
{
    for (const TraceAccessRow& row : kTraceAccess)
        if (requestType == base + row.offset)
            return row;
    return kTraceAccess[0];
}

} // namespace

uint32_t TraceRequestType(uint32_t base, int32_t accessType)
{
    // Example: accessType 3 gives base + 6, while a setting outside 1 to 4, such as -1 or 7, gives
    // the base type.
    return accessType >= 1 && accessType <= 4 ? base + 2 * static_cast<uint32_t>(accessType) : base;
}

int32_t TraceAccessType(uint32_t base, uint32_t requestType)
{
    return static_cast<int32_t>(RowOf(base, requestType).offset / 2);
}

uint32_t TraceAccessKind(uint32_t base, uint32_t requestType)
{
    return RowOf(base, requestType).kernelKind;
}

uint32_t TraceAccessText(uint32_t base, uint32_t requestType)
{
    return RowOf(base, requestType).text;
}

uint32_t TraceRequestTypeForKind(uint32_t base, uint16_t kind)
{
    switch (kind)
    {
    case Dbp::kAccessRead:
        return base + 2;
    case Dbp::kAccessWrite:
        return base + 4;
    case Dbp::kAccessReadWrite:
        return base;
    default:
        // A fetch or any other kind gives base + 6, so no kind maps to the cycle-count type base +
        // 8.
        return base + 6;
    }
}
