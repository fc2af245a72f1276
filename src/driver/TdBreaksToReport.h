#pragma once
// The breakpoints a stop of go or step found at the PC, and the door to the breakpoint system
// that decides what they mean: it hands each hit to its owners and answers the largest action
// they asked for (0 resume, 1 stop for the driver, 2 stop for the user) and who they were.
// The breakpoint system is built after the driver core and installs its dispatcher; without
// one, a hit stops the target for the user, since no owner is there to let it go on.
#include "abi/DkLocation.h"

#include <cstdint>
#include <string>
#include <vector>

struct TdHitRecord
{
    DkLocation location{};
    uint32_t type = 0;
    uint64_t value = 0;
    std::string name;
    bool keep = false;
};

class TdBreakHitDispatcher
{
public:
    virtual ~TdBreakHitDispatcher() = default;
    virtual void ResetBreakHits(int core) = 0;
    virtual void DispatchHits(const std::vector<TdHitRecord>& hits) = 0;
    virtual int GetBreakHitAction(int core) = 0;
    virtual std::vector<uint32_t> GetBreakHitOwners(int core) = 0;
};

void SetBreakHitDispatcher(TdBreakHitDispatcher* dispatcher);

class BreaksToReport
{
public:
    static constexpr int kResume = 0;
    static constexpr int kStopForDriver = 1;
    static constexpr int kStopForUser = 2;

    virtual ~BreaksToReport() = default;

    void Reset();
    void AddHit(const TdHitRecord& record) { hits_.push_back(record); }
    void DispatchHits();
    const std::vector<TdHitRecord>& Hits() const { return hits_; }

    // After DispatchHits: the largest action of core 0's owners, and the owners themselves.
    int Action() const { return action_; }
    const std::vector<uint32_t>& Owners() const { return owners_; }

private:
    std::vector<TdHitRecord> hits_;
    int action_ = kResume;
    std::vector<uint32_t> owners_;
};
