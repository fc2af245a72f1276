#pragma once
// A simulated Cortex-M0+/M3/M4 board: the core executes firmware on a thread of its own, and the
// debug hardware a probe programs (halting debug, register transfer, FPB, DWT, ITM, SWO, MTB,
// ETM and trace port, reset, SysTick, vector catch) is modelled at its architectural addresses.
// Every public function is thread-safe. The core runs a quantum of instructions for every debug
// access made while it runs (so that a probe polling in a tight loop never starves it); quanta it
// ran while nobody accessed it count, so that a few accesses in a row go through at once. A block
// is one access.
//
// Life cycle: construct (the core is held in reset), Load() an image, PowerOn() (power-on reset:
// debug state cleared, the core starts from its reset vector).
#include "target/SimBoardConfig.h"
#include "target/SimFaultInjector.h"
#include "target/SimImage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Decides, before it is made, whether one access of a block (address, width) goes ahead; the
// block ends at the first one it refuses.
using SimAccessFilter = std::function<bool(uint32_t address, unsigned width)>;

class SimBoardCore;

class SimBoard
{
public:
    // Throws std::runtime_error when the CPU emulator cannot be set up.
    explicit SimBoard(const SimBoardConfig& config = {});
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    const SimBoardConfig& Config() const;

    // Writes the image's segments into flash and RAM as a host would (no flash algorithm).
    // Throws SimImageError when a segment does not fit the board's memories.
    void Load(const SimImage& image);
    // Power-on reset: every debug register cleared, then the core runs from its reset vector.
    void PowerOn();

    // One access of 1, 2 or 4 bytes, aligned to its size, through the system bus as a debug
    // access port makes it (the debug registers, ROM table and component IDs included). False:
    // the access faulted (unaligned, nothing at that address).
    bool ReadMemory(uint32_t address, unsigned width, uint32_t& value);
    bool WriteMemory(uint32_t address, unsigned width, uint32_t value);
    // A block in one go (the core waits once, not per access). With `width` 0 the accesses are
    // the widest aligned ones that fit, byte-exact at the ends; with 1, 2 or 4 every access has
    // that width (and the block ends at a misaligned one or a shorter tail). Answers how many
    // bytes moved before the first access that faulted or that `admits` refused.
    size_t ReadBlock(uint32_t address, uint8_t* dst, size_t size, unsigned width = 0,
                     const SimAccessFilter& admits = nullptr);
    size_t WriteBlock(uint32_t address, const uint8_t* src, size_t size, unsigned width = 0,
                      const SimAccessFilter& admits = nullptr);

    // The reset pin. While asserted the core is held; at release it fetches its reset vector
    // and, with C_DEBUGEN and DEMCR.VC_CORERESET set, halts on the reset handler's first
    // instruction (DFSR.VCATCH).
    void AssertReset();
    void ReleaseReset();
    void PulseReset();
    bool ResetAsserted() const;

    // Bytes the SWO line has delivered to the probe so far, oldest first.
    size_t ReadSwo(uint8_t* dst, size_t maxBytes);
    // Bytes lost because the probe side did not read them in time.
    uint64_t SwoBytesLost() const;
    void SetSwoBaud(uint32_t bitsPerSecond);

    SimFaultInjector& Faults();

    // Observation for tests and the probe stand-ins; a debugger sees the same through DHCSR.
    bool IsHalted() const;
    uint64_t Instructions() const;
    uint64_t Cycles() const;
    // Blocks until the core is halted (true), or has run `instructionBudget` more instructions,
    // or cannot make progress (asleep with nothing to wake it, locked up, held in reset) (false).
    bool WaitForHalt(uint64_t instructionBudget);
    // Blocks until the core has run `count` more instructions (true), or halted or stalled first.
    bool WaitForInstructions(uint64_t count);
    // What a probe waits for after it wrote a request to DHCSR: blocks until the core has carried
    // out what the debugger asked of it, and answers whether it is halted. A halt request is
    // carried out as it is written (a core that ignores halts has answered it then too); a step
    // once the core took its instruction and halted, or ran on past the step's halt where it
    // ignores halts. A core that cannot run (held in reset, locked up) has nothing more to carry
    // out. `limit` bounds the wait in time, as a probe's own timeout does: only a host that gives
    // the core's thread no time at all reaches it.
    bool WaitForRequestsServed(std::chrono::milliseconds limit);
    // For tests: holds the core's thread back (true) as a host too busy to run it does, until
    // StarveCore(false). The core stands between two instructions and runs as far as anyone can
    // tell, but executes none; a debug access, which a running core's thread lets through between
    // two instructions, waits until the thread runs again (a halted core's goes through).
    void StarveCore(bool starved);
    // Halts the core, as a debugger's halt request does (DFSR.HALTED), once it has run `count`
    // more instructions, wherever the threads that watch it are: a run of an exact length. Any
    // earlier halt disarms it.
    void HaltAfterInstructions(uint64_t count);

    // The board's own record of the instructions the core executed, in order (for comparing a
    // trace with what really ran). Off at first; taking the record empties it.
    void RecordExecutedPcs(bool on);
    std::vector<uint32_t> TakeExecutedPcs();

    // What the trace port (the ETM of a Cortex-M3/M4 through the TPIU's formatter) carried
    // since the last take, in stream order; empty on a core without an ETM.
    std::vector<uint8_t> TakeTracePortBytes();

    // The flash controller's counts of pages erased and words programmed (0 without it), and a
    // fault for the next programming of the word at `address`: it reports success and leaves the
    // word as it was.
    uint64_t FlashPageErases() const;
    uint64_t FlashWordsProgrammed() const;
    void FailFlashProgramAt(uint32_t address);

private:
    std::unique_ptr<SimBoardCore> m_core;
};
