#pragma once
// Breakpoint categories: one kind of user breakpoint as the kernel and the breakpoint windows
// see it. A category names the kind, says which access kinds it takes, and creates, edits,
// deletes and loads breakpoints of its kind; the templates implement all of that from the
// descriptor type D and the breakpoint class B, the concrete categories give the texts.
#include "breakpoints/DbpBpProxy.h"
#include "breakpoints/DbpBreakpointBase.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkUle.h"
#include "kernelapi/DkUleUserBreakpointBase.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "norfra/UxPersistentStream.h"

#include <optional>
#include <string>

namespace Dbp
{

// The category operations under their own names; the kernel's entries reach them through the
// provider's.
class BreakpointCategoryBase : public DkUserBreakCategoryProvider
{
public:
    virtual std::string GetId() = 0;
    virtual bool AcceptsKind(uint16_t kind) = 0;
    virtual UserBreakpoint* CreateDefault() { return nullptr; }
    virtual UserBreakpoint* CreateAt(const DkUle&, uint16_t) { return nullptr; }
    virtual bool Edit(DkUserBreakpointBase*) { return false; }
    // A breakpoint from a stored descriptor, or none when the stream does not hold one.
    virtual UserBreakpoint* Load(UxPerIStream&) { return nullptr; }
    virtual const char* GetIcon() { return "DEFAULT"; }
    virtual const char* GetDisabledIcon() { return "DEFAULT"; }
    virtual std::optional<std::string> GetHelpTag() { return std::nullopt; }
    virtual std::string GetDescriptorTag() = 0;
    // A new breakpoint with the descriptor's settings, registered in this category; none when
    // the descriptor is not of the category's type.
    virtual UserBreakpoint* CreateFromDescriptor(const BpDescriptor&) { return nullptr; }

    // The kernel's entries.
    std::string GetName() final { return GetId(); }
    bool AcceptsAccessType(uint16_t kind) final { return AcceptsKind(kind); }
    DkUserBreakpointBase* CreateBreakpoint() final { return CreateDefault(); }
    DkUleUserBreakpointBase* CreateBreakpointAt(const DkUle& ule, uint16_t flags) final
    {
        return dynamic_cast<DkUleUserBreakpointBase*>(CreateAt(ule, flags));
    }
    bool EditBreakpoint(DkUserBreakpointBase* breakpoint) final { return Edit(breakpoint); }
    const char* GetMarkIcon() final { return GetIcon(); }
    const char* GetDisabledMarkIcon() final { return GetDisabledIcon(); }

    // Disables the breakpoint first; false, keeping it, when its requests cannot be withdrawn.
    bool DeleteBreakpoint(DkUserBreakpointBase* breakpoint) override;
};

template <typename D, typename B> class NonUleBreakpointCategory : public BreakpointCategoryBase
{
public:
    NonUleBreakpointCategory() { instance_ = this; }
    ~NonUleBreakpointCategory() override { instance_ = nullptr; }
    // The live category of this class, or null.
    static NonUleBreakpointCategory* Instance() { return instance_; }

    UserBreakpoint* CreateDefault() override
    {
        B* breakpoint = new B;
        breakpoint->Register(*this);
        NotifyUserBreakpointsChanged();
        return breakpoint;
    }

    bool Edit(DkUserBreakpointBase* given) override
    {
        B* breakpoint = dynamic_cast<B*>(given);
        if (!breakpoint)
            return false;
        D working;
        breakpoint->GetDescriptor(working);
        if (!BreakpointEditDialog<D, B>(working, *breakpoint, GetDescriptorTag(), GetHelpTag()))
            return false;
        NotifyUserBreakpointsChanged();
        return true;
    }

    UserBreakpoint* CreateFromDescriptor(const BpDescriptor& given) override
    {
        const D* descriptor = dynamic_cast<const D*>(&given);
        if (!descriptor)
            return nullptr;
        B* breakpoint = new B;
        breakpoint->SetDescriptor(*descriptor);
        breakpoint->Register(*this);
        NotifyUserBreakpointsChanged();
        return breakpoint;
    }

    // The caller notifies once for the whole load.
    UserBreakpoint* Load(UxPerIStream& stream) override
    {
        D descriptor;
        if (!descriptor.Read(stream))
            return nullptr;
        B* breakpoint = new B;
        breakpoint->SetDescriptor(descriptor);
        breakpoint->Register(*this);
        return breakpoint;
    }

private:
    static inline NonUleBreakpointCategory* instance_ = nullptr;
};

// Adds creation at a location: the editor's toggle.
template <typename D, typename B> class BreakpointCategory : public NonUleBreakpointCategory<D, B>
{
public:
    UserBreakpoint* CreateAt(const DkUle& ule, uint16_t flags) override
    {
        B* breakpoint = new B;
        breakpoint->OnCreated(flags);
        breakpoint->SetUle(ule);
        breakpoint->Register(*this);
        NotifyUserBreakpointsChanged();
        return breakpoint;
    }
};

} // namespace Dbp
