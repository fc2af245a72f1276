#include "norfra/UxHostDialogUser.h"

#include <mutex>

namespace
{

struct HostDialogUserSlot
{
    std::mutex mutex;
    UxHostDialogUser user;
};

HostDialogUserSlot& Slot()
{
    static HostDialogUserSlot slot;
    return slot;
}

} // namespace

void UxSetHostDialogUser(UxHostDialogUser user)
{
    HostDialogUserSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.user = std::move(user);
}

UxHostDialogUser UxGetHostDialogUser()
{
    HostDialogUserSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.user;
}
