/*
 * Implements the ARM data breakpoint: its stored form, the mapping between the descriptor's access
 * type and the driver request type, the per-location request, and its description. AddLocation
 * refuses locations whose data compare the core cannot make. FillRequest sends one request per
 * location, and its extra info holds the block mask and the data compare.
 */
#include "breakpoints/TdDataBreakpoint.h"

#include "breakpoints/DbpStandardBreakpoints.h"
#include "breakpoints/TdArmBpTexts.h"
#include "breakpoints/TdBpRange.h"
#include "driver/TdBreakRecord.h"

#include <memory>
#include <sstream>

bool TdDataBpDescriptor::Write(UxPerOStream& stream) const
{
    LocOnlyDescriptor::Write(stream);
    stream.Write(accessType);
    stream.Write(coverWholeRange);
    stream.Write(matchData);
    stream.Write(dataValue);
    stream.Write(dataMask);
    return !stream.Failed();
}

// Reads in the same order as Write, so the two must change together. The chain stops at the first
// failed read, and the result is the stream's failure state, not the base call's return.
bool TdDataBpDescriptor::Read(UxPerIStream& stream)
{
    LocOnlyDescriptor::Read(stream);
    stream.Read(accessType) && stream.Read(coverWholeRange) && stream.Read(matchData) &&
        stream.Read(dataValue) && stream.Read(dataMask);
    return !stream.Failed();
}

void TdDataBreakpoint::SetDescriptor(const TdDataBpDescriptor& descriptor)
{
    location.Parse(descriptor.location);
    coverWholeRange = descriptor.coverWholeRange;
    matchData = descriptor.matchData;
    dataValue = descriptor.dataValue;
    dataMask = descriptor.dataMask;
    // 1 is read and 2 is write. Any other value, for example 5, becomes read-write and is stored
    // back as 0 by GetDescriptor.
    switch (descriptor.accessType)
    {
    case 1:
        requestType = TdBreakType::DataRead;
        break;
    case 2:
        requestType = TdBreakType::DataWrite;
        break;
    default:
        requestType = TdBreakType::DataReadWrite;
        break;
    }
}

void TdDataBreakpoint::GetDescriptor(TdDataBpDescriptor& descriptor)
{
    descriptor.location = location.text;
    descriptor.coverWholeRange = coverWholeRange;
    descriptor.matchData = matchData;
    descriptor.dataValue = dataValue;
    descriptor.dataMask = dataMask;
    descriptor.accessType = requestType == TdBreakType::DataRead    ? 1
                            : requestType == TdBreakType::DataWrite ? 2
                                                                    : 0;
}

void TdDataBreakpoint::FillRequest(const DkLocation& at, PhysicalBreakRequest& request, uint32_t& count)
{
    request.type = requestType;
    // Here count is the size of the range; with the address and coverWholeRange it picks the
    // block, and on return it is 1.
    const uint32_t bits = CoveringBlockBits(static_cast<uint32_t>(at.address), count, coverWholeRange);
    auto info = std::make_shared<TdDataBpRequestInfo>();
    info->addressMask = CoveringBlockMask(bits);
    info->dataMatch = matchData;
    info->dataValue = dataValue;
    info->dataMask = dataMask;
    request.extra = std::move(info);
    // One table address: the extent of the watched block travels in the mask.
    count = 1;
}

bool TdDataBreakpoint::AddLocation(const DkLocation& at, uint32_t count)
{
    // Only a breakpoint that matches data is checked. A refused location is not added, and
    // DataCompareFits has already logged the reason.
    if (matchData && !DataCompareFits(static_cast<uint32_t>(at.address), count, dataMask))
        return false;
    return UleBreakpointCore::AddLocation(at, count);
}

uint32_t TdDataBreakpoint::GetAccessKind()
{
    switch (requestType)
    {
    case TdBreakType::DataRead:
        return Dbp::kAccessRead;
    case TdBreakType::DataWrite:
        return Dbp::kAccessWrite;
    default:
        return Dbp::kAccessReadWrite;
    }
}

std::string TdDataBreakpoint::GetText(int32_t flag)
{
    std::ostringstream out;
    out << DescriptionHead();
    AppendAccessText(out, requestType == TdBreakType::DataRead    ? TdArmBpText::AccessRead
                          : requestType == TdBreakType::DataWrite ? TdArmBpText::AccessWrite
                                                                  : TdArmBpText::AccessReadWrite);
    // The block appears only while the breakpoint is live and its expression names one location.
    // The data compare appears only when matching is on.
    AppendLiveBlockText(out, IsLive(), location.ule, coverWholeRange);
    if (matchData)
        AppendDataCompareText(out, dataValue, dataMask);
    if (flag != 0)
        WriteResourceLines(out);
    return out.str();
}
