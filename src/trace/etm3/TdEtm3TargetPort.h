#pragma once
// What the ETMv3 engine needs of the probe and the target: 32-bit words of the memory-mapped
// CoreSight components, the probe's raw capture of the trace port, and the code the trace
// passes through.
#include <cstdint>
#include <string>

class TdEtm3TargetPort
{
public:
    virtual ~TdEtm3TargetPort() = default;
    virtual uint32_t ReadWord(uint32_t address) = 0;
    virtual int16_t WriteWord(uint32_t address, uint32_t value) = 0;
    // Non-zero on success.
    virtual int32_t RawTraceStart() = 0;
    // The captured byte count; negative on failure.
    virtual int32_t RawTraceStop() = 0;
    // Non-zero on success.
    virtual int32_t RawTraceFlush() = 0;
    // The number of bytes delivered.
    virtual int32_t RawTraceRead(uint8_t* buffer, uint32_t size) = 0;
    // Code memory for the decoder: `count` bytes from `address`; false when they cannot be read.
    virtual bool ReadCode(uint32_t, uint32_t, uint8_t*) { return false; }
    // Whether the core is an M-profile core.
    virtual bool IsMProfile() = 0;
    // Runs the project's trace set-up macro, when device macros are allowed.
    virtual void RunSetupMacro(const char* name) = 0;
    // The per-project settings file and the section of this driver; false when there is none.
    virtual bool SettingsFile(std::string& path, std::string& section) = 0;
};

// The port through the probe-driver facade and the current probe driver.
TdEtm3TargetPort& TdEtm3FacadePort();
