/*
 * Connects a user breakpoint category to the kernel. The provider registers a KernelFace, which
 * forwards each category entry to the provider's own virtual methods. Along the way it wraps
 * kernel handles and objects as driver types and turns driver breakpoints back into handles.
 * FromKernelObject maps the face the kernel holds back to its provider.
 */
#include "kernelapi/DkUserBreakCategoryProvider.h"

#include "kernelapi/DkCallbackTargets.h"
#include "kernelapi/DkUle.h"
#include "kernelapi/DkUleUserBreakpointBase.h"
#include "kernelapi/DkUserBreakpointBase.h"
#include "kernelapi/internal/DkKernelCall.h"

// What the kernel holds: it answers the category entries on behalf of its owner.
class DkUserBreakCategoryProvider::KernelFace final : public DkCategoryCallbackTarget
{
public:
    explicit KernelFace(DkUserBreakCategoryProvider& owner) : owner_(owner) {}
    DkUserBreakCategoryProvider& Owner() const { return owner_; }

    std::string GetName() override { return owner_.GetName(); }
    std::string GetDisplayName() override { return owner_.GetDisplayName(); }
    bool AcceptsAccessType(uint16_t accessType) override { return owner_.AcceptsAccessType(accessType); }

    // The expression handle becomes the driver's for the call; the new breakpoint copies
    // what it keeps.
    DkHandle CreateBreakpointAt(DkHandle ule, uint16_t accessType) override
    {
        // Because the handle is wrapped in a DkUle, its destructor frees it when the call returns.
        const DkUle expression(ule);
        DkUleUserBreakpointBase* breakpoint = owner_.CreateBreakpointAt(expression, accessType);
        // The cast reaches GetHandle through the DkUserBreakpointBase part; a 0 answer tells the
        // kernel no breakpoint was made.
        return breakpoint ? static_cast<DkUserBreakpointBase*>(breakpoint)->GetHandle() : 0;
    }
    DkHandle CreateBreakpoint() override
    {
        DkUserBreakpointBase* breakpoint = owner_.CreateBreakpoint();
        return breakpoint ? breakpoint->GetHandle() : 0;
    }
    bool DeleteBreakpoint(void* breakpoint) override
    {
        return owner_.DeleteBreakpoint(DkUserBreakpointBase::FromKernelObject(breakpoint));
    }
    bool EditBreakpoint(void* breakpoint) override
    {
        return owner_.EditBreakpoint(DkUserBreakpointBase::FromKernelObject(breakpoint));
    }
    const char* GetMarkIcon() override { return owner_.GetMarkIcon(); }
    const char* GetDisabledMarkIcon() override { return owner_.GetDisabledMarkIcon(); }

private:
    DkUserBreakCategoryProvider& owner_;
};

// face_ is made before registering, so KernelObject already points at a live face.
DkUserBreakCategoryProvider::DkUserBreakCategoryProvider() : face_(std::make_unique<KernelFace>(*this))
{
    if (const auto add = KernelOp<DkKopFn_BreakCategory_Register>(DkKop_BreakCategory_Register))
        handle_ = add(KernelClientId, KernelObject());
}

DkUserBreakCategoryProvider::~DkUserBreakCategoryProvider()
{
    if (const auto remove = KernelOp<DkKopFn_BreakCategory_Unregister>(DkKop_BreakCategory_Unregister))
        remove(handle_);
}

void* DkUserBreakCategoryProvider::KernelObject() const
{
    // The kernel gets the face's DkCategoryCallbackTarget part. FromKernelObject undoes exactly
    // this cast, so only pointers from here map back.
    return static_cast<DkCategoryCallbackTarget*>(face_.get());
}

DkUserBreakCategoryProvider* DkUserBreakCategoryProvider::FromKernelObject(void* object)
{
    if (!object)
        return nullptr;
    return &static_cast<KernelFace*>(static_cast<DkCategoryCallbackTarget*>(object))->Owner();
}
