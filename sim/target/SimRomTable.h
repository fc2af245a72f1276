#pragma once
// The debug ROM table and the identification registers at the top of every debug component's
// 4 KiB block, from which a debugger finds out what the board carries.
#include "target/SimCoreIdentity.h"

#include <cstdint>

class SimRomTable
{
public:
    static constexpr uint32_t kBase = 0xE00FF000;
    // Offsets from 0xFD0 up in each block are identification registers.
    static constexpr uint32_t kIdRegisters = 0xFD0;

    explicit SimRomTable(const SimCoreIdentity& identity) : m_identity(identity) {}

    // The identification register at `address` (in any component's block), 0 where none is.
    uint32_t ComponentId(uint32_t address) const;
    // The table's own registers below the identification block.
    uint32_t Read(uint32_t offset) const;

private:
    const SimCoreIdentity& m_identity;
};
