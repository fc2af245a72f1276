/*
 * Answers reads of the identification registers at the top of each debug component's 4 KiB block,
 * and of the ROM table's own entries. ComponentId finds the identity record from the block's base,
 * then the register from the offset within the block. Read serves the entry list and the
 * memory-type word.
 */
#include "target/SimRomTable.h"

#include <array>

namespace
{
constexpr uint32_t kItmBase = 0xE0000000;
constexpr uint32_t kDwtBase = 0xE0001000;
constexpr uint32_t kFpbBase = 0xE0002000;
constexpr uint32_t kSystemControlSpace = 0xE000E000;
constexpr uint32_t kTpiuBase = 0xE0040000;
constexpr uint32_t kMemType = 0xFCC;
} // namespace

uint32_t SimRomTable::ComponentId(uint32_t address) const
{
    const SimComponentId* id = nullptr;
    // Clearing the low 12 bits gives the block's base; any other block reads 0.
    switch (address & ~0xFFFu)
    {
    case kItmBase:
        id = &m_identity.itm;
        break;
    case kDwtBase:
        id = &m_identity.dwt;
        break;
    case kFpbBase:
        id = &m_identity.fpb;
        break;
    case kSystemControlSpace:
        id = &m_identity.scs;
        break;
    case kTpiuBase:
        id = &m_identity.tpiu;
        break;
    case kBase:
        id = &m_identity.romTable;
        break;
    default:
        return 0;
    }
    uint32_t offset = address & 0xFFFu;
    // The register at 0xFD0 comes first in the block but holds pid[4]. From 0xFE0 on, each word
    // holds the next of pid[0] to pid[3]; for example, 0xFE8 gives pid[2].
    if (offset == 0xFD0)
        return id->pid[4];
    if (offset >= 0xFE0 && offset <= 0xFEC)
        return id->pid[(offset - 0xFE0) / 4];
    constexpr std::array<uint8_t, 4> kCidFixed{0x0D, 0x00, 0x05, 0xB1};
    if (offset >= 0xFF0)
    {
        unsigned index = (offset - 0xFF0) / 4;
        // Offsets 0xFF0 to 0xFFF give indices 0 to 3. Index 1 carries the component class in bits
        // 7:4.
        return index == 1 ? static_cast<uint32_t>(id->componentClass) << 4 : kCidFixed[index];
    }
    return 0;
}

uint32_t SimRomTable::Read(uint32_t offset) const
{
    // Entries are offsets from the table; bit 0 says the component is present. There is no ETM.
    constexpr std::array<uint32_t, 7> kEntries{0xFFF0F003, 0xFFF02003, 0xFFF03003, 0xFFF01003,
                                               0xFFF41003, 0xFFF42002, 0x00000000};
    // The table ends with a zero entry. An unaligned offset reads the entry it falls in.
    if (offset < kEntries.size() * 4)
        return kEntries[offset / 4];
    if (offset == kMemType)
        return 1; // the system memory is visible here
    return 0;
}
