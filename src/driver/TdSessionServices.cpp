#include "driver/TdSessionServices.h"

#include <atomic>

namespace
{
std::atomic<TdSessionServices*> installed{nullptr};
} // namespace

TdSessionServices& SessionServices()
{
    static TdSessionServices none;
    TdSessionServices* services = installed.load();
    return services ? *services : none;
}

void SetSessionServices(TdSessionServices* services)
{
    installed.store(services);
}
