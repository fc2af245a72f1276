/*
 * Gives the session-services interface its default behaviour. An atomic pointer holds the
 * installed services, and SessionServices falls back to a static do-nothing instance while that
 * pointer is null. The breakpoint members forward to BreakpointServices.
 */
#include "driver/TdSessionServices.h"

#include "driver/TdBreakpointServices.h"
#include "driver/TdMenuTexts.h"
#include "driver/TdUserCommand.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <atomic>

namespace
{
std::atomic<TdSessionServices*> installedSessionServices{nullptr};
} // namespace

void TdSessionServices::ExecuteUserCommand(TdUserCommand& command)
{
    ReportWarning((ResFormat(TdMenuText::DialogNotAvailable) % command.Name()).Str());
}

TdSessionServices& SessionServices()
{
    // A function-local static, so the reference handed back stays valid whatever
    // SetSessionServices stores later.
    static TdSessionServices none;
    TdSessionServices* services = installedSessionServices.load();
    // The pointer is read once per call, so a caller keeps using the object it received even after
    // the services are replaced.
    return services ? *services : none;
}

void SetSessionServices(TdSessionServices* services)
{
    installedSessionServices.store(services);
}

void TdSessionServices::CreateBreakpointCategory(const char* key)
{
    BreakpointServices().CreateBreakpointCategory(key);
}

void TdSessionServices::SetDefaultCodeBreakpointKind(uint32_t kind)
{
    BreakpointServices().SetDefaultCodeBreakpointKind(kind);
}

void TdSessionServices::RegisterBreakpointWindows()
{
    BreakpointServices().RegisterBreakpointWindows();
}

void TdSessionServices::DestroyBreakpointCategories()
{
    BreakpointServices().DestroyBreakpointCategories();
}
