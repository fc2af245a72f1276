#pragma once
// A code image for the decoder (through the process's disassembly context, as the session
// decodes), a recording probe port for the engine, and conversions for the probe stand-in.
#include "EtmSampleGenerator.h"
#include "disasm/TdARMDisassemblerUtil.h"
#include "disasm/TdDisasmServices.h"
#include "trace/etm/TdEtmProbePort.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace etmtest
{

// ARM and Thumb code at addresses, read through a disassembly context that is the process's
// while the image lives.
class CodeImage : public TdDisasmServices
{
public:
    CodeImage()
    {
        SetDisasmServices(this);
        SetProcessDisassemblerUtil(&context_);
    }
    ~CodeImage() override
    {
        SetProcessDisassemblerUtil(nullptr);
        SetDisasmServices(nullptr);
    }

    void Arm(uint32_t address, std::vector<uint32_t> words)
    {
        for (uint32_t word : words)
        {
            for (int i = 0; i < 4; ++i)
                memory_[address + static_cast<uint32_t>(i)] = static_cast<uint8_t>(word >> (8 * i));
            classes_[address] = 1;
            address += 4;
        }
    }
    void Thumb(uint32_t address, std::vector<uint16_t> halfwords)
    {
        for (uint16_t halfword : halfwords)
        {
            memory_[address] = static_cast<uint8_t>(halfword);
            memory_[address + 1] = static_cast<uint8_t>(halfword >> 8);
            classes_[address] = 2;
            address += 2;
        }
    }

    void ReportInternalError(const char*, int, const char*, const char*, unsigned long,
                             unsigned long) override
    {
    }
    uint32_t CoreFlags() const override { return 0; }
    bool DataBigEndian() const override { return false; }
    bool InstructionBigEndian() const override { return false; }
    bool IsExceptionEntryLocation(const DkLocation&) override { return false; }
    TdMemoryHandle CurrentMemoryHandle() override { return 1; }
    int16_t ReadMemoryBlock(TdMemoryHandle, const DkLocation& where, uint32_t count, uint8_t* buffer) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const auto found = memory_.find(static_cast<uint32_t>(where.address) + i);
            buffer[i] = found == memory_.end() ? 0 : found->second;
        }
        return 0;
    }
    int16_t ReadMemory(TdMemoryHandle, const DkLocation&, uint32_t count, uint8_t* buffer) override
    {
        for (uint32_t i = 0; i < count; ++i)
            buffer[i] = 0;
        return 0;
    }
    int GetInstructionClass(const DkLocation& location) override
    {
        const auto found = classes_.find(static_cast<uint32_t>(location.address));
        return found == classes_.end() ? 0 : found->second;
    }
    std::vector<TdSymbolInfo> GetSymbolsAtLocation(const DkLocation&) override { return {}; }
    bool FindRegisterLocation(const std::string&, DkLocation&) override { return false; }

private:
    TdARMDisassemblerUtil context_;
    std::map<uint32_t, uint8_t> memory_;
    std::map<uint32_t, int> classes_;
};

// Encodings used by the tests.
constexpr uint32_t kArmNop = 0xE1A00000; // MOV R0, R0
constexpr uint16_t kThumbNop = 0x46C0;   // MOV R8, R8
// ARM B from `from` to `to`.
inline uint32_t ArmBranch(uint32_t from, uint32_t to)
{
    return 0xEA000000 | (((to - from - 8) >> 2) & 0x00FFFFFF);
}
// Thumb B (unconditional) from `from` to `to`.
inline uint16_t ThumbBranch(uint32_t from, uint32_t to)
{
    return static_cast<uint16_t>(0xE000 | (((to - from - 4) >> 1) & 0x7FF));
}
// Thumb BEQ from `from` to `to`.
inline uint16_t ThumbBeq(uint32_t from, uint32_t to)
{
    return static_cast<uint16_t>(0xD000 | (((to - from - 4) >> 1) & 0xFF));
}
// Thumb BL pair at `from` to `to`.
inline std::vector<uint16_t> ThumbBl(uint32_t from, uint32_t to)
{
    const uint32_t offset = (to - from - 4) >> 1;
    return {static_cast<uint16_t>(0xF000 | ((offset >> 11) & 0x7FF)),
            static_cast<uint16_t>(0xF800 | (offset & 0x7FF))};
}

// Records every call as text ("R 0x01", "W 0x00=0x00000C08", "C 18 0x00010000"); reads answer
// the scripted register values, the probe's capture comes from `regions` and `buffer`.
class RecordingPort : public TdEtmProbePort
{
public:
    bool IsTracePresent() override { return tracePresent; }
    uint32_t ReadEtm(uint32_t number) override
    {
        log.push_back(Text("R 0x%02X", number));
        const auto found = registers.find(number);
        return found == registers.end() ? 0 : found->second;
    }
    void WriteEtm(uint32_t number, uint32_t value) override
    {
        log.push_back(Text("W 0x%02X=", number) + Text("0x%08X", value));
    }
    int32_t TraceControl(uint32_t command, void* argument) override;
    int32_t TraceRead(void* samples, uint32_t first, uint32_t& count) override;
    void RunSetupMacro(const char* name) override { log.push_back(std::string("macro ") + name); }
    bool SettingsFile(std::string& path, std::string& section) override
    {
        path = settingsPath;
        section = "ETM_DRIVER";
        return !settingsPath.empty();
    }
    bool Interactive() override { return interactive; }

    static std::string Text(const char* format, uint32_t value)
    {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return text;
    }
    // The log lines that start with the prefix.
    std::vector<std::string> Lines(const std::string& prefix) const;

    struct Region
    {
        uint32_t offset;
        uint32_t count;
        uint32_t serial;
    };

    bool tracePresent = true;
    bool interactive = false;
    std::string settingsPath;
    std::map<uint32_t, uint32_t> registers;
    uint32_t minimumCapacity = 0x100;
    uint32_t maximumCapacity = 0x40000;
    uint32_t sampleCount = 0;
    std::vector<Region> regions; // newest first
    std::vector<TdEtmSample> buffer;
    // Reads from this sample index on deliver nothing.
    std::optional<uint32_t> readStallsAt;
    std::vector<std::string> log;
};

} // namespace etmtest
