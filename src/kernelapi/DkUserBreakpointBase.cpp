/*
 * Links each driver breakpoint object to the kernel through a private KernelFace that the object
 * owns and gives to the kernel as an opaque pointer. Register asks the kernel to create its record
 * under a category with that pointer and keeps the returned handle. The kernel then calls the
 * face, which forwards to the owner's virtual methods. Unregister and the destructor delete the
 * kernel record, and FromKernelObject turns a pointer the kernel hands back into the owning
 * breakpoint.
 */
#include "kernelapi/DkUserBreakpointBase.h"

#include "kernelapi/DkCallbackTargets.h"
#include "kernelapi/DkUleUserBreakpointBase.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "kernelapi/internal/DkKernelCall.h"

// What the kernel holds: it answers the breakpoint entries on behalf of its owner.
class DkUserBreakpointBase::KernelFace final : public DkBreakpointCallbackTarget
{
public:
    explicit KernelFace(DkUserBreakpointBase& owner) : owner_(owner) {}
    DkUserBreakpointBase& Owner() const { return owner_; }

    // A clone that the kernel owns; 0 for a breakpoint without a location expression.
    DkHandle GetUle() override
    {
        DkUleUserBreakpointBase* ule = owner_.AsUleBreakpoint();
        if (!ule)
            return 0;
        const DkUle copy = ule->GetUle();
        const auto clone = KernelOp<DkKopFn_Ule_Clone>(DkKop_Ule_Clone);
        // The kernel receives a clone made from the expression's handle; 0 also when the clone
        // operation is absent.
        return clone ? clone(copy.GetHandle()) : 0;
    }
    // The handle becomes the driver's only when the breakpoint takes a location expression;
    // otherwise it stays with the kernel.
    void SetUle(DkHandle handle) override
    {
        if (DkUleUserBreakpointBase* ule = owner_.AsUleBreakpoint())
        {
            const DkUle given(handle);
            ule->SetUle(given);
        }
    }
    bool IsEnabled() override { return owner_.IsEnabled(); }
    bool Enable(bool enable) override { return owner_.Enable(enable); }
    uint32_t GetAccessType() override
    {
        DkUleUserBreakpointBase* ule = owner_.AsUleBreakpoint();
        // A breakpoint without a location expression reports access type 1.
        return ule ? ule->GetAccessType() : 1;
    }
    // The kernel's bool selects the form: true becomes flag 1, the long text, and false becomes 0.
    std::string GetText(bool longForm) override { return owner_.GetText(longForm ? 1 : 0); }

private:
    DkUserBreakpointBase& owner_;
};

DkUserBreakpointBase::DkUserBreakpointBase() : face_(std::make_unique<KernelFace>(*this)) {}

DkUserBreakpointBase::~DkUserBreakpointBase()
{
    // A breakpoint that was never registered, or was already unregistered, has nothing to delete.
    if (handle_ == 0)
        return;
    if (const auto remove = KernelOp<DkKopFn_UserBreakpoint_Delete>(DkKop_UserBreakpoint_Delete))
        remove(handle_);
}

void DkUserBreakpointBase::Register(DkUserBreakCategoryProvider& category)
{
    // If the create operation is absent, handle_ keeps its value (0 for a new object), and the
    // kernel never learns of the breakpoint.
    if (const auto create = KernelOp<DkKopFn_UserBreakpoint_Create>(DkKop_UserBreakpoint_Create))
        handle_ = create(category.GetCategoryHandle(), KernelObject());
}

void DkUserBreakpointBase::Unregister()
{
    if (const auto remove = KernelOp<DkKopFn_UserBreakpoint_Delete>(DkKop_UserBreakpoint_Delete))
        remove(handle_);
    // Zeroed even when the delete operation is missing, so the destructor does not delete a second
    // time.
    handle_ = 0;
}

DkUserBreakCategoryProvider* DkUserBreakpointBase::GetCategory()
{
    const auto get = KernelOp<DkKopFn_UserBreakpoint_Op4B8>(DkKop_UserBreakpoint_Op4B8);
    // The kernel answers with the category's kernel object, which is mapped back to its provider.
    return get ? DkUserBreakCategoryProvider::FromKernelObject(get(handle_)) : nullptr;
}

uint32_t DkUserBreakpointBase::GetId() const
{
    const auto get = KernelOp<DkKopFn_UserBreakpoint_GetId>(DkKop_UserBreakpoint_GetId);
    return get ? get(handle_) : 0;
}

void* DkUserBreakpointBase::KernelObject() const
{
    // Cast to the callback-target base, so that FromKernelObject can undo exactly this cast.
    return static_cast<DkBreakpointCallbackTarget*>(face_.get());
}

DkUserBreakpointBase* DkUserBreakpointBase::FromKernelObject(void* object)
{
    if (!object)
        return nullptr;
    // Valid only for pointers that came from KernelObject: undoing the same base cast recovers the
    // face, then its owner.
    return &static_cast<KernelFace*>(static_cast<DkBreakpointCallbackTarget*>(object))->Owner();
}
