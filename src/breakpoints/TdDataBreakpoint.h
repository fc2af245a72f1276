#pragma once
// The ARM data breakpoint: stops the target when the core reads or writes a memory range,
// optionally only when the accessed data equals a value under a mask. Each resolved location
// becomes one comparator request that watches a naturally aligned block; the driver picks and
// programs the comparator.
#include "breakpoints/DbpDescriptors.h"
#include "breakpoints/DbpUleBreakpoint.h"
#include "breakpoints/TdArmBpCategory.h"

#include <cstdint>

class TdDataBpDescriptor : public Dbp::LocOnlyDescriptor
{
public:
    bool Write(UxPerOStream& stream) const override;
    bool Read(UxPerIStream& stream) override;
    bool operator==(const TdDataBpDescriptor&) const = default;

    // 0 read or write, 1 read, 2 write.
    int32_t accessType = 0;
    // The block must cover the whole range (it may then be larger); otherwise it is the largest
    // block that starts at the range's address and lies inside it.
    bool coverWholeRange = false;
    bool matchData = false;
    uint32_t dataValue = 0;
    uint32_t dataMask = 0;
};

class TdDataBreakpoint final : public Dbp::UleBreakpoint<TdDataBpDescriptor>
{
public:
    void SetDescriptor(const TdDataBpDescriptor& descriptor) override;
    void GetDescriptor(TdDataBpDescriptor& descriptor) override;
    void FillRequest(const DkLocation& location, PhysicalBreakRequest& request, uint32_t& count) override;
    uint32_t GetAccessKind() override;
    std::string GetText(int32_t flag) override;
    // A data compare the core cannot make is refused before anything is armed.
    bool AddLocation(const DkLocation& location, uint32_t count) override;

    uint32_t requestType = 116;
    bool coverWholeRange = false;
    bool matchData = false;
    uint32_t dataValue = 0;
    uint32_t dataMask = 0xFFFFFFFF;
};

class TdDataBpCategory final
    : public TdArmBpCategory<TdDataBpDescriptor, TdDataBreakpoint, TdArmCategory::Data>
{
};
