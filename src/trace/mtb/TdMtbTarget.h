#pragma once
// What the MTB engine and its decoder need of the target: word accesses to the MTB and debug
// registers, block reads of the trace RAM and of code, the PC, and the probe's cache. The
// session's target goes through the probe-driver facade; tests give their own.
#include <cstdint>
#include <string>

class TdMtbTarget
{
public:
    virtual ~TdMtbTarget() = default;
    // A failed read answers 0, as the facade's word read does.
    virtual uint32_t ReadWord(uint32_t address) = 0;
    virtual void WriteWord(uint32_t address, uint32_t value) = 0;
    // False when any byte could not be read.
    virtual bool ReadMemory(uint32_t address, uint32_t count, uint8_t* buffer) = 0;
    virtual uint32_t ReadPc() = 0;
    virtual void InvalidateCache() = 0;
    // Runs the project's trace set-up macro when set-up macros are loaded; nothing by default.
    virtual void RunSetupMacro(const char* /*name*/) {}
    // The per-project settings file and this driver's section in it; false when the project has
    // none (the default).
    virtual bool SettingsFile(std::string& /*path*/, std::string& /*section*/) { return false; }
};

// The bound probe driver, reached through the facade (word accesses in zone 0, memory through
// the memory filter).
class TdMtbFacadeTarget : public TdMtbTarget
{
public:
    uint32_t ReadWord(uint32_t address) override;
    void WriteWord(uint32_t address, uint32_t value) override;
    bool ReadMemory(uint32_t address, uint32_t count, uint8_t* buffer) override;
    uint32_t ReadPc() override;
    void InvalidateCache() override;
    void RunSetupMacro(const char* name) override;
    bool SettingsFile(std::string& path, std::string& section) override;
};
