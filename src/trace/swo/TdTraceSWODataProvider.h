#pragma once
// The SWO provider's base: tells which sampled PCs sit on a call, a return or an exception
// entry by reading the instruction at each item's address. The items are PC samples, not an
// instruction stream, so "previous" and "next" mean the neighbouring items of the list, and
// the answer is a heuristic that the function-trace views take as a hint.
#include "disasm/TdARMDisassemblerUtil.h"
#include "trace/DbuTraceDataProvider2.h"

#include <cstdint>
#include <string>
#include <vector>

class TdTraceSWODataProvider : public DbuTraceDataProvider2
{
public:
    // An instruction as the classification reads it.
    struct Instruction
    {
        static constexpr int kThumb16 = 1;
        static constexpr int kThumb32 = 2;
        static constexpr int kArm = 4;

        uint32_t word = 0; // for 32-bit Thumb the first halfword in the low half
        uint32_t address = 0;
        int kind = 0;
        uint32_t size = 0;
    };

    TdTraceSWODataProvider(DkZoneId zone, int32_t core);

    // 0 call, 1 return, 2 other, 3 exception entry, 4 not code (or unreadable).
    int32_t GetItemCallKind(int32_t index) override;
    // Thumb code: the kernel keeps the symbols of Thumb functions at their odd address.
    DkSymbol FindFunctionSymbol(const DkLocation& location) override;
    // The cached code of an old session must not classify the items of a new one.
    void Clear() override;

    bool ReadInstructionAt(int32_t index, Instruction& out);
    uint32_t ReadWord(uint32_t address, bool* ok);
    uint16_t ReadHalfword(uint32_t address, bool* ok);

protected:
    // One name of the symbols at the address per call, "??rT" and "??rA" left out; empty when
    // none is left. `restart` begins the list again.
    virtual std::string NextLabelAt(uint32_t address, bool restart);

private:
    bool IsReturnInstruction(const Instruction& instruction);
    bool IsCallInstruction(const Instruction& instruction);
    bool HasVeneerLabel(uint32_t address);

    TdARMDisassemblerUtil disassembler_;
    int32_t classified_ = 0; // the item being classified
    std::vector<std::string> labels_;
    size_t nextLabel_ = 0;
};
