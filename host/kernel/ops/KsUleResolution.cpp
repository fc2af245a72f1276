#include "kernel/ops/KsUleResolution.h"

#include "kernel/KernelSim.h"

#include <algorithm>

bool KsUleExpressionSyntaxOk(const std::string& text, std::string& error)
{
    int depth = 0;
    for (char c : text)
    {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (depth < 0)
            break;
    }
    if (depth != 0)
    {
        error = "unbalanced parentheses in '" + text + "'";
        return false;
    }
    return true;
}

std::vector<DkLocation> KsUleResolve(KernelSim&, const KsUle& ule)
{
    if (ule.kind == KsUle::Absolute)
        return {ule.location};
    return {};
}

uint32_t KsUleDefaultSize(KernelSim&, const KsUle&)
{
    return 1;
}

bool KsUleFunctionHasCodeAt(KernelSim&, const KsUle&, const std::string&)
{
    return true;
}
