// The probe driver of Talvik, registered here for the driver core to bind. The ST-LINK probe
// driver comes later; until then every probe operation fails with a message that names it.
#include "driver/TdEmulDriver.h"
#include "driver/TdTargetInfo.h"
#include "driver/TdUnavailableProbeDriver.h"

namespace
{
TdUnavailableProbeDriver probeDriver("--stlink_");
const TdProbeDriverRegistration registration(probeDriver, TdDriverType::StLink);
} // namespace
