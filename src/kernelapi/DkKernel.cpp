#include "kernelapi/internal/DkKernelCall.h"

#include "kernelapi/DkCallbackTable.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkExecution.h"
#include "kernelapi/DkLog.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkPlugin.h"
#include "kernelapi/DkZone.h"

#include <map>
#include <memory>

uint32_t KernelClientId = 0;

uint32_t DkKernel::Library::TableVersionMajor() const
{
    const auto version = KernelOp<DkKopFn_Kernel_GetVersionMajor>(DkKop_Kernel_GetVersionMajor);
    return version ? static_cast<uint32_t>(version()) : 0;
}

uint32_t DkKernel::Library::TableVersionMinor() const
{
    const auto version = KernelOp<DkKopFn_Kernel_GetVersionMinor>(DkKop_Kernel_GetVersionMinor);
    return version ? static_cast<uint32_t>(version()) : 0;
}

DkKernel& TheKernel()
{
    static DkKernel kernel;
    return kernel;
}

std::string TakeKernelText(char* text)
{
    if (!text)
        return {};
    std::string copy(text);
    if (const auto release = KernelOp<DkKopFn_String_Free>(DkKop_String_Free))
        release(text);
    return copy;
}

namespace
{

DkStatus RegisterCallbackTable()
{
    const auto registerPlugin = KernelOp<DkKopFn_Plugin_Register>(DkKop_Plugin_Register);
    if (!registerPlugin)
        return DkFailedReported;
    const DkStatus status = KernelStatus(registerPlugin(BuildPluginCallbackTable(), &KernelClientId));
    if (status == DkOk)
        InstallKernelLogWriter();
    return status;
}

std::map<std::string, std::unique_ptr<DkPlugin>>& PluginRegistry()
{
    static std::map<std::string, std::unique_ptr<DkPlugin>> registry;
    return registry;
}

} // namespace

DkStatus BindKernel(DkKernelFunctions_1* table)
{
    if (!table)
        return DkFailedReported;
    DkKernel& kernel = TheKernel();
    kernel.SetTable(table);
    const DkStatus version = kernel.CheckVersion(DcVersionMode::NewerMajorAccepted);
    if (version != DkOk)
        return version;
    return RegisterCallbackTable();
}

DkStatus LoadKernelStandalone(const char* libraryName)
{
    DkKernel& kernel = TheKernel();
    DkStatus status = kernel.Load(libraryName);
    if (status == DkOk)
    {
        kernel.TakeLoadedTable();
        status = kernel.IsBound() ? kernel.CheckVersion(DcVersionMode::Exact) : DkStatus{DkExportMissing};
    }
    if (status == DkOk)
    {
        const auto initialize = KernelOp<DkKopFn_Kernel_Initialize>(DkKop_Kernel_Initialize);
        status = initialize ? KernelStatus(initialize()) : DkStatus{DkFailedReported};
    }
    if (status == DkOk)
        status = RegisterCallbackTable();
    if (status != DkOk)
    {
        kernel.SetTable(nullptr);
        kernel.Unload();
    }
    return status;
}

DkStatus UnloadKernelLibrary()
{
    // The table came from the library; it goes with it.
    if (TheKernel().IsLoaded())
        TheKernel().SetTable(nullptr);
    TheKernel().Unload();
    return DkOk;
}

DkStatus BeginStandaloneSession()
{
    if (const auto begin = KernelOp<DkKopFn_Session_BeginStandalone>(DkKop_Session_BeginStandalone))
        begin("zel_standalone_beginsession", 0, 0);
    const auto end = KernelOp<DkKopFn_Session_EndStandalone>(DkKop_Session_EndStandalone);
    return end ? KernelStatus(end()) : DkStatus{DkFailedReported};
}

DkStatus UnregisterFromKernel()
{
    const auto unregisterPlugin = KernelOp<DkKopFn_Plugin_Unregister>(DkKop_Plugin_Unregister);
    return unregisterPlugin ? KernelStatus(unregisterPlugin(KernelClientId)) : DkStatus{DkFailedReported};
}

DkStatus LoadPlugin(const char* libraryName)
{
    SendKernelNotification(DkNotifyPluginLoading);
    auto plugin = std::make_unique<DkPlugin>();
    DkStatus status = plugin->Load(libraryName, plugin->ExportName());
    if (status == DkOk)
    {
        plugin->TakeLoadedTable();
        status = plugin->Table() ? plugin->CheckVersion(DcVersionMode::OlderMajorAccepted)
                                 : DkStatus{DkExportMissing};
    }
    if (status == DkOk)
        status = plugin->Table()->initialize
                     ? KernelStatus(plugin->Table()->initialize(DkKernelCall::Table()))
                     : DkStatus{DkFailedReported};
    if (status != DkOk)
        return status;
    PluginRegistry()[libraryName] = std::move(plugin);
    SendKernelNotification(DkNotifyPluginLoaded);
    return DkOk;
}

DkStatus UnloadPlugin(const char* libraryName)
{
    auto& registry = PluginRegistry();
    const auto found = libraryName ? registry.find(libraryName) : registry.end();
    if (found == registry.end())
        return DkFailedReported;
    SendKernelNotification(DkNotifyPluginUnloading);
    if (found->second->Table() && found->second->Table()->exit)
        found->second->Table()->exit();
    registry.erase(found);
    SendKernelNotification(DkNotifyPluginUnloaded);
    return DkOk;
}

DkStatus UnloadAllPlugins()
{
    // Plugins may hold the target; it must be still before they go. A core that is still running
    // after the wait does not keep the plugins loaded.
    StopAllCoresWithin(5);
    GetStackContext(0).Op30C();
    SendKernelNotification(DkNotifyPluginsUnloading);
    // The kernel's zone list may change once the plugins are gone.
    ClearZoneTable();
    auto& registry = PluginRegistry();
    for (auto& [name, plugin] : registry)
    {
        if (plugin->Table() && plugin->Table()->exit)
            plugin->Table()->exit();
        plugin.reset();
    }
    registry.clear();
    if (const auto notify = KernelOp<DkKopFn_Plugin_UnloadAllNotify>(DkKop_Plugin_UnloadAllNotify))
        notify();
    return DkOk;
}
