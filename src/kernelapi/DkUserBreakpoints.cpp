/*
 * Turns the kernel's breakpoint lists into vectors of the driver's breakpoint objects. An
 * enumerate operation fills an array with the pointers the driver gave at registration. Collect
 * maps each pointer back with FromKernelObject, appends it, and hands the array to the matching
 * free operation. The results are appended, so the caller's vector keeps what it already held.
 */
#include "kernelapi/DkUserBreakpoints.h"

#include "kernelapi/DkUleUserBreakpointBase.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "kernelapi/DkUserBreakpointBase.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <string>

namespace
{

template <typename Enumerate, typename Release>
void Collect(Enumerate&& enumerate, Release release, std::vector<DkUserBreakpointBase*>& breakpoints)
{
    void** array = nullptr;
    const int32_t count = enumerate(&array);
    // With a count of 0 or less nothing is appended and release is not called.
    if (count <= 0)
        return;
    // With a null array and a positive count, nothing is appended, yet the null is still passed to
    // release.
    if (array)
        for (int32_t i = 0; i < count; ++i)
            breakpoints.push_back(DkUserBreakpointBase::FromKernelObject(array[i]));
    if (release)
        release(array);
}

void Enumerate(DkHandle category, std::vector<DkUserBreakpointBase*>& breakpoints)
{
    const auto enumerate = KernelOp<DkKopFn_UserBreakpoint_Enumerate>(DkKop_UserBreakpoint_Enumerate);
    if (!enumerate)
        return;
    // The lambda adapts the two-argument kernel enumerate to the one-argument form that Collect
    // calls. A missing free operation arrives as null and skips the release.
    Collect([&](void*** array) { return enumerate(array, category); },
            KernelOp<DkKopFn_UserBreakpoint_FreeList>(DkKop_UserBreakpoint_FreeList), breakpoints);
}

} // namespace

void GetAllUserBreakpoints(std::vector<DkUserBreakpointBase*>& breakpoints)
{
    Enumerate(0, breakpoints);
}

void GetCategoryUserBreakpoints(const DkUserBreakCategoryProvider& category,
                                std::vector<DkUserBreakpointBase*>& breakpoints)
{
    Enumerate(category.GetCategoryHandle(), breakpoints);
}

void GetAllUleUserBreakpoints(std::vector<DkUleUserBreakpointBase*>& breakpoints)
{
    std::vector<DkUserBreakpointBase*> all;
    Enumerate(0, all);
    // Null entries from the kernel are skipped, and so are breakpoints without a location
    // expression.
    for (DkUserBreakpointBase* breakpoint : all)
        if (DkUleUserBreakpointBase* ule = breakpoint ? breakpoint->AsUleBreakpoint() : nullptr)
            breakpoints.push_back(ule);
}

void GetAllUserBreakpoints2(std::vector<DkUserBreakpointBase*>& breakpoints)
{
    const auto enumerate = KernelOp<DkKopFn_UserBreakpoint_EnumerateAll>(DkKop_UserBreakpoint_EnumerateAll);
    if (!enumerate)
        return;
    Collect([&](void*** array) { return enumerate(array); },
            KernelOp<DkKopFn_UserBreakpoint_FreeList2>(DkKop_UserBreakpoint_FreeList2), breakpoints);
}

const char* GetUserBreakpointText(DkUserBreakpointBase& breakpoint)
{
    // The static string owns the returned text, so the pointer stays valid after the return until
    // a later call reassigns it.
    static std::string text;
    text = breakpoint.GetText(1);
    return text.c_str();
}
