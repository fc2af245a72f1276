#pragma once
// The standard breakpoint kinds, not tied to the ARM debug hardware: simple code, code with and
// without size, trace start and stop, data with and without size, immediate data, log, and
// data log in three variants. Each is a location breakpoint; they differ in the request they
// make and the kernel access kind they report.
#include "breakpoints/DbpDescriptors.h"
#include "breakpoints/DbpUleBreakpoint.h"
#include "kernelapi/DkNotifySubscriber.h"

#include <atomic>

namespace Dbp
{

// Kernel access kinds.
constexpr uint32_t kAccessFetch = 1;
constexpr uint32_t kAccessRead = 2;
constexpr uint32_t kAccessWrite = 3;
constexpr uint32_t kAccessReadWrite = 4;

// Request codes of the standard kinds. The driver sets code 0 in the target; the others are
// entered in the table only, for owners that act on their hits.
namespace StdRequest
{
constexpr uint32_t Code = 0;
constexpr uint32_t DataRead = 1;
constexpr uint32_t DataWrite = 2;
constexpr uint32_t DataReadWrite = 3;
constexpr uint32_t ImmRead = 4;
constexpr uint32_t ImmWrite = 5;
constexpr uint32_t TraceStart = 6;
constexpr uint32_t TraceStop = 7;
constexpr uint32_t DataLogRead = 8;
constexpr uint32_t DataLogWrite = 9;
constexpr uint32_t DataLogReadWrite = 10;
} // namespace StdRequest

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
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override
    {
        request.type = StdRequest::Code;
    }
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
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override
    {
        request.type = StdRequest::TraceStart;
    }
};

class TraceStopBreakpoint final : public TraceBreakpoint
{
public:
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override
    {
        request.type = StdRequest::TraceStop;
    }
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
        request.type = StdRequest::Code;
    }
    uint32_t GetAccessKind() override { return kAccessFetch; }
};

class CodeBreakpointWithSize final : public CodeBreakpoint<LocEtcWithSizeDescriptor>
{
};

class CodeBreakpointWithoutSize final : public CodeBreakpoint<LocEtcWithoutSizeDescriptor>
{
};

// The three encodings of a data access: the descriptor's (0 read or write, 1 read, 2 write),
// the request code and the kernel's access kind.
uint32_t DataRequestCode(int32_t access);
int32_t DataAccessOfRequest(uint32_t code);
uint32_t DataAccessKindOfRequest(uint32_t code);
uint32_t DataRequestOfAccessKind(uint32_t kind);

template <typename D> class DataBreakpoint : public LocEtcBreakpoint<D>
{
public:
    void SetDescriptor(const D& descriptor) override
    {
        LocEtcBreakpoint<D>::SetDescriptor(descriptor);
        requestCode = DataRequestCode(descriptor.access);
    }
    void GetDescriptor(D& descriptor) override
    {
        LocEtcBreakpoint<D>::GetDescriptor(descriptor);
        descriptor.access = DataAccessOfRequest(requestCode);
    }
    // The kernel's access kind of a breakpoint created at an editor position.
    void OnCreated(uint16_t kind) override { requestCode = DataRequestOfAccessKind(kind); }
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override
    {
        request.type = requestCode;
    }
    uint32_t GetAccessKind() override { return DataAccessKindOfRequest(requestCode); }

    uint32_t requestCode = StdRequest::DataReadWrite;
};

class DataBreakpointWithSize final : public DataBreakpoint<DataLocEtcWithSizeDescriptor>
{
};

class DataBreakpointWithoutSize final : public DataBreakpoint<DataLocEtcWithoutSizeDescriptor>
{
};

// Runs its action at each hit and never stops the target; it always watches one byte.
class DataImmBreakpoint final : public UleBreakpoint<DataImmDescriptor>
{
public:
    void SetDescriptor(const DataImmDescriptor& descriptor) override;
    void GetDescriptor(DataImmDescriptor& descriptor) override;
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override
    {
        request.type = requestCode;
    }
    uint32_t GetAccessKind() override
    {
        return requestCode == StdRequest::ImmWrite ? kAccessWrite : kAccessRead;
    }
    int32_t OnHit(int32_t core) override;

    uint32_t requestCode = StdRequest::ImmRead;
    std::string action;
};

// Writes one numbered line to the host log for each hit that passes its task and condition,
// and lets the target run on. The numbering starts over with each run of the session.
class LogBreakpoint final : public CondUleBreakpoint<LogDescriptor>, public DkNotifySubscriber
{
public:
    LogBreakpoint();
    ~LogBreakpoint() override;
    void SetDescriptor(const LogDescriptor& descriptor) override;
    void GetDescriptor(LogDescriptor& descriptor) override;
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t&) override
    {
        request.type = StdRequest::Code;
    }
    uint32_t GetAccessKind() override { return kAccessFetch; }
    int32_t OnHit(int32_t core) override;
    void Notify(uint8_t code) override;
    int32_t HitCounter() const { return hitCounter_.load(); }

    std::string message;
    bool messageIsArguments = false;

private:
    std::string MessageText(int32_t core) const;
    std::string LocationLabel() const;

    std::atomic<int32_t> hitCounter_{0};
};

// Logs the accessed value of at most `largestSize` bytes: one request of size 1 whose value mask
// covers the expression's bytes.
class DataLogBreakpointBase : public UleBreakpoint<DataLogDescriptor>
{
public:
    explicit DataLogBreakpointBase(uint32_t largest) : largestSize(largest) {}
    void SetDescriptor(const DataLogDescriptor& descriptor) override;
    void GetDescriptor(DataLogDescriptor& descriptor) override;
    void FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t& count) override;
    uint32_t GetAccessKind() override { return kAccessReadWrite; }
    // Warns about, and narrows, an expression wider than the kind can log.
    bool Apply() override;
    std::string GetText(int32_t flag) override;

    uint32_t requestCode = StdRequest::DataLogReadWrite;
    const uint32_t largestSize;
};

class DataLogBreakpoint final : public DataLogBreakpointBase
{
public:
    DataLogBreakpoint() : DataLogBreakpointBase(4) {}
};

class DataLogSmallBreakpoint final : public DataLogBreakpointBase
{
public:
    DataLogSmallBreakpoint() : DataLogBreakpointBase(2) {}
};

class DataLogTinyBreakpoint final : public DataLogBreakpointBase
{
public:
    DataLogTinyBreakpoint() : DataLogBreakpointBase(1) {}
};

} // namespace Dbp
