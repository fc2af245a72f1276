// The probe driver of Talvik. The ST-LINK probe layer comes later; until then every probe
// operation fails with a message that names it.
#include "driver/TdEmulDriver.h"
#include "driver/TdTargetInfo.h"
#include "driver/TdUnavailableProbeDriver.h"

TdEmulDriver* TdGetProbeDriver(int& driverType)
{
    static TdUnavailableProbeDriver driver("--stlink_");
    driverType = TdDriverType::StLink;
    return &driver;
}
