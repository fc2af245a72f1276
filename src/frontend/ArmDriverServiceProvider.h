#pragma once
// Publishes the driver's remote-call service to the host: made once, from the driver's
// initialisation behind a front end apart from the host; the service is made when the host first
// collects the driver's services, and belongs to the session: the driver's exit withdraws it from
// the host and deletes it, with what the front end made through it (the tool bars it never
// deleted), before the library's statics go.
#include "kernelapi/DkServiceProvider.h"

class ArmDriverService;

class ArmDriverServiceProvider : public DkServiceProvider
{
public:
    // The process-wide provider, made on the first call; every call tells the host that the
    // driver's services changed.
    static ArmDriverServiceProvider& Instance();

    // The service (an ArmDriverService as a DkService), made on the first call.
    void* GetService() override;
    // Withdraws the service from the host and deletes it, once no call to it is under way; the
    // next collection makes a new one. Nothing happens when there is no provider or no service.
    static void EndService();

    ~ArmDriverServiceProvider() override;

private:
    ArmDriverServiceProvider() = default;
    void Withdraw();

    ArmDriverService* service_ = nullptr;
};

// What the host does when the driver says its services changed: every service of the driver's
// providers (those the kernel lists and those of the host's own provider list) is entered into
// the host's services. Answers how many were new.
size_t CollectDriverServicesForHost();
