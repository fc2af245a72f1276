#include "trace/etm3/TdEtm3Listing.h"

#include "disasm/TdARMDisassemblerUtil.h"
#include "runtime/ResString.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace
{

// Texts of the listing's title, columns and comments.
constexpr uint32_t kTextTitle = 32400;
constexpr uint32_t kTextItemColumn = 32154;
constexpr uint32_t kTextTimeColumn = 32155;
constexpr uint32_t kTextCyclesColumn = 32156;
constexpr uint32_t kTextAddressColumn = 31781;
constexpr uint32_t kTextOpcodeColumn = 31782;
constexpr uint32_t kTextMnemonicColumn = 31783;
constexpr uint32_t kTextOperandsColumn = 31784;
constexpr uint32_t kTextCommentColumn = 32157;
constexpr uint32_t kTextTraceOn = 32158;
constexpr uint32_t kTextOverflow = 32159;
constexpr uint32_t kTextPeriodicSync = 32161;
constexpr uint32_t kTextNotExecuted = 32162;
constexpr uint32_t kTextTrigger = 32415;
constexpr uint32_t kTextExceptionEntry = 32419;
constexpr uint32_t kTextExceptionExit = 32420;
constexpr uint32_t kTextCancelledResumed = 32442;
constexpr uint32_t kTextCancelled = 32443;
constexpr uint32_t kTextResumed = 32444;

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

// Opcode, mnemonic, operands up to a ';' (trailing blanks dropped) and the comment from it.
Disassembly Split(const std::string& text)
{
    Disassembly parts;
    size_t at = 0;
    auto word = [&]()
    {
        while (at < text.size() && text[at] == ' ')
            ++at;
        const size_t start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != ';')
            ++at;
        return text.substr(start, at - start);
    };
    parts.opcode = word();
    parts.mnemonic = word();
    while (at < text.size() && text[at] == ' ')
        ++at;
    const size_t semicolon = text.find(';', at);
    parts.operands = text.substr(at, semicolon == std::string::npos ? std::string::npos : semicolon - at);
    while (!parts.operands.empty() && parts.operands.back() == ' ')
        parts.operands.pop_back();
    if (semicolon != std::string::npos)
        parts.comment = text.substr(semicolon);
    return parts;
}

std::string ReasonText(const TdEtm3TraceItem& item)
{
    switch (item.kind & 0x0F)
    {
    case kEtm3TraceOn:
        return LoadStr(kTextTraceOn);
    case kEtm3Overflow:
        return LoadStr(kTextOverflow);
    case kEtm3PeriodicSync:
        return LoadStr(kTextPeriodicSync);
    case kEtm3Trigger:
        return LoadStr(kTextTrigger);
    case kEtm3ExceptionEntry:
        return LoadStr(kTextExceptionEntry) + Printf(" %ld", static_cast<long>(item.address));
    case kEtm3ExceptionExit:
        return LoadStr(kTextExceptionExit);
    case kEtm3Instruction:
        break;
    default:
        return {};
    }
    if ((item.extra & kEtm3Cancelled) != 0)
        return (item.extra & 0xFF) != 0
                   ? LoadStr(kTextCancelledResumed) + Printf(" 0x%lX", static_cast<unsigned long>(item.extra))
                   : LoadStr(kTextCancelled);
    if ((item.extra & 0xFF) != 0)
        return LoadStr(kTextResumed) + Printf(" 0x%lX", static_cast<unsigned long>(item.extra));
    if ((item.kind & kEtm3NotExecuted) != 0)
        return LoadStr(kTextNotExecuted);
    return {};
}

std::string TimeText(const TdEtm3TraceItem& item, const TdEtm3ListingOptions& options)
{
    if (!options.showTime)
        return Printf("%06ld", static_cast<long>(item.time));
    const uint64_t frequency = options.showTimeFrequency == 0 ? 1 : options.showTimeFrequency;
    return TdEtm3FormatTime(uint64_t{item.time} * 1000000000u / frequency);
}

} // namespace

TdEtm3ListingOptions& Etm3ListingOptions()
{
    static TdEtm3ListingOptions options{false, 1000000,
                                        [](uint32_t address)
                                        {
                                            TdARMDisassemblerUtil* context = ProcessDisassemblerUtil();
                                            if (!context)
                                                return std::string();
                                            uint64_t at = address;
                                            return context->FormatInstructionAt(at, 1);
                                        }};
    return options;
}

