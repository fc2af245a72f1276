#pragma once
// A menu part of the framework: a named menu whose items come from the menu resource of that
// name. Live menu parts can be listed, and their items read with their current state (asked
// from the command targets) and invoked.
#include "norfra/UxMenuResources.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class UxMenuPartImpl
{
public:
    // The state of one item as a user sees it.
    struct Item
    {
        std::string text;
        uint32_t commandId = 0;
        bool enabled = false;
        bool checked = false;
    };

    // The three forms the driver uses: a menu handle, a second (resource) name, a resource id.
    UxMenuPartImpl(void* module, const std::string& menuName, void* menuHandle);
    UxMenuPartImpl(void* module, const std::string& menuName, const std::string& secondName);
    UxMenuPartImpl(void* module, const std::string& menuName, uint32_t resourceId);
    ~UxMenuPartImpl();
    UxMenuPartImpl(const UxMenuPartImpl&) = delete;
    UxMenuPartImpl& operator=(const UxMenuPartImpl&) = delete;

    // Shown and hidden from whichever thread hears of the session; read on the UI thread.
    void Show() { visible_.store(true); }
    void Hide() { visible_.store(false); }
    bool IsVisible() const { return visible_.load(); }
    const std::string& Name() const { return name_; }
    const std::string& ResourceName() const { return resourceName_; }
    uint32_t ResourceId() const { return resourceId_; }
    // The items with their current state.
    std::vector<Item> Items() const;
    // The menu as a user reads it: the name and whether it is shown, then one line per item
    // ("[id] text", "(disabled)", "(checked)"), "----" for a separator, submenus indented.
    std::string Text() const;
    // Runs an item's command when the part is shown and the item is enabled.
    bool Invoke(uint32_t commandId) const;

    enum class InvokeResult
    {
        Ran,
        Disabled, // a shown part holds the item, but it is disabled
        NotFound, // no shown part holds the item, or nothing handled it
    };
    // Runs the command of an item of any shown part.
    static InvokeResult InvokeShown(uint32_t commandId);

    // The live menu parts, oldest first.
    static std::vector<UxMenuPartImpl*> All();
    static UxMenuPartImpl* Find(const std::string& menuName);

private:
    void Register();

    [[maybe_unused]] void* module_;
    std::string name_;
    std::string resourceName_;
    uint32_t resourceId_ = 0;
    std::atomic<bool> visible_{false};
};
