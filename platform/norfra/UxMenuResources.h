#pragma once
// Menu and tool-bar resources: the items of a menu by its name and the buttons of a tool bar
// by its resource id or name, as the driver's resource module provides them.
#include <cstdint>
#include <string>
#include <vector>

// A menu item; an empty text is a separator, a text starting with ">" opens a submenu and
// "<" closes it.
struct UxMenuItemResource
{
    std::string text;
    uint32_t commandId = 0;
};

// A tool-bar button: its key (the stable name of the command) and command id; id 0 is a
// separator.
struct UxToolBarButtonResource
{
    std::string key;
    uint32_t commandId = 0;
};

void UxRegisterMenuResource(const std::string& menuName, std::vector<UxMenuItemResource> items);
const std::vector<UxMenuItemResource>* UxFindMenuResource(const std::string& menuName);

void UxRegisterToolBarResource(uint32_t resourceId, const std::string& resourceName,
                               std::vector<UxToolBarButtonResource> buttons);
const std::vector<UxToolBarButtonResource>* UxFindToolBarResource(uint32_t resourceId);
const std::vector<UxToolBarButtonResource>* UxFindToolBarResource(const std::string& resourceName);
// The key of a command id over every registered tool bar ("" when none), and the reverse (0).
std::string UxToolBarKeyOf(uint32_t commandId);
uint32_t UxToolBarIdOf(const std::string& key);
