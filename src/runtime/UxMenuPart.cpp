/*
 * Each constructor builds the framework's menu part from the driver resource module as it stands
 * at that moment, so a menu made before SetDriverResourceModule gets a null module; Show and Hide
 * only forward to that part.
 */
#include "runtime/UxMenuPart.h"

#include "runtime/UxResourceModule.h"

#include "norfra/UxMenuPartImpl.h"

UxMenuPart::UxMenuPart(const std::string& menuName, void* menuHandle)
    : impl_(std::make_unique<UxMenuPartImpl>(DriverResourceModule(), menuName, menuHandle))
{
}

UxMenuPart::UxMenuPart(const std::string& menuName, const std::string& secondName)
    : impl_(std::make_unique<UxMenuPartImpl>(DriverResourceModule(), menuName, secondName))
{
}

UxMenuPart::UxMenuPart(const std::string& menuName, uint32_t resourceId)
    : impl_(std::make_unique<UxMenuPartImpl>(DriverResourceModule(), menuName, resourceId))
{
}

UxMenuPart::~UxMenuPart() = default;

void UxMenuPart::Show()
{
    impl_->Show();
}

void UxMenuPart::Hide()
{
    impl_->Hide();
}
