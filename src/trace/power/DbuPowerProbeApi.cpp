/*
 * Keeps the installed manager factory in an atomic; creating a manager loads it once and calls it,
 * or answers null while none is set.
 */
#include "trace/power/DbuPowerProbeApi.h"

#include <atomic>

namespace
{
std::atomic<DbuPowerProbeManagerFactory> managerFactory{nullptr};
} // namespace

void SetPowerProbeManagerFactory(DbuPowerProbeManagerFactory factory)
{
    managerFactory.store(factory);
}

std::unique_ptr<DbuPowerManagerApi> DbuCreatePowerProbeManager(DbuPowerTargetApi& target)
{
    const DbuPowerProbeManagerFactory factory = managerFactory.load();
    return factory ? factory(target) : nullptr;
}
