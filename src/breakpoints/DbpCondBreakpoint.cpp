#include "breakpoints/DbpCondBreakpoint.h"

#include "breakpoints/DbpDescriptors.h"
#include "breakpoints/DbpTexts.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkRtos.h"
#include "kernelapi/DkSourceUle.h"
#include "kernelapi/DkUle.h"
#include "runtime/ResString.h"

namespace Dbp
{

namespace
{
// The subscriber code on which a new run begins: the skip counters start over.
constexpr uint8_t kReloadSkips = 2;
} // namespace

BpCondHelper::BpCondHelper() : DkNotifySubscriber(DkSubscribeLater{})
{
    Subscribe();
}

BpCondHelper::~BpCondHelper()
{
    Unsubscribe();
    previous_.reset();
    scope_.FreeKernelHandle298();
}

void BpCondHelper::Set(const std::string& condition, bool conditionType, uint32_t skipCount)
{
    std::lock_guard lock(mutex_);
    condition_ = condition;
    conditionType_ = conditionType;
    skipCount_ = skipCount;
    remainingSkips_ = skipCount;
}

void BpCondHelper::Get(std::string& condition, bool& conditionType, uint32_t& skipCount) const
{
    std::lock_guard lock(mutex_);
    condition = condition_;
    conditionType = conditionType_;
    skipCount = skipCount_;
}

uint32_t BpCondHelper::RemainingSkips() const
{
    std::lock_guard lock(mutex_);
    return remainingSkips_;
}

// A condition that cannot be parsed or evaluated never keeps the target from stopping.
bool BpCondHelper::ConditionHolds(int32_t core)
{
    const DkContext context = GetStackContext(static_cast<uint32_t>(core));
    DkExpression expression;
    if (expression.Parse(condition_, context, false, nullptr) != 0)
        return true;
    DkValue value;
    if (expression.Evaluate(value, context, false, nullptr, false, false) != 0)
        return true;
    if (conditionType_)
        return value.Op24C();
    if (!previous_)
    {
        previous_.emplace(scope_);
        previous_->Op25C(value);
        return false;
    }
    const bool changed = *previous_ != value;
    previous_->Op25C(value);
    return changed;
}

bool BpCondHelper::Evaluate(int32_t core)
{
    std::lock_guard lock(mutex_);
    if (!condition_.empty() && !ConditionHolds(core))
        return false;
    if (remainingSkips_ == 0)
        return true;
    --remainingSkips_;
    return false;
}

void BpCondHelper::Notify(uint8_t code)
{
    if (code != kReloadSkips)
        return;
    std::lock_guard lock(mutex_);
    remainingSkips_ = skipCount_;
    previous_.reset();
}

bool CondBreakpointMixin::ShouldStop(int32_t core)
{
    if (taskSpecific && GetCurrentTask() != taskId)
        return false;
    if (!condition.Evaluate(core))
        return false;
    if (!action.empty())
    {
        // The action's outcome is the user's business: errors and its value are ignored.
        const DkContext context = GetStackContext(static_cast<uint32_t>(core));
        DkExpression expression;
        if (expression.Parse(action, context, false, nullptr) == 0)
        {
            DkValue ignored;
            expression.Evaluate(ignored, context, false, nullptr, false, false);
        }
    }
    return true;
}

std::string SourceLocationText(const DkUle& ule)
{
    if (ule.GetHandle() != 0)
    {
        const DkSourceUle source = ule.AsSourceUle();
        if (source.GetHandle() != 0)
        {
            const DkUleSourcePosition position = source.GetPosition();
            return SourceFilePath(position.file) + ":" + std::to_string(position.line) + "." +
                   std::to_string(position.column);
        }
    }
    return ule.ToText();
}

void AppendLocationText(std::ostream& out, const DkUle& ule)
{
    out << SourceLocationText(ule);
    if (ule.GetHandle() != 0 && (ule.GetSize() >= 2 || !ule.HasDefaultSize()))
        out << " " << (ResFormat(kTextSize) % ule.GetSize()).Str();
}

void AppendConditionText(std::ostream& out, const BpCondHelper& condition)
{
    std::string text;
    bool conditionType = true;
    uint32_t skipCount = 0;
    condition.Get(text, conditionType, skipCount);
    if (!text.empty())
        out << " " << (ResFormat(conditionType ? kTextConditionHolds : kTextConditionChanged) % text).Str();
    if (skipCount != 0)
    {
        if (!text.empty())
            out << ",";
        out << " " << (ResFormat(kTextSkipCount) % skipCount % condition.RemainingSkips()).Str();
    }
}

void AppendActionText(std::ostream& out, const std::string& action)
{
    if (!action.empty())
        out << " " << (ResFormat(kTextAction) % action).Str();
}

void AppendTaskText(std::ostream& out, bool taskSpecific, uint32_t taskId)
{
    if (taskSpecific)
        out << " " << (ResFormat(kTextTask) % GetTaskName(taskId)).Str();
}

} // namespace Dbp
