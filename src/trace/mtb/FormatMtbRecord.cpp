#include "disasm/DbuInstrInfoServices.h"
#include "trace/mtb/TdMtbRecord.h"

#include <cinttypes>
#include <cstdio>

namespace
{

std::string Printed(const char* format, auto... values)
{
    char text[96];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string TimeCell(uint32_t count, const TdMtbTimeFormat& format)
{
    if (!format.showTime)
        return Printed("%06" PRIu32, count);
    const uint64_t frequency = format.frequency == 0 ? 1 : format.frequency;
    const uint64_t ns = uint64_t{count} * 1000000000u / frequency;
    if (ns < 1000)
        return Printed("%" PRIu64 " ns", ns);
    if (ns < 1000000)
        return Printed("%" PRIu64 ".%03" PRIu64 " \u00B5s", ns / 1000, ns % 1000);
    if (ns < 1000000000)
        return Printed("%" PRIu64 ".%06" PRIu64 " ms", ns / 1000000, ns % 1000000);
    return Printed("%" PRIu64 ".%09" PRIu64 " s", ns / 1000000000, ns % 1000000000);
}

// The opcode: the first word of the instruction's disassembly.
std::string OpcodeCell(uint32_t address)
{
    DbuInstrInfoServices* services = InstrInfoServices();
    if (!services)
        return {};
    std::string text;
    const uint16_t options[4] = {};
    if (services->Disassemble({0, 0, address}, options, text) != 0)
        return {};
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_first_of(" \t", start) - start);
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
    if (mode != kMtbFormatCells)
        return {};
    const std::string item = Printed("%06" PRIu64, itemNumber);
    const std::string address = code ? Printed("0x%08" PRIX32, record.address) : std::string();
    const std::string opcode =
        code ? OpcodeCell(record.address) : Printed(kMtbBadRangeText, record.address, record.extra);
    return item + "\t" + TimeCell(record.time, time) + "\t" + address + "\t" + opcode + "\t";
}
