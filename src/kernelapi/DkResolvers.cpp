/*
 * Registers alias resolvers and path expanders with the kernel for their lifetime: constructors
 * hand over this with KernelClientId, and destructors unregister without naming the object.
 */
#include "kernelapi/DkAliasResolver.h"
#include "kernelapi/DkPathExpander.h"
#include "kernelapi/internal/DkKernelCall.h"

DkAliasResolver::DkAliasResolver()
{
    // Without the operation, the object simply stays unregistered.
    if (const auto add = KernelOp<DkKopFn_AliasResolver_Register>(DkKop_AliasResolver_Register))
        add(KernelClientId, this);
}

DkAliasResolver::~DkAliasResolver()
{
    if (const auto remove = KernelOp<DkKopFn_AliasResolver_Unregister>(DkKop_AliasResolver_Unregister))
        remove();
}

DkPathExpander::DkPathExpander()
{
    if (const auto add = KernelOp<DkKopFn_PathExpander_Register>(DkKop_PathExpander_Register))
        add(KernelClientId, this);
}

DkPathExpander::~DkPathExpander()
{
    if (const auto remove = KernelOp<DkKopFn_PathExpander_Unregister>(DkKop_PathExpander_Unregister))
        remove();
}
