#pragma once
// Targets of direct branches from a decoded record, as the trace decoders compute them.
#include "disasm/TdDecodedInstruction.h"

#include <cstdint>
#include <optional>

// Sign-extends the low `bits` bits of a field.
constexpr int32_t SignExtend(uint32_t value, unsigned bits)
{
    const uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return static_cast<int32_t>((value ^ sign) - sign);
}

// Thumb conditional (format 33) and unconditional (35) branches, ARM B, BL and BLX (55).
// No answer for any other format.
std::optional<uint32_t> DirectBranchTarget(const TdDecodedInstruction& decoded, uint32_t address);

// A Thumb BL or BLX pair: the prefix (format 36) sits 2 bytes before the suffix (37 BL, 38
// BLX). A BLX lands on a word boundary in ARM state. No answer when the records are no pair.
std::optional<uint32_t> ThumbLongBranchTarget(const TdDecodedInstruction& prefix, uint32_t prefixAddress,
                                              const TdDecodedInstruction& suffix);
