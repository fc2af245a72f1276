#pragma once
// The classic ARM vectors: undefined instruction, software interrupt, prefetch and data abort,
// IRQ and FIQ (not reset, not the reserved word).
#include "disasm/TdTraceInstructionInfo.h"

class TdTraceInstructionInfoNonCortexM : public TdTraceInstructionInfo
{
public:
    using TdTraceInstructionInfo::TdTraceInstructionInfo;
    bool IsExceptionEntry(uint32_t address) override;
};
