#pragma once
// The proxy between the edit page and a live breakpoint: OK validates the edited settings and
// carries them into the breakpoint, taking an armed breakpoint out of the target and putting it
// back; Cancel restores what the edit changed. Every failure asks the user whether to go on
// editing.
#include "breakpoints/DbpTexts.h"
#include "breakpoints/DbuUserBreakpointDialog.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "norfra/UxMessageBox.h"
#include "runtime/ResString.h"

#include <optional>
#include <string>

namespace Dbp
{

namespace ProxyBox
{
constexpr uint32_t kOk = 0;
constexpr uint32_t kOkCancel = 1;
constexpr int kCancel = 2;
} // namespace ProxyBox

template <typename D, typename B> class BpProxy : public PageProxyBase
{
public:
    BpProxy(D& working, B& breakpoint, Descriptor2PageBase* adapter)
        : working_(&working), saved_(working), breakpoint_(&breakpoint), wasEnabled_(breakpoint.IsEnabled()),
          adapter_(adapter)
    {
    }

    BreakpointPage* CreatePage() override
    {
        page = adapter_ ? adapter_->CreatePage(*working_) : nullptr;
        return page;
    }

    bool ApplyEdit() override
    {
        if (adapter_ && page)
            adapter_->StorePage(*page, *working_);
        std::string error;
        if (!working_->Validate(error))
        {
            const std::string caption = LoadStr(kTextInvalidSettings);
            UxMessageBox(error.c_str(), caption.c_str(), ProxyBox::kOk, nullptr);
            return false;
        }
        if (!breakpoint_->IsLive() || !breakpoint_->IsEnabled())
        {
            breakpoint_->SetDescriptor(*working_);
            return true;
        }
        if (!breakpoint_->SetEnabled(false))
            return AskToAccept("Failed! Ok = accept fate, Cancel = continue editing");
        breakpoint_->SetDescriptor(*working_);
        if (!breakpoint_->SetEnabled(true))
            return AskToAccept("Failed! Ok = disable, Cancel = continue editing");
        return true;
    }

    void CancelEdit() override
    {
        if (breakpoint_->IsLive() && breakpoint_->IsEnabled())
            return;
        breakpoint_->SetDescriptor(saved_);
        if (wasEnabled_ && !breakpoint_->IsEnabled())
            breakpoint_->SetEnabled(true);
    }

private:
    static bool AskToAccept(const char* text)
    {
        return UxMessageBox(text, "Failed to manipulate breakpoint", ProxyBox::kOkCancel, nullptr) !=
               ProxyBox::kCancel;
    }

    D* working_;
    D saved_;
    B* breakpoint_;
    bool wasEnabled_;
    Descriptor2PageBase* adapter_;
};

// Runs the breakpoint dialog on a working descriptor; true when a change was applied. A tag
// without a page adapter refuses the edit without showing anything.
template <typename D, typename B>
bool BreakpointEditDialog(D& working, B& breakpoint, const std::string& descriptorTag,
                          std::optional<std::string> helpTag)
{
    Descriptor2PageBase* adapter = FindDescriptor2Page(descriptorTag);
    if (!adapter)
        return false;
    BpProxy<D, B> proxy(working, breakpoint, adapter);
    std::string title;
    std::string icon = "DEFAULT";
    if (DkUserBreakCategoryProvider* category = breakpoint.GetCategory())
    {
        title = category->GetDisplayName();
        icon = category->GetMarkIcon();
    }
    DbuUserBreakpointDialog dialog(proxy, title, icon, std::move(helpTag), nullptr);
    dialog.DoModal();
    return dialog.Accepted();
}

} // namespace Dbp
