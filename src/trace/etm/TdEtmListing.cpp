#include "trace/etm/TdEtmListing.h"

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

constexpr uint32_t kTextTitle = 32400;
constexpr uint32_t kTextItemColumn = 32154;
constexpr uint32_t kTextTimeColumn = 32155;
constexpr uint32_t kTextCyclesColumn = 32156;
constexpr uint32_t kTextAddressColumn = 31781;
constexpr uint32_t kTextOpcodeColumn = 31782;
constexpr uint32_t kTextMnemonicColumn = 31783;
constexpr uint32_t kTextOperandsColumn = 31784;
constexpr uint32_t kTextCommentColumn = 32157;
constexpr uint32_t kTextTraceEnabled = 32158;
constexpr uint32_t kTextOverflow = 32159;
constexpr uint32_t kTextDebugExit = 32160;
constexpr uint32_t kTextPeriodicSync = 32161;
constexpr uint32_t kTextNotExecuted = 32162;

constexpr const char* kRule =
    "+---------+-------------+-----------+-----------+--------+----------------------------+"
    "----------------------------------";

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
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

struct Disassembly
{
    std::string opcode;
    std::string mnemonic;
    std::string operands;
    std::string comment;
};

// Opcode (first word), mnemonic (second word), operands up to a ';' (trailing blanks dropped)
// and the comment from the ';' on.
Disassembly Split(const std::string& text)
{
    Disassembly parts;
    size_t at = 0;
    auto word = [&]()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        const size_t start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != ';')
            ++at;
        return text.substr(start, at - start);
    };
    parts.opcode = word();
    parts.mnemonic = word();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    const size_t semicolon = text.find(';', at);
    parts.operands = text.substr(at, semicolon == std::string::npos ? std::string::npos : semicolon - at);
    while (!parts.operands.empty() && (parts.operands.back() == ' ' || parts.operands.back() == '\t'))
        parts.operands.pop_back();
    if (semicolon != std::string::npos)
        parts.comment = text.substr(semicolon);
    return parts;
}

std::string ReasonText(const TdEtmEntry& entry)
{
    const bool resolved = entry.kind == TdEtmKind::Resolved;
    switch (entry.flags & kEtmReasonMask)
    {
    case TdEtmReason::TraceEnabled:
        return LoadStr(kTextTraceEnabled);
    case TdEtmReason::Overflow:
        return LoadStr(kTextOverflow);
    case TdEtmReason::PeriodicSync:
        return LoadStr(kTextPeriodicSync);
    case TdEtmReason::DebugExit:
        return resolved ? std::string() : LoadStr(kTextDebugExit);
    default:
        return (entry.flags & kEtmNotExecuted) != 0 ? LoadStr(kTextNotExecuted) : std::string();
    }
}

std::string TimeText(const TdEtmEntry& entry, TdJTagTraceSettings& settings)
{
    if (settings.traceShowTime == 0)
        return Printf("%06ld", static_cast<long>(entry.firstCycle));
    if (settings.traceShowTimeFrequency == 0)
        settings.traceShowTimeFrequency = 1;
    const uint64_t cycles = static_cast<uint32_t>(entry.firstCycle);
    return TdEtmFormatTime(cycles * 1000000000u / settings.traceShowTimeFrequency);
}

} // namespace

std::string TdEtmDisassembleAt(uint32_t address)
{
    std::string text;
    DkLocation next{};
    const DkDisasmOptions options{0, 0, 0, 0, 1};
    if (Disassemble(DkLocation{0, 0, address}, GetStackContext(0), options, text, next) != 0)
        return {};
    return text;
}

std::string TdEtmFormatTime(uint64_t v)
{
    if (v < 1000)
        return Printf("%" PRIu64 " ns", v);
    if (v < 1000000)
        return Printf("%" PRIu64 ".%03" PRIu64 " \u00B5s", v / 1000, v % 1000);
    if (v < 1000000000)
        return Printf("%" PRIu64 ".%06" PRIu64 " ms", v / 1000000, v % 1000000);
    return Printf("%" PRIu64 ".%09" PRIu64 " s", v / 1000000000, v % 1000000000);
}

std::string TdEtmTabField(const std::string& text, size_t n)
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

