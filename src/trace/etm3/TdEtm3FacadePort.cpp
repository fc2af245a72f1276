/*
 * Adapts TdEtm3TargetPort onto the JTAG facade calls, the worker's code reader and the target
 * information, and hands out one instance shared by every caller. Most overrides forward one call
 * unchanged. The three that need target information skip their work, or answer false, when
 * TargetInfo() returns null.
 */
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "kernelapi/DkKernelWrappers.h"
#include "kernelapi/DkMacros.h"
#include "trace/TdWorkerCodeRead.h"
#include "trace/etm3/TdEtm3TargetPort.h"

namespace
{

class Etm3FacadePort final : public TdEtm3TargetPort
{
public:
    uint32_t ReadWord(uint32_t address) override { return JtagReadWord(address); }
    int16_t WriteWord(uint32_t address, uint32_t value) override { return JtagWriteWord(address, value); }
    int32_t RawTraceStart() override { return JtagRawTraceStart(); }
    int32_t RawTraceStop() override { return JtagRawTraceStop(); }
    int32_t RawTraceFlush() override { return JtagRawTraceFlush(); }
    int32_t RawTraceRead(uint8_t* buffer, uint32_t size) override { return JtagRawTraceRead(buffer, size); }
    // The decoder reads code on the provider's worker, outside every entry.
    bool ReadCode(uint32_t address, uint32_t count, uint8_t* buffer) override
    {
        return TdReadCodeOutsideEntry(address, count, buffer);
    }
    bool IsMProfile() override
    {
        const TdEmuTargetInfo* info = TargetInfo();
        // With no target information the target counts as not M-profile.
        return info && info->IsMProfile();
    }
    void RunSetupMacro(const char* name) override
    {
        const TdEmuTargetInfo* info = TargetInfo();
        // A project without the macro is not an error.
        if (info && info->deviceMacrosEnabled)
            CallHookMacro(name);
    }
    bool SettingsFile(std::string& path, std::string& section) override
    {
        const TdEmuTargetInfo* info = TargetInfo();
        // Fails when there is no target information, when the settings file name cannot be
        // fetched, or when the name is empty. The section name comes from the driver key only
        // after all of these pass.
        if (!info || GetSettingsFileName(path) != DkOk || path.empty())
            return false;
        section = info->GetDriverKeyName();
        return true;
    }
};

} // namespace

TdEtm3TargetPort& TdEtm3FacadePort()
{
    // A function-local static is built on the first call, so every caller shares this one port
    // object.
    static Etm3FacadePort port;
    return port;
}
