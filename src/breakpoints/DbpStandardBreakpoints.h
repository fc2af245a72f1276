#pragma once
// The standard breakpoint kinds, not tied to the ARM debug hardware: simple code, code with and
// without size, trace start and stop, data with and without size, immediate data, log, and
// data log in three variants. Each is a location breakpoint; they differ in the request they
// make and the kernel access kind they report.
#include "breakpoints/DbpDescriptors.h"
#include "breakpoints/DbpUleBreakpoint.h"

namespace Dbp
{

// Kernel access kinds.
constexpr uint32_t kAccessFetch = 1;
constexpr uint32_t kAccessRead = 2;
constexpr uint32_t kAccessWrite = 3;
constexpr uint32_t kAccessReadWrite = 4;

// Request types of the trace start and stop breakpoints.
constexpr uint32_t kStdTraceStartType = 6;
constexpr uint32_t kStdTraceStopType = 7;

// Location-only settings.
template <typename D> class LocOnlyBreakpoint : public UleBreakpoint<D>
{
public:
    void SetDescriptor(const D& descriptor) override { this->location.Parse(descriptor.location); }
    void GetDescriptor(D& descriptor) override { descriptor.location = this->location.text; }
};

class SimpleCodeBreakpoint final : public LocOnlyBreakpoint<LocOnlyDescriptor>
{
public:
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override;
    uint32_t GetAccessKind() override { return kAccessFetch; }
};

class TraceBreakpoint : public LocOnlyBreakpoint<LocOnlyDescriptor>
{
public:
    uint32_t GetAccessKind() override { return kAccessFetch; }
};

class TraceStartBreakpoint final : public TraceBreakpoint
{
public:
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override;
};

class TraceStopBreakpoint final : public TraceBreakpoint
{
public:
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override;
};

// Location, condition, skip count, action and task filter.
template <typename D> class LocEtcBreakpoint : public CondUleBreakpoint<D>
{
public:
    void SetDescriptor(const D& descriptor) override
    {
        this->location.Parse(descriptor.location);
        this->condition.Set(descriptor.condition, descriptor.conditionType, descriptor.skipCount);
        this->action = descriptor.action;
        this->taskSpecific = descriptor.taskSpecific;
        this->taskId = descriptor.taskId;
    }
    void GetDescriptor(D& descriptor) override
    {
        descriptor.location = this->location.text;
        this->condition.Get(descriptor.condition, descriptor.conditionType, descriptor.skipCount);
        descriptor.action = this->action;
        descriptor.taskSpecific = this->taskSpecific;
        descriptor.taskId = this->taskId;
    }
};

template <typename D> class CodeBreakpoint : public LocEtcBreakpoint<D>
{
public:
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override
    {
        request.type = 0;
    }
    uint32_t GetAccessKind() override { return kAccessFetch; }
};

class CodeBreakpointWithSize final : public CodeBreakpoint<LocEtcWithSizeDescriptor>
{
};

class CodeBreakpointWithoutSize final : public CodeBreakpoint<LocEtcWithoutSizeDescriptor>
{
};

// Physical request type and kernel access kind of a data access setting (0 read or write,
// 1 read, 2 write).
uint32_t DataRequestType(int32_t access);
uint32_t DataAccessKind(int32_t access);
void FillDataRequest(PhysicalBreakRequest& request, uint32_t type);

template <typename D> class DataBreakpoint : public LocEtcBreakpoint<D>
{
public:
    void SetDescriptor(const D& descriptor) override
    {
        LocEtcBreakpoint<D>::SetDescriptor(descriptor);
        access = descriptor.access;
    }
    void GetDescriptor(D& descriptor) override
    {
        LocEtcBreakpoint<D>::GetDescriptor(descriptor);
        descriptor.access = access;
    }
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override
    {
        FillDataRequest(request, DataRequestType(access));
    }
    uint32_t GetAccessKind() override { return DataAccessKind(access); }

    int32_t access = 0;
};

class DataBreakpointWithSize final : public DataBreakpoint<DataLocEtcWithSizeDescriptor>
{
};

class DataBreakpointWithoutSize final : public DataBreakpoint<DataLocEtcWithoutSizeDescriptor>
{
};

class DataImmBreakpoint final : public UleBreakpoint<DataImmDescriptor>
{
public:
    void SetDescriptor(const DataImmDescriptor& descriptor) override;
    void GetDescriptor(DataImmDescriptor& descriptor) override;
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override;
    // 0 read (kind 2), 1 write (kind 3).
    uint32_t GetAccessKind() override { return access == 1 ? kAccessWrite : kAccessRead; }

    int32_t access = 0;
    std::string value;
};

// Writes its message to the debug log when a hit counts, and lets the target run on.
class LogBreakpoint final : public CondUleBreakpoint<LogDescriptor>
{
public:
    void SetDescriptor(const LogDescriptor& descriptor) override;
    void GetDescriptor(LogDescriptor& descriptor) override;
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override
    {
        request.type = 0;
    }
    uint32_t GetAccessKind() override { return kAccessFetch; }
    int32_t OnHit(int32_t core) override;

    std::string message;
    bool messageIsArguments = false;
};

class DataLogBreakpointBase : public UleBreakpoint<DataLogDescriptor>
{
public:
    void SetDescriptor(const DataLogDescriptor& descriptor) override;
    void GetDescriptor(DataLogDescriptor& descriptor) override;
    // The whole expression is one request whose value masks its bytes.
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t& count) override;
    uint32_t GetAccessKind() override { return DataAccessKind(access); }

    int32_t access = 0;
};

class DataLogBreakpoint final : public DataLogBreakpointBase
{
};

class DataLogSmallBreakpoint final : public DataLogBreakpointBase
{
};

class DataLogTinyBreakpoint final : public DataLogBreakpointBase
{
};

} // namespace Dbp
