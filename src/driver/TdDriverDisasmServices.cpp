#include "driver/TdDriverDisasmServices.h"

#include "driver/ReportInternalError.h"
#include "driver/TdEmuTargetInfo.h"
#include "kernelapi/DkKernel.h"

namespace
{

constexpr int16_t kReadFailed = -1;

int16_t KernelRead(TdMemoryHandle memory, const DkLocation& where, uint32_t count, uint8_t* buffer)
{
    auto read = TheKernel().Op<DkKopFn_Memory_Read>(DkKop_Memory_Read);
    if (!read)
        return kReadFailed;
    return KernelStatus(read(memory, &where, count, buffer, 8, 0, 0));
}

} // namespace

void TdDriverDisasmServices::ReportInternalError(const char* sourceFile, int line, const char* function,
                                                 const char* diagnostic, unsigned long p0, unsigned long p1)
{
    ::ReportInternalError(sourceFile, line, function, diagnostic, p0, p1);
}

uint32_t TdDriverDisasmServices::CoreFlags() const
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info ? info->coreFlags : 0;
}

bool TdDriverDisasmServices::DataBigEndian() const
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info && info->dataBigEndian;
}

bool TdDriverDisasmServices::InstructionBigEndian() const
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info && info->instructionsBigEndian;
}

bool TdDriverDisasmServices::IsExceptionEntryLocation(const DkLocation&)
{
    return false;
}

TdMemoryHandle TdDriverDisasmServices::CurrentMemoryHandle()
{
    auto current = TheKernel().Op<DkKopFn_Context_GetCurrent>(DkKop_Context_GetCurrent);
    auto memory = TheKernel().Op<DkKopFn_Context_GetMemory>(DkKop_Context_GetMemory);
    if (!current || !memory)
        return 0;
    return memory(current());
}

int16_t TdDriverDisasmServices::ReadMemoryBlock(TdMemoryHandle memory, const DkLocation& where,
                                                uint32_t count, uint8_t* buffer)
{
    return KernelRead(memory, where, count, buffer);
}

int16_t TdDriverDisasmServices::ReadMemory(TdMemoryHandle memory, const DkLocation& where, uint32_t count,
                                           uint8_t* buffer)
{
    return KernelRead(memory, where, count, buffer);
}

int TdDriverDisasmServices::GetInstructionClass(const DkLocation& location)
{
    auto classOf = TheKernel().Op<DkKopFn_Disasm_GetInstructionClass>(DkKop_Disasm_GetInstructionClass);
    return classOf ? classOf(&location) : 0;
}

std::vector<TdSymbolInfo> TdDriverDisasmServices::GetSymbolsAtLocation(const DkLocation&)
{
    // The kernel's symbol enumeration has no wrapper yet; without symbols the decoder falls
    // back to the code classes.
    return {};
}

bool TdDriverDisasmServices::FindRegisterLocation(const std::string& name, DkLocation& location)
{
    auto find = TheKernel().Op<DkKopFn_Register_FindByName>(DkKop_Register_FindByName);
    if (!find)
        return false;
    DkRegisterInfoRecord info{};
    if (find(name.c_str(), &info, 0) == 0)
        return false;
    location = info.firstLocation;
    return true;
}
