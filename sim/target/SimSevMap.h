#pragma once
// Where a memory may hold a SEV, block by block. The CPU emulator runs SEV as a no-op, so the
// board looks at the instructions it runs to find one; where a block is known to hold none it
// need not look at them. Kept up to date by whoever changes the memory.
#include <cstddef>
#include <cstdint>
#include <vector>

class SimSevMap
{
public:
    static constexpr uint32_t kBlockSize = 256;

    // A map of `memory`, which must outlive it and keep its size.
    explicit SimSevMap(const std::vector<uint8_t>& memory);

    // The bytes from `offset` on, `width` of them, changed: their blocks are looked at again.
    void Update(size_t offset, size_t width);
    // One byte per block, nonzero where the block may hold a SEV.
    const uint8_t* Blocks() const { return m_blocks.data(); }
    // Whether no block may hold one.
    bool Empty() const { return m_blocksWithSev == 0; }

private:
    const std::vector<uint8_t>& m_memory;
    std::vector<uint8_t> m_blocks;
    size_t m_blocksWithSev = 0;
};
