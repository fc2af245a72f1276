// The probe driver of Orbeck, registered here for the driver core to bind: the J-Link probe
// driver, which loads the J-Link library from the deliverable's own directory at its first
// connect.
#include "driver/TdEmulDriver.h"
#include "driver/TdTargetInfo.h"
#include "jlink/TdJLinkDriver.h"

namespace
{
TdJLinkDriver probeDriver;
const TdProbeDriverRegistration registration(probeDriver, TdDriverType::JLink);
} // namespace
