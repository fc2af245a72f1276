#pragma once
// What the disassembler needs of the driver and the kernel, answered from the target
// information and the kernel's table.
#include "disasm/TdDisasmServices.h"

class TdDriverDisasmServices : public TdDisasmServices
{
public:
    void ReportInternalError(const char* sourceFile, int line, const char* function, const char* diagnostic,
                             unsigned long p0, unsigned long p1) override;
    uint32_t CoreFlags() const override;
    bool DataBigEndian() const override;
    bool InstructionBigEndian() const override;
    // The trace engines that know exception entries come later: no location is one yet.
    bool IsExceptionEntryLocation(const DkLocation& location) override;

    TdMemoryHandle CurrentMemoryHandle() override;
    int16_t ReadMemoryBlock(TdMemoryHandle memory, const DkLocation& where, uint32_t count,
                            uint8_t* buffer) override;
    int16_t ReadMemory(TdMemoryHandle memory, const DkLocation& where, uint32_t count,
                       uint8_t* buffer) override;
    int GetInstructionClass(const DkLocation& location) override;
    std::vector<TdSymbolInfo> GetSymbolsAtLocation(const DkLocation& location) override;
    bool FindRegisterLocation(const std::string& name, DkLocation& location) override;
};
