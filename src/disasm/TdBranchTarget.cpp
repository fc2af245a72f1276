/*
 * Computes direct branch targets by adding the sign-extended, unextended record offset to the
 * instruction address plus 4 for Thumb or 8 for ARM.
 */
#include "disasm/TdBranchTarget.h"

std::optional<uint32_t> DirectBranchTarget(const TdDecodedInstruction& decoded, uint32_t address)
{
    switch (decoded.format)
    {
    case 33:
        // E.g. bits 7-0 = 0xFE store offset 0x1FC, which sign-extends from 9 bits to -4, so the
        // target is the branch's own address.
        return address + 4 + static_cast<uint32_t>(SignExtend(static_cast<uint32_t>(decoded.offset), 9));
    case 35:
        return address + 4 + static_cast<uint32_t>(SignExtend(static_cast<uint32_t>(decoded.offset), 12));
    case 55:
        return address + 8 + static_cast<uint32_t>(SignExtend(static_cast<uint32_t>(decoded.offset), 26));
    default:
        return std::nullopt;
    }
}

std::optional<uint32_t> ThumbLongBranchTarget(const TdDecodedInstruction& prefix, uint32_t prefixAddress,
                                              const TdDecodedInstruction& suffix)
{
    if (prefix.format != 36 || (suffix.format != 37 && suffix.format != 38))
        return std::nullopt;
    const auto offset = static_cast<uint32_t>(prefix.blHigh + suffix.blLow);
    // Prefix field 0x7FF gives blHigh 0x7FF000 and suffix field 0x7FE gives blLow 0xFFC; their sum
    // 0x7FFFFC extends to -4, so the target is prefixAddress.
    const uint32_t target = prefixAddress + 4 + static_cast<uint32_t>(SignExtend(offset, 23));
    return suffix.format == 38 ? target & ~3u : target;
}
