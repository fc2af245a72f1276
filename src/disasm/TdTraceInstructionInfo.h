#pragma once
// Whether a trace address is the entry of an exception handler, by the rule of the core.
#include <cstdint>

class TdTraceInstructionInfo
{
public:
    explicit TdTraceInstructionInfo(uint32_t vectorTableBase) : vectorTableBase_(vectorTableBase) {}
    virtual ~TdTraceInstructionInfo() = default;
    virtual void Reset() {}
    virtual bool IsExceptionEntry(uint32_t address) = 0;

protected:
    uint32_t vectorTableBase_;
};
