#pragma once
// Faults a test switches on to see how the driver copes with a misbehaving probe or target.
// Thread-safe: a test flips faults while the driver's threads access the board.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class SimFaultInjector
{
public:
    // Every debug access fails as if the probe were unplugged.
    void SetProbeGone(bool gone);
    bool ProbeGone() const;
    // Every debug access hangs until its budget runs out, the fault is cleared or Release() is
    // called; the access then reports a timeout.
    void SetAccessesHang(bool hang);
    bool AccessesHang() const;
    // The core ignores halt requests (it keeps running with S_HALT clear).
    void SetRefusesHalt(bool refuses);
    bool RefusesHalt() const;
    // Debug accesses that touch [begin, end) fail with a bus fault.
    void SetFaultingRange(uint32_t begin, uint32_t end);
    void ClearFaultingRange();
    bool Faults(uint32_t address, uint32_t bytes) const;
    // How many debug accesses the faulting range has failed so far: a test heals the fault once
    // the driver has met it.
    uint64_t FaultedAccesses() const;
    void ClearAll();

    // Blocks a hanging access; answers true when the budget ran out or Release() ended it,
    // false when the hang fault was cleared and the access may go on.
    bool WaitWhileHanging(std::chrono::milliseconds budget);
    // Ends every hanging access now.
    void Release();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_probeGone = false;
    bool m_hang = false;
    bool m_refusesHalt = false;
    bool m_rangeSet = false;
    uint32_t m_rangeBegin = 0;
    uint32_t m_rangeEnd = 0;
    mutable uint64_t m_faulted = 0;
    uint64_t m_releases = 0;
};
