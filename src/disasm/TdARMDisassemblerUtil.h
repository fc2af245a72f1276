#pragma once
// The disassembly context: a cache of target memory, a cache of code modes, typed reads in the
// target's byte orders, the fetch and decode of one instruction, and its text. One process-wide
// instance serves the trace decoders; every trace data provider is a context of its own. A
// context has no lock: one thread uses it at a time.
#include "abi/DkLocation.h"
#include "disasm/TdCodeModeCache.h"
#include "disasm/TdDecodedInstruction.h"
#include "disasm/TdDisasmServices.h"
#include "disasm/TdFetchedInstruction.h"

#include <array>
#include <cstdint>
#include <string>

class TdARMDisassemblerUtil
{
public:
    static constexpr int kMemoryLineCount = 100;
    static constexpr uint32_t kMemoryLineBytes = 128;
    // The kernel status that means "try again later": nothing of such a read is kept.
    static constexpr int16_t kStatusRetry = 10;

    TdARMDisassemblerUtil() = default;

    // Empties the memory cache; answers 0.
    int InvalidateMemoryCache();
    // Copies `count` bytes from `where` on through the memory cache; answers the kernel status
    // of the last line that supplied bytes, or the failing block read's status.
    int16_t ReadBlockCached(TdMemoryHandle memory, const DkLocation& where, uint16_t count, uint8_t* buffer);
    // ReadBlockCached with the current context's memory, zone 0.
    int16_t ReadCached(uint32_t address, uint8_t* buffer, uint16_t count);

    // A value of 1 to 4 bytes in the target's data byte order. With a status pointer a failed
    // read answers all ones.
    uint32_t ReadTargetValue(uint32_t address, unsigned count, int16_t* status);
    // A halfword or word in the instruction byte order.
    uint16_t ReadHalfword(uint32_t address, int16_t* status);
    uint32_t ReadWord(uint32_t address, int16_t* status);

    // The code mode at a location; "unknown" is resolved by the CPU's Thumb state bit.
    int GetCodeMode(const DkLocation& location);
    bool ReadThumbStateFromCpu();
    TdCodeModeCache& CodeModeCache() { return codeModes_; }

    // Reads one instruction; `bytes` receives its bytes, most significant first per unit.
    int16_t FetchInstruction(TdFetchedInstruction& out, uint8_t bytes[4], uint32_t address, bool thumb);
    // Reads and decodes the instruction at the address; a failed read leaves the record alone.
    int16_t DecodeInstructionAt(uint32_t address, int thumb, uint8_t raw[4], TdDecodedInstruction& out);

    // One line of assembler text for the instruction; advances the address past it.
    const std::string& FormatInstruction(uint64_t& address, int thumb, const TdFetchedInstruction& fetched);
    const std::string& FormatInstructionAt(uint64_t& address, int thumb);
    // Data lines (DC8/DC16/DC32) for a location whose code mode is data.
    int16_t FormatData(const DkLocation& location, std::string& text, uint32_t& value, uint32_t& count);
    bool IsThumbInstructionStart(uint32_t address);
    bool IsThumbBoundary(uint32_t address);

private:
    struct MemoryLine
    {
        std::array<uint8_t, kMemoryLineBytes> data{};
        uint32_t base = 0;
        uint32_t stamp = 0; // access counter at the last use; 0 marks an empty line
        int16_t status = 0;
        DkZoneId zone = 0;
    };

    void ResolveThumbStateLocation();
    std::string FormatOperands(TdDecodedInstruction& decoded, uint32_t address, std::string& annotation);
    void AppendLiteral(std::string& annotation, uint32_t literalAddress, unsigned size, bool wrapped);

    bool registerLocationResolved_ = false;
    TdCodeModeCache codeModes_;
    DkLocation thumbStateLocation_{3, 0, 164};
    uint32_t memoryCounter_ = 0;
    std::array<MemoryLine, kMemoryLineCount> memoryLines_{};
    std::string text_;
    TdDecodedInstruction pendingPrefix_;
    uint32_t pendingPrefixAddress_ = 0;
    bool hasPendingPrefix_ = false;
};

// The process-wide context: created once by the driver at initialisation and kept for the life
// of the library; the trace engines decode through it. Null until set.
TdARMDisassemblerUtil* ProcessDisassemblerUtil();
void SetProcessDisassemblerUtil(TdARMDisassemblerUtil* context);

// The label of an address for branch targets and literals: the first function or label name
// at the address (names with "?" only when there is no other); null when there is none.
// The symbols of the last address asked are kept until `reread` asks again.
const char* LabelAt(uint32_t address, bool reread);
