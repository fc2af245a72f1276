/*
 * Each tool bar takes the next number from a module-wide counter and gives it to its framework
 * part, together with the driver resource module read at that moment and itself as the hooks
 * object. The other methods forward to that part or to its static key and id mapping.
 */
#include "runtime/UxToolBar.h"

#include "runtime/UxResourceModule.h"

#include "norfra/UxToolBarImpl.h"

namespace
{
// Process-wide and unguarded: tool bars are made on the user-interface thread.
int lastToolBarNumber = 0;
} // namespace

// number_ is declared before impl_, so it is already set when impl_'s initializer reads it; the
// third tool bar built passes 3.
UxToolBar::UxToolBar(uint32_t resourceId, CFrameWnd* frame, bool floating)
    : number_(++lastToolBarNumber), impl_(std::make_unique<UxToolBarImpl>(DriverResourceModule(), number_,
                                                                          resourceId, this, frame, floating))
{
}

UxToolBar::UxToolBar(const std::string& resourceName, CFrameWnd* frame, bool floating)
    : number_(++lastToolBarNumber), impl_(std::make_unique<UxToolBarImpl>(
                                        DriverResourceModule(), number_, resourceName, this, frame, floating))
{
}

UxToolBar::~UxToolBar() = default;

void UxToolBar::Show()
{
    impl_->Show();
}

void UxToolBar::Hide()
{
    impl_->Hide();
}

CToolBar* UxToolBar::ToolBar()
{
    return impl_->ToolBar();
}

std::string UxToolBar::GetKey(uint32_t commandId)
{
    return UxToolBarImpl::GetKey(commandId);
}

uint32_t UxToolBar::GetId(const std::string& key)
{
    return UxToolBarImpl::GetId(key);
}
