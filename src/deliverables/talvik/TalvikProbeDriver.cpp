// The probe driver of Talvik, registered here for the driver core to bind: the ST-LINK probe
// driver over the one ST-LINK device layer. The SWO trace serves its sessions.
#include "driver/TdEmulDriver.h"
#include "driver/TdTargetInfo.h"
#include "stlink/TdSTLinkDriver.h"
#include "trace/swo/TdSwoTraceServices.h"

namespace
{
const TdProbeDriverRegistration registration(TheSTLinkDriver(), TdDriverType::StLink);

struct SwoTraceInstallation
{
    SwoTraceInstallation() { InstallSwoTrace(); }
} swoTrace;
} // namespace
