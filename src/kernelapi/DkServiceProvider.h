#pragma once
// Driver objects that publish a service object to the kernel, and the kernel's list of
// service names.
#include <cstdint>
#include <vector>

class DkServiceProvider
{
public:
    DkServiceProvider();
    virtual ~DkServiceProvider();
    DkServiceProvider(const DkServiceProvider&) = delete;
    DkServiceProvider& operator=(const DkServiceProvider&) = delete;

    // The provider's service object, created on first request.
    virtual void* GetService() = 0;
};

// Callback entry 40: the providers' services in construction order, at most `capacity`.
uint32_t CollectServiceProviders(void** services, uint32_t capacity);

// Appends the bytes of the kernel's service list (at most 512) to `names`.
void GetServiceNames(std::vector<uint8_t>& names);
