/*
 * Keeps a host tool bar of feature buttons alive only between the kernel's show and hide
 * notifications, and routes its commands, updates and tooltips back to the DbuTraceToolBar owner.
 * Impl subscribes to the kernel and owns the button list, a command handler registered with the
 * host's command routing, and the currently shown host bar. Commands map to button indexes by
 * subtracting kFirstCommand. Each command update re-reads a button's enabled state and swaps its
 * image when its feature turns on or off.
 */
#include "tracewindows/DbuTraceToolBar.h"

#include "kernelapi/DkLog.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxCommandTarget.h"
#include "norfra/UxToolBarImpl.h"
#include "runtime/DbuFeatureManager.h"
#include "runtime/ResString.h"
#include "runtime/UxToolBar.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <vector>

namespace
{

// Kernel notifications: trace may be shown; the session is ending.
constexpr uint8_t kNotifyShow = 7;
constexpr uint8_t kNotifyHide = 12;

// Both strings load once, on the first call, and are shared by every later tooltip.
const std::string& FeatureText(bool on)
{
    static const std::string onText = LoadStr(TraceWindowText::kToolBarFeatureOn);
    static const std::string offText = LoadStr(TraceWindowText::kToolBarFeatureOff);
    return on ? onText : offText;
}

// The host tool bar: its tooltips come from the owner.
class TraceToolBar final : public UxToolBar
{
public:
    TraceToolBar(const std::string& resourceName, DbuTraceToolBar& owner)
        : UxToolBar(resourceName, nullptr, true), owner_(owner)
    {
    }
    bool GetToolTip(uint32_t commandId, std::string& text) override
    {
        // Ids below the range are refused here; ids above it reach GetButtonTooltip, which refuses
        // indexes past the button count.
        if (commandId < DbuTraceToolBar::kFirstCommand)
            return false;
        // Command 37446, for example, asks for the tooltip of button 1.
        return owner_.GetButtonTooltip(static_cast<int32_t>(commandId - DbuTraceToolBar::kFirstCommand),
                                       text);
    }

private:
    DbuTraceToolBar& owner_;
};

} // namespace

class DbuTraceToolBar::Impl final : public DkNotifySubscriber
{
public:
    struct Button
    {
        int32_t position;
        DbuFeatureManager* manager;
        int32_t imageOff;
        int32_t imageOn;
    };

    // Routes the buttons' commands and their updates to the owner.
    class CommandHandler final : public UxCommandTarget
    {
    public:
        // Registration lasts exactly as long as the handler, so commands stop reaching the owner
        // once Impl is destroyed.
        explicit CommandHandler(Impl& impl) : impl_(impl) { UxAddCommandTarget(this); }
        ~CommandHandler() override { UxRemoveCommandTarget(this); }
        CommandHandler(const CommandHandler&) = delete;
        CommandHandler& operator=(const CommandHandler&) = delete;

        bool OnCommand(uint32_t commandId) override
        {
            if (commandId < kFirstCommand || commandId > kLastCommand)
                return false;
            impl_.owner.OnButton(static_cast<int32_t>(commandId - kFirstCommand));
            return true;
        }
        bool UpdateCommand(uint32_t commandId, bool& enabled, bool& checked) override
        {
            if (commandId < kFirstCommand || commandId > kLastCommand)
                return false;
            checked = false;
            // Buttons are never shown ticked; the image alone tells whether the feature is on.
            return impl_.UpdateButton(static_cast<int32_t>(commandId - kFirstCommand), enabled);
        }

    private:
        Impl& impl_;
    };

    // Subscribing later, in the body, means no notification can arrive before every member, the
    // handler included, is constructed.
    Impl(DbuTraceToolBar& owner, std::string name, int32_t count)
        : DkNotifySubscriber(DkSubscribeLater{}), resourceName(std::move(name)), buttonCount(count),
          handler(*this), owner(owner)
    {
        Subscribe();
    }
    // Unsubscribing first keeps notifications from reaching members that are about to be
    // destroyed.
    ~Impl() override { Unsubscribe(); }

