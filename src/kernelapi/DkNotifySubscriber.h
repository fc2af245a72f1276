#pragma once
#include <cstdint>

// A driver object that hears kernel notifications from construction to destruction.
//
// Dispatch runs on the kernel's threads and the driver's own, possibly at once, and a Notify
// may create or destroy subscribers, itself included. Unsubscribing waits until no other
// thread is inside this subscriber's Notify, so a destroyed subscriber is never reached.
// A derived class that can be destroyed while another thread dispatches calls Unsubscribe
// first in its own destructor, before its members go.
class DkNotifySubscriber
{
public:
    DkNotifySubscriber();
    virtual ~DkNotifySubscriber();
    DkNotifySubscriber(const DkNotifySubscriber&) = delete;
    DkNotifySubscriber& operator=(const DkNotifySubscriber&) = delete;

    virtual void Notify(uint8_t code);

protected:
    // A subscriber that another thread could reach while its derived parts are still being made
    // subscribes later, once it is whole (Subscribe).
    struct Later
    {
    };
    explicit DkNotifySubscriber(Later);
    void Subscribe();
    void Unsubscribe();
};
