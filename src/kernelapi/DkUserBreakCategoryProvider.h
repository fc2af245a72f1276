#pragma once
// A breakpoint category of the driver, registered with the kernel for the object's life. The
// kernel calls it through callback entries 25 to 30 and 36 to 38.
#include "abi/DkResult.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

class DkUle;
class DkUserBreakpointBase;
class DkUleUserBreakpointBase;

class DkUserBreakCategoryProvider
{
public:
    DkUserBreakCategoryProvider();
    virtual ~DkUserBreakCategoryProvider();
    DkUserBreakCategoryProvider(const DkUserBreakCategoryProvider&) = delete;
    DkUserBreakCategoryProvider& operator=(const DkUserBreakCategoryProvider&) = delete;

    // The internal name ("EMUL_CODE").
    virtual std::string GetName() = 0;
    virtual std::string GetDisplayName() = 0;
    virtual bool AcceptsAccessType(uint16_t accessType) = 0;
    // A new breakpoint, registered under this category, or none.
    virtual DkUserBreakpointBase* CreateBreakpoint() { return nullptr; }
    virtual DkUleUserBreakpointBase* CreateBreakpointAt(const DkUle&, uint16_t) { return nullptr; }
    virtual bool DeleteBreakpoint(DkUserBreakpointBase* breakpoint) = 0;
    // True when the breakpoint was changed.
    virtual bool EditBreakpoint(DkUserBreakpointBase*) { return false; }
    virtual DkUserBreakpointBase* LoadBreakpoint(std::istream&) { return nullptr; }
    // Resource names of the marks of an enabled and a disabled breakpoint.
    virtual const char* GetMarkIcon() { return "DEFAULT"; }
    virtual const char* GetDisabledMarkIcon() { return "DEFAULT"; }
    virtual int32_t GetEditOption() { return 0; }

    DkHandle GetCategoryHandle() const { return handle_; }
    // What the kernel was given for this category, and the category behind such a pointer.
    void* KernelObject() const;
    static DkUserBreakCategoryProvider* FromKernelObject(void* object);

private:
    class KernelFace;
    std::unique_ptr<KernelFace> face_;
    DkHandle handle_ = 0;
};
