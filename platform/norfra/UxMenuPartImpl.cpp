/*
 * Registers each menu part in a process-wide list from construction to destruction, which All and
 * Find read. A part's items are rebuilt from its menu resource on every call, with enabled and
 * checked asked of the command targets for command entries only. Text, Invoke and InvokeShown all
 * go through Items, so they reflect the command state at the time of the call.
 */
#include "norfra/UxMenuPartImpl.h"

#include "norfra/UxCommandTarget.h"
#include "norfra/UxMenuEntryText.h"

#include <algorithm>

namespace
{
std::vector<UxMenuPartImpl*>& LiveParts()
{
    static std::vector<UxMenuPartImpl*> parts;
    return parts;
}
} // namespace

UxMenuPartImpl::UxMenuPartImpl(void* module, const std::string& menuName, void*)
    : module_(module), name_(menuName), resourceName_(menuName)
{
    Register();
}

UxMenuPartImpl::UxMenuPartImpl(void* module, const std::string& menuName, const std::string& secondName)
    : module_(module), name_(menuName), resourceName_(secondName)
{
    Register();
}

UxMenuPartImpl::UxMenuPartImpl(void* module, const std::string& menuName, uint32_t resourceId)
    : module_(module), name_(menuName), resourceName_(menuName), resourceId_(resourceId)
{
    Register();
}

UxMenuPartImpl::~UxMenuPartImpl()
{
    auto& parts = LiveParts();
    // Taking the part out here keeps All, Find and InvokeShown from reaching a destroyed part.
    parts.erase(std::remove(parts.begin(), parts.end(), this), parts.end());
}

void UxMenuPartImpl::Register()
{
    LiveParts().push_back(this);
}

std::vector<UxMenuPartImpl::Item> UxMenuPartImpl::Items() const
{
    std::vector<Item> items;
    // The resource name is looked up first and the menu name second; only the second-name
    // constructor makes the two differ.
    const auto* resource = UxFindMenuResource(resourceName_);
    if (!resource)
        resource = UxFindMenuResource(name_);
    if (!resource)
        return items;
    for (const auto& entry : *resource)
    {
        // Separators and submenu markers keep enabled and checked false.
        Item item{entry.text, entry.commandId, false, false};
        const bool isCommand = !entry.text.empty() && entry.text[0] != '>' && entry.text[0] != '<';
        if (isCommand)
            UxQueryCommand(entry.commandId, item.enabled, item.checked);
        items.push_back(item);
    }
    return items;
}

bool UxMenuPartImpl::Invoke(uint32_t commandId) const
{
    if (!IsVisible())
        return false;
    for (const auto& item : Items())
        if (item.commandId == commandId && item.enabled)
            return UxInvokeCommand(commandId);
    return false;
}

UxMenuPartImpl::InvokeResult UxMenuPartImpl::InvokeShown(uint32_t commandId)
{
    // Parts are walked oldest first; a disabled match is only remembered, so an enabled copy in a
    // later shown part still runs.
    bool disabled = false;
    for (const UxMenuPartImpl* part : All())
    {
        if (!part->IsVisible())
            continue;
        for (const Item& item : part->Items())
        {
            if (item.commandId != commandId || item.text.empty() || item.text[0] == '>' ||
                item.text[0] == '<')
                continue;
            if (!item.enabled)
            {
                disabled = true;
                continue;
            }
            // The first enabled match decides: a handler that answers false gives NotFound, and no
            // further parts are searched.
            return UxInvokeCommand(commandId) ? InvokeResult::Ran : InvokeResult::NotFound;
        }
    }
    return disabled ? InvokeResult::Disabled : InvokeResult::NotFound;
}

std::vector<UxMenuPartImpl*> UxMenuPartImpl::All()
{
    return LiveParts();
}

UxMenuPartImpl* UxMenuPartImpl::Find(const std::string& menuName)
{
    for (UxMenuPartImpl* part : LiveParts())
        if (part->name_ == menuName)
            return part;
    return nullptr;
}

std::string UxMenuPartImpl::Text() const
{
    std::string text = name_ + (IsVisible() ? " (shown)\n" : " (hidden)\n");
    std::string indent = "  ";
    for (const auto& item : Items())
    {
        if (item.text.empty())
            text += indent + "----\n";
        else if (item.text[0] == '>')
        {
            text += indent + item.text.substr(1) + " >\n";
            // Example: ">File", "Open" (id 5, enabled) and "<" give "  File >" then "    [5]
            // Open", and the indent returns to two spaces.
            indent += "  ";
        }
        else if (item.text[0] == '<')
        {
            // A stray "<" never takes the indent below the two spaces of the top level.
            if (indent.size() > 2)
                indent.resize(indent.size() - 2);
        }
        else
        {
            text += indent + "[" + std::to_string(item.commandId) + "] " + item.text +
                    UxMenuEntryStateText(item.enabled, item.checked) + "\n";
        }
    }
    return text;
}
