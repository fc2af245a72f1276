#pragma once
// The address ranges of the ARM data, data-log and trace breakpoints: what a location
// expression asks to watch, the naturally aligned block that one comparator watches for it, and
// the pieces of description that every one of these kinds shares.
#include "breakpoints/DbpBlockRange.h"
#include "kernelapi/DkUle.h"

#include <cstdint>
#include <ostream>
#include <string>

struct TdBpRange
{
    uint32_t requestedFirst = 0;
    uint32_t requestedLast = 0;
    uint32_t blockFirst = 0;
    uint32_t blockLast = 0;
};

// False unless the expression resolves to exactly one location and has a size (its own, else
// its default).
bool ComputeBpRange(const DkUle& expression, bool cover, TdBpRange& range);

// Whether the core's data watchpoint unit can compare the data of accesses to a range: on an
// M-profile core it compares a byte, a halfword or a word, chosen by the mask, so the mask must
// be one of those three and the range a whole number of naturally aligned units of that size
// (any other range holds no access the comparator could match). Other cores compare under any
// mask. False logs the reason to the debug log.
bool DataCompareFits(uint32_t address, uint32_t size, uint32_t dataMask);

// " [first]" for a one-byte block, else " [first - last]".
void AppendBlockText(std::ostream& out, const TdBpRange& range);
// The block text, only when the breakpoint is live and its expression names one location.
void AppendLiveBlockText(std::ostream& out, bool live, const DkUle& expression, bool cover);
// " [DATA == value]" for a full-word mask, else " [DATA == (value & mask)]".
void AppendDataCompareText(std::ostream& out, uint32_t value, uint32_t mask);
// " [access]" from a text resource.
void AppendAccessText(std::ostream& out, uint32_t textId);
// "0x%08lX".
std::string HexWord(uint32_t value);
