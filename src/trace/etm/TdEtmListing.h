#pragma once
// ETM entries as trace-window cells and as the lines of the saved trace listing. Every
// function answers a string of its own, so the windows' reads, the save and the worker may
// format lines at the same time.
#include "abi/DkLocation.h"
#include "trace/TdTraceListingText.h"
#include "trace/etm/TdEtmTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TdEtmListingMode : int
{
    kEtmListingQuery = kTraceListingQuery,
    kEtmListingCells = kTraceListingCells,
    kEtmListingLine = kTraceListingLine,
    kEtmListingHeader = kTraceListingHeader,
    kEtmListingTabHeader = kTraceListingTabHeader,
    kEtmListingTabLine = kTraceListingTabLine,
};

// One line of the kernel's disassembly of the instruction at an address: opcode, mnemonic,
// operands and an optional comment from a ';' on.
using TdEtmDisassembler = std::function<std::string(uint32_t address)>;

// The kernel's disassembly in the current stack context.
std::string TdEtmDisassembleAt(uint32_t address);

// The text of one entry (or of the header) in a mode; `valid` and `address` tell whether the
// entry is an instruction with a known address and where. The time column follows the
// settings; a show-time frequency of 0 is taken, and stored back, as 1.
std::string TdEtmFormatListing(const TdEtmEntry& entry, uint32_t itemNumber, int mode, bool& valid,
                               uint32_t& address, TdJTagTraceSettings& settings,
                               const TdEtmDisassembler& disassemble);
// A time in nanoseconds with its unit.
std::string TdEtmFormatTime(uint64_t nanoseconds);
// The n-th tab-separated field (from 0); empty when there are fewer.
std::string TdEtmTabField(const std::string& text, size_t n);
// The entry's location and, when wanted, its five window cells; the not-a-PC flag is set for an
// entry without a known address.
bool TdEtmGetEntry(const TdEtmEntry& entry, uint32_t itemNumber, DkLocation* location,
                   std::vector<std::string>* cells, bool* notPc, TdJTagTraceSettings& settings,
                   const TdEtmDisassembler& disassemble);
