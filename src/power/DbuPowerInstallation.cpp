#include "power/DbuPowerInstallation.h"

#include "logs/DbuLogInstallation.h"
#include "norfra/UxBackgroundWork.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerProbeManager.h"
#include "power/DbuPowerStripeLink.h"
#include "trace/power/DbuPowerProbeApi.h"

#include <atomic>
#include <mutex>

namespace
{

std::unique_ptr<DbuPowerManagerApi> MakeSessionPowerLog(DbuPowerTargetApi& target)
{
    return DbuCreatePowerLogProbeManager(target);
}

// The work installed before the power log's (the logs', profiling's); the logs' own when nothing
// was installed before.
std::atomic<UxBackgroundWorkProbe> powerEarlierWorkProbe{nullptr};

} // namespace

bool AnyTraceLogOrPowerWorkUnderWay()
{
    // The earlier work first: what the trace providers hand over reaches the logs and the
    // profilers before they count as idle.
    const UxBackgroundWorkProbe earlier = powerEarlierWorkProbe;
    return (earlier ? earlier() : AnyTraceOrLogWorkUnderWay()) || DbuPowerKeepersBusy();
}

void InstallPower()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       SetPowerProbeManagerFactory(&MakeSessionPowerLog);
                       DbuSetPowerStripeSourceFinder(&DbuPowerStripeLinkOf);
                       powerEarlierWorkProbe = UxGetBackgroundWorkProbe();
                       UxSetBackgroundWorkProbe(&AnyTraceLogOrPowerWorkUnderWay);
                   });
}
