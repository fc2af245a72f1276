#pragma once
// The base of the instruction-trace providers of the ETM engines: calls and returns told from
// the kernel's instruction information, and function look-up of Thumb code.
#include "disasm/TdARMDisassemblerUtil.h"
#include "trace/DbuTraceDataProvider2.h"

class TdTraceDataProvider : public DbuTraceDataProvider2, protected TdARMDisassemblerUtil
{
public:
    explicit TdTraceDataProvider(int32_t core) : DbuTraceDataProvider2(0, core) {}

    bool HasFunctionTrace() override { return true; }
    int32_t GetItemCallKind(int32_t index) override;
    // Code addresses from 32 on are looked up with bit 0 set: the symbols of Thumb functions
    // carry it.
    DkSymbol FindFunctionSymbol(const DkLocation& location) override;
};
