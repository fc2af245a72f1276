/*
 * Reports an exception entry only when the address lies exactly at one of six fixed offsets past
 * the vector table base.
 */
#include "disasm/TdTraceInstructionInfoNonCortexM.h"

#include <algorithm>
#include <array>

bool TdTraceInstructionInfoNonCortexM::IsExceptionEntry(uint32_t address)
{
    constexpr std::array<uint32_t, 6> kVectorOffsets = {4, 8, 12, 16, 24, 28};
    if (address < vectorTableBase_)
        return false;
    const uint32_t offset = address - vectorTableBase_;
    return std::find(kVectorOffsets.begin(), kVectorOffsets.end(), offset) != kVectorOffsets.end();
}
