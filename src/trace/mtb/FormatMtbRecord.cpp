#include "disasm/DbuInstrInfoServices.h"
#include "runtime/ResString.h"
#include "trace/mtb/TdMtbRecord.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace
{

constexpr uint32_t kTitleText = 32400;
constexpr uint32_t kItemTitle = 32154;
constexpr uint32_t kTimeTitle = 32155;
constexpr uint32_t kCyclesTitle = 32156;
constexpr uint32_t kAddressTitle = 31781;
constexpr uint32_t kOpcodeTitle = 31782;
constexpr uint32_t kMnemonicTitle = 31783;
constexpr uint32_t kInstructionTitle = 31784;
constexpr uint32_t kCommentTitle = 32157;
constexpr const char* kRuleLine =
    "+---------+-------------+-----------+-----------+--------+-------------------"
    "---------+----------------------------------";

// Texts of any length: a disassembly line or a comment may be long.
std::string Printed(const char* format, auto... values)
{
    const int length = std::snprintf(nullptr, 0, format, values...);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.resize(static_cast<size_t>(length));
    return text;
}

// An instruction's disassembly in the listing's columns: its first word (the opcode), its second
// word, the rest up to the comment, and the comment from its ";" on.
struct DisassemblyCells
{
    std::string opcode;
    std::string second;
    std::string rest;
    std::string comment;
};

std::string TrimmedRight(std::string text)
{
    const size_t end = text.find_last_not_of(" \t");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// Takes the next blank-separated word of `text` from `position` on.
std::string NextWord(const std::string& text, size_t& position)
{
    const size_t start = text.find_first_not_of(" \t", position);
    if (start == std::string::npos)
    {
        position = text.size();
        return {};
    }
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    position = end;
    return text.substr(start, end - start);
}

DisassemblyCells SplitDisassembly(const std::string& text)
{
    DisassemblyCells cells;
    const size_t semicolon = text.find(';');
    const std::string code = text.substr(0, semicolon);
    if (semicolon != std::string::npos)
        cells.comment = text.substr(semicolon);
    size_t position = 0;
    cells.opcode = NextWord(code, position);
    cells.second = NextWord(code, position);
    const size_t restStart = code.find_first_not_of(" \t", position);
    if (restStart != std::string::npos)
        cells.rest = TrimmedRight(code.substr(restStart));
    return cells;
}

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

} // namespace

std::string FormatMtbRecord(const TdMtbRecord& record, uint64_t itemNumber, int mode,
                            const TdMtbTimeFormat& time, uint32_t* pc, bool* hasPc)
{
    const bool code = record.noAddress == 0;
    if (pc)
        *pc = record.address;
    if (hasPc)
        *hasPc = code;
    if (mode != kMtbFormatCells && mode != kMtbFormatColumns && mode != kMtbFormatTabs)
        return {};
    const std::string item = Printed("%06" PRIu64, itemNumber);
    const std::string timeCell = TimeCell(record.time, time);
    const std::string address = code ? Printed("0x%08" PRIX32, record.address) : std::string();
    DisassemblyCells cells;
    if (code)
        cells = SplitDisassembly(DisassemblyOf(record.address));
    else
        cells.opcode = Printed(kMtbBadRangeText, record.address, record.extra);
    if (mode == kMtbFormatCells)
        return Printed("%s\t%s\t%s\t%s\t%s", item.c_str(), timeCell.c_str(), address.c_str(),
                       cells.opcode.c_str(), "");
    const char* separator = cells.comment.empty() ? "" : " ; ";
    const char* format = mode == kMtbFormatColumns ? "%-9s %-13s %-11s %-11s %-8s %-28s %s%s%s"
                                                   : "%s\t%s\t%s\t%s\t%s\t%s\t%s%s%s";
    return Printed(format, item.c_str(), timeCell.c_str(), address.c_str(), cells.opcode.c_str(),
                   cells.second.c_str(), cells.rest.c_str(), cells.comment.c_str(), separator, "");
}

std::string FormatMtbHeader(int mode, bool showTime, std::time_t now)
{
    if (mode != kMtbFormatHeaderColumns && mode != kMtbFormatHeaderTabs)
        return {};
    char date[64] = {};
    std::tm local{};
    if (localtime_r(&now, &local))
        std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", &local);
    const std::string title = LoadStr(kTitleText);
    const std::string titles[7] = {LoadStr(kItemTitle),     LoadStr(showTime ? kTimeTitle : kCyclesTitle),
                                   LoadStr(kAddressTitle),  LoadStr(kOpcodeTitle),
                                   LoadStr(kMnemonicTitle), LoadStr(kInstructionTitle),
                                   LoadStr(kCommentTitle)};
    if (mode == kMtbFormatHeaderColumns)
        return Printed("%s %s\n%-10s%-14s%-12s%-12s%-9s%-29s%s\n%s", title.c_str(), date, titles[0].c_str(),
                       titles[1].c_str(), titles[2].c_str(), titles[3].c_str(), titles[4].c_str(),
                       titles[5].c_str(), titles[6].c_str(), kRuleLine);
    return Printed("\t%s\t\t%s\n%s\t%s\t%s\t%s\t%s\t%s\t%s", title.c_str(), date, titles[0].c_str(),
                   titles[1].c_str(), titles[2].c_str(), titles[3].c_str(), titles[4].c_str(),
                   titles[5].c_str(), titles[6].c_str());
}
