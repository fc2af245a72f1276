#pragma once
// The flash patch and breakpoint unit: code comparators that halt the core on an instruction
// address (revision 1 compares a word and picks its halfwords with REPLACE, revision 2 compares
// the breakpoint address itself) and literal comparators, which only hold their values here.
// Not thread-safe: the board calls it under its own lock.
#include "target/SimBoardConfig.h"
#include "target/SimCodeMatch.h"

#include <cstdint>
#include <vector>

class SimFpb
{
public:
    static constexpr uint32_t kBase = 0xE0002000;

    explicit SimFpb(const SimBoardConfig& config);

    void PowerOnReset();
    uint32_t Read(uint32_t offset) const;
    void Write(uint32_t offset, uint32_t value);
    void AppendCodeMatches(std::vector<SimCodeMatch>& matches) const;

private:
    bool RevisionTwo() const { return m_revision == 2; }

    unsigned m_revision;
    unsigned m_codeComparators;
    unsigned m_literalComparators;
    uint32_t m_ctrl = 0;
    uint32_t m_remap = 0;
    std::vector<uint32_t> m_comp;
};
