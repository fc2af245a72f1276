#pragma once
// One decoded instruction: its kind (an index into the mnemonic table), its operand format and
// the operand fields that format defines. Every decode starts from a cleared record, so a field
// the format does not name reads 0 and never carries the previous instruction's value.
#include <cstdint>
#include <string>

class TdInstrGroupHandler;

struct TdDecodedInstruction
{
    int16_t kind = 0;
    int16_t format = 0;
    int16_t rd = 0;
    int16_t rs = 0; // Thumb source register; ARM multiply register Rs
    int16_t rb = 0; // Thumb base register
    int16_t rn = 0; // ARM bits 19-16; Thumb third register of register add/sub
    int16_t ro = 0; // Thumb offset register
    int16_t rm = 0; // ARM bits 3-0
    int32_t imm = 0;
    int32_t offset = 0; // branch or transfer offset, not sign-extended
    int32_t blLow = 0;  // Thumb BL/BLX suffix: the 11-bit field times 2
    int32_t blHigh = 0; // Thumb BL/BLX prefix: the 11-bit field shifted left by 12
    int16_t cond = 0;
    uint8_t sBit = 0;         // 0x10 when bit 20 is set
    uint8_t transferBits = 0; // P, U, B/S, W, L bits of a transfer
    uint8_t shiftBits = 0;    // bits 6-5 of a halfword transfer, or the MSR field mask
    uint16_t regList = 0;
    uint16_t swiNumber = 0;
    uint8_t length = 0; // 2 Thumb, 4 ARM
    uint8_t xyBits = 0; // signed multiplies: 1 x = T, 2 y = T
    uint32_t raw = 0;
    TdInstrGroupHandler* handler = nullptr;
    std::string text; // written by a group handler that formats the instruction

    // Back to the state of a fresh record; keeps the text's storage.
    void Clear()
    {
        std::string keep = std::move(text);
        keep.clear();
        *this = TdDecodedInstruction{};
        text = std::move(keep);
    }
};
