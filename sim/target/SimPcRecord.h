#pragma once
// The board's record of the instructions the core executed, in order. Between branches the core
// runs straight through 16- and 32-bit instructions, so the record keeps runs, not addresses: a
// run is its first address and, for each step to the next instruction, whether the step was 2
// or 4 bytes. Any other step (a branch, an exception, a condition-failed instruction the core
// skips) starts a new run, and a run that repeats the one before it (a loop of one block) only
// counts up. A run costs 8 bytes however long it is, an address each would cost 4. Not
// thread-safe: the board calls it under its own lock.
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
    // A stored run: the count of its instructions in the low bits of `shape`, and above them one
    // bit per step, set for a step of 4 bytes. A count of 0 marks a repeat: the last run stored
    // before it runs again as many more times as the bits above say.
    struct Stored
    {
        uint32_t first;
        uint32_t shape;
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
    static constexpr uint32_t kMaxRepeats = (1u << (32 - kCountBits)) - 1;

    void Close();

    // A deque grows without moving what it holds, in blocks the heap hands out again.
    std::deque<Stored> m_stored;
    Open m_open;
    uint32_t m_last = 0;
    // The last run stored (not a repeat), and whether the stored runs end with a repeat of it.
    Stored m_lastRun{0, 0};
    bool m_repeating = false;
};
