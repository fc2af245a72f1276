#include "veskservices/VksFrontendService.h"

#include "veskservices/VksHostServices.h"

#include <cstring>

VksFrontendService* VksFrontendService::GetFrontendService()
{
    for (DkService* service : VksRegisteredServices())
        if (std::strcmp(service->GetServiceTypeId(), kServiceId) == 0)
            return dynamic_cast<VksFrontendService*>(service);
    return nullptr;
}
