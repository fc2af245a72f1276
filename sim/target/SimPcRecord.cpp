#include "target/SimPcRecord.h"

#include <cstddef>

void SimPcRecord::Close()
{
    if (m_open.count == 0)
        return;
    const Stored run{m_open.first, m_open.count | (m_open.wideSteps << kCountBits)};
    m_open = {};
    if (run.shape == m_lastRun.shape && run.first == m_lastRun.first)
    {
        if (m_repeating && (m_stored.back().shape >> kCountBits) < kMaxRepeats)
            m_stored.back().shape += 1u << kCountBits;
        else
            m_stored.push_back({0, 1u << kCountBits});
        m_repeating = true;
        return;
    }
    m_stored.push_back(run);
    m_lastRun = run;
    m_repeating = false;
}

std::vector<uint32_t> SimPcRecord::Take()
{
    Close();
    const auto instructions = [](const Stored& run) { return run.shape & kCountMask; };
    size_t total = 0;
    Stored last{0, 0};
    for (const Stored& stored : m_stored)
    {
        if (instructions(stored) != 0)
            last = stored;
        total += instructions(stored) != 0 ? instructions(stored)
                                           : size_t{instructions(last)} * (stored.shape >> kCountBits);
    }
    std::vector<uint32_t> pcs(total);
    uint32_t* out = pcs.data();
    const auto spell = [&out, &instructions](const Stored& run)
    {
        uint32_t pc = run.first;
        uint32_t wideSteps = run.shape >> kCountBits;
        for (uint32_t left = instructions(run); left > 0; --left)
        {
            *out++ = pc;
            pc += 2 + 2 * (wideSteps & 1u);
            wideSteps >>= 1;
        }
    };
    for (const Stored& stored : m_stored)
    {
        if (instructions(stored) != 0)
        {
            last = stored;
            spell(stored);
            continue;
        }
        for (uint32_t repeat = stored.shape >> kCountBits; repeat > 0; --repeat)
            spell(last);
    }
    *this = {};
    return pcs;
}
