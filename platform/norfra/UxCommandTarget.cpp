/*
 * Keeps the ordered list of command targets and walks it to query and run commands; the first
 * target that answers wins.
 */
#include "norfra/UxCommandTarget.h"

#include <algorithm>
#include <vector>

namespace
{
std::vector<UxCommandTarget*>& Targets()
{
    // A function-local static, built on first use, so it is destroyed after statics that were
    // constructed later.
    static std::vector<UxCommandTarget*> targets;
    return targets;
}
} // namespace

void UxAddCommandTarget(UxCommandTarget* target)
{
    // Null and already-listed targets are ignored, so adding a target twice keeps its first place.
    if (target && std::find(Targets().begin(), Targets().end(), target) == Targets().end())
        Targets().push_back(target);
}

void UxPrepareCommandTargets()
{
    Targets();
}

void UxRemoveCommandTarget(UxCommandTarget* target)
{
    auto& targets = Targets();
    targets.erase(std::remove(targets.begin(), targets.end(), target), targets.end());
}

bool UxQueryCommand(uint32_t commandId, bool& enabled, bool& checked)
{
    for (UxCommandTarget* target : Targets())
    {
        // Reset before each target, so values written by a target that declines do not carry over
        // to the next.
        enabled = true;
        checked = false;
        if (target->UpdateCommand(commandId, enabled, checked))
            return true;
    }
    enabled = false;
    checked = false;
    return false;
}

bool UxInvokeCommand(uint32_t commandId)
{
    bool enabled = false;
    bool checked = false;
    // The query comes first, so a command no target handles, or one that is disabled, is never
    // run.
    if (!UxQueryCommand(commandId, enabled, checked) || !enabled)
        return false;
    // A copy: a command may add or remove targets.
    const std::vector<UxCommandTarget*> targets = Targets();
    for (UxCommandTarget* target : targets)
        if (target->OnCommand(commandId))
            return true;
    return false;
}
