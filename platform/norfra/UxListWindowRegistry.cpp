/*
 * Keeps every open list window in one process-wide map by factory name, which owns it, so a name
 * has at most one window. Opening answers an existing entry or builds a window from the name's
 * model factory; closing takes the window out of the map before destroying it. An installed
 * shower, when set, takes the place of UxDesktop::CreateWnd for showing a window.
 */
#include "norfra/UxListWindowRegistry.h"

#include "norfra/UxDockWindows.h"
#include "norfra/UxListModelFactory.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowFactory2.h"

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>

namespace
{

std::map<std::string, std::unique_ptr<UxListWindow>>& Windows()
{
    static std::map<std::string, std::unique_ptr<UxListWindow>> windows;
    return windows;
}

} // namespace

UxListWindow* UxOpenListWindow(const std::string& name)
{
    auto& windows = Windows();
    if (const auto it = windows.find(name); it != windows.end())
        return it->second.get();
    UxListModelFactory* factory = UxFindListModelFactory(name);
    if (!factory || !factory->CanCreate())
        return nullptr;
    // This `windows` names the window factory only inside the if statement; a registered window
    // factory can refuse creation, while a name without one is not held back.
    if (const UxListWindowFactory2* windows = UxListWindowFactory2::Find(name);
        windows && !windows->CanCreateWindow())
        return nullptr;
    std::unique_ptr<UxListWindow> window;
    // A window whose construction throws std::runtime_error leaves nothing in the map and yields
    // null.
    try
    {
        window = std::make_unique<UxListWindow>(*factory);
    }
    catch (const std::runtime_error&)
    {
        return nullptr;
    }
    const auto inserted = windows.emplace(name, std::move(window)).first;
    return inserted->second.get();
}

UxListWindow* UxFindListWindow(const std::string& name)
{
    const auto& windows = Windows();
    const auto it = windows.find(name);
    return it == windows.end() ? nullptr : it->second.get();
}

bool UxCloseListWindow(const std::string& name)
{
    auto& windows = Windows();
    const auto it = windows.find(name);
    if (it == windows.end())
        return false;
    // Out of the table first, so that a model closing other windows while it detaches finds
    // a consistent table.
    std::unique_ptr<UxListWindow> window = std::move(it->second);
    windows.erase(it);
    window.reset();
    return true;
}

void UxCloseAllListWindows()
{
    // The first entry is read again each round, since closing one window may close others and the
    // erase leaves no iterator to keep.
    while (!Windows().empty())
        UxCloseListWindow(Windows().begin()->first);
}

std::vector<std::string> UxOpenListWindowNames()
{
    std::vector<std::string> names;
    for (const auto& entry : Windows())
        names.push_back(entry.first);
    return names;
}

namespace
{
// Atomic, so the shower can be installed on one thread while another shows a window.
std::atomic<UxListWindowShower> installedShower{nullptr};
} // namespace

void UxSetListWindowShower(UxListWindowShower shower)
{
    installedShower.store(shower);
}

void UxShowListWindowAsTheLibraryDoes(const std::string& name)
{
    if (const UxListWindowShower shower = installedShower.load())
        shower(name);
    else
        UxDesktop::Instance().CreateWnd(name, true);
}
