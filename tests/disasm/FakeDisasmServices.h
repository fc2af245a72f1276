/*
 * A TdDisasmServices implementation backed by in-memory maps for the decoder tests. The
 * constructor registers the instance through SetDisasmServices and the destructor clears it, so
 * the instance a test owns is the active one for that test's lifetime. Tests fill the public maps
 * and flags before decoding: memory through the Poke helpers, plus failingBytes, classes, symbols
 * and registers. Each query the decoder makes is appended to a recording vector or counter, so
 * tests can check which reads and lookups happened and in what order.
 */
#pragma once
// A memory image, code classes, symbols and target flags for the decoder's tests.
#include "disasm/TdDisasmServices.h"

#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

class FakeDisasmServices : public TdDisasmServices
{
public:
    FakeDisasmServices() { SetDisasmServices(this); }
    ~FakeDisasmServices() override { SetDisasmServices(nullptr); }

    struct InternalError
    {
        int line;
        std::string function;
        std::string diagnostic;
    };

    // The file name and the two trailing numbers are dropped; only the line, function and
    // diagnostic are kept.
    void ReportInternalError(const char*, int line, const char* function, const char* diagnostic,
                             unsigned long, unsigned long) override
    {
        internalErrors.push_back({line, function, diagnostic});
        // Returns on purpose: the decoder must raise even when the report comes back.
    }
    uint32_t CoreFlags() const override { return coreFlags; }
    bool DataBigEndian() const override { return dataBigEndian; }
    bool InstructionBigEndian() const override { return instructionBigEndian; }
    // Addresses 0-31 count as exception entries, whatever the zone.
    bool IsExceptionEntryLocation(const DkLocation& location) override { return location.address < 32; }

    // A fixed handle that neither read method inspects.
    TdMemoryHandle CurrentMemoryHandle() override { return 7; }
    // The zone and start address are logged once per call. A failing byte sets the status to its
    // code and gets 0xEE, and reading continues, so the last failing code is returned. Unmapped
    // bytes read as 0.
    int16_t ReadMemoryBlock(TdMemoryHandle, const DkLocation& where, uint32_t count, uint8_t* buffer) override
    {
        blockReads.emplace_back(where.zone, static_cast<uint32_t>(where.address));
        const auto address = static_cast<uint32_t>(where.address);
        int16_t status = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const auto key = std::make_pair(where.zone, address + i);
            const auto failing = failingBytes.find(key);
            if (failing != failingBytes.end())
            {
                status = failing->second;
                buffer[i] = 0xEE; // what a failed kernel read may leave behind
                continue;
            }
            const auto byte = memory.find(key);
            buffer[i] = byte != memory.end() ? byte->second : 0;
        }
        return status;
    }
    // Every requested byte is filled with thumbStateBit, and the call always returns 0, logging
    // the location first.
    int16_t ReadMemory(TdMemoryHandle, const DkLocation& where, uint32_t count, uint8_t* buffer) override
    {
        registerReads.push_back(where);
        for (uint32_t i = 0; i < count; ++i)
            buffer[i] = thumbStateBit;
        return 0;
    }
    // Only the address is looked up; the zone is ignored. Unknown addresses give class 0.
    int GetInstructionClass(const DkLocation& location) override
    {
        ++classQueries;
        const auto found = classes.find(static_cast<uint32_t>(location.address));
        return found != classes.end() ? found->second : 0;
    }
    // Returns every symbol at the address, in insertion order for equal keys, and an empty vector
    // when there is none.
    std::vector<TdSymbolInfo> GetSymbolsAtLocation(const DkLocation& location) override
    {
        ++symbolQueries;
        std::vector<TdSymbolInfo> found;
        const auto range = symbols.equal_range(static_cast<uint32_t>(location.address));
        for (auto it = range.first; it != range.second; ++it)
            found.push_back(it->second);
        return found;
    }
    // When the name is unknown, this returns false and leaves location unchanged.
    bool FindRegisterLocation(const std::string& name, DkLocation& location) override
    {
        registerLookups.push_back(name);
        const auto found = registers.find(name);
        if (found == registers.end())
            return false;
        location = found->second;
        return true;
    }

    // Helpers for tests.
    void Poke(uint32_t address, const std::vector<uint8_t>& bytes, DkZoneId zone = 0)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            memory[{zone, address + static_cast<uint32_t>(i)}] = bytes[i];
    }
    // Halfwords are stored low byte first, whatever instructionBigEndian says. For example, 0xF7FF
    // at 0x100 puts 0xFF at 0x100 and 0xF7 at 0x101. PokeWord stores its four bytes in the same
    // order.
    void PokeHalfwords(uint32_t address, const std::vector<uint16_t>& halfwords)
    {
        for (uint16_t halfword : halfwords)
        {
            Poke(address, {static_cast<uint8_t>(halfword), static_cast<uint8_t>(halfword >> 8)});
            address += 2;
        }
    }
    void PokeWord(uint32_t address, uint32_t word)
    {
        Poke(address, {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                       static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)});
    }
    void AddFunction(uint32_t address, const std::string& name)
    {
        symbols.emplace(address, TdSymbolInfo{name, TdSymbolInfo::Kind::Function, false});
    }

    uint32_t coreFlags = 0;
    bool dataBigEndian = false;
    bool instructionBigEndian = false;
    uint8_t thumbStateBit = 0;
    // One byte per (zone, address) key; the same address can differ between zones.
    std::map<std::pair<DkZoneId, uint32_t>, uint8_t> memory;
    std::map<std::pair<DkZoneId, uint32_t>, int16_t> failingBytes;
    std::map<uint32_t, int> classes;
    std::multimap<uint32_t, TdSymbolInfo> symbols;
    std::map<std::string, DkLocation> registers;

    std::vector<InternalError> internalErrors;
    std::vector<std::pair<DkZoneId, uint32_t>> blockReads;
    std::vector<DkLocation> registerReads;
    std::vector<std::string> registerLookups;
    int classQueries = 0;
    int symbolQueries = 0;
};

// Core flag sets of the cores the tests name.
namespace TestCore
{
// ArmV4T sets no flags, and each later set contains all the bits of the one before it.
constexpr uint32_t ArmV4T = 0x0;
constexpr uint32_t ArmV5TE = 0x1F;
constexpr uint32_t ArmV6 = 0x1F | 0x1000;
constexpr uint32_t CortexM = 0x1F | 0x1000 | 0x10000;
} // namespace TestCore