std::string TdEtmFormatListing(const TdEtmEntry& entry, uint32_t itemNumber, int mode, bool& valid,
                               uint32_t& address, TdJTagTraceSettings& settings,
                               const TdEtmDisassembler& disassemble)
{
    const uint8_t reason = entry.flags & kEtmReasonMask;
    const bool resolved = entry.kind == TdEtmKind::Resolved;
    valid = resolved && reason != TdEtmReason::DebugExit;
    address = valid ? entry.address : 0;
    const std::string timeTitle = LoadStr(settings.traceShowTime != 0 ? kTextTimeColumn : kTextCyclesColumn);
    switch (mode)
    {
    case kEtmListingQuery:
        return {};
    case kEtmListingHeader:
        return Printf("%s %s\n%-10s%-14s%-12s%-12s%-9s%-29s%s\n%s", LoadStr(kTextTitle).c_str(),
                      DateText().c_str(), LoadStr(kTextItemColumn).c_str(), timeTitle.c_str(),
                      LoadStr(kTextAddressColumn).c_str(), LoadStr(kTextOpcodeColumn).c_str(),
                      LoadStr(kTextMnemonicColumn).c_str(), LoadStr(kTextOperandsColumn).c_str(),
                      LoadStr(kTextCommentColumn).c_str(), kRule);
    case kEtmListingTabHeader:
        return Printf("\t%s\t\t%s\n%s\t%s\t%s\t%s\t%s\t%s\t%s", LoadStr(kTextTitle).c_str(),
                      DateText().c_str(), LoadStr(kTextItemColumn).c_str(), timeTitle.c_str(),
                      LoadStr(kTextAddressColumn).c_str(), LoadStr(kTextOpcodeColumn).c_str(),
                      LoadStr(kTextMnemonicColumn).c_str(), LoadStr(kTextOperandsColumn).c_str(),
                      LoadStr(kTextCommentColumn).c_str());
    case kEtmListingCells:
    case kEtmListingLine:
    case kEtmListingTabLine:
        break;
    default:
        return {};
    }

    const std::string number = Printf("%06d", static_cast<int>(itemNumber));
    const std::string time = TimeText(entry, settings);
    std::string addressText;
    Disassembly disassembly;
    if (reason == TdEtmReason::DebugExit)
    {
        // Leaving debug state says nothing of an address: the line has none.
    }
    else if (resolved)
    {
        addressText = Printf("0x%08lX", static_cast<unsigned long>(entry.address));
        if (disassemble)
            disassembly = Split(disassemble(entry.address));
    }
    else if (reason == TdEtmReason::Ordinary)
    {
        addressText = "0x????????";
    }
    const std::string reasonText = ReasonText(entry);
    const char* separator = disassembly.comment.empty() ? "" : " ; ";
    switch (mode)
    {
    case kEtmListingCells:
        return Printf("%s\t%s\t%s\t%s\t%s", number.c_str(), time.c_str(), addressText.c_str(),
                      disassembly.opcode.c_str(), reasonText.c_str());
    case kEtmListingLine:
        return Printf("%-9s %-13s %-11s %-11s %-8s %-28s %s%s%s", number.c_str(), time.c_str(),
                      addressText.c_str(), disassembly.opcode.c_str(), disassembly.mnemonic.c_str(),
                      disassembly.operands.c_str(), disassembly.comment.c_str(), separator,
                      reasonText.c_str());
    default:
        return Printf("%s\t%s\t%s\t%s\t%s\t%s\t%s%s%s", number.c_str(), time.c_str(), addressText.c_str(),
                      disassembly.opcode.c_str(), disassembly.mnemonic.c_str(), disassembly.operands.c_str(),
                      disassembly.comment.c_str(), separator, reasonText.c_str());
    }
}

bool TdEtmGetEntry(const TdEtmEntry& entry, uint32_t itemNumber, DkLocation* location,
                   std::vector<std::string>* cells, bool* notPc, TdJTagTraceSettings& settings,
                   const TdEtmDisassembler& disassemble)
{
    bool valid = false;
    uint32_t address = 0;
    if (cells)
    {
        const std::string line =
            TdEtmFormatListing(entry, itemNumber, kEtmListingCells, valid, address, settings, disassemble) +
            "\t\t\t\t\t";
        cells->clear();
        for (size_t cell = 0; cell < 5; ++cell)
            cells->push_back(TdEtmTabField(line, cell));
    }
    else
    {
        TdEtmFormatListing(entry, itemNumber, kEtmListingQuery, valid, address, settings, disassemble);
    }
    if (valid && location)
        *location = DkLocation{0, 0, address};
    if (notPc)
        *notPc = !valid;
    return true;
}
