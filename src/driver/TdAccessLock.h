#pragma once
// The access lock every guarded entry takes: one process-wide session mutex (waited for at most
// 500 ms, 5 s by a run the user asks for; recursive for its owning thread) and counted claim
// classes that say what kind of work is under way. One record per guarded call, on the caller's
// stack.
#include <cstdint>

namespace TdLockClass
{
constexpr uint32_t Session = 0x1;
constexpr uint32_t Exclusive = 0x4;
constexpr uint32_t Entry8 = 0x8;
constexpr uint32_t Entry10 = 0x10;
constexpr uint32_t Run = 0x100;     // a run is in progress
constexpr uint32_t Started = 0x200; // the core was started and a run wait is under way
// Standard entry: conflicts and claims.
constexpr uint32_t StdConflicts = 0x19;
constexpr uint32_t StdClaims = 0x1d;
constexpr uint32_t RunConflicts = 0x5;
} // namespace TdLockClass

// How a record waits for the session mutex held by another thread.
enum class TdSessionWait
{
    Entry, // up to kSessionWaitMs
    // A run the user asks for (go, step): up to kRunSessionWaitMs, and before the records that
    // ask for the mutex while it waits. Other threads' short work (the host's memory reads as it
    // starts the run, a worker reading code) may hold the mutex past an entry's wait on a busy
    // machine, or take it again and again; the run waits for that work instead of being refused.
    Run,
};

class TdAccessLock
{
public:
    static constexpr int16_t kBusy = 10;
    static constexpr int kRunClassCount = 8;
    // How long a record waits for the session mutex held by another thread.
    static constexpr int kSessionWaitMs = 500;
    static constexpr int kRunSessionWaitMs = 5000;

    TdAccessLock() = default;
    ~TdAccessLock();
    TdAccessLock(const TdAccessLock&) = delete;
    TdAccessLock& operator=(const TdAccessLock&) = delete;

    // Binds the record to the session mutex; nothing held. A new record is already bound.
    int16_t Init();
    // 0 when the claims were recorded, 10 when the caller must give up.
    int16_t Acquire(uint32_t conflicts, uint32_t claims, TdSessionWait wait = TdSessionWait::Entry);
    // Drops the kept session mutex (bit 0x1) and every held class named in the mask.
    int16_t Release(uint32_t mask);
    int16_t ReleaseAll();

    bool OwnsSession() const { return ownsSession_; }
    bool Holds(uint32_t classBit) const;

    // How many live records hold the class (one bit of 0x4 .. 0x8000).
    static int32_t ClaimCount(uint32_t classBit);

private:
    bool TakeSessionNow();
    bool WaitForSession(TdSessionWait wait);
    void DropSession();
    bool* HeldFlag(uint32_t classBit);

    bool ownsSession_ = false;
    bool held4_ = false;
    bool held8_ = false;
    bool held10_ = false;
    bool keepSession_ = false;
    bool waitingRun_ = false;
    bool heldRun_[kRunClassCount] = {};
};
