// Versions, plugin registration, notifications and text release.
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"

namespace
{

int32_t GetVersionMajor()
{
    // The value is DkKernelVersionMajor unless a test changed it with SetVersion.
    return KsHandle<int32_t>(DkKop_Kernel_GetVersionMajor, {}, 0,
                             [](KernelSim& sim) { return sim.Model().VersionMajor(); });
}

int32_t GetVersionMinor()
{
    return KsHandle<int32_t>(DkKop_Kernel_GetVersionMinor, {}, 0,
                             [](KernelSim& sim) { return sim.Model().VersionMinor(); });
}

int32_t Initialize()
{
    // Initialization does nothing here and always answers 0.
    return KsHandle<int32_t>(DkKop_Kernel_Initialize, {}, -1, [](KernelSim&) { return 0; });
}

int32_t UnloadAllNotify()
{
    return KsHandle<int32_t>(DkKop_Plugin_UnloadAllNotify, {}, -1, [](KernelSim&) { return 0; });
}

int32_t PluginRegister(PluginCallbackTable* callbacks, uint32_t* clientId)
{
    return KsHandle<int32_t>(DkKop_Plugin_Register, {KsArg::Ptr(callbacks), KsArg::Ptr(clientId)}, -1,
                             [&](KernelSim& sim) { return sim.Model().RegisterDriver(callbacks, clientId); });
}

int32_t PluginUnregister(uint32_t clientId)
{
    return KsHandle<int32_t>(DkKop_Plugin_Unregister, {KsArg::Int(clientId)}, -1,
                             [&](KernelSim& sim)
                             {
                                 // Only kAssignedClientId (0x2A), the id registration hands out,
                                 // is accepted. Any other id answers -1 and leaves the
                                 // registration in place.
                                 if (clientId != sim.Model().AssignedClientId())
                                     return -1;
                                 sim.Model().UnregisterDriver();
                                 return 0;
                             });
}

// The kernel passes a notification on to every registered client, this driver included.
void NotifySend(uint32_t code)
{
    KsHandleVoid(DkKop_Notify_Send, {KsArg::Int(code)},
                 [&](KernelSim& sim)
                 {
                     // The code is recorded before delivery, so it appears in SentNotifications
                     // even when no driver has registered.
                     sim.Model().AddSentNotification(code);
                     // The registered driver's Notify is called synchronously on the calling
                     // thread; with no table registered the code is only recorded.
                     if (const PluginCallbackTable* callbacks = sim.Model().Callbacks())
                         callbacks->Notify(code);
                 });
}

void StringFree(char* text)
{
    KsHandleVoid(DkKop_String_Free, {KsArg::Ptr(text)},
                 [&](KernelSim& sim) { sim.Ownership().ReleaseText(text, "String_Free"); });
}

void BeginStandalone(const char* text, uint32_t first, uint32_t second)
{
    // The text and both words are only recorded; no session state changes.
    KsHandleVoid(DkKop_Session_BeginStandalone, {KsArg::Str(text), KsArg::Int(first), KsArg::Int(second)},
                 [](KernelSim&) {});
}

int32_t EndStandalone()
{
    return KsHandle<int32_t>(DkKop_Session_EndStandalone, {}, -1, [](KernelSim&) { return 0; });
}

} // namespace

// Each entry binds a kernel operation index to its handler in this file.
void KsRegisterBindingOps(KsOpRegistry& registry)
{
    KS_OP(registry, Kernel_GetVersionMajor, GetVersionMajor);
    KS_OP(registry, Kernel_GetVersionMinor, GetVersionMinor);
    KS_OP(registry, Kernel_Initialize, Initialize);
    KS_OP(registry, Plugin_UnloadAllNotify, UnloadAllNotify);
    KS_OP(registry, Plugin_Register, PluginRegister);
    KS_OP(registry, Plugin_Unregister, PluginUnregister);
    KS_OP(registry, Notify_Send, NotifySend);
    KS_OP(registry, String_Free, StringFree);
    KS_OP(registry, Session_BeginStandalone, BeginStandalone);
    KS_OP(registry, Session_EndStandalone, EndStandalone);
}
