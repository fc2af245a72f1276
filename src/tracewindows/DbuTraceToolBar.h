#pragma once
// Tool bars whose buttons show analysis features: a button's image tells whether its feature is
// on, its tooltip names the feature and the clients that hold it on, and a click runs the
// button's action. The host tool bar exists while the kernel says trace may be shown.
#include <cstdint>
#include <memory>
#include <string>

class DbuFeatureManager;
class UxToolBar;

class DbuTraceToolBar
{
public:
    // Button n answers command kFirstCommand + n; a tool bar has at most five buttons.
    static constexpr uint32_t kFirstCommand = 37445;
    static constexpr uint32_t kLastCommand = 37449;

    DbuTraceToolBar(const std::string& resourceName, int32_t buttonCount);
    virtual ~DbuTraceToolBar();
    DbuTraceToolBar(const DbuTraceToolBar&) = delete;
    DbuTraceToolBar& operator=(const DbuTraceToolBar&) = delete;

    // Appends a button at a place of the tool-bar resource, showing a feature manager (not
    // owned) with one image while it is off and another while it is on.
    void AddFeatureButton(int32_t position, DbuFeatureManager* manager, int32_t imageOff, int32_t imageOn);

    // The button's action; this one writes the button's tooltip to the debug log.
    virtual void OnButton(int32_t button);
    virtual bool GetButtonTooltip(int32_t button, std::string& text);
    virtual bool IsButtonEnabled(int32_t button) = 0;

    // The shown host tool bar; null while hidden.
    UxToolBar* HostToolBar() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};
