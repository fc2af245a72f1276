/*
 * Runs the flash controller's register block: a two-key unlock, then page erase or word
 * programming that writes straight into the core's memory through SimCpu. Write goes by offset.
 * Erase and Program check the busy window, the address and the bit rules, change the bytes and
 * drop the core's translations for them. They then set a busy deadline in core cycles, which Read
 * compares with the caller's cycle count.
 */
#include "target/SimFlashController.h"

#include "target/SimCpu.h"

#include <cstring>

SimFlashController::SimFlashController(uint32_t flashBase, uint32_t flashSize, uint32_t pageSize)
    : m_flashBase(flashBase), m_flashSize(flashSize), m_pageSize(pageSize == 0 ? 1 : pageSize)
{
}

void SimFlashController::Reset()
{
    m_locked = true;
    m_firstKeySeen = false;
    m_control = 0;
    m_status = 0;
    m_address = 0;
    m_busyUntil = 0;
}

bool SimFlashController::InFlash(uint32_t address, uint32_t size) const
{
    return address >= m_flashBase && uint64_t{address} - m_flashBase + size <= m_flashSize;
}

uint32_t SimFlashController::Read(uint32_t offset, uint64_t now) const
{
    switch (offset)
    {
    case kControlRegister:
        // The LOCK bit is built from the lock state on each read; it is never stored in m_control.
        return m_control | (m_locked ? kLock : 0);
    case kStatusRegister:
        // Busy is worked out on each read: after an erase started at cycle 1000, reads before
        // cycle 1400 show it.
        return m_status | (now < m_busyUntil ? kBusy : 0);
    case kAddressRegister:
        return m_address;
    default:
        return 0;
    }
}

void SimFlashController::Write(uint32_t offset, uint32_t value, uint64_t now, SimCpu& cpu)
{
    switch (offset)
    {
    case kKeyRegister:
        // Anything but the keys in order relocks, as a wrong key would on real parts.
        if (m_locked && !m_firstKeySeen && value == kFirstKey)
            m_firstKeySeen = true;
        else if (m_locked && m_firstKeySeen && value == kSecondKey)
            m_locked = false, m_firstKeySeen = false;
        else
            m_locked = true, m_firstKeySeen = false;
        break;
    case kControlRegister:
        // LOCK wins over any other bit in the same write and clears PG and PER, even while locked.
        if (value & kLock)
        {
            m_locked = true;
            m_control = 0;
            break;
        }
        if (m_locked)
        {
            m_status |= kWriteProtectError;
            break;
        }
        // Only PG and PER are kept. STRT acts during this write alone and reads back as zero.
        m_control = value & (kProgram | kPageErase);
        if ((value & kStart) && (value & kPageErase))
            Erase(now, cpu);
        break;
    case kStatusRegister:
        // Flags clear when 1 is written to them: writing 0x24 clears the programming error and
        // end-of-operation flags and leaves the write-protection error flag set.
        m_status &= ~(value & (kProgramError | kWriteProtectError | kEndOfOperation));
        break;
    case kAddressRegister:
        m_address = value;
        break;
    case kDataRegister:
        if (m_locked || !(m_control & kProgram))
            m_status |= kWriteProtectError;
        else
            Program(value, now, cpu);
        break;
    default:
        break;
    }
}

void SimFlashController::Erase(uint64_t now, SimCpu& cpu)
{
    // Rounds down to a page start counted from the flash base: with base 0x08000000 and 0x400-byte
    // pages, 0x08000A10 gives 0x08000800.
    const uint32_t page = m_address - (m_address - m_flashBase) % m_pageSize;
    if (now < m_busyUntil || !InFlash(m_address, 1))
    {
        m_status |= kProgramError;
        return;
    }
    uint8_t* bytes = cpu.HostPointer(page, m_pageSize);
    std::memset(bytes, 0xFF, m_pageSize);
    cpu.DropTranslations(page, m_pageSize);
    ++m_pageErases;
    m_busyUntil = now + kEraseCycles;
    m_status |= kEndOfOperation;
}

void SimFlashController::Program(uint32_t value, uint64_t now, SimCpu& cpu)
{
    const uint32_t address = m_address;
    // The address moves on even when the word is then refused, so the next data write goes to the
    // following word.
    m_address += 4;
    uint32_t old = 0;
    // Flash cells only go from 1 to 0; a word must be erased where the new value has ones.
    if (now < m_busyUntil || address % 4 != 0 || !InFlash(address, 4) || !cpu.GuestRead32(address, old) ||
        (old & value) != value)
    {
        m_status |= kProgramError;
        return;
    }
    // The armed failure fires once. The word keeps its old value, but the counter, the busy
    // deadline and the end-of-operation flag act as on success.
    if (m_failProgramAt == address)
        m_failProgramAt.reset();
    else
    {
        cpu.GuestWrite32(address, value);
        cpu.DropTranslations(address, 4);
    }
    ++m_wordsProgrammed;
    m_busyUntil = now + kProgramCycles;
    m_status |= kEndOfOperation;
}
