#include "breakpoints/DbpStandardBreakpoints.h"

#include "driver/TdBreakRecord.h"
#include "kernelapi/DkLog.h"

namespace Dbp
{

void SimpleCodeBreakpoint::FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&)
{
    request.type = TdBreakType::Code;
}

void TraceStartBreakpoint::FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&)
{
    request.type = kStdTraceStartType;
}

void TraceStopBreakpoint::FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&)
{
    request.type = kStdTraceStopType;
}

uint32_t DataRequestType(int32_t access)
{
    switch (access)
    {
    case 1:
        return TdBreakType::DataRead;
    case 2:
        return TdBreakType::DataWrite;
    default:
        return TdBreakType::DataReadWrite;
    }
}

uint32_t DataAccessKind(int32_t access)
{
    switch (access)
    {
    case 1:
        return kAccessRead;
    case 2:
        return kAccessWrite;
    default:
        return kAccessReadWrite;
    }
}

void FillDataRequest(PhysicalBreakRequest& request, uint32_t type)
{
    request.type = type;
    request.extra = std::make_shared<TdDataBpRequestInfo>();
}

void DataImmBreakpoint::SetDescriptor(const DataImmDescriptor& descriptor)
{
    location.Parse(descriptor.location);
    access = descriptor.access;
    value = descriptor.value;
}

void DataImmBreakpoint::GetDescriptor(DataImmDescriptor& descriptor)
{
    descriptor.location = location.text;
    descriptor.access = access;
    descriptor.value = value;
}

void DataImmBreakpoint::FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&)
{
    FillDataRequest(request, access == 1 ? TdBreakType::DataWrite : TdBreakType::DataRead);
}

void LogBreakpoint::SetDescriptor(const LogDescriptor& descriptor)
{
    location.Parse(descriptor.location);
    condition.Set(descriptor.condition, descriptor.conditionType, 0);
    message = descriptor.message;
    messageIsArguments = descriptor.messageIsArguments;
    taskSpecific = descriptor.taskSpecific;
    taskId = descriptor.taskId;
}

void LogBreakpoint::GetDescriptor(LogDescriptor& descriptor)
{
    descriptor.location = location.text;
    uint32_t skipCount = 0;
    condition.Get(descriptor.condition, descriptor.conditionType, skipCount);
    descriptor.message = message;
    descriptor.messageIsArguments = messageIsArguments;
    descriptor.taskSpecific = taskSpecific;
    descriptor.taskId = taskId;
}

int32_t LogBreakpoint::OnHit(int32_t core)
{
    if (ShouldStop(core))
        LogUser(message);
    return kResume;
}

void DataLogBreakpointBase::SetDescriptor(const DataLogDescriptor& descriptor)
{
    location.Parse(descriptor.location);
    access = descriptor.access;
}

void DataLogBreakpointBase::GetDescriptor(DataLogDescriptor& descriptor)
{
    descriptor.location = location.text;
    descriptor.access = access;
}

void DataLogBreakpointBase::FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t& count)
{
    static const uint32_t kLogTypes[] = {TdBreakType::DataLogReadWrite, TdBreakType::DataLogRead,
                                         TdBreakType::DataLogWrite};
    request.type = kLogTypes[access == 1 ? 1 : access == 2 ? 2 : 0];
    const uint32_t bits = 8 * count;
    request.value = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    count = 1;
}

} // namespace Dbp
