/*
 * Lays out the text of instruction-trace listings: the header and one line per item in a
 * fixed-width, a tab-separated or a five-cell window form, and also reads cells back out of a
 * cells-mode line. Column titles come from LoadStr and the date from the local clock. An engine's
 * formatter produces a line in a mode, and TdTraceListingEntry calls that formatter to learn
 * whether the item is an instruction and where it is. TdSplitDisassembly cuts kernel disassembly
 * text from TdTraceDisassembleAt into the columns that the line modes write.
 */
#include "trace/TdTraceListingText.h"

#include "kernelapi/DkContext.h"
#include "kernelapi/DkKernelWrappers.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace
{

// Resource ids handed to LoadStr for the listing title and the column titles.
constexpr uint32_t kTextTitle = 32400;
constexpr uint32_t kTextItemColumn = 32154;
constexpr uint32_t kTextTimeColumn = 32155;
constexpr uint32_t kTextCyclesColumn = 32156;
constexpr uint32_t kTextAddressColumn = 31781;
constexpr uint32_t kTextOpcodeColumn = 31782;
constexpr uint32_t kTextMnemonicColumn = 31783;
constexpr uint32_t kTextOperandsColumn = 31784;
constexpr uint32_t kTextCommentColumn = 32157;
// Matches the five tab-separated fields that kTraceListingCells writes: number, time, address,
// opcode and the item comment.
constexpr size_t kCellCount = 5;

// Written only under the fixed-width header's column titles.
constexpr const char* kRule =
    "+---------+-------------+-----------+-----------+--------+----------------------------+"
    "----------------------------------";

// ctime_r ends its text with a newline. Stripping it lets the date stay on the title line, before
// the column titles.
std::string DateText()
{
    const std::time_t now = std::time(nullptr);
    char text[32] = {};
    ctime_r(&now, text);
    std::string date(text);
    while (!date.empty() && date.back() == '\n')
        date.pop_back();
    return date;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// A first vsnprintf runs on a copy of the arguments to measure the length, because a va_list can't
// be reused once consumed. The second writes exactly that many characters, and its terminator
// lands in the string's own terminator slot. A negative length from a format error gives an empty
// string.
std::string TdListingPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// For example, "op mov a, b  ; c" gives opcode "op", mnemonic "mov", operands "a, b" and comment
// "; c", with the ';' kept. A word also stops at ';', so "op ;c" yields an empty mnemonic, empty
// operands and comment ";c".
TdDisassemblyParts TdSplitDisassembly(const std::string& text)
{
    TdDisassemblyParts parts;
    size_t at = 0;
    auto word = [&]()
    {
        while (at < text.size() && IsBlank(text[at]))
            ++at;
        const size_t start = at;
        while (at < text.size() && !IsBlank(text[at]) && text[at] != ';')
            ++at;
        return text.substr(start, at - start);
    };
    parts.opcode = word();
    parts.mnemonic = word();
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    const size_t semicolon = text.find(';', at);
    parts.operands = text.substr(at, semicolon == std::string::npos ? std::string::npos : semicolon - at);
    while (!parts.operands.empty() && IsBlank(parts.operands.back()))
        parts.operands.pop_back();
    if (semicolon != std::string::npos)
        parts.comment = text.substr(semicolon);
    return parts;
}

// The fraction is zero-padded to the unit's digits: 999 gives "999 ns", 1500 gives "1.500 µs" and
// 1234567 gives "1.234567 ms".
std::string TdTraceFormatTime(uint64_t v)
{
    if (v < 1000)
        return TdListingPrintf("%" PRIu64 " ns", v);
    if (v < 1000000)
        return TdListingPrintf("%" PRIu64 ".%03" PRIu64 " \u00B5s", v / 1000, v % 1000);
    if (v < 1000000000)
        return TdListingPrintf("%" PRIu64 ".%06" PRIu64 " ms", v / 1000000, v % 1000000);
    return TdListingPrintf("%" PRIu64 ".%09" PRIu64 " s", v / 1000000000, v % 1000000000);
}

// Stamps the header with the current local date.
std::string TdTraceListingHeader(int mode, bool showTime)
{
    return TdTraceListingHeader(mode, showTime, DateText());
}

std::string TdTraceListingHeader(int mode, bool showTime, const std::string& date)
{
    const std::string timeTitle = LoadStr(showTime ? kTextTimeColumn : kTextCyclesColumn);
    switch (mode)
    {
    case kTraceListingHeader:
        return TdListingPrintf("%s %s\n%-10s%-14s%-12s%-12s%-9s%-29s%s\n%s", LoadStr(kTextTitle).c_str(),
                               date.c_str(), LoadStr(kTextItemColumn).c_str(), timeTitle.c_str(),
                               LoadStr(kTextAddressColumn).c_str(), LoadStr(kTextOpcodeColumn).c_str(),
                               LoadStr(kTextMnemonicColumn).c_str(), LoadStr(kTextOperandsColumn).c_str(),
                               LoadStr(kTextCommentColumn).c_str(), kRule);
    case kTraceListingTabHeader:
        return TdListingPrintf("\t%s\t\t%s\n%s\t%s\t%s\t%s\t%s\t%s\t%s", LoadStr(kTextTitle).c_str(),
                               date.c_str(), LoadStr(kTextItemColumn).c_str(), timeTitle.c_str(),
                               LoadStr(kTextAddressColumn).c_str(), LoadStr(kTextOpcodeColumn).c_str(),
                               LoadStr(kTextMnemonicColumn).c_str(), LoadStr(kTextOperandsColumn).c_str(),
                               LoadStr(kTextCommentColumn).c_str());
    default:
        return {};
    }
}

std::string TdTraceListingLine(int mode, const TdTraceListingFields& fields)
{
    const TdDisassemblyParts& disassembly = fields.disassembly;
    // The " ; " goes between the disassembly comment and the item comment only when the
    // disassembly has one. With none, the item comment follows the operands column directly.
    const char* separator = disassembly.comment.empty() ? "" : " ; ";
    switch (mode)
    {
    // Five cells, with the item comment in place of the disassembly columns. TdTraceListingCells
    // splits this line back into cells.
    case kTraceListingCells:
        return TdListingPrintf("%s\t%s\t%s\t%s\t%s", fields.number.c_str(), fields.time.c_str(),
                               fields.address.c_str(), disassembly.opcode.c_str(), fields.comment.c_str());
    case kTraceListingLine:
        return TdListingPrintf("%-9s %-13s %-11s %-11s %-8s %-28s %s%s%s", fields.number.c_str(),
                               fields.time.c_str(), fields.address.c_str(), disassembly.opcode.c_str(),
                               disassembly.mnemonic.c_str(), disassembly.operands.c_str(),
                               disassembly.comment.c_str(), separator, fields.comment.c_str());
    case kTraceListingTabLine:
        return TdListingPrintf("%s\t%s\t%s\t%s\t%s\t%s\t%s%s%s", fields.number.c_str(), fields.time.c_str(),
                               fields.address.c_str(), disassembly.opcode.c_str(),
                               disassembly.mnemonic.c_str(), disassembly.operands.c_str(),
                               disassembly.comment.c_str(), separator, fields.comment.c_str());
    default:
        return {};
    }
}

// For "a\tb", n 0 gives "a", n 1 gives "b" and n 2 gives empty. An empty field between two tabs
// also reads as empty.
std::string TdTraceTabField(const std::string& text, size_t n)
{
    size_t start = 0;
    for (size_t field = 0; field < n; ++field)
    {
        const size_t tab = text.find('\t', start);
        if (tab == std::string::npos)
            return {};
        start = tab + 1;
    }
    const size_t end = text.find('\t', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> TdTraceListingCells(const std::string& line)
{
    std::vector<std::string> cells;
    cells.reserve(kCellCount);
    for (size_t cell = 0; cell < kCellCount; ++cell)
        cells.push_back(TdTraceTabField(line, cell));
    return cells;
}

// The formatter sets valid and address. The cells mode is asked only when cells are wanted;
// otherwise the cheaper query mode is used.
bool TdTraceListingEntry(const TdTraceListingFormat& format, DkLocation* location,
                         std::vector<std::string>* cells, bool* notPc)
{
    bool valid = false;
    uint32_t address = 0;
    if (cells)
        *cells = TdTraceListingCells(format(kTraceListingCells, valid, address));
    else
        format(kTraceListingQuery, valid, address);
    if (valid && location)
        *location = DkLocation{0, 0, address};
    if (notPc)
        *notPc = !valid;
    return true;
}

// A nonzero status from Disassemble gives an empty string instead of partial text.
std::string TdTraceDisassembleAt(uint32_t address)
{
    std::string text;
    DkLocation next{};
    const DkDisasmOptions options{0, 0, 0, 0, 1};
    if (Disassemble(DkLocation{0, 0, address}, GetStackContext(0), options, text, next) != 0)
        return {};
    return text;
}
