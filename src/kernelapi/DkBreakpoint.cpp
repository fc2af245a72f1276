#include "kernelapi/DkBreakpoint.h"

#include "kernelapi/KernelApiTexts.h"
#include "kernelapi/internal/DkKernelCall.h"
#include "runtime/ResString.h"

#include <algorithm>

// What the kernel calls back; forwards to its breakpoint while there is one.
class DkBreakpoint::Receiver final : public DkExecutionCallbackTarget
{
public:
    explicit Receiver(DkBreakpoint& owner) : owner_(&owner) {}
    void Detach() { owner_ = nullptr; }

    int32_t OnBreak(uint32_t argument) override
    {
        return DkExecutor::ToKernelResult(owner_ ? owner_->OnBreakCallback(argument) : kDetachedResult);
    }
    int32_t OnFirstCompletion(uint32_t argument) override
    {
        return DkExecutor::ToKernelResult(owner_ ? owner_->OnFirstCallback(argument) : kDetachedResult);
    }
    int32_t OnSecondCompletion(uint32_t argument) override
    {
        return DkExecutor::ToKernelResult(owner_ ? owner_->OnSecondCallback(argument) : kDetachedResult);
    }

private:
    // What the base executor answers.
    static constexpr int32_t kDetachedResult = 1;
    DkBreakpoint* owner_;
};

struct DkBreakpoint::State
{
    DkLocation location{};
    int32_t kind = 1;
    uint32_t firstId = 0;
    uint32_t secondId = 0;
    // Which kernel breakpoints the kernel still holds; a pair can be half cleared.
    bool firstHeld = false;
    bool secondHeld = false;
    bool set = false;
    bool nameGiven = false;
    std::string name;
    uint8_t request = 0;
    std::unique_ptr<Receiver> receiver;
};

namespace
{

std::vector<DkBreakpoint*>& LiveBreakpoints()
{
    static std::vector<DkBreakpoint*> registry;
    return registry;
}

// Receivers of breakpoints that went while the kernel still held some of their kernel
// breakpoints; they live as long as the process, since the kernel may still call them.
std::vector<std::unique_ptr<DkExecutionCallbackTarget>>& DetachedReceivers()
{
    static std::vector<std::unique_ptr<DkExecutionCallbackTarget>> receivers;
    return receivers;
}

DkStatus ClearKernelBreakpoint(uint32_t id)
{
    const auto clear = KernelOp<DkKopFn_Breakpoint_Clear>(DkKop_Breakpoint_Clear);
    return clear ? KernelStatus(clear(id)) : DkStatus{DkFailedReported};
}

bool LocationIsValid(const DkLocation& location)
{
    const auto valid = KernelOp<DkKopFn_Location_IsValid>(DkKop_Location_IsValid);
    return valid && valid(&location) != 0;
}

} // namespace

DkBreakpoint::DkBreakpoint() : state_(std::make_unique<State>())
{
    state_->receiver = std::make_unique<Receiver>(*this);
    LiveBreakpoints().push_back(this);
}

DkBreakpoint::DkBreakpoint(const DkLocation& location, int32_t kind) : DkBreakpoint()
{
    state_->location = location;
    state_->kind = kind;
}

DkBreakpoint::~DkBreakpoint()
{
    Clear();
    if (state_->firstHeld || state_->secondHeld)
    {
        state_->receiver->Detach();
        DetachedReceivers().push_back(std::move(state_->receiver));
    }
    std::erase(LiveBreakpoints(), this);
}

const DkLocation& DkBreakpoint::GetLocation() const
{
    return state_->location;
}

DkStatus DkBreakpoint::SetLocation(const DkLocation& location)
{
    if (state_->set || !LocationIsValid(location))
        return DkFailedReported;
    state_->location = location;
    return DkOk;
}

int32_t DkBreakpoint::GetKind() const
{
    return state_->kind;
}

DkStatus DkBreakpoint::SetKind(int32_t kind)
{
    if (state_->set)
        return DkFailedReported;
    state_->kind = kind;
    return DkOk;
}

std::string DkBreakpoint::GetName() const
{
    return state_->nameGiven ? state_->name : LoadStr(kTextDriverName);
}

void DkBreakpoint::SetName(const std::string& name)
{
    state_->name = name;
    state_->nameGiven = true;
}

uint8_t DkBreakpoint::GetRequestFlag() const
{
    return state_->request;
}

void DkBreakpoint::SetRequestFlag(uint8_t flag)
{
    state_->request = flag;
}

bool DkBreakpoint::IsSet() const
{
    return state_->set;
}

DkStatus DkBreakpoint::SetOne(uint32_t kernelKind, uint32_t& id)
{
    const auto set = KernelOp<DkKopFn_Breakpoint_Set>(DkKop_Breakpoint_Set);
    if (!set)
        return DkFailedReported;
    const std::string name = GetName();
    DkKernelBreakRequest request{};
    request.location = {state_->location.zone, 0, state_->location.address};
    request.kind = kernelKind;
    request.name = name.c_str();
    request.request = state_->request;
    return KernelStatus(set(&request, KernelClientId, state_->receiver.get(), &id));
}

DkStatus DkBreakpoint::Set()
{
    if (state_->set)
        return DkOk;
    if (state_->kind < 1 || state_->kind > 4)
        return DkFailedReported;
    // What a pair left behind when its first half could not be removed goes first, so that
    // its id is not lost.
    if (const DkStatus leftover = Clear(); leftover != DkOk)
        return leftover;
    if (state_->kind != 4)
    {
        const DkStatus status = SetOne(static_cast<uint32_t>(state_->kind - 1), state_->firstId);
        state_->firstHeld = state_->set = status == DkOk;
        return status;
    }
    // A pair: no half-set pair may remain when the second request fails.
    if (const DkStatus first = SetOne(1, state_->firstId); first != DkOk)
        return first;
    state_->firstHeld = true;
    if (const DkStatus second = SetOne(2, state_->secondId); second != DkOk)
    {
        if (ClearKernelBreakpoint(state_->firstId) == DkOk)
            state_->firstHeld = false;
        return second;
    }
    state_->secondHeld = state_->set = true;
    return DkOk;
}

DkStatus DkBreakpoint::Clear()
{
    // A kernel breakpoint already cleared is never cleared again: its id is stale, and may by
    // now name a breakpoint of someone else.
    if (state_->firstHeld)
    {
        if (const DkStatus status = ClearKernelBreakpoint(state_->firstId); status != DkOk)
            return status;
        state_->firstHeld = false;
    }
    if (state_->secondHeld)
    {
        if (const DkStatus status = ClearKernelBreakpoint(state_->secondId); status != DkOk)
            return status;
        state_->secondHeld = false;
    }
    state_->set = false;
    return DkOk;
}

void DkBreakpoint::GetAllBreakpoints(std::vector<DkBreakpoint*>& breakpoints)
{
    breakpoints.reserve(breakpoints.size() + LiveBreakpoints().size());
    breakpoints.insert(breakpoints.end(), LiveBreakpoints().begin(), LiveBreakpoints().end());
}
