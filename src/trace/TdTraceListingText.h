#pragma once
// The text of the instruction-trace listings that the ETM-family providers show and save: the
// header, the line of one item in each form, the window cells, and the parts of a disassembly
// line. Each engine decides what its items say; this decides how that is laid out.
#include "abi/DkLocation.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TdTraceListingMode : int
{
    // Only whether the item is an instruction and where; no text.
    kTraceListingQuery = 1,
    // The five window cells, tab-separated.
    kTraceListingCells = 2,
    kTraceListingLine = 3,
    kTraceListingHeader = 4,
    kTraceListingTabHeader = 5,
    kTraceListingTabLine = 6,
};

// printf into a string of the length needed.
std::string TdListingPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line of assembler text in its columns: opcode (the first word), mnemonic (the second),
// operands up to a ';' (trailing blanks dropped) and the comment from the ';' on. Words are
// separated by blanks or tabs.
struct TdDisassemblyParts
{
    std::string opcode;
    std::string mnemonic;
    std::string operands;
    std::string comment;
};
TdDisassemblyParts TdSplitDisassembly(const std::string& text);
// The kernel's disassembly of the instruction at a code address in the current stack context
// (the encoding first, then mnemonic, operands and comment); empty when it has none.
std::string TdTraceDisassembleAt(uint32_t address);

// A time in nanoseconds with its unit.
std::string TdTraceFormatTime(uint64_t nanoseconds);

// The header of the fixed-width or the tab-separated listing (the title with the local date,
// the column titles and, fixed-width, the rule); empty in the other modes. The time column is
// titled for times or for cycles.
std::string TdTraceListingHeader(int mode, bool showTime);
// The same with the date text given (written as it stands after the title).
std::string TdTraceListingHeader(int mode, bool showTime, const std::string& date);

// What one item's line says, column by column.
struct TdTraceListingFields
{
    std::string number;
    std::string time;
    std::string address;
    TdDisassemblyParts disassembly;
    std::string comment;
};
// The item's line in the cells, fixed-width or tab-separated mode; empty in the other modes.
std::string TdTraceListingLine(int mode, const TdTraceListingFields& fields);

// The n-th tab-separated field (from 0); empty when there are fewer.
std::string TdTraceTabField(const std::string& text, size_t n);
// The five window cells of a cells-mode line; missing cells are empty.
std::vector<std::string> TdTraceListingCells(const std::string& line);

// An item's location and, when wanted, its five window cells, from the item's listing text in
// a mode (which also tells whether the item is an instruction and where). The location is set
// only for an instruction; the not-a-PC flag is set for anything else.
using TdTraceListingFormat = std::function<std::string(int mode, bool& valid, uint32_t& address)>;
bool TdTraceListingEntry(const TdTraceListingFormat& format, DkLocation* location,
                         std::vector<std::string>* cells, bool* notPc);
