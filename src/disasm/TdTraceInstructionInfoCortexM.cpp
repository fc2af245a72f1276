/*
 * Decides whether a trace address is the entry of a Cortex-M exception handler by looking it up in
 * a set of handler words read from the vector table. While reload_ is set, IsExceptionEntry
 * rebuilds that set: TableExtent sizes the table, and each word is read through the
 * instruction-info services. Each later query is a set lookup.
 */
#include "disasm/TdTraceInstructionInfoCortexM.h"

#include "disasm/DbuInstrInfoServices.h"

namespace
{

// The initial stack pointer and reset words, then 30 handlers.
constexpr uint32_t kDefaultExtent = 128;
constexpr uint64_t kLargestTable = 2048;

} // namespace

// A section holding exactly the table (one range starting at the base, at most 2 KB) tells its
// length.
uint32_t TdTraceInstructionInfoCortexM::TableExtent() const
{
    DbuInstrInfoServices* services = InstrInfoServices();
    if (!services)
        return kDefaultExtent;
    for (const DbuImageSection& section : services->ImageSections())
    {
        if (section.ranges.size() != 1)
            continue;
        const auto [start, end] = section.ranges.front();
        if (start == vectorTableBase_ && end >= start && end - start <= kLargestTable)
            return static_cast<uint32_t>(end - start);
    }
    return kDefaultExtent;
}

bool TdTraceInstructionInfoCortexM::IsExceptionEntry(uint32_t address)
{
    // Bit 0 of a Thumb address marks the state, not the location, so it is cleared here and in
    // every stored handler word before comparing.
    address &= ~1u;
    if (address < vectorTableBase_)
        return false;
    if (reload_)
    {
        reload_ = false;
        handlers_.clear();
        const uint32_t extent = TableExtent();
        DbuInstrInfoServices* services = InstrInfoServices();
        // Offset 8 skips the first two words; with the default extent of 128 this reads 30 words,
        // at offsets 8 to 124.
        for (uint32_t offset = 8; offset < extent; offset += 4)
        {
            const uint64_t entry = uint64_t{vectorTableBase_} + offset;
            uint32_t word = static_cast<uint32_t>(entry);
            // Without services, the word inserted for this entry is its own address.
            if (services)
                services->ReadWord32(entry, word);
            handlers_.insert(word & ~1u);
        }
    }
    return handlers_.count(address) != 0;
}
