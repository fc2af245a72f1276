#pragma once
// The driver's tool bars: thin owners of the framework's tool bars, numbered 1, 2, 3... in the
// order they are created within the module. A derived tool bar answers for its buttons through
// the hooks (the trace windows' tool bar gives the buttons' tooltips).
#include "norfra/UxToolBarHooks.h"

#include <cstdint>
#include <memory>
#include <string>

class CFrameWnd;
class CToolBar;
class UxToolBarImpl;

class UxToolBar : public UxToolBarHooks
{
public:
    UxToolBar(uint32_t resourceId, CFrameWnd* frame, bool floating);
    UxToolBar(const std::string& resourceName, CFrameWnd* frame, bool floating);
    ~UxToolBar() override;
    UxToolBar(const UxToolBar&) = delete;
    UxToolBar& operator=(const UxToolBar&) = delete;

    void Show();
    void Hide();
    CToolBar* ToolBar();
    int Number() const { return number_; }
    UxToolBarImpl& Impl() { return *impl_; }

    static std::string GetKey(uint32_t commandId);
    static uint32_t GetId(const std::string& key);

private:
    int number_;
    std::unique_ptr<UxToolBarImpl> impl_;
};
