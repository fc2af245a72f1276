/*
 * Keeps the fault switches a test flips behind one mutex, so the test thread and the driver's
 * threads can read and change them at the same time. The hang switch and Release share a condition
 * variable. SetAccessesHang, ClearAll and Release notify it, and WaitWhileHanging sleeps on it
 * until the hang is lifted, a release happens or the budget runs out. Faults also counts each
 * access it fails, and FaultedAccesses reports that count.
 */
#include "target/SimFaultInjector.h"

void SimFaultInjector::SetProbeGone(bool gone)
{
    std::lock_guard lock(m_mutex);
    m_probeGone = gone;
}

bool SimFaultInjector::ProbeGone() const
{
    std::lock_guard lock(m_mutex);
    return m_probeGone;
}

void SimFaultInjector::SetAccessesHang(bool hang)
{
    {
        std::lock_guard lock(m_mutex);
        m_hang = hang;
    }
    // The notify comes after the lock is dropped, so woken waiters can take the mutex at once;
    // clearing the hang makes every waiting WaitWhileHanging return false.
    m_changed.notify_all();
}

bool SimFaultInjector::AccessesHang() const
{
    std::lock_guard lock(m_mutex);
    return m_hang;
}

void SimFaultInjector::SetRefusesHalt(bool refuses)
{
    std::lock_guard lock(m_mutex);
    m_refusesHalt = refuses;
}

bool SimFaultInjector::RefusesHalt() const
{
    std::lock_guard lock(m_mutex);
    return m_refusesHalt;
}

void SimFaultInjector::SetFaultingRange(uint32_t begin, uint32_t end)
{
    std::lock_guard lock(m_mutex);
    // A range whose begin is not below its end, such as 0x100 to 0x100, leaves the fault off.
    m_rangeSet = begin < end;
    m_rangeBegin = begin;
    m_rangeEnd = end;
}

void SimFaultInjector::ClearFaultingRange()
{
    std::lock_guard lock(m_mutex);
    m_rangeSet = false;
}

bool SimFaultInjector::Faults(uint32_t address, uint32_t bytes) const
{
    std::lock_guard lock(m_mutex);
    if (!m_rangeSet || bytes == 0)
        return false;
    // The sum is done in 64 bits so the end cannot wrap: 4 bytes at 0xFFFFFFFE give 0x100000001.
    // For [0x1000, 0x2000), a 4-byte access at 0xFFC ends at 0xFFF and misses, while one at 0xFFE
    // ends at 0x1001 and hits.
    uint64_t last = static_cast<uint64_t>(address) + bytes - 1;
    const bool faults = address < m_rangeEnd && last >= m_rangeBegin;
    if (faults)
        ++m_faulted;
    return faults;
}

uint64_t SimFaultInjector::FaultedAccesses() const
{
    std::lock_guard lock(m_mutex);
    return m_faulted;
}

void SimFaultInjector::ClearAll()
{
    {
        std::lock_guard lock(m_mutex);
        m_probeGone = false;
        m_hang = false;
        m_refusesHalt = false;
        // Only the arming flag drops: the old range bounds and the failure count stay.
        m_rangeSet = false;
    }
    m_changed.notify_all();
}

bool SimFaultInjector::WaitWhileHanging(std::chrono::milliseconds budget)
{
    std::unique_lock lock(m_mutex);
    // Taking the release count first lets a Release made during this wait end it, even while the
    // hang switch stays on.
    uint64_t releasesAtStart = m_releases;
    bool ended = m_changed.wait_for(lock, budget, [&] { return !m_hang || m_releases != releasesAtStart; });
    // wait_for gives false on timeout. If it ended with m_hang still set, a Release ended it, so
    // both cases report true.
    return !ended || m_hang;
}

void SimFaultInjector::Release()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_releases;
    }
    m_changed.notify_all();
}
