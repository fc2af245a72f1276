#pragma once
// The connection to a front end that runs apart from the host, as the host registers it under
// "com.zel.vesk.frontend.service". Commands travel over it once the host debug protocol is
// carried; until then it is the handle the dialog and list-window services are called with.
#include "abi/DkService.h"

class VksFrontendService : public DkService
{
public:
    static constexpr const char* kServiceId = "com.zel.vesk.frontend.service";

    const char* GetServiceTypeId() const override { return kServiceId; }
    const char* GetProviderId() const override { return "com.zel.vesk.frontend"; }

    // The registered front-end connection, or null when the host runs without one.
    static VksFrontendService* GetFrontendService();
};
