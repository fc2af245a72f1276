#include "driver/TdDriverDisasmServices.h"

#include "driver/TdInterruptTarget.h"

#include "driver/ReportInternalError.h"
#include "driver/TdEmuTargetInfo.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkKernelWrappers.h"
#include "kernelapi/DkRegisterInfo.h"

namespace
{

int16_t KernelRead(TdMemoryHandle memory, const DkLocation& where, uint32_t count, uint8_t* buffer)
{
    return ReadMemoryByHandle(memory, where, count, buffer, 8, 0);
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

bool TdDriverDisasmServices::IsExceptionEntryLocation(const DkLocation& location)
{
    return ::IsExceptionEntryLocation(location);
}

TdMemoryHandle TdDriverDisasmServices::CurrentMemoryHandle()
{
    return GetCurrentContext().GetMemoryHandle();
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
    return static_cast<int>(::GetInstructionClass(location));
}

std::vector<TdSymbolInfo> TdDriverDisasmServices::GetSymbolsAtLocation(const DkLocation&)
{
    // The kernel's symbol enumeration has no wrapper yet; without symbols the decoder falls
    // back to the code classes.
    return {};
}

bool TdDriverDisasmServices::FindRegisterLocation(const std::string& name, DkLocation& location)
{
    DkRegisterInfo info;
    if (FindRegisterInfo(name, info, false) != DkOk)
        return false;
    location = info.location;
    return true;
}
