#pragma once
// What the ETM engine needs of the probe and the session: the ETM's registers, the probe's
// trace capture, the set-up macro and the per-project settings file.
#include <cstdint>
#include <string>

class TdEtmProbePort
{
public:
    virtual ~TdEtmProbePort() = default;
    virtual bool IsTracePresent() = 0;
    virtual uint32_t ReadEtm(uint32_t number) = 0;
    virtual void WriteEtm(uint32_t number, uint32_t value) = 0;
    // The probe's trace control command with its in/out argument; the probe's result.
    virtual int32_t TraceControl(uint32_t command, void* argument) = 0;
    // Reads samples from `first` on; `count` in: room, out: samples delivered.
    virtual int32_t TraceRead(void* samples, uint32_t first, uint32_t& count) = 0;
    // Runs the project's trace set-up macro, when device macros are allowed.
    virtual void RunSetupMacro(const char* name) = 0;
    // The per-project settings file and this driver's section; false when there is none.
    virtual bool SettingsFile(std::string& path, std::string& section) = 0;
    // A user is there to be told (as opposed to a batch run).
    virtual bool Interactive() = 0;
};

// The port through the probe-driver facade and the current probe driver.
TdEtmProbePort& TdEtmFacadePort();
