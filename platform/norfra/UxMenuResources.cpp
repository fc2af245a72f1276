/*
 * Holds menu and tool-bar resources in process-wide tables that the register calls fill and the
 * find and key lookups read. Menus are keyed by name alone; tool bars by their id and name
 * together.
 */
#include "norfra/UxMenuResources.h"

#include <map>

namespace
{

struct ToolBarResource
{
    uint32_t id = 0;
    std::string name;
    std::vector<UxToolBarButtonResource> buttons;
};

std::map<std::string, std::vector<UxMenuItemResource>>& Menus()
{
    static std::map<std::string, std::vector<UxMenuItemResource>> menus;
    return menus;
}

std::vector<ToolBarResource>& ToolBars()
{
    static std::vector<ToolBarResource> toolBars;
    return toolBars;
}

} // namespace

void UxRegisterMenuResource(const std::string& menuName, std::vector<UxMenuItemResource> items)
{
    // Registering a name again replaces its whole item list.
    Menus()[menuName] = std::move(items);
}

const std::vector<UxMenuItemResource>* UxFindMenuResource(const std::string& menuName)
{
    const auto it = Menus().find(menuName);
    return it == Menus().end() ? nullptr : &it->second;
}

void UxRegisterToolBarResource(uint32_t resourceId, const std::string& resourceName,
                               std::vector<UxToolBarButtonResource> buttons)
{
    // Only the same id and name pair replaces buttons; the same id under another name adds a
    // second tool bar, and a lookup by id answers the one registered first.
    for (auto& toolBar : ToolBars())
        if (toolBar.id == resourceId && toolBar.name == resourceName)
        {
            toolBar.buttons = std::move(buttons);
            return;
        }
    // Growing the vector may move stored tool bars, so a buttons pointer from a find call is good
    // only until a new tool bar is registered.
    ToolBars().push_back(ToolBarResource{resourceId, resourceName, std::move(buttons)});
}

const std::vector<UxToolBarButtonResource>* UxFindToolBarResource(uint32_t resourceId)
{
    for (const auto& toolBar : ToolBars())
        if (resourceId != 0 && toolBar.id == resourceId)
            return &toolBar.buttons;
    return nullptr;
}

const std::vector<UxToolBarButtonResource>* UxFindToolBarResource(const std::string& resourceName)
{
    for (const auto& toolBar : ToolBars())
        if (!resourceName.empty() && toolBar.name == resourceName)
            return &toolBar.buttons;
    return nullptr;
}

std::string UxToolBarKeyOf(uint32_t commandId)
{
    for (const auto& toolBar : ToolBars())
        for (const auto& button : toolBar.buttons)
            if (commandId != 0 && button.commandId == commandId)
                return button.key;
    return "";
}

uint32_t UxToolBarIdOf(const std::string& key)
{
    for (const auto& toolBar : ToolBars())
        for (const auto& button : toolBar.buttons)
            if (!key.empty() && button.key == key)
                return button.commandId;
    return 0;
}
