#pragma once
// How the trace providers follow the kernel: execution resumed or the user moved on (codes 1 and
// 15) ends browsing; a new download or reset (2) empties every store; trace may now be shown (7).
#include "kernelapi/DkNotifySubscriber.h"

class DbuTraceNotifySubscriber : public DkNotifySubscriber
{
public:
    DbuTraceNotifySubscriber();
    ~DbuTraceNotifySubscriber() override;
    void Notify(uint8_t code) override;
};
