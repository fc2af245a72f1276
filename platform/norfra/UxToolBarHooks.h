#pragma once
// The hooks through which a tool bar's owner answers for its buttons; every hook has a
// do-nothing default.
#include <cstdint>
#include <string>

class UxToolBarHooks
{
public:
    virtual ~UxToolBarHooks() = default;
    // The tooltip of a button; false when the owner has none.
    virtual bool GetToolTip(uint32_t /*commandId*/, std::string& /*text*/) { return false; }
    virtual bool HandleButtonDropDown(uint32_t /*commandId*/) { return false; }
    virtual void ButtonPressed(uint32_t /*commandId*/, int32_t /*flags*/) {}
    virtual void ButtonReleased(uint32_t /*commandId*/, int32_t /*flags*/) {}
    virtual void ToolBarShown() {}
    virtual void ToolBarHidden() {}
};
