#pragma once
// The handler addresses of a Cortex-M vector table, read from the target once after
// construction and after each Reset.
#include "disasm/TdTraceInstructionInfo.h"

#include <set>

class TdTraceInstructionInfoCortexM : public TdTraceInstructionInfo
{
public:
    using TdTraceInstructionInfo::TdTraceInstructionInfo;
    void Reset() override { reload_ = true; }
    bool IsExceptionEntry(uint32_t address) override;

private:
    uint32_t TableExtent() const;
    bool reload_ = true;
    std::set<uint32_t> handlers_;
};
