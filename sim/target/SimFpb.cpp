/*
 * Models the flash patch unit's registers over one comparator array sized from the board config,
 * with the code comparators first and the literal ones after them. Read and Write go by offset.
 * The revision decides which comparator bits can be written and how an enabled code comparator
 * becomes breakpoint addresses. AppendCodeMatches is what the core sees: while the unit is
 * enabled, it adds one match for each address to halt on, and literal comparators never add any.
 */
#include "target/SimFpb.h"

#include <algorithm>

namespace
{
constexpr uint32_t kFpCtrl = 0x000;
constexpr uint32_t kRemap = 0x004;
constexpr uint32_t kComp = 0x008;
constexpr uint32_t kCtrlEnable = 1u << 0;
constexpr uint32_t kCtrlKey = 1u << 1;
constexpr uint32_t kCompEnable = 1u << 0;
constexpr uint32_t kRemapRmpSpt = 1u << 29; // remapping supported (revision 1)
} // namespace

SimFpb::SimFpb(const SimBoardConfig& config)
    : m_revision(config.fpbRevision), m_codeComparators(config.fpbCodeComparators),
      m_literalComparators(config.fpbLiteralComparators),
      m_comp(config.fpbCodeComparators + config.fpbLiteralComparators, 0)
{
}

void SimFpb::PowerOnReset()
{
    m_ctrl = 0;
    m_remap = 0;
    std::fill(m_comp.begin(), m_comp.end(), 0);
}

uint32_t SimFpb::Read(uint32_t offset) const
{
    // The code comparator count is split into its low four bits at bits 4 to 7 and its next three
    // bits at 12 to 14: 6 reads as 0x60 and 20 as 0x1040. The literal count goes in bits 8 to 11,
    // and revision 2 sets bit 28.
    if (offset == kFpCtrl)
        return (m_ctrl & kCtrlEnable) | ((m_codeComparators & 0xF) << 4) |
               ((m_literalComparators & 0xF) << 8) | (((m_codeComparators >> 4) & 7u) << 12) |
               ((RevisionTwo() ? 1u : 0u) << 28);
    if (offset == kRemap)
        return m_remap | (RevisionTwo() ? 0 : kRemapRmpSpt);
    if (offset >= kComp && (offset - kComp) / 4 < m_comp.size())
        return m_comp[(offset - kComp) / 4];
    return 0;
}

void SimFpb::Write(uint32_t offset, uint32_t value)
{
    if (offset == kFpCtrl)
    {
        // ENABLE changes only with KEY set in the same write.
        if (value & kCtrlKey)
            m_ctrl = value & kCtrlEnable;
    }
    else if (offset == kRemap)
        m_remap = value & 0x1FFFFFE0;
    else if (offset >= kComp && (offset - kComp) / 4 < m_comp.size())
        m_comp[(offset - kComp) / 4] = RevisionTwo() ? value : value & 0xDFFFFFFD;
}

void SimFpb::AppendCodeMatches(std::vector<SimCodeMatch>& matches) const
{
    if (!(m_ctrl & kCtrlEnable))
        return;
    for (unsigned index = 0; index < m_codeComparators; ++index)
    {
        uint32_t comp = m_comp[index];
        if (!(comp & kCompEnable))
            continue;
        if (RevisionTwo())
        {
            // Revision 2 matches the written address with just the enable bit removed.
            matches.push_back({comp & ~kCompEnable, 0, -1});
            continue;
        }
        // Revision 1: REPLACE picks the halfword(s) of the word COMP names.
        uint32_t word = comp & 0x1FFFFFFC;
        // For COMP 0x80001001 the word is 0x1000 and REPLACE is 2, giving one match at 0x1002;
        // REPLACE 3 gives 0x1000 and 0x1002, and REPLACE 0 gives none.
        uint32_t replace = comp >> 30;
        if (replace & 1u)
            matches.push_back({word, 0, -1});
        if (replace & 2u)
            matches.push_back({word + 2, 0, -1});
    }
}
