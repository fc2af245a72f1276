#pragma once
// The edit pages of the breakpoint dialog and the adapters that build the page for a
// descriptor, registered by the descriptor's tag.
#include "breakpoints/DbpDescriptors.h"
#include "mfc/CPropertyPage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Dbp
{

class BreakpointPage : public CPropertyPage
{
public:
    virtual void LoadDescriptor(const BpDescriptor& descriptor) = 0;
    virtual void StoreDescriptor(BpDescriptor& descriptor) = 0;
    // The context-help tag; none falls back to the dialog's own.
    const std::optional<std::string>& HelpTag() const { return helpTag_; }
    void SetHelpTag(std::optional<std::string> tag) { helpTag_ = std::move(tag); }

    // Creates the page's controls (once) and shows the members in them; the dialog calls it
    // when it opens. A page without controls edits its members only.
    void CreatePageWindow();
    bool HasPageWindow() const { return created_; }
    // Disables and hides the control when the page has it.
    void HideControl(int id);
    // Asks the help launcher for the page's help tag, or for `defaultTag` when it has none.
    void ShowContextHelp(const std::string& defaultTag);
    // The control that has the focus (0: none), and the last message the page showed.
    int FocusedControl() const { return focus_; }
    const std::string& LastMessage() const { return lastMessage_; }

    // Hexadecimal exchange of an unsigned value of `bits` bits (at most 32): loading shows
    // "0x" and upper-case digits zero-filled by the width; saving takes an empty text as
    // `defaultValue` (unless all its 64 bits are set) and refuses, with the focus on the
    // control and no message, anything but a number that fits the width.
    bool ExchangeHex(bool save, int id, uint32_t& value, uint64_t defaultValue, int bits);
    bool ExchangeHex(bool save, int id, uint8_t& value, uint64_t defaultValue, int bits);
    bool ExchangeHex(bool save, int id, uint16_t& value, uint64_t defaultValue, int bits);

protected:
    // The ids of the page's controls.
    virtual std::vector<int> ControlIds() const { return {}; }
    // After the controls exist: the members go into them, then the page adjusts them.
    virtual void OnInitPage() { UpdateData(false); }

    std::string ControlText(int id) const;
    void SetControlText(int id, const std::string& text);
    // The index of the checked radio among `count` radios from `first` (0 when none is).
    int RadioIndex(int first, int count) const;
    void SetRadioIndex(int first, int count, int index);
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);
    void SetFocusTo(int id) { focus_ = id; }
    // Shows a warning and keeps it as the page's last message.
    void Warn(const std::string& text);
    // Unsigned 32-bit decimal exchange; saving refuses anything else with a message.
    bool ExchangeUnsigned(bool save, int id, uint32_t& value);
    // False, with a warning naming the text and the kernel's reason and the focus on the
    // control, when the text is no location expression.
    bool ValidateLocation(int id, const std::string& text);

private:
    std::optional<std::string> helpTag_;
    bool created_ = false;
    int focus_ = 0;
    std::string lastMessage_;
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
