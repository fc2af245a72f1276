/*
 * Implements the ARM data log breakpoint in the same way as the data breakpoint, but without a
 * data compare. The descriptor's access type maps to one of the three data-log request types. Each
 * resolved location becomes one request whose extra info carries only the block mask.
 */
#include "breakpoints/TdDataLogBreakpoint.h"

#include "breakpoints/DbpStandardBreakpoints.h"
#include "breakpoints/TdArmBpTexts.h"
#include "breakpoints/TdBpRange.h"
#include "driver/TdBreakRecord.h"

#include <memory>
#include <sstream>

bool TdDataLogBpDescriptor::Write(UxPerOStream& stream) const
{
    LocOnlyDescriptor::Write(stream);
    stream.Write(accessType);
    stream.Write(coverWholeRange);
    return !stream.Failed();
}

bool TdDataLogBpDescriptor::Read(UxPerIStream& stream)
{
    LocOnlyDescriptor::Read(stream);
    // Uses the same field order as Write, and the result is the stream's failure state.
    stream.Read(accessType) && stream.Read(coverWholeRange);
    return !stream.Failed();
}

void TdDataLogBreakpoint::SetDescriptor(const TdDataLogBpDescriptor& descriptor)
{
    location.Parse(descriptor.location);
    coverWholeRange = descriptor.coverWholeRange;
    // 1 is read and 2 is write. Anything else becomes read-write, which GetDescriptor writes back
    // as 0.
    switch (descriptor.accessType)
    {
    case 1:
        requestType = TdBreakType::DataLogRead;
        break;
    case 2:
        requestType = TdBreakType::DataLogWrite;
        break;
    default:
        requestType = TdBreakType::DataLogReadWrite;
        break;
    }
}

void TdDataLogBreakpoint::GetDescriptor(TdDataLogBpDescriptor& descriptor)
{
    descriptor.location = location.text;
    descriptor.coverWholeRange = coverWholeRange;
    descriptor.accessType = requestType == TdBreakType::DataLogRead    ? 1
                            : requestType == TdBreakType::DataLogWrite ? 2
                                                                       : 0;
}

void TdDataLogBreakpoint::FillRequest(const DkLocation& at, PhysicalBreakRequest& request, uint32_t& count)
{
    request.type = requestType;
    auto info = std::make_shared<TdDataLogBpRequestInfo>();
    // The location's size, given in count, and the cover flag choose the block. Count is then set
    // to 1, so one request watches the whole block.
    info->addressMask =
        CoveringBlockMask(CoveringBlockBits(static_cast<uint32_t>(at.address), count, coverWholeRange));
    request.extra = std::move(info);
    count = 1;
}

uint32_t TdDataLogBreakpoint::GetAccessKind()
{
    switch (requestType)
    {
    case TdBreakType::DataLogRead:
        return Dbp::kAccessRead;
    case TdBreakType::DataLogWrite:
        return Dbp::kAccessWrite;
    default:
        return Dbp::kAccessReadWrite;
    }
}

std::string TdDataLogBreakpoint::GetText(int32_t flag)
{
    std::ostringstream out;
    out << DescriptionHead();
    AppendAccessText(out, requestType == TdBreakType::DataLogRead    ? TdArmBpText::AccessRead
                          : requestType == TdBreakType::DataLogWrite ? TdArmBpText::AccessWrite
                                                                     : TdArmBpText::AccessReadWrite);
    // The block is shown only while the breakpoint is live and its location resolves to one
    // address.
    AppendLiveBlockText(out, IsLive(), location.ule, coverWholeRange);
    if (flag != 0)
        WriteResourceLines(out);
    return out.str();
}
