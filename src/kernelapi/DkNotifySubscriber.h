#pragma once
#include <cstdint>

// A driver object that hears kernel notifications from construction to destruction.
//
// Dispatch runs on the kernel's threads and the driver's own, possibly at once, and a Notify
// may create or destroy subscribers, itself included. Unsubscribing waits until no other
// thread is inside this subscriber's Notify, so a destroyed subscriber is never reached.
// A derived class that can be destroyed while another thread dispatches calls Unsubscribe
// first in its own destructor, before its members go. One that can be made while another
// thread dispatches is made unsubscribed (`DkSubscribeLater`) and subscribes once it is whole,
// so that no dispatch reaches it half made.
struct DkSubscribeLater
{
};

class DkNotifySubscriber
{
public:
    DkNotifySubscriber();
    explicit DkNotifySubscriber(DkSubscribeLater);
    virtual ~DkNotifySubscriber();
    DkNotifySubscriber(const DkNotifySubscriber&) = delete;
    DkNotifySubscriber& operator=(const DkNotifySubscriber&) = delete;

    virtual void Notify(uint8_t code);

protected:
    // Does nothing while subscribed.
    void Subscribe();
    void Unsubscribe();
};
