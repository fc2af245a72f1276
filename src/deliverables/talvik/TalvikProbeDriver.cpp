// The probe driver of Talvik, registered here for the driver core to bind: the ST-LINK probe
// driver over the one ST-LINK device layer. The host lists the options the library reads as the
// library describes them.
#include "driver/TdEmulDriver.h"
#include "driver/TdOptionHelp.h"
#include "driver/TdTargetInfo.h"
#include "stlink/TdSTLinkDriver.h"
#include "stlink/TdSTLinkOptionHelp.h"

namespace
{
const TdProbeDriverRegistration registration(TheSTLinkDriver(), TdDriverType::StLink);

const bool optionsDescribed =
    (TdPublishOptionHelp("The ST-LINK probe's options:", TdSTLinkOptionHelp()), true);
} // namespace
