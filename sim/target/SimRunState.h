#pragma once
// Where the core stands: time, progress and the run state the debug components read, and the
// requests they leave for the run thread. One instruction is one cycle. Not thread-safe: the
// board keeps it under its own lock.
#include <cstdint>

struct SimRunState
{
    static constexpr uint32_t kNoAddress = 0xFFFFFFFF;

    uint64_t cycles = 0;
    uint64_t instructions = 0;
    // The instruction the core is on (the engine's PC is stale inside memory hooks).
    uint32_t pc = 0;

    bool powered = false;
    bool resetAsserted = false;
    bool halted = false;
    bool sleeping = false;
    // Asleep in WFE rather than WFI: only an event, or an exception the core would take, wakes it.
    bool waitingForEvent = false;
    // The event register WFE consumes: SEV, exception entry and return, and an exception becoming
    // pending while SCR.SEVONPEND is set, set it.
    bool eventRegister = false;
    bool lockup = false;
    // True while the engine runs: then a change of flow waits for the next instruction boundary.
    bool inEmulation = false;

    // Requests the run thread serves at the next instruction boundary; `attention` says that
    // one of them (or a pending exception) wants looking at.
    bool attention = false;
    bool stepping = false;
    bool stepTaken = false;
    bool watchHit = false;
    bool vectorCatchPending = false;
    bool resetRequested = false;
    // The instruction the core halted on runs once before its breakpoint can hit again.
    uint32_t skipMatchAt = kNoAddress;
    // A halt the board's user armed: the core halts, as on a debugger's request, once
    // `instructions` reaches it. Any halt disarms it.
    static constexpr uint64_t kNoHalt = UINT64_MAX;
    uint64_t haltAtInstruction = kNoHalt;

    bool CanRun() const { return powered && !resetAsserted && !halted && !lockup; }
};
