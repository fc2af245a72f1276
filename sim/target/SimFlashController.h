#pragma once
// The board's flash controller: flash is programmed and erased only through it. Software unlocks
// it with two keys in a row, then either erases the page an address lies in (PER, then STRT) or
// programs words one at a time (PG, then a word written to the data register goes to the
// address register's word, which moves on by four). Each operation keeps the controller busy for
// a while of core cycles; the busy flag stays up until it has passed. Programming a word that is
// not erased, or one outside flash, sets the programming error flag and changes nothing; any
// operation while locked sets the write-protection error flag. The controller counts the pages
// erased and the words programmed, and a test can make the programming of one word fail without
// the controller noticing (the word stays as it was), as a worn cell does.
#include <cstdint>
#include <optional>

class SimCpu;

class SimFlashController
{
public:
    // Where the registers lie and what is at which offset.
    static constexpr uint32_t kRegisterSize = 0x1000;
    static constexpr uint32_t kKeyRegister = 0x00;
    static constexpr uint32_t kControlRegister = 0x04;
    static constexpr uint32_t kStatusRegister = 0x08;
    static constexpr uint32_t kAddressRegister = 0x0C;
    static constexpr uint32_t kDataRegister = 0x10;
    // The two keys, in this order.
    static constexpr uint32_t kFirstKey = 0x0F1A5B00;
    static constexpr uint32_t kSecondKey = 0xC0DEF1A5;
    // Control bits.
    static constexpr uint32_t kProgram = 1u << 0;
    static constexpr uint32_t kPageErase = 1u << 1;
    static constexpr uint32_t kStart = 1u << 6;
    static constexpr uint32_t kLock = 1u << 7;
    // Status bits; the error and end-of-operation bits are cleared by writing 1 to them.
    static constexpr uint32_t kBusy = 1u << 0;
    static constexpr uint32_t kProgramError = 1u << 2;
    static constexpr uint32_t kWriteProtectError = 1u << 4;
    static constexpr uint32_t kEndOfOperation = 1u << 5;
    // How long the operations keep the controller busy.
    static constexpr uint64_t kEraseCycles = 400;
    static constexpr uint64_t kProgramCycles = 8;

    SimFlashController(uint32_t flashBase, uint32_t flashSize, uint32_t pageSize);

    // Register accesses at an offset of the register block; `now` is the core's cycle count.
    uint32_t Read(uint32_t offset, uint64_t now) const;
    void Write(uint32_t offset, uint32_t value, uint64_t now, SimCpu& cpu);
    // Power-on and system reset: locked, idle, flags clear.
    void Reset();

    uint64_t PageErases() const { return m_pageErases; }
    uint64_t WordsProgrammed() const { return m_wordsProgrammed; }
    // The next programming of the word at `address` leaves it as it was and still reports success.
    void FailProgramAt(uint32_t address) { m_failProgramAt = address & ~3u; }

private:
    void Erase(uint64_t now, SimCpu& cpu);
    void Program(uint32_t value, uint64_t now, SimCpu& cpu);
    bool InFlash(uint32_t address, uint32_t size) const;

    uint32_t m_flashBase;
    uint32_t m_flashSize;
    uint32_t m_pageSize;
    bool m_locked = true;
    bool m_firstKeySeen = false;
    uint32_t m_control = 0;
    uint32_t m_status = 0;
    uint32_t m_address = 0;
    uint64_t m_busyUntil = 0;
    uint64_t m_pageErases = 0;
    uint64_t m_wordsProgrammed = 0;
    std::optional<uint32_t> m_failProgramAt;
};
