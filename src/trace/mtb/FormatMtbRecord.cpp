/*
 * Turns one MTB record, or a listing header, into text in the shared instruction-trace listing
 * modes. FormatMtbRecord first reports the record's PC and whether it is code through its
 * out-pointers, in every mode. It then builds a line only in the cell, column and tab modes. Code
 * records show address and disassembly; other records show the bad-range text with both range
 * ends.
 */
#include "disasm/DbuInstrInfoServices.h"
#include "trace/TdTraceListingText.h"
#include "trace/mtb/TdMtbRecord.h"

#include <cinttypes>

// A record's forms are the instruction-trace listing's modes.
static_assert(kMtbFormatPcOnly == kTraceListingQuery && kMtbFormatCells == kTraceListingCells &&
              kMtbFormatColumns == kTraceListingLine && kMtbFormatHeaderColumns == kTraceListingHeader &&
              kMtbFormatHeaderTabs == kTraceListingTabHeader && kMtbFormatTabs == kTraceListingTabLine);

namespace
{

// Returns an empty string when there is no disassembler service or Disassemble returns nonzero.
// The disassembly cell then stays blank and the line is still produced.
std::string DisassemblyOf(uint32_t address)
{
    DbuInstrInfoServices* services = InstrInfoServices();
    if (!services)
        return {};
    std::string text;
    const uint16_t options[4] = {};
    if (services->Disassemble({0, 0, address}, options, text) != 0)
        return {};
    return text;
}

std::string TimeCell(uint32_t count, const TdMtbTimeFormat& format)
{
    // Without time display the raw count is printed with six digits and zero padding, so 42
    // becomes 000042.
    if (!format.showTime)
        return TdListingPrintf("%06" PRIu32, count);
    // A frequency of 0 is treated as 1 so the division cannot fail. The value is count times 10^9
    // over the frequency, so 48 counts at 48000000 give 1000.
    const uint64_t frequency = format.frequency == 0 ? 1 : format.frequency;
    return TdTraceFormatTime(uint64_t{count} * 1000000000u / frequency);
}

} // namespace

std::string FormatMtbRecord(const TdMtbRecord& record, uint64_t itemNumber, int mode,
                            const TdMtbTimeFormat& time, uint32_t* pc, bool* hasPc)
{
    const bool code = record.noAddress == 0;
    if (pc)
        *pc = record.address;
    if (hasPc)
        *hasPc = code;
    // In PC-only query mode and the header modes, only pc and hasPc are filled and the text is
    // empty.
    if (mode != kMtbFormatCells && mode != kMtbFormatColumns && mode != kMtbFormatTabs)
        return {};
    TdTraceListingFields fields;
    fields.number = TdListingPrintf("%06" PRIu64, itemNumber);
    fields.time = TimeCell(record.time, time);
    if (code)
    {
        fields.address = TdListingPrintf("0x%08" PRIX32, record.address);
        fields.disassembly = TdSplitDisassembly(DisassemblyOf(record.address));
    }
    else
    {
        // A non-code record carries the range's start in address and its end in extra.
        fields.disassembly.opcode = TdListingPrintf(kMtbBadRangeText, record.address, record.extra);
    }
    return TdTraceListingLine(mode, fields);
}

std::string FormatMtbHeader(int mode, bool showTime, std::time_t now)
{
    // Only the two header modes produce text; every other mode returns empty.
    if (mode != kMtbFormatHeaderColumns && mode != kMtbFormatHeaderTabs)
        return {};
    // The date keeps its line end, so a blank line stands between it and the column titles.
    char date[64] = {};
    std::tm local{};
    // If localtime_r fails, date stays empty and the header gets no date line.
    if (localtime_r(&now, &local))
        std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", &local);
    return TdTraceListingHeader(mode, showTime, date);
}
