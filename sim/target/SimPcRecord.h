#pragma once
// The board's record of the instructions the core executed, in order (an instruction of an IT
// block that failed its condition among them, as a trace shows it). Between branches the core
// runs straight through 16- and 32-bit instructions, so the record keeps runs, not addresses: a
// run is its first address and, for each step to the next instruction, whether the step was 2
// or 4 bytes. Any other step (a branch, an exception) starts a new run. A loop repeats the runs
// it went through a few runs before, so the record keeps such a stretch as a copy (how far back,
// how many runs) that grows with the loop. A run or a copy costs 8 bytes however long it is; an
// address each would cost 4, and on a machine where fresh memory is dear the record's memory is
// most of what it costs. Not thread-safe: the board calls it under its own lock.
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

class SimPcRecord
{
public:
    // The core executes the instruction at `pc`.
    void Add(uint32_t pc)
    {
        const uint32_t step = pc - m_last;
        m_last = pc;
        // A step of 2 or 4 bytes continues the open run while its shape has room (an empty run
        // has none: its count minus one wraps).
        if (((step - 2) & ~2u) == 0 && m_open.count - 1 < kMaxSteps)
        {
            m_open.wideSteps |= (step >> 2) << (m_open.count - 1);
            ++m_open.count;
            return;
        }
        Close();
        m_open = {pc, 1, 0};
    }

    // The addresses recorded so far, oldest first; the record is empty afterwards.
    std::vector<uint32_t> Take();

private:
    // What the record stores: a run, with the count of its instructions in the low bits of
    // `shape` and above them one bit per step, set for a step of 4 bytes; or, with a count of
    // 0, a copy: as many runs as the bits above say, each the same as the run `first` runs
    // before it.
    struct Stored
    {
        uint32_t first;
        uint32_t shape;
        bool operator==(const Stored&) const = default;
    };
    struct Open
    {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t wideSteps = 0;
    };
    static constexpr uint32_t kCountBits = 5;
    static constexpr uint32_t kCountMask = (1u << kCountBits) - 1;
    static constexpr uint32_t kMaxSteps = 32 - kCountBits;
    static constexpr uint32_t kMaxCopy = (1u << (32 - kCountBits)) - 1;
    // How far back a copy reaches, in runs, and the slots that remember where a run was last.
    static constexpr uint32_t kWindow = 64;
    static constexpr uint32_t kSlots = 256;

    void Close();
    void Store(const Stored& run);

    std::deque<Stored> m_stored; // grows without moving what it holds
    Open m_open;
    uint32_t m_last = 0;
    // The runs closed so far, the last kWindow of them, and for each slot one plus the index of
    // the last run that hashed there (0: none).
    uint64_t m_runs = 0;
    std::array<Stored, kWindow> m_recent{};
    std::array<uint64_t, kSlots> m_lastSeen{};
    // The copy the stored runs end with, if they end with one.
    bool m_copying = false;
    uint32_t m_copyDistance = 0;
};
