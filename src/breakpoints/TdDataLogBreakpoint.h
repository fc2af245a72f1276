#pragma once
// The ARM data log breakpoint: does not stop the target; the comparator of each resolved
// location reports the core's accesses to its block through the trace output, into the data
// log.
#include "breakpoints/DbpDescriptors.h"
#include "breakpoints/DbpUleBreakpoint.h"
#include "breakpoints/TdArmBpCategory.h"

#include <cstdint>

class TdDataLogBpDescriptor : public Dbp::LocOnlyDescriptor
{
public:
    bool Write(UxPerOStream& stream) const override;
    bool Read(UxPerIStream& stream) override;
    bool operator==(const TdDataLogBpDescriptor&) const = default;

    // 0 read or write, 1 read, 2 write.
    int32_t accessType = 0;
    bool coverWholeRange = false;
};

class TdDataLogBreakpoint final : public Dbp::UleBreakpoint<TdDataLogBpDescriptor>
{
public:
    void SetDescriptor(const TdDataLogBpDescriptor& descriptor) override;
    void GetDescriptor(TdDataLogBpDescriptor& descriptor) override;
    void FillRequest(const DkLocation& location, PhysicalBreakRequest& request, uint32_t& count) override;
    uint32_t GetAccessKind() override;
    // The driver names the data-log source after the request's name, which is this description:
    // its location part must follow the first " @ ".
    std::string GetText(int32_t flag) override;

    uint32_t requestType = 164;
    bool coverWholeRange = false;
};

class TdDataLogBpCategory final
    : public TdArmBpCategory<TdDataLogBpDescriptor, TdDataLogBreakpoint, TdArmCategory::DataLog>
{
};
