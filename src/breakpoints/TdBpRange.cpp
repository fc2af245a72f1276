/*
 * Turns a breakpoint's location expression into the requested byte range and its covering aligned
 * block, checks whether an M-profile core can compare data for a range, and writes the bracketed
 * pieces of the breakpoint descriptions. AppendLiveBlockText runs ComputeBpRange and calls
 * AppendBlockText only when that succeeds. The other appenders and HexWord are used directly by
 * the breakpoint kinds' GetText.
 */
#include "breakpoints/TdBpRange.h"

#include "breakpoints/TdArmBpTexts.h"
#include "driver/TdEmuTargetInfo.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <cstdio>
#include <vector>

bool ComputeBpRange(const DkUle& expression, bool cover, TdBpRange& range)
{
    if (expression.GetHandle() == 0)
        return false;
    const std::vector<DkLocation> locations = expression.Resolve(0);
    if (locations.size() != 1)
        return false;
    uint32_t size = expression.GetSize();
    // The expression's default size is used only when its own size is 0.
    if (size == 0)
        size = expression.GetDefaultSize();
    if (size == 0)
        return false;
    const uint32_t address = static_cast<uint32_t>(locations.front().address);
    const uint32_t bits = CoveringBlockBits(address, size, cover);
    const uint32_t mask = CoveringBlockMask(bits);
    range.requestedFirst = address;
    // The end is inclusive: address 0x20000000 with size 4 gives 0x20000003.
    range.requestedLast = address + size - 1;
    range.blockFirst = address & mask;
    // Computed wide: a block of 2^32 bytes ends at the top of the address space.
    range.blockLast = static_cast<uint32_t>(uint64_t{range.blockFirst} + (uint64_t{1} << bits) - 1);
    return true;
}

bool DataCompareFits(uint32_t address, uint32_t size, uint32_t dataMask)
{
    const TdEmuTargetInfo* info = TargetInfo();
    // Without target info, or on a core that is not M-profile, every compare is accepted.
    if (!info || !info->IsMProfile())
        return true;
    // Mask 0xFFFF gives unit 2, so address 0x20000002 with size 4 fits, while address 0x20000001
    // or size 3 does not. Any other mask gives unit 0, which never fits.
    const uint32_t unit = dataMask == 0xFF ? 1 : dataMask == 0xFFFF ? 2 : dataMask == 0xFFFFFFFF ? 4 : 0;
    if (unit != 0 && address % unit == 0 && size % unit == 0 && size != 0)
        return true;
    LogMessage(LoadStr(TdArmBpText::DataMaskNotByteHalfWord) + " (" + HexWord(address) + ")");
    return false;
}

std::string HexWord(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

void AppendBlockText(std::ostream& out, const TdBpRange& range)
{
    if (range.blockFirst == range.blockLast)
        out << " [" << HexWord(range.blockFirst) << "]";
    else
        out << " [" << HexWord(range.blockFirst) << " - " << HexWord(range.blockLast) << "]";
}

void AppendLiveBlockText(std::ostream& out, bool live, const DkUle& expression, bool cover)
{
    TdBpRange range;
    if (live && ComputeBpRange(expression, cover, range))
        AppendBlockText(out, range);
}

void AppendDataCompareText(std::ostream& out, uint32_t value, uint32_t mask)
{
    if (mask == 0xFFFFFFFF)
        out << " [DATA == " << HexWord(value) << "]";
    else
        out << " [DATA == (" << HexWord(value) << " & " << HexWord(mask) << ")]";
}

void AppendAccessText(std::ostream& out, uint32_t textId)
{
    out << " [" << LoadStr(textId) << "]";
}
