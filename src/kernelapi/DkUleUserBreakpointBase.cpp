#include "kernelapi/DkUleUserBreakpointBase.h"

#include "kernelapi/DkKernel.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"

void DkUleUserBreakpointBase::Register(DkUserBreakCategoryProvider& category)
{
    if (const auto create = TheKernel().Op<DkKopFn_UleUserBreakpoint_Create>(DkKop_UleUserBreakpoint_Create))
        handle_ = create(category.GetCategoryHandle(), KernelObject());
}
