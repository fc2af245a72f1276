#pragma once
// The ARM trace filter, trace start and trace stop breakpoints: instead of stopping the target,
// the comparator of each resolved location signals the trace hardware, which starts, stops or
// limits capture on the chosen access. The three kinds differ only in their base request type
// and their category row.
#include "breakpoints/DbpDescriptors.h"
#include "breakpoints/DbpUleBreakpoint.h"
#include "breakpoints/TdArmBpCategory.h"
#include "breakpoints/TdBpRange.h"
#include "driver/TdBreakRecord.h"

#include <cstdint>
#include <memory>
#include <sstream>

class TdTraceBpDescriptor : public Dbp::LocOnlyDescriptor
{
public:
    bool Write(UxPerOStream& stream) const override;
    bool Read(UxPerIStream& stream) override;
    bool operator==(const TdTraceBpDescriptor&) const = default;

    // 0 read or write, 1 read, 2 write, 3 instruction fetch, 4 cycle-count match.
    int32_t accessType = 0;
    bool coverWholeRange = false;
    bool matchData = false;
    uint32_t dataValue = 0;
    uint32_t dataMask = 0;
    // Stored and copied; no breakpoint ever takes it.
    uint32_t reserved = 0;
    // Bits 0 and 1 of the option word handed to the trace engine with the comparator.
    bool option0 = false;
    bool option1 = false;
};

class TdTraceFilterBpDescriptor final : public TdTraceBpDescriptor
{
};
class TdTraceStartBpDescriptor final : public TdTraceBpDescriptor
{
};
class TdTraceStopBpDescriptor final : public TdTraceBpDescriptor
{
};

// Request type, kernel access kind and access text of an access setting, from the base type.
uint32_t TraceRequestType(uint32_t base, int32_t accessType);
int32_t TraceAccessType(uint32_t base, uint32_t requestType);
uint32_t TraceAccessKind(uint32_t base, uint32_t requestType);
uint32_t TraceAccessText(uint32_t base, uint32_t requestType);
// The request type of a breakpoint the kernel creates at a location for an access kind.
uint32_t TraceRequestTypeForKind(uint32_t base, uint16_t kind);

template <typename D, uint32_t Base> class TdTraceBreakpoint : public Dbp::UleBreakpoint<D>
{
public:
    static constexpr uint32_t kBaseType = Base;

    void SetDescriptor(const D& descriptor) override
    {
        this->location.Parse(descriptor.location);
        coverWholeRange = descriptor.coverWholeRange;
        matchData = descriptor.matchData;
        dataValue = descriptor.dataValue;
        dataMask = descriptor.dataMask;
        option0 = descriptor.option0;
        option1 = descriptor.option1;
        requestType = TraceRequestType(Base, descriptor.accessType);
    }
    // The descriptor's `reserved` stays as the caller had it.
    void GetDescriptor(D& descriptor) override
    {
        descriptor.location = this->location.text;
        descriptor.coverWholeRange = coverWholeRange;
        descriptor.matchData = matchData;
        descriptor.dataValue = dataValue;
        descriptor.dataMask = dataMask;
        descriptor.option0 = option0;
        descriptor.option1 = option1;
        descriptor.accessType = TraceAccessType(Base, requestType);
    }
    void OnCreated(uint16_t kind) override { requestType = TraceRequestTypeForKind(Base, kind); }
    void FillRequest(const DkLocation& at, PhysicalBreakRequest& request, uint32_t& count) override
    {
        request.type = requestType;
        auto info = std::make_shared<TdTraceBpRequestInfo>();
        info->addressMask =
            CoveringBlockMask(CoveringBlockBits(static_cast<uint32_t>(at.address), count, coverWholeRange));
        info->requestedSize = count;
        info->dataMatch = matchData;
        info->dataValue = dataValue;
        info->dataMask = dataMask;
        info->option0 = option0;
        info->option1 = option1;
        request.extra = std::move(info);
        count = 1;
    }
    uint32_t GetAccessKind() override { return TraceAccessKind(Base, requestType); }
    // A data compare the core cannot make is refused before anything is armed.
    bool AddLocation(const DkLocation& at, uint32_t count) override
    {
        if (matchData && !DataCompareFits(static_cast<uint32_t>(at.address), count, dataMask))
            return false;
        return Dbp::UleBreakpointCore::AddLocation(at, count);
    }
    std::string GetText(int32_t flag) override
    {
        std::ostringstream out;
        out << this->DescriptionHead();
        AppendAccessText(out, TraceAccessText(Base, requestType));
        AppendLiveBlockText(out, this->IsLive(), this->location.ule, coverWholeRange);
        if (matchData)
            AppendDataCompareText(out, dataValue, dataMask);
        if (flag != 0)
            this->WriteResourceLines(out);
        return out.str();
    }

    uint32_t requestType = Base;
    bool coverWholeRange = false;
    bool matchData = false;
    uint32_t dataValue = 0;
    uint32_t dataMask = 0xFFFFFFFF;
    bool option0 = false;
    bool option1 = false;
};

class TdTraceFilterBreakpoint final
    : public TdTraceBreakpoint<TdTraceFilterBpDescriptor, TdBreakType::TraceFilter>
{
};
class TdTraceStartBreakpoint final
    : public TdTraceBreakpoint<TdTraceStartBpDescriptor, TdBreakType::TraceStart>
{
};
class TdTraceStopBreakpoint final : public TdTraceBreakpoint<TdTraceStopBpDescriptor, TdBreakType::TraceStop>
{
};

class TdTraceFilterBpCategory final
    : public TdArmBpCategory<TdTraceFilterBpDescriptor, TdTraceFilterBreakpoint, TdArmCategory::TraceFilter>
{
};
class TdTraceStartBpCategory final
    : public TdArmBpCategory<TdTraceStartBpDescriptor, TdTraceStartBreakpoint, TdArmCategory::TraceStart>
{
};
class TdTraceStopBpCategory final
    : public TdArmBpCategory<TdTraceStopBpDescriptor, TdTraceStopBreakpoint, TdArmCategory::TraceStop>
{
};
