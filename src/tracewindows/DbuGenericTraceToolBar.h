#pragma once
// The trace tool bar for a front end that draws its own tool bar: it asks the library over the
// remote-call service for the buttons, their state and tooltips, and reports clicks. Objects
// travel as small handles; an unknown handle is refused.
#include <cstdint>
#include <string>

class DbuGenericTraceToolBar
{
public:
    virtual ~DbuGenericTraceToolBar() = default;
    virtual int32_t GetButtonCount() = 0;
    virtual std::string GetButtonName(int32_t button) = 0;
    virtual bool IsButtonOn(int32_t button) = 0;
    virtual bool IsButtonEnabled(int32_t button) = 0;
    virtual std::string GetButtonTooltip(int32_t button) = 0;
    virtual void OnButton(int32_t button) = 0;
};

// One button, "ETM", for core 0's primary full trace.
class JLinkGenericTraceToolBar final : public DbuGenericTraceToolBar
{
public:
    JLinkGenericTraceToolBar();
    int32_t GetButtonCount() override;
    std::string GetButtonName(int32_t button) override;
    bool IsButtonOn(int32_t button) override;
    bool IsButtonEnabled(int32_t button) override;
    std::string GetButtonTooltip(int32_t button) override;
    void OnButton(int32_t button) override;
};

// The front end's remote-call ids of the generic tool bar.
namespace GenericTraceToolBarCall
{
constexpr int32_t kIsButtonEnabled = 14;
constexpr int32_t kOnButton = 15;
constexpr int32_t kIsButtonOn = 16;
constexpr int32_t kGetButtonTooltip = 17;
constexpr int32_t kGetButtonName = 18;
constexpr int32_t kGetButtonCount = 19;
constexpr int32_t kDestroy = 20;
constexpr int32_t kCreate = 21;
} // namespace GenericTraceToolBarCall

struct GenericTraceToolBarReply
{
    // False for an unknown call or handle.
    bool ok = false;
    // The created tool bar's handle (create), the count (count), or 0/1 (on, enabled).
    int64_t number = 0;
    // The name or tooltip.
    std::string text;
};

// Runs one remote call; `handle` names the tool bar (unused by create), `button` the button.
GenericTraceToolBarReply CallGenericTraceToolBar(int32_t callId, uint32_t handle, int32_t button);
