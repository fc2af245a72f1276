// The probe driver of Orbeck, registered here for the driver core to bind: the J-Link probe
// driver, which loads the J-Link library from the deliverable's own directory at its first
// connect, and offers its macro functions through the driver's macro table. The host lists the
// options the library reads as the library describes them.
#include "driver/TdDriverMacros.h"
#include "driver/TdEmulDriver.h"
#include "driver/TdOptionHelp.h"
#include "driver/TdTargetInfo.h"
#include "jlink/TdJLinkDriver.h"
#include "jlink/TdJLinkOptionHelp.h"

namespace
{
void AddProbeMacro(const char* name, const char* argumentText, uint32_t argumentCount,
                   DkMacroFunction callback)
{
    AddDriverMacro(name, argumentText, argumentCount, callback);
}

TdJLinkDriver& ProbeDriver()
{
    static TdJLinkDriver driver;
    driver.SetMacroAdder(&AddProbeMacro);
    return driver;
}

const TdProbeDriverRegistration registration(ProbeDriver(), TdDriverType::JLink);

const bool optionsDescribed = (TdPublishOptionHelp("The J-Link probe's options:", TdJLinkOptionHelp()), true);
} // namespace
