#pragma once
// The services registered with the host, as the kernel lists them to the driver: the host's own
// (the front-end connection, the dialog service) and those the driver's service providers handed
// out when the host last collected them. One service per type id. Callable from any thread.
#include <cstddef>
#include <vector>

class DkService;

// Enters the service; false (and nothing entered) when it is null or a service with its type id
// is registered already.
bool VksRegisterService(DkService* service);
// Withdraws the service; false when it was not registered.
bool VksUnregisterService(DkService* service);
// The registered services in the order they were entered.
std::vector<DkService*> VksRegisteredServices();

// Base of the driver's objects that publish a service: constructing one enters it into the list
// of providers the host collects services from, destroying it withdraws it (and its service).
class VksServiceProvider
{
public:
    VksServiceProvider();
    virtual ~VksServiceProvider();
    VksServiceProvider(const VksServiceProvider&) = delete;
    VksServiceProvider& operator=(const VksServiceProvider&) = delete;

    // The provider's service, made on the first request; null when it has none (yet).
    virtual DkService* GetService() = 0;
};

// What the host does when the driver says its services changed: asks every provider, in the
// order they were made, for its service and registers those it does not know yet. Answers how
// many were newly registered.
size_t VksCollectProviderServices();
