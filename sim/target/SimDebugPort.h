#pragma once
// What a probe reaches through its debug access port: 8/16/32-bit memory accesses anywhere in
// the address space (debug registers included), block transfers, the reset pin and the SWO
// capture. Every access passes the board's fault injector first. Thread-safe.
#include "target/SimBoard.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

enum class SimAccessResult
{
    Ok,
    ProbeGone, // no answer at all: the probe is unplugged
    Timeout,   // the access did not finish within its budget
    Fault,     // the target answered with a bus fault (unaligned, nothing there, faulting range)
};

const char* SimAccessResultName(SimAccessResult result);

class SimDebugPort
{
public:
    explicit SimDebugPort(SimBoard& board,
                          std::chrono::milliseconds accessBudget = std::chrono::milliseconds(1000));

    SimBoard& Board() { return m_board; }
    // How long one access may hang before it reports Timeout.
    void SetAccessBudget(std::chrono::milliseconds budget);

    SimAccessResult Read8(uint32_t address, uint8_t& value);
    SimAccessResult Read16(uint32_t address, uint16_t& value);
    SimAccessResult Read32(uint32_t address, uint32_t& value);
    SimAccessResult Write8(uint32_t address, uint8_t value);
    SimAccessResult Write16(uint32_t address, uint16_t value);
    SimAccessResult Write32(uint32_t address, uint32_t value);
    // Any length at any alignment: the widest aligned accesses that fit, byte-exact at the ends.
    // On failure, bytes before the failing access have been transferred.
    SimAccessResult ReadBlock(uint32_t address, uint8_t* dst, size_t size);
    SimAccessResult WriteBlock(uint32_t address, const uint8_t* src, size_t size);
    // A block of accesses that are all `width` bytes wide (1, 2 or 4; 0 as above), made while
    // the core waits once. `moved` says how many bytes were transferred before a failure.
    SimAccessResult ReadBlock(uint32_t address, uint8_t* dst, size_t size, unsigned width, size_t& moved);
    SimAccessResult WriteBlock(uint32_t address, const uint8_t* src, size_t size, unsigned width,
                               size_t& moved);

    SimAccessResult AssertReset();
    SimAccessResult ReleaseReset();
    SimAccessResult PulseReset();
    // What a probe whose reset line idles released does to a board that waits in reset for it:
    // the board leaves reset caught on its reset handler, before it runs anything (halting debug
    // on, DEMCR as it was). Ok, with nothing done, when the board is not held in reset.
    SimAccessResult ReleaseResetCaught();
    // Copies up to `maxBytes` captured SWO bytes; `got` says how many.
    SimAccessResult ReadSwo(uint8_t* dst, size_t maxBytes, size_t& got);

    // Ends every access hanging on the injected fault now (it reports Timeout).
    void Abort();

private:
    SimAccessResult Gate(uint32_t address, uint32_t bytes);
    // Gates a whole block; when part of it faults, `admits` lets through the accesses before.
    SimAccessResult GateBlock(uint32_t address, size_t size, SimAccessFilter& admits);
    SimAccessResult Read(uint32_t address, unsigned width, uint32_t& value);
    SimAccessResult Write(uint32_t address, unsigned width, uint32_t value);

    SimBoard& m_board;
    std::atomic<std::chrono::milliseconds::rep> m_budgetMs;
};
