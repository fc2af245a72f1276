#include "frontend/ArmDriverServiceProvider.h"

#include "frontend/ArmDriverService.h"
#include "kernelapi/DkNotifications.h"
#include "veskservices/VksHostServices.h"
#include "veskservices/VksTraceLog.h"

#include <array>

namespace
{

// The provider once Instance made it; the driver's exit reaches it without making one.
ArmDriverServiceProvider* armMadeProvider = nullptr;

} // namespace

ArmDriverServiceProvider& ArmDriverServiceProvider::Instance()
{
    // The host's service tables are made first, so that they are still there when the provider
    // withdraws its service from them.
    VksRegisteredServices();
    static ArmDriverServiceProvider provider;
    armMadeProvider = &provider;
    NotifyServicesChanged();
    return provider;
}

void ArmDriverServiceProvider::EndService()
{
    if (armMadeProvider)
        armMadeProvider->Withdraw();
}

void ArmDriverServiceProvider::Withdraw()
{
    if (!service_)
        return;
    VksUnregisterService(service_);
    // Its destructor waits for a call under way and ends what the front end left behind.
    delete service_;
    service_ = nullptr;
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
    Withdraw();
    armMadeProvider = nullptr;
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
