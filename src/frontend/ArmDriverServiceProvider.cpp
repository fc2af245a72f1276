#include "frontend/ArmDriverServiceProvider.h"

#include "frontend/ArmDriverService.h"
#include "kernelapi/DkNotifications.h"
#include "veskservices/VksHostServices.h"
#include "veskservices/VksTraceLog.h"

#include <array>

ArmDriverServiceProvider& ArmDriverServiceProvider::Instance()
{
    // The host's service tables are made first, so that they are still there when the provider
    // withdraws its service from them.
    VksRegisteredServices();
    static ArmDriverServiceProvider provider;
    NotifyServicesChanged();
    return provider;
}

void* ArmDriverServiceProvider::GetService()
{
    if (!service_)
    {
        service_ = new ArmDriverService();
        LogTrace("Created service: ArmDriverService");
    }
    return static_cast<DkService*>(service_);
}

ArmDriverServiceProvider::~ArmDriverServiceProvider()
{
    if (!service_)
        return;
    VksUnregisterService(service_);
    delete service_;
}

size_t CollectDriverServicesForHost()
{
    // Every provider the kernel lists publishes a DkService.
    std::array<void*, 64> services{};
    const uint32_t count = CollectServiceProviders(services.data(), static_cast<uint32_t>(services.size()));
    size_t entered = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (VksRegisterService(static_cast<DkService*>(services[i])))
            ++entered;
    return entered + VksCollectProviderServices();
}
