// The probe driver of Orbeck. The J-Link probe layer comes later; until then every probe
// operation fails with a message that names it.
#include "driver/TdEmulDriver.h"
#include "driver/TdTargetInfo.h"
#include "driver/TdUnavailableProbeDriver.h"

TdEmulDriver* TdGetProbeDriver(int& driverType)
{
    static TdUnavailableProbeDriver driver("--jlink_");
    driverType = TdDriverType::JLink;
    return &driver;
}
