#pragma once
// A user breakpoint of one of the driver's categories, known to the kernel from Register to
// Unregister or destruction. The kernel calls it through callback entries 31 to 35 and 39.
#include "abi/DkResult.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class DkUserBreakCategoryProvider;
class DkUleUserBreakpointBase;

class DkUserBreakpointBase
{
public:
    DkUserBreakpointBase();
    virtual ~DkUserBreakpointBase();
    DkUserBreakpointBase(const DkUserBreakpointBase&) = delete;
    DkUserBreakpointBase& operator=(const DkUserBreakpointBase&) = delete;

    // The location-expression side of the breakpoint, or none.
    virtual DkUleUserBreakpointBase* AsUleBreakpoint() { return nullptr; }
    virtual bool Save(std::ostream&) { return false; }
    // The breakpoint as text; `flag` 1 asks for the long form.
    virtual std::string GetText(int32_t flag) = 0;
    virtual void Register(DkUserBreakCategoryProvider& category);
    virtual void Unregister();
    virtual DkUserBreakCategoryProvider* GetCategory();
    virtual bool IsEnabled() = 0;
    // True when done.
    virtual bool Enable(bool enable) = 0;

    uint32_t GetId() const;
    // The kernel's handle; 0 while not registered.
    DkHandle GetHandle() const { return handle_; }
    void* KernelObject() const;
    static DkUserBreakpointBase* FromKernelObject(void* object);

protected:
    DkHandle handle_ = 0;

private:
    class KernelFace;
    std::unique_ptr<KernelFace> face_;
};
