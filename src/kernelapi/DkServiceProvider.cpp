/*
 * Keeps each live provider in a process-wide list in construction order, lets the kernel collect
 * their services, and copies the kernel's service-name list.
 */
#include "kernelapi/DkServiceProvider.h"

#include "kernelapi/internal/DkKernelCall.h"

#include <algorithm>

namespace
{

std::vector<DkServiceProvider*>& Providers()
{
    // A function-local static is built on first use, so providers constructed during static
    // initialisation still find the list.
    static std::vector<DkServiceProvider*> providers;
    return providers;
}

constexpr uint32_t kServiceListBytes = 512;

} // namespace

DkServiceProvider::DkServiceProvider()
{
    Providers().push_back(this);
}

DkServiceProvider::~DkServiceProvider()
{
    auto& providers = Providers();
    providers.erase(std::remove(providers.begin(), providers.end(), this), providers.end());
}

uint32_t CollectServiceProviders(void** services, uint32_t capacity)
{
    if (!services)
        return 0;
    uint32_t stored = 0;
    for (DkServiceProvider* provider : Providers())
    {
        if (stored == capacity)
            break;
        // GetService runs for each provider collected, so it may create the service; providers
        // past capacity are not asked.
        services[stored++] = provider->GetService();
    }
    return stored;
}

void GetServiceNames(std::vector<uint8_t>& names)
{
    const auto list = KernelOp<DkKopFn_Service_GetList>(DkKop_Service_GetList);
    if (!list)
        return;
    uint8_t buffer[kServiceListBytes] = {};
    const int32_t written = list(reinterpret_cast<char*>(buffer), kServiceListBytes);
    // A count beyond the buffer would read memory the kernel never wrote.
    const auto count = static_cast<uint32_t>(std::clamp<int32_t>(written, 0, kServiceListBytes));
    names.insert(names.end(), buffer, buffer + count);
}
