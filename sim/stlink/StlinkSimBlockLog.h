#pragma once
// What the stand-in keeps of the request blocks it received: the most recent ones, up to a
// fixed number, and a count of all of them, so that a long session does not grow it without
// end. Not thread-safe: the stand-in keeps it under its own lock.
#include "stlink/StlinkSim.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class StlinkSimBlockLog
{
public:
    explicit StlinkSimBlockLog(size_t capacity = kStlinkSimBlocksKept) : m_capacity(capacity) {}

    // A new entry for a block just received; the oldest one goes when the log is full. The
    // reference stays valid until the next Append or Clear.
    StlinkSimBlock& Append();
    // The blocks kept, oldest first.
    std::vector<StlinkSimBlock> Kept() const { return {m_blocks.begin(), m_blocks.end()}; }
    uint64_t Received() const { return m_received; }
    void Clear();

private:
    size_t m_capacity;
    std::deque<StlinkSimBlock> m_blocks;
    uint64_t m_received = 0;
};
