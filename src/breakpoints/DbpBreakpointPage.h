#pragma once
// The edit pages of the breakpoint dialog and the adapters that build the page for a
// descriptor, registered by the descriptor's tag.
#include "breakpoints/DbpDescriptors.h"
#include "mfc/CPropertyPage.h"

#include <optional>
#include <string>

namespace Dbp
{

class BreakpointPage : public CPropertyPage
{
public:
    virtual void LoadDescriptor(const BpDescriptor& descriptor) = 0;
    virtual void StoreDescriptor(BpDescriptor& descriptor) = 0;
    // Called by the dialog once the page is shown, to fill its controls.
    virtual void OnInitPage() {}
    // The context-help tag; none falls back to the dialog's own.
    const std::optional<std::string>& HelpTag() const { return helpTag_; }
    void SetHelpTag(std::optional<std::string> tag) { helpTag_ = std::move(tag); }

private:
    std::optional<std::string> helpTag_;
};

// A page whose controls hold the settings of one descriptor type.
template <typename D> class DescriptorPage : public BreakpointPage
{
public:
    void LoadDescriptor(const BpDescriptor& descriptor) override
    {
        if (const auto* own = dynamic_cast<const D*>(&descriptor))
            controls = *own;
    }
    void StoreDescriptor(BpDescriptor& descriptor) override
    {
        if (auto* own = dynamic_cast<D*>(&descriptor))
            *own = controls;
    }

    // What the controls show and the user changes.
    D controls;
};

class Descriptor2PageBase
{
public:
    // Registers this adapter under the tag; the first registration of a tag stays.
    explicit Descriptor2PageBase(const std::string& tag);
    Descriptor2PageBase(const Descriptor2PageBase&) = delete;
    Descriptor2PageBase& operator=(const Descriptor2PageBase&) = delete;
    // A new page, loaded from the descriptor when it is of the adapter's type; the caller owns it.
    virtual BreakpointPage* CreatePage(const BpDescriptor& descriptor) = 0;
    virtual void StorePage(BreakpointPage& page, BpDescriptor& descriptor) = 0;

protected:
    ~Descriptor2PageBase() = default;
};

Descriptor2PageBase* FindDescriptor2Page(const std::string& tag);

template <typename D, typename P> class Descr2Page final : public Descriptor2PageBase
{
public:
    using Descriptor2PageBase::Descriptor2PageBase;
    BreakpointPage* CreatePage(const BpDescriptor& descriptor) override
    {
        auto* page = new P;
        if (dynamic_cast<const D*>(&descriptor))
            page->LoadDescriptor(descriptor);
        return page;
    }
    void StorePage(BreakpointPage& page, BpDescriptor& descriptor) override
    {
        if (dynamic_cast<D*>(&descriptor))
            page.StoreDescriptor(descriptor);
    }
};

} // namespace Dbp
