#pragma once
// What the conditional kinds (code, data, log) add to a breakpoint: the RTOS task filter, the
// condition (one that must hold, or one whose value must have changed), the skip count and the
// action expression run at each stop.
#include "kernelapi/DkNotifySubscriber.h"
#include "kernelapi/DkValue.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

class DkUle;

namespace Dbp
{

class BpCondHelper : public DkNotifySubscriber
{
public:
    BpCondHelper();
    ~BpCondHelper() override;
    BpCondHelper(const BpCondHelper&) = delete;
    BpCondHelper& operator=(const BpCondHelper&) = delete;

    // Also reloads the remaining skips.
    void Set(const std::string& condition, bool conditionType, uint32_t skipCount);
    void Get(std::string& condition, bool& conditionType, uint32_t& skipCount) const;
    uint32_t RemainingSkips() const;

    // Whether a hit on `core` counts: the condition holds and no skip is left.
    bool Evaluate(int32_t core);
    // The run's start reloads the skip counter and forgets the value seen before.
    void Notify(uint8_t code) override;

private:
    bool ConditionHolds(int32_t core);

    mutable std::mutex mutex_;
    std::string condition_;
    bool conditionType_ = true;
    uint32_t skipCount_ = 0;
    uint32_t remainingSkips_ = 0;
    DkKernelObject scope_;
    std::optional<DkValue> previous_;
};

class CondBreakpointMixin
{
public:
    virtual ~CondBreakpointMixin() = default;
    virtual bool ShouldStop(int32_t core);

    BpCondHelper condition;
    std::string action;
    bool taskSpecific = false;
    uint32_t taskId = 0;
};

// Pieces of a breakpoint's description, each introduced by a blank.
std::string SourceLocationText(const DkUle& ule);
void AppendLocationText(std::ostream& out, const DkUle& ule);
void AppendConditionText(std::ostream& out, const BpCondHelper& condition);
void AppendActionText(std::ostream& out, const std::string& action);
void AppendTaskText(std::ostream& out, bool taskSpecific, uint32_t taskId);

} // namespace Dbp
