#pragma once
// The raw instruction as fetched from target memory, before decoding.
#include <cstdint>

namespace TdEncoding
{
constexpr uint32_t Thumb16 = 1;
constexpr uint32_t Thumb32 = 2;
constexpr uint32_t Arm = 4;
} // namespace TdEncoding

struct TdFetchedInstruction
{
    // ARM: the word. Thumb 16-bit: the halfword zero-extended. Thumb 32-bit: the first halfword
    // in bits 15-0, the second in bits 31-16.
    uint32_t word = 0;
    uint32_t address = 0;
    uint32_t encoding = 0; // TdEncoding
    uint16_t length = 0;   // 2 or 4 bytes
};

// Sets address and length 2 and tells a 16-bit Thumb instruction from the first halfword of a
// 32-bit one; answers true for the latter (whose second halfword the caller still has to add).
bool ThumbInstrClassify(TdFetchedInstruction& out, uint16_t firstHalfword, uint32_t address);
