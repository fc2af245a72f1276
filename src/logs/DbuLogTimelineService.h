#pragma once
// The timeline service of a separate front end, as the logs use it: after each converted
// fragment a keeper tells the front end which time range of its channels has new records, each
// log tells it when the CPU clock changed, and the channel registry tells it which channels came
// and went and when a log's channels were switched.
// The front-end services install it; behind any other host there is none.
//
// Every send returns at once: the service queues what it sends, so that neither a keeper's
// updater nor a thread that changes the registry ever waits on the front end's socket.
#include <cstdint>
#include <string>

class DbuLogTimelineService
{
public:
    // `channelPattern` names the log's channels ("eventLog.*"); times in nanoseconds.
    virtual void SendDataAvailableNotification(const std::string& channelPattern, uint64_t firstNs,
                                               uint64_t lastNs) = 0;
    // A clock's base frequency changed; `cpuClock` is the SWO CPU clock in Hz (1 without SWO).
    virtual void SendCpuClockChangedNotification(uint64_t cpuClock) = 0;
    virtual void SendChannelAvailableNotification(const std::string& name,
                                                  const std::wstring& displayName) = 0;
    virtual void SendChannelRemovedNotification(const std::string& name) = 0;
    virtual void SendEnablementChangedNotification(const std::string& channelPattern, bool enabled) = 0;

protected:
    ~DbuLogTimelineService() = default;
};

// The installed service, or null. Keepers take it when they are made behind the front end; the
// channel registry asks for it at each change.
DbuLogTimelineService* DbuFindLogTimelineService();
void DbuSetLogTimelineService(DbuLogTimelineService* service);
