#pragma once
// The driver's menus: thin owners of the framework's menu parts, created with the driver's
// resource module.
#include <cstdint>
#include <memory>
#include <string>

class UxMenuPartImpl;

class UxMenuPart
{
public:
    UxMenuPart(const std::string& menuName, void* menuHandle);
    UxMenuPart(const std::string& menuName, const std::string& secondName);
    UxMenuPart(const std::string& menuName, uint32_t resourceId);
    virtual ~UxMenuPart();
    UxMenuPart(const UxMenuPart&) = delete;
    UxMenuPart& operator=(const UxMenuPart&) = delete;

    void Show();
    void Hide();
    UxMenuPartImpl& Impl() { return *impl_; }

private:
    std::unique_ptr<UxMenuPartImpl> impl_;
};
