#pragma once
// The timeline service of a separate front end, as the log keepers use it: after each converted
// fragment a keeper tells the front end which time range of its channels has new records. The
// front-end services install it; behind any other host there is none.
#include <cstdint>
#include <string>

class DbuLogTimelineService
{
public:
    // `channelPattern` names the log's channels ("eventLog.*"); times in nanoseconds. Sent
    // without waiting for a reply.
    virtual void SendDataAvailableNotification(const std::string& channelPattern, uint64_t firstNs,
                                               uint64_t lastNs) = 0;

protected:
    ~DbuLogTimelineService() = default;
};

// The installed service, or null. Keepers take it when they are made behind the front end.
DbuLogTimelineService* DbuFindLogTimelineService();
void DbuSetLogTimelineService(DbuLogTimelineService* service);
