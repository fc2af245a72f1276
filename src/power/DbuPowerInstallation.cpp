#include "power/DbuPowerInstallation.h"

#include "logs/DbuLogInstallation.h"
#include "norfra/UxBackgroundWork.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerProbeManager.h"
#include "trace/power/DbuPowerProbeApi.h"

namespace
{

std::unique_ptr<DbuPowerManagerApi> MakeSessionPowerLog(DbuPowerTargetApi& target)
{
    return DbuCreatePowerLogProbeManager(target);
}

} // namespace

bool AnyTraceLogOrPowerWorkUnderWay()
{
    // The logs first: what the trace providers hand over reaches them before they count as idle.
    return AnyTraceOrLogWorkUnderWay() || DbuPowerKeepersBusy();
}

void InstallPower()
{
    SetPowerProbeManagerFactory(&MakeSessionPowerLog);
    UxSetBackgroundWorkProbe(&AnyTraceLogOrPowerWorkUnderWay);
}
