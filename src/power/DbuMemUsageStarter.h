#pragma once
// How a session gets its memory usage log. At every session's start (while the breakpoints are
// loaded) the driver asks whether the project defines the argument variable "$MEMORY_USAGE$";
// when it does, a starter waits for the session's start notification, makes the manager and
// starts it, and the same notification starts the sampling. At the session's end the sampling
// stops and the manager goes, so that the next session of the same library load samples again.
//
// Without the variable nothing of the log exists. A process whose memory figure cannot be read
// gets no log either, and one warning.
#include "kernelapi/DkNotifySubscriber.h"

#include <cstdint>

class DbuMemUsageManager;

class DbuMemUsageStarter final : public DkNotifySubscriber
{
public:
    ~DbuMemUsageStarter() override;
    // 7, the session started: the manager is made, once per session.
    void Notify(uint8_t code) override;
};

void DbuMemUsageSessionStart();
// Always 0.
int DbuMemUsageSessionEnd();
// The session's manager, or null. Its pointer is taken under the log's lock; the manager
// itself is used on the host's threads that start and end sessions and pump the windows.
DbuMemUsageManager* GetMemUsageManager();
// Hooks the session start and end into the driver's loading and saving of the breakpoints, and
// lends the timeline's memory stripe the log; once, when the library is loaded.
void InstallMemUsage();
