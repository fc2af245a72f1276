/*
 * Keeps the registry of persistent docking-window factories and the desktop singleton. Each
 * factory joins the registry when constructed and leaves it when destroyed. The desktop opens
 * windows by name through the factories and owns the open ones. A name that no factory has is
 * passed on to the list-window registry.
 */
#include "norfra/UxDockWindows.h"

#include "norfra/UxListWindowRegistry.h"

#include <algorithm>

namespace
{

std::vector<UxPersistentDockWndFactory*>& UxDockFactoryList()
{
    static std::vector<UxPersistentDockWndFactory*> factories;
    return factories;
}

} // namespace

UxPersistentDockWndFactory::UxPersistentDockWndFactory(const std::string& name, int titleId)
    : name_(name), titleId_(titleId)
{
    UxDockFactoryList().push_back(this);
}

UxPersistentDockWndFactory::~UxPersistentDockWndFactory()
{
    // The window of this name is closed while the factory is still registered, so no window
    // outlives the factory that made it.
    UxDesktop::Instance().CloseAllOf(name_);
    auto& factories = UxDockFactoryList();
    factories.erase(std::remove(factories.begin(), factories.end(), this), factories.end());
}

void UxPersistentDockWndFactory::PrepareRegistry()
{
    UxDockFactoryList();
    // Calling both constructs the two statics now; statics are destroyed in reverse order of
    // construction, so both outlive the caller's factories.
    UxDesktop::Instance();
}

UxPersistentDockWndFactory* UxPersistentDockWndFactory::Find(const std::string& name)
{
    // Returns the first match in registration order, so a second factory with the same name is
    // never found.
    for (UxPersistentDockWndFactory* factory : UxDockFactoryList())
        if (factory->Name() == name)
            return factory;
    return nullptr;
}

UxDesktop& UxDesktop::Instance()
{
    static UxDesktop desktop;
    return desktop;
}

bool UxDesktop::CreateWnd(const std::string& name, bool)
{
    // An already open window is not made twice, and the call counts as success.
    if (FindWnd(name))
        return true;
    UxPersistentDockWndFactory* factory = UxPersistentDockWndFactory::Find(name);
    // A name with no docking factory falls through to the list windows; in that case the desktop's
    // own list is not touched.
    if (!factory)
        return UxOpenListWindow(name) != nullptr;
    std::unique_ptr<UxDockedWindow> window = factory->CreateDockedWindow();
    if (!window)
        return false;
    open_.push_back({name, std::move(window)});
    return true;
}

bool UxDesktop::CloseWnd(const std::string& name)
{
    const auto found =
        std::find_if(open_.begin(), open_.end(), [&](const OpenWindow& row) { return row.name == name; });
    if (found == open_.end())
        return false;
    // The window goes after it left the list, so that what its destruction calls finds it closed.
    std::unique_ptr<UxDockedWindow> window = std::move(found->window);
    open_.erase(found);
    window.reset();
    return true;
}

bool UxDesktop::HasWindowsFromFactory(const std::string& name) const
{
    // Checks both kinds, because a name may be served by a docking factory or by a list window.
    return FindWnd(name) != nullptr || UxFindListWindow(name) != nullptr;
}

void UxDesktop::CloseWindowsFromFactory(const std::string& name)
{
    CloseWnd(name);
    UxCloseListWindow(name);
}

UxDockedWindow* UxDesktop::FindWnd(const std::string& name) const
{
    for (const OpenWindow& row : open_)
        if (row.name == name)
            return row.window.get();
    return nullptr;
}
