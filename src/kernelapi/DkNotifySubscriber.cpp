/*
 * Keeps the registry of notification subscribers and delivers kernel notifications to them without
 * holding the registry's lock during any Notify. Each subscriber has an entry in a std::list. A
 * dispatch records its thread in the entry's callers while Notify runs. Unsubscribe clears the
 * entry's subscriber and waits on the condition variable until no other thread is still in
 * callers. Entries are erased only by PurgeUnused once dispatchDepth is zero, so a dispatch's
 * iterator stays valid. Kernel codes are first mapped to subscriber codes through a fixed table.
 */
#include "kernelapi/DkNotifySubscriber.h"

#include "kernelapi/DkNotifications.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

struct SubscriberEntry
{
    DkNotifySubscriber* subscriber;
    // Threads inside this subscriber's Notify right now (a thread appears once per nesting).
    std::vector<std::thread::id> callers;
    // Unsubscribers waiting for those callers; the entry stays until they are done.
    int waiters = 0;
};

// Entries are only erased while no dispatch runs, so a dispatch can hold an iterator across
// the unlocked Notify calls; entries appended meanwhile are reached by the same walk.
struct SubscriberRegistry
{
    std::mutex mutex;
    std::condition_variable callerLeft;
    std::list<SubscriberEntry> entries;
    // Number of dispatches running on any thread, nested ones included; purging waits until it is
    // zero.
    int dispatchDepth = 0;

    void PurgeUnused()
    {
        // An entry goes only when it is unsubscribed, no thread is inside it and no unsubscriber
        // still holds an iterator to it.
        entries.remove_if([](const SubscriberEntry& entry)
                          { return !entry.subscriber && entry.callers.empty() && entry.waiters == 0; });
    }
};

SubscriberRegistry& Subscribers()
{
    static SubscriberRegistry registry;
    return registry;
}

// Kernel codes 0 to 32 and what the subscribers see of them.
constexpr int kLastKernelCode = 32;
constexpr std::array<uint8_t, kLastKernelCode + 1> kSubscriberCodes = []
{
    std::array<uint8_t, kLastKernelCode + 1> codes{};
    codes[0] = 0;
    codes[1] = 1;
    // Kernel codes 2 and 3 become 31 and 32, and codes 4 to 32 shift down by two, so kernel 16
    // reaches subscribers as 14.
    codes[2] = 31;
    codes[3] = 32;
    for (int code = 4; code <= kLastKernelCode; ++code)
        codes[code] = static_cast<uint8_t>(code - 2);
    return codes;
}();

} // namespace

DkNotifySubscriber::DkNotifySubscriber()
{
    Subscribe();
}

// Does not subscribe; nothing is delivered to this object until Subscribe is called.
DkNotifySubscriber::DkNotifySubscriber(DkSubscribeLater) {}

void DkNotifySubscriber::Subscribe()
{
    SubscriberRegistry& registry = Subscribers();
    std::lock_guard lock(registry.mutex);
    // Subscribing twice is harmless: an existing entry for this object is kept.
    const bool subscribed =
        std::any_of(registry.entries.begin(), registry.entries.end(),
                    [this](const SubscriberEntry& candidate) { return candidate.subscriber == this; });
    if (!subscribed)
        registry.entries.push_back(SubscriberEntry{this, {}, 0});
}

DkNotifySubscriber::~DkNotifySubscriber()
{
    Unsubscribe();
}

void DkNotifySubscriber::Notify(uint8_t) {}

void DkNotifySubscriber::Unsubscribe()
{
    SubscriberRegistry& registry = Subscribers();
    std::unique_lock lock(registry.mutex);
    const auto entry =
        std::find_if(registry.entries.begin(), registry.entries.end(),
                     [this](const SubscriberEntry& candidate) { return candidate.subscriber == this; });
    if (entry == registry.entries.end())
        return;
    // Clearing the pointer stops any dispatch from starting a new Notify on this object.
    entry->subscriber = nullptr;
    // A Notify on this thread (the subscriber destroying itself) is not waited for.
    const std::thread::id self = std::this_thread::get_id();
    // While waiters is non-zero the entry is not purged, so `entry` stays valid while the lock is
    // released inside wait.
    ++entry->waiters;
    registry.callerLeft.wait(lock,
                             [&]
                             {
                                 // The wait ends once every remaining caller is this thread, so a
                                 // subscriber that destroys itself from a nested Notify (callers
                                 // {self, self}) does not deadlock.
                                 return std::all_of(entry->callers.begin(), entry->callers.end(),
                                                    [self](std::thread::id caller)
                                                    { return caller == self; });
                             });
    --entry->waiters;
    // While a dispatch runs, the emptied entry is left for that dispatch to purge.
    if (registry.dispatchDepth == 0)
        registry.PurgeUnused();
}

int MapKernelNotification(int32_t kernelCode)
{
    // Codes below 0 or above 32, such as 40, reach no subscriber.
    if (kernelCode < 0 || kernelCode > kLastKernelCode)
        return -1;
    return kSubscriberCodes[static_cast<size_t>(kernelCode)];
}

void DispatchKernelNotification(int32_t kernelCode)
{
    const int mapped = MapKernelNotification(kernelCode);
    if (mapped < 0)
        return;
    const auto code = static_cast<uint8_t>(mapped);
    const std::thread::id self = std::this_thread::get_id();

    SubscriberRegistry& registry = Subscribers();
    std::unique_lock lock(registry.mutex);
    ++registry.dispatchDepth;
    for (auto entry = registry.entries.begin(); entry != registry.entries.end(); ++entry)
    {
        DkNotifySubscriber* subscriber = entry->subscriber;
        if (!subscriber)
            continue;
        // Recorded before unlocking, so a concurrent Unsubscribe waits until this call returns.
        entry->callers.push_back(self);
        lock.unlock();
        try
        {
            subscriber->Notify(code);
        }
        catch (...)
        {
            // One subscriber's failure must not keep the others from hearing the code.
        }
        lock.lock();
        // Removes one occurrence of this thread, so an outer dispatch on the same thread keeps its
        // own record.
        entry->callers.erase(std::find(entry->callers.begin(), entry->callers.end(), self));
        // Wakes every waiting unsubscriber; each rechecks only its own entry.
        registry.callerLeft.notify_all();
    }
    if (--registry.dispatchDepth == 0)
        registry.PurgeUnused();
}

void SendKernelNotification(uint32_t kernelCode)
{
    if (const auto send = KernelOp<DkKopFn_Notify_Send>(DkKop_Notify_Send))
        send(kernelCode);
}

void NotifyUserBreakpointsChanged()
{
    SendKernelNotification(DkNotifyUserBreakpointsChanged);
}
void NotifyBreakpointsChanged()
{
    SendKernelNotification(DkNotifyBreakpointsChanged);
}
void SendKernelNotification26()
{
    // Sends kernel code 26, which subscribers receive as 24.
    SendKernelNotification(DkNotifyProfileRefreshed);
}
void NotifyServicesChanged()
{
    SendKernelNotification(DkNotifyServicesChanged);
}
