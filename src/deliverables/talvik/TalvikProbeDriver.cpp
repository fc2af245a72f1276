// The probe driver of Talvik, registered here for the driver core to bind: the ST-LINK probe
// driver over the one ST-LINK device layer.
#include "driver/TdEmulDriver.h"
#include "driver/TdTargetInfo.h"
#include "stlink/TdSTLinkDriver.h"

namespace
{
const TdProbeDriverRegistration registration(TheSTLinkDriver(), TdDriverType::StLink);
} // namespace
