#pragma once
// Kernel notifications: the codes the driver sends, and the dispatch of the codes the kernel
// sends to every live subscriber (see DkNotifySubscriber).
#include <cstdint>

// Kernel codes the driver sends with Notify_Send.
enum DkDriverNotification : uint32_t
{
    DkNotifyImageDownloaded = 6,
    DkNotifyUserBreakpointsChanged = 11,
    DkNotifyCode12 = 12,
    DkNotifyCode13 = 13,
    DkNotifyPluginsUnloading = 14,
    DkNotifyBreakpointsChanged = 16,
    DkNotifyCode22 = 22,
    DkNotifyProfileRefreshed = 26,
    DkNotifyPluginLoading = 27,
    DkNotifyPluginLoaded = 28,
    DkNotifyPluginUnloading = 29,
    DkNotifyPluginUnloaded = 30,
    DkNotifyServicesChanged = 31,
};

// The subscriber code of a kernel code, or -1 when the code reaches nobody.
int MapKernelNotification(int32_t kernelCode);

// Callback entry 7: hands the mapped code to every live subscriber.
void DispatchKernelNotification(int32_t kernelCode);

// Notify_Send; the kernel passes the code on and it comes back through entry 7. Does nothing
// before the kernel is bound.
void SendKernelNotification(uint32_t kernelCode);

void NotifyUserBreakpointsChanged();
void NotifyBreakpointsChanged();
void SendKernelNotification26();
void NotifyServicesChanged();
