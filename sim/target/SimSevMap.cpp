#include "target/SimSevMap.h"

#include "target/SimHints.h"

#include <algorithm>
#include <cstring>

SimSevMap::SimSevMap(const std::vector<uint8_t>& memory)
    : m_memory(memory), m_blocks((memory.size() + kBlockSize - 1) / kBlockSize, 0)
{
    Update(0, memory.size());
}

void SimSevMap::Update(size_t offset, size_t width)
{
    if (offset >= m_memory.size() || width == 0)
        return;
    const size_t end = std::min(m_memory.size(), offset + width);
    for (size_t block = offset / kBlockSize; block * kBlockSize < end; ++block)
    {
        // A block holds a SEV where an instruction that starts in it may be one: its 32-bit form
        // reaches into the next block, but is looked up by where it starts.
        const size_t from = block * kBlockSize;
        const size_t to = std::min(m_memory.size(), from + kBlockSize);
        bool found = false;
        for (size_t at = from; at + 2 <= to && !found; at += 2)
        {
            uint16_t halfword = 0;
            std::memcpy(&halfword, m_memory.data() + at, 2);
            found = SimHints::MayBeSev(halfword);
        }
        if (found != (m_blocks[block] != 0))
        {
            m_blocks[block] = found ? 1 : 0;
            found ? ++m_blocksWithSev : --m_blocksWithSev;
        }
    }
}
