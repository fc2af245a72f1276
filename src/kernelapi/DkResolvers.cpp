#include "kernelapi/DkAliasResolver.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkPathExpander.h"

DkAliasResolver::DkAliasResolver()
{
    if (const auto add = TheKernel().Op<DkKopFn_AliasResolver_Register>(DkKop_AliasResolver_Register))
        add(KernelClientId, this);
}

DkAliasResolver::~DkAliasResolver()
{
    if (const auto remove = TheKernel().Op<DkKopFn_AliasResolver_Unregister>(DkKop_AliasResolver_Unregister))
        remove();
}

DkPathExpander::DkPathExpander()
{
    if (const auto add = TheKernel().Op<DkKopFn_PathExpander_Register>(DkKop_PathExpander_Register))
        add(KernelClientId, this);
}

DkPathExpander::~DkPathExpander()
{
    if (const auto remove = TheKernel().Op<DkKopFn_PathExpander_Unregister>(DkKop_PathExpander_Unregister))
        remove();
}
