#include "driver/TdSessionServices.h"

#include "driver/TdBreakpointServices.h"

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

void TdSessionServices::CreateBreakpointCategory(const char* key)
{
    BreakpointServices().CreateBreakpointCategory(key);
}

void TdSessionServices::SetDefaultCodeBreakpointKind(uint32_t kind)
{
    BreakpointServices().SetDefaultCodeBreakpointKind(kind);
}

void TdSessionServices::DestroyBreakpointCategories()
{
    BreakpointServices().DestroyBreakpointCategories();
}
