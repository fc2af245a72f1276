/*
 * Turns the executed addresses into a compact list of runs and copies, and back into addresses.
 * Close seals the open run and passes it to Store. Store replaces a run that repeats one within
 * the last kWindow runs by a copy entry, and grows that copy while later runs repeat at the same
 * distance. Take replays the list through a ring laid out like m_recent, so each copy's distance
 * names the same run Store compared it with.
 */
#include "target/SimPcRecord.h"

#include <cstddef>

namespace
{
// Where a run's first address is remembered (one of 256 slots).
uint32_t SlotOf(uint32_t address)
{
    // Bit 0 of a Thumb address is dropped, and the top 8 bits of the product pick the slot.
    return ((address >> 1) * 0x9E3779B1u) >> 24;
}
} // namespace

void SimPcRecord::Close()
{
    if (m_open.count == 0)
        return;
    const Stored run{m_open.first, m_open.count | (m_open.wideSteps << kCountBits)};
    // A count of 0 makes Add's next step start a fresh run.
    m_open = {};
    Store(run);
}

void SimPcRecord::Store(const Stored& run)
{
    static_assert(kSlots == 256, "SlotOf gives 8 bits");
    // The index counts every closed run, copied ones too, so distances are in runs, not stored
    // entries.
    const uint64_t index = m_runs++;
    const auto before = [this, index](uint64_t distance) -> const Stored&
    { return m_recent[(index - distance) % kWindow]; };
    uint64_t& lastSeen = m_lastSeen[SlotOf(run.first)];
    // Example: a run last seen at index 5 (stored as 6) and now at index 9 gives distance 4.
    // Another run can share the slot, so before(distance) must still equal the run.
    const uint64_t distance = lastSeen == 0 ? 0 : index - (lastSeen - 1);
    // The copy grows only at the same distance, and only while its count fits above kCountBits.
    if (m_copying && before(m_copyDistance) == run && (m_stored.back().shape >> kCountBits) < kMaxCopy)
        m_stored.back().shape += 1u << kCountBits;
    else if (distance != 0 && distance <= kWindow && before(distance) == run)
    {
        m_copyDistance = static_cast<uint32_t>(distance);
        m_stored.push_back({m_copyDistance, 1u << kCountBits});
        m_copying = true;
    }
    else
    {
        m_stored.push_back(run);
        m_copying = false;
    }
    lastSeen = index + 1;
    m_recent[index % kWindow] = run;
}

std::vector<uint32_t> SimPcRecord::Take()
{
    Close();
    // The runs in order, the copies repeating the runs they name.
    const auto forEachRun = [this](auto&& visit)
    {
        // Indexed like Store's m_recent, so a distance resolves to the same run, even one that was
        // itself copied.
        std::array<Stored, kWindow> recent{};
        uint64_t index = 0;
        for (const Stored& stored : m_stored)
        {
            if ((stored.shape & kCountMask) != 0)
            {
                visit(stored);
                recent[index++ % kWindow] = stored;
                continue;
            }
            for (uint32_t left = stored.shape >> kCountBits; left > 0; --left)
            {
                const Stored run = recent[(index - stored.first) % kWindow];
                visit(run);
                recent[index++ % kWindow] = run;
            }
        }
    };
    size_t total = 0;
    // A first pass sizes the vector, so it is allocated once.
    forEachRun([&total](const Stored& run) { total += run.shape & kCountMask; });
    std::vector<uint32_t> pcs(total);
    uint32_t* out = pcs.data();
    forEachRun(
        [&out](const Stored& run)
        {
            uint32_t pc = run.first;
            uint32_t wideSteps = run.shape >> kCountBits;
            for (uint32_t left = run.shape & kCountMask; left > 0; --left)
            {
                *out++ = pc;
                // A set bit means a 4-byte step, a clear one 2 bytes.
                pc += 2 + 2 * (wideSteps & 1u);
                wideSteps >>= 1;
            }
        });
    *this = {};
    return pcs;
}
