#pragma once
// ETMv3 items as trace-window cells and as the lines of the saved trace listing.
#include "abi/DkLocation.h"
#include "trace/TdTraceListingText.h"
#include "trace/etm3/TdEtm3Decoder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TdEtm3ListingOptions
{
    // Show time (nanoseconds from the item's time at `showTimeFrequency`) instead of cycles.
    bool showTime = false;
    uint32_t showTimeFrequency = 1000000;
    // One line of assembler text for the Thumb instruction at the address: its encoding, then
    // mnemonic, operands and comment.
    std::function<std::string(uint32_t)> disassemble;
};

// The process's listing options; the disassembly is the kernel's unless a test puts its own
// in.
TdEtm3ListingOptions& Etm3ListingOptions();

enum TdEtm3ListingMode : int
{
    kEtm3ListingQuery = kTraceListingQuery,
    kEtm3ListingCells = kTraceListingCells,
    kEtm3ListingLine = kTraceListingLine,
    kEtm3ListingHeader = kTraceListingHeader,
    kEtm3ListingTabHeader = kTraceListingTabHeader,
    kEtm3ListingTabLine = kTraceListingTabLine,
};

// The text of one item (or of the header) in a mode; `valid` and `address` tell whether the
// item is an instruction and where.
std::string TdEtm3FormatListing(const TdEtm3TraceItem& item, uint32_t itemNumber, int mode, bool& valid,
                                uint32_t& address, const TdEtm3ListingOptions& options);
// A time in nanoseconds with its unit.
std::string TdEtm3FormatTime(uint64_t nanoseconds);
// The item's location and, when wanted, its five window cells; the not-a-PC flag is set for
// an event.
bool TdEtm3GetEntry(const TdEtm3TraceItem& item, uint32_t itemNumber, DkLocation* location,
                    std::vector<std::string>* cells, bool* notPc, const TdEtm3ListingOptions& options);
