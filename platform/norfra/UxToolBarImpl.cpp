/*
 * Models a tool bar whose buttons come from a toolbar resource, found by id or by name, or from a
 * layout of places that the caller sets up with SetButtonCount and SetButtonInfo. Every listing
 * queries each command again for its enabled and checked state and asks the owner's hooks for
 * tooltips. Press and Text both work from that listing. Every bar joins a shared list of live bars
 * when constructed and leaves it when destroyed.
 */
#include "norfra/UxToolBarImpl.h"

#include "norfra/UxCommandTarget.h"
#include "norfra/UxToolBarHooks.h"

#include <algorithm>

namespace
{
std::vector<UxToolBarImpl*>& LiveBars()
{
    // Raw pointers; the destructor's removal keeps destroyed bars out of the list.
    static std::vector<UxToolBarImpl*> bars;
    return bars;
}
} // namespace

UxToolBarImpl::UxToolBarImpl(void* module, int number, uint32_t resourceId, UxToolBarHooks* owner,
                             CFrameWnd* frame, bool floating)
    : module_(module), number_(number), resourceId_(resourceId), owner_(owner), frame_(frame),
      floating_(floating)
{
    LiveBars().push_back(this);
}

UxToolBarImpl::UxToolBarImpl(void* module, int number, const std::string& resourceName, UxToolBarHooks* owner,
                             CFrameWnd* frame, bool floating)
    : module_(module), number_(number), resourceName_(resourceName), owner_(owner), frame_(frame),
      floating_(floating)
{
    LiveBars().push_back(this);
}

UxToolBarImpl::~UxToolBarImpl()
{
    auto& bars = LiveBars();
    bars.erase(std::remove(bars.begin(), bars.end(), this), bars.end());
}

void UxToolBarImpl::Show()
{
    visible_ = true;
    if (owner_)
        owner_->ToolBarShown();
}

void UxToolBarImpl::Hide()
{
    visible_ = false;
    if (owner_)
        owner_->ToolBarHidden();
}

const std::vector<UxToolBarButtonResource>* UxToolBarImpl::Resource() const
{
    // An empty name selects lookup by id; the id constructor leaves the name empty.
    return resourceName_.empty() ? UxFindToolBarResource(resourceId_) : UxFindToolBarResource(resourceName_);
}

std::vector<UxToolBarImpl::Button> UxToolBarImpl::Buttons() const
{
    std::vector<Button> buttons;
    // Once SetButtonCount has been called the resource is never consulted again, because
    // ownLayout_ is not reset here.
    if (ownLayout_)
    {
        // Index by index: a command's update may set its place's image anew.
        for (size_t index = 0; index < places_.size(); ++index)
        {
            Button button{
                UxToolBarKeyOf(places_[index].commandId), places_[index].commandId, "", false, false, -1};
            // Command id 0 is a separator: it is not queried, gets no tooltip, and Text draws it
            // as a bar.
            if (button.commandId != 0)
            {
                UxQueryCommand(button.commandId, button.enabled, button.checked);
                if (owner_)
                    owner_->GetToolTip(button.commandId, button.toolTip);
            }
            button.image = places_[index].image;
            buttons.push_back(button);
        }
        return buttons;
    }
    const auto* resource = Resource();
    // With neither a layout nor a resource the bar lists no buttons.
    if (!resource)
        return buttons;
    for (const auto& entry : *resource)
    {
        // Resource buttons keep image -1, so Text prints no image for them.
        Button button{entry.key, entry.commandId, "", false, false, -1};
        if (entry.commandId != 0)
        {
            UxQueryCommand(entry.commandId, button.enabled, button.checked);
            if (owner_)
                owner_->GetToolTip(entry.commandId, button.toolTip);
        }
        buttons.push_back(button);
    }
    return buttons;
}

void UxToolBarImpl::SetButtonCount(int32_t count)
{
    ownLayout_ = true;
    // A negative count gives an empty layout, and each place starts as Place{} until SetButtonInfo
    // fills it.
    places_.assign(static_cast<size_t>(std::max(count, 0)), Place{});
}

bool UxToolBarImpl::SetButtonInfo(int32_t position, uint32_t commandId, uint32_t style, int32_t image)
{
    // Out-of-range positions fail without changing anything, and so does every position before
    // SetButtonCount.
    if (position < 0 || static_cast<size_t>(position) >= places_.size())
        return false;
    places_[static_cast<size_t>(position)] = Place{commandId, style, image};
    return true;
}

bool UxToolBarImpl::GetButtonInfo(int32_t position, uint32_t& commandId, uint32_t& style,
                                  int32_t& image) const
{
    if (position < 0 || static_cast<size_t>(position) >= places_.size())
        return false;
    const Place& place = places_[static_cast<size_t>(position)];
    commandId = place.commandId;
    style = place.style;
    image = place.image;
    return true;
}

bool UxToolBarImpl::Press(uint32_t commandId) const
{
    // A hidden bar or id 0 never invokes anything. Otherwise the command must be listed and
    // enabled, which queries every button again. The result is UxInvokeCommand's answer for the
    // first match.
    if (!visible_ || commandId == 0)
        return false;
    for (const auto& button : Buttons())
        if (button.commandId == commandId && button.enabled)
            return UxInvokeCommand(commandId);
    return false;
}

std::string UxToolBarImpl::GetKey(uint32_t commandId)
{
    return UxToolBarKeyOf(commandId);
}

uint32_t UxToolBarImpl::GetId(const std::string& key)
{
    return UxToolBarIdOf(key);
}

std::vector<UxToolBarImpl*> UxToolBarImpl::All()
{
    // Answers a copy, so the caller's list does not change as bars are created or destroyed.
    return LiveBars();
}

std::string UxToolBarImpl::Text() const
{
    // For example, shown bar 2 with enabled, unchecked command 100, key "Open", no tooltip and
    // image 3 gives "Tool bar 2 (shown)" then "  [100] Open image 3".
    std::string text = "Tool bar " + std::to_string(number_) + (visible_ ? " (shown)\n" : " (hidden)\n");
    for (const auto& button : Buttons())
    {
        if (button.commandId == 0)
        {
            text += "  |\n";
            continue;
        }
        text += "  [" + std::to_string(button.commandId) + "] " + button.key;
        if (!button.toolTip.empty())
            text += " \"" + button.toolTip + "\"";
        if (button.image >= 0)
            text += " image " + std::to_string(button.image);
        if (!button.enabled)
            text += " (disabled)";
        if (button.checked)
            text += " (checked)";
        text += "\n";
    }
    return text;
}
