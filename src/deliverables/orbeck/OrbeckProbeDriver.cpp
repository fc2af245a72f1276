// The probe driver of Orbeck, registered here for the driver core to bind. The J-Link probe
// driver comes later; until then every probe operation fails with a message that names it.
#include "driver/TdEmulDriver.h"
#include "driver/TdTargetInfo.h"
#include "driver/TdUnavailableProbeDriver.h"

namespace
{
TdUnavailableProbeDriver probeDriver("--jlink_");
const TdProbeDriverRegistration registration(probeDriver, TdDriverType::JLink);
} // namespace
