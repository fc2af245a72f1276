/*
 * Puts the ETM probe port onto the JTAG facade's free functions: register reads and writes, trace
 * control and reads are passed straight through. The set-up macro and the settings file are gated
 * on the current target info. One function-local instance serves every caller.
 */
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "kernelapi/DkKernelWrappers.h"
#include "kernelapi/DkMacros.h"
#include "norfra/UxUsingMode.h"
#include "trace/etm/TdEtmProbePort.h"

namespace
{

class FacadePort final : public TdEtmProbePort
{
public:
    bool IsTracePresent() override { return JtagIsTracePresent(); }
    uint32_t ReadEtm(uint32_t number) override
    {
        // Starts at 0, so a read that does not fill it answers 0. The read's own result is not
        // looked at.
        uint32_t value = 0;
        JtagEtmReadRegister(number, value);
        return value;
    }
    void WriteEtm(uint32_t number, uint32_t value) override { JtagEtmWriteRegister(number, value); }
    int32_t TraceControl(uint32_t command, void* argument) override
    {
        return JtagTraceControl(command, argument);
    }
    int32_t TraceRead(void* samples, uint32_t first, uint32_t& count) override
    {
        return JtagTraceRead(samples, first, count);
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
        // False when there is no target info, when the file name cannot be had, or when it is
        // empty. Only then is the section taken from the driver key name.
        if (!info || GetSettingsFileName(path) != DkOk || path.empty())
            return false;
        section = info->GetDriverKeyName();
        return true;
    }
    bool Interactive() override { return UxUsingModeIsGUI(); }
};

} // namespace

TdEtmProbePort& TdEtmFacadePort()
{
    // Built on the first call; every later call returns this same object.
    static FacadePort port;
    return port;
}
