/*
 * Registers a ULE breakpoint under a category with the kernel, keeping the returned handle.
 */
#include "kernelapi/DkUleUserBreakpointBase.h"

#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "kernelapi/internal/DkKernelCall.h"

void DkUleUserBreakpointBase::Register(DkUserBreakCategoryProvider& category)
{
    if (const auto create = KernelOp<DkKopFn_UleUserBreakpoint_Create>(DkKop_UleUserBreakpoint_Create))
        handle_ = create(category.GetCategoryHandle(), KernelObject());
}