std::string TdEtm3FormatTime(uint64_t v)
{
    if (v < 1000)
        return Printf("%" PRIu64 " ns", v);
    if (v < 1000000)
        return Printf("%" PRIu64 ".%03" PRIu64 " \u00B5s", v / 1000, v % 1000);
    if (v < 1000000000)
        return Printf("%" PRIu64 ".%06" PRIu64 " ms", v / 1000000, v % 1000000);
    return Printf("%" PRIu64 ".%09" PRIu64 " s", v / 1000000000, v % 1000000000);
}

std::string TdEtm3FormatListing(const TdEtm3TraceItem& item, uint32_t itemNumber, int mode, bool& valid,
                                uint32_t& address, const TdEtm3ListingOptions& options)
{
    const bool isEvent = (item.kind & 0x0F) != kEtm3Instruction;
    valid = !isEvent;
    address = isEvent ? 0 : item.address;
    const std::string timeTitle = LoadStr(options.showTime ? kTextTimeColumn : kTextCyclesColumn);
    switch (mode)
    {
    case kEtm3ListingQuery:
        return {};
    case kEtm3ListingHeader:
        return Printf("%s %s\n%-10s%-14s%-12s%-12s%-9s%-29s%s\n%s", LoadStr(kTextTitle).c_str(),
                      DateText().c_str(), LoadStr(kTextItemColumn).c_str(), timeTitle.c_str(),
                      LoadStr(kTextAddressColumn).c_str(), LoadStr(kTextOpcodeColumn).c_str(),
                      LoadStr(kTextMnemonicColumn).c_str(), LoadStr(kTextOperandsColumn).c_str(),
                      LoadStr(kTextCommentColumn).c_str(), kRule);
    case kEtm3ListingTabHeader:
        return Printf("\t%s\t\t%s\n%s\t%s\t%s\t%s\t%s\t%s\t%s", LoadStr(kTextTitle).c_str(),
                      DateText().c_str(), LoadStr(kTextItemColumn).c_str(), timeTitle.c_str(),
                      LoadStr(kTextAddressColumn).c_str(), LoadStr(kTextOpcodeColumn).c_str(),
                      LoadStr(kTextMnemonicColumn).c_str(), LoadStr(kTextOperandsColumn).c_str(),
                      LoadStr(kTextCommentColumn).c_str());
    default:
        break;
    }

    const std::string number = Printf("%06d", static_cast<int>(itemNumber));
    const std::string time = TimeText(item, options);
    std::string addressText;
    Disassembly disassembly;
    if (!isEvent)
    {
        addressText = Printf("0x%08lX", static_cast<unsigned long>(item.address));
        if (options.disassemble)
            disassembly = Split(options.disassemble(item.address));
    }
    const std::string reason = ReasonText(item);
    const char* separator = disassembly.comment.empty() ? "" : " ; ";
    switch (mode)
    {
    case kEtm3ListingCells:
        return Printf("%s\t%s\t%s\t%s\t%s", number.c_str(), time.c_str(), addressText.c_str(),
                      disassembly.opcode.c_str(), reason.c_str());
    case kEtm3ListingLine:
        return Printf("%-9s %-13s %-11s %-11s %-8s %-28s %s%s%s", number.c_str(), time.c_str(),
                      addressText.c_str(), disassembly.opcode.c_str(), disassembly.mnemonic.c_str(),
                      disassembly.operands.c_str(), disassembly.comment.c_str(), separator, reason.c_str());
    case kEtm3ListingTabLine:
        return Printf("%s\t%s\t%s\t%s\t%s\t%s\t%s%s%s", number.c_str(), time.c_str(), addressText.c_str(),
                      disassembly.opcode.c_str(), disassembly.mnemonic.c_str(), disassembly.operands.c_str(),
                      disassembly.comment.c_str(), separator, reason.c_str());
    default:
        return {};
    }
}

bool TdEtm3GetEntry(const TdEtm3TraceItem& item, uint32_t itemNumber, DkLocation* location,
                    std::vector<std::string>* cells, bool* notPc, const TdEtm3ListingOptions& options)
{
    bool valid = false;
    uint32_t address = 0;
    if (cells)
    {
        const std::string line =
            TdEtm3FormatListing(item, itemNumber, kEtm3ListingCells, valid, address, options) + "\t\t\t\t\t";
        cells->assign(5, std::string());
        size_t start = 0;
        for (size_t cell = 0; cell < 5; ++cell)
        {
            const size_t tab = line.find('\t', start);
            (*cells)[cell] = line.substr(start, tab - start);
            start = tab + 1;
        }
    }
    else
    {
        TdEtm3FormatListing(item, itemNumber, kEtm3ListingQuery, valid, address, options);
    }
    if (valid && location)
        *location = DkLocation{0, 0, address};
    if (notPc)
        *notPc = !valid;
    return true;
}
