#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdRunControl.h"
#include "kernelapi/DkKernelWrappers.h"
#include "kernelapi/DkMacros.h"
#include "trace/TdWorkerCodeRead.h"
#include "trace/mtb/TdMtbTarget.h"

uint32_t TdMtbFacadeTarget::ReadWord(uint32_t address)
{
    return JtagReadWord(address);
}

void TdMtbFacadeTarget::WriteWord(uint32_t address, uint32_t value)
{
    JtagWriteWord(address, value);
}

// The decoder reads code on the provider's worker, outside every entry.
bool TdMtbFacadeTarget::ReadMemory(uint32_t address, uint32_t count, uint8_t* buffer)
{
    return TdReadCodeOutsideEntry(address, count, buffer);
}

uint32_t TdMtbFacadeTarget::ReadPc()
{
    return JtagReadRegister(TdRunRegister::Pc);
}

void TdMtbFacadeTarget::InvalidateCache()
{
    JtagInvalidateCache();
}

void TdMtbFacadeTarget::RunSetupMacro(const char* name)
{
    const TdEmuTargetInfo* info = TargetInfo();
    // A project whose macro files do not define the macro is not an error.
    if (info && info->deviceMacrosEnabled)
        CallHookMacro(name);
}

bool TdMtbFacadeTarget::SettingsFile(std::string& path, std::string& section)
{
    const TdEmuTargetInfo* info = TargetInfo();
    if (!info || GetSettingsFileName(path) != DkOk || path.empty())
        return false;
    section = info->GetDriverKeyName();
    return true;
}