    void Notify(uint8_t code) override
    {
        if (code == kNotifyShow)
            ShowToolBar();
        else if (code == kNotifyHide)
            HideToolBar();
    }

    void ShowToolBar()
    {
        // A repeated show notification keeps the existing bar instead of rebuilding it.
        if (shown)
            return;
        shown = std::make_unique<TraceToolBar>(resourceName, owner);
        shown->Show();
        UxToolBarImpl& bar = shown->Impl();
        bar.SetButtonCount(buttonCount);
        // Buttons start with their off image and style 0; the next command update sets the on
        // image where the feature is on. Button n sits at its own resource position and answers
        // kFirstCommand + n.
        for (size_t n = 0; n < buttons.size(); ++n)
            bar.SetButtonInfo(buttons[n].position, kFirstCommand + static_cast<uint32_t>(n), 0,
                              buttons[n].imageOff);
    }

    void HideToolBar()
    {
        if (!shown)
            return;
        shown->Hide();
        // After the reset HostToolBar returns null, and UpdateButton leaves the images alone until
        // the bar is shown again.
        shown.reset();
    }

    // One command-update pass over button n: its enabled state, and the image that shows
    // whether its feature is on (set anew only when it changed).
    bool UpdateButton(int32_t n, bool& enabled)
    {
        if (n < 0 || n >= buttonCount || static_cast<size_t>(n) >= buttons.size())
            return false;
        const Button& button = buttons[static_cast<size_t>(n)];
        enabled = owner.IsButtonEnabled(n);
        const int32_t image =
            button.manager && button.manager->IsOn() && enabled ? button.imageOn : button.imageOff;
        if (shown)
        {
            UxToolBarImpl& bar = shown->Impl();
            const uint32_t commandId = kFirstCommand + static_cast<uint32_t>(n);
            uint32_t currentId = 0;
            uint32_t style = 0;
            int32_t currentImage = -1;
            // Leaves the button untouched when its info cannot be read, and rewrites it only when
            // the id or image differ, keeping the existing style.
            if (bar.GetButtonInfo(button.position, currentId, style, currentImage) &&
                (currentId != commandId || currentImage != image))
                bar.SetButtonInfo(button.position, commandId, style, image);
        }
        return true;
    }

    const std::string resourceName;
    const int32_t buttonCount;
    std::vector<Button> buttons;
    CommandHandler handler;
    std::unique_ptr<TraceToolBar> shown;
    DbuTraceToolBar& owner;
};

DbuTraceToolBar::DbuTraceToolBar(const std::string& resourceName, int32_t buttonCount)
    : impl_(std::make_unique<Impl>(*this, resourceName, buttonCount))
{
}

DbuTraceToolBar::~DbuTraceToolBar() = default;

void DbuTraceToolBar::AddFeatureButton(int32_t position, DbuFeatureManager* manager, int32_t imageOff,
                                       int32_t imageOn)
{
    impl_->buttons.push_back({position, manager, imageOff, imageOn});
}

void DbuTraceToolBar::OnButton(int32_t button)
{
    std::string text;
    // The log line starts on a new line so the multi-line tooltip stays readable.
    if (GetButtonTooltip(button, text))
        LogInfo("\n" + text);
}

bool DbuTraceToolBar::GetButtonTooltip(int32_t button, std::string& text)
{
    // Indexes outside both the declared count and the buttons actually added get no tooltip.
    if (button < 0 || button >= impl_->buttonCount || static_cast<size_t>(button) >= impl_->buttons.size())
        return false;
    DbuFeatureManager* manager = impl_->buttons[static_cast<size_t>(button)].manager;
    if (!manager)
        return false;
    // The first line is the on or off text with the feature's display name put in. Then each entry
    // that is on adds an indented line, so a feature held by two clients gives three lines.
    text = (ResFormat(FeatureText(manager->IsOn())) % manager->DisplayName()).Str();
    std::vector<FeatureMapping> entries;
    manager->CollectEntries(entries);
    for (const FeatureMapping& entry : entries)
        if (entry.on)
            text += "\n   " + entry.displayText;
    return true;
}

UxToolBar* DbuTraceToolBar::HostToolBar() const
{
    return impl_->shown.get();
}
