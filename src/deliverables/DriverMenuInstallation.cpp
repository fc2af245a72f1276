// The driver's menu in each deliverable: the GUI module exports start and stop it, and its trace
// settings entries reach the trace providers' own settings dialogs.
#include "driver/TdJTagMainCmdHandler.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"

namespace
{

bool OpenTraceSettings(bool extra)
{
    DbuTraceDataProvider2* provider = GetCurrentTraceProvider(extra);
    if (!provider || !provider->GetTraits().hasSettingsDialog)
        return false;
    if (extra)
        OpenExtraTraceSettingsDialog();
    else
        OpenPrimaryTraceSettingsDialog();
    return true;
}

struct DriverMenuInstallation
{
    DriverMenuInstallation() { InstallDriverMenu(&OpenTraceSettings); }
    ~DriverMenuInstallation() { UninstallDriverMenu(); }
    DriverMenuInstallation(const DriverMenuInstallation&) = delete;
    DriverMenuInstallation& operator=(const DriverMenuInstallation&) = delete;
};

DriverMenuInstallation driverMenu;

} // namespace
