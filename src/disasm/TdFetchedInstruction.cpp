#include "disasm/TdFetchedInstruction.h"

bool ThumbInstrClassify(TdFetchedInstruction& out, uint16_t firstHalfword, uint32_t address)
{
    out.address = address;
    out.length = 2;
    out.word = firstHalfword;
    // 0b111 in bits 15-13 with bits 12-11 not both clear starts a 32-bit instruction;
    // 0b11100 is the 16-bit unconditional branch.
    if ((firstHalfword & 0xE000) == 0xE000 && (firstHalfword & 0x1800) != 0)
    {
        out.encoding = TdEncoding::Thumb32;
        return true;
    }
    out.encoding = TdEncoding::Thumb16;
    return false;
}
