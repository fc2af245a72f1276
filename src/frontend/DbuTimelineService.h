#pragma once
// The timeline service behind a front end apart from the host: the front end lists the logs'
// timeline channels, reads their records and overflow marks for a time range, switches them and
// releases them through nine numbered methods, and hears of new data, a changed CPU clock and
// channels that come, go or are switched through five kinds of notification.
//
// Channels travel as handles that are keys of the service's own table, never addresses. A handle
// is counted: each method 9 that finds the channel hands out its handle once more, each method 8
// gives one back, and the handle goes when the last is given back. Releasing never takes the
// channel out of the registry: whoever else holds it (another part of the front end, the host's
// own timeline) keeps it, and the channel object lives while the registry or a handle holds it.
// A handle the service did not hand out, or whose holds were all given back, is refused with a
// failure, as is a call that lacks an argument or a range that ends before it starts.
//
// A range's records and marks are cut after kMaxRecordsPerReply at a change of time; the reply's
// "to" is then the time of the last one it holds, and the front end continues from the next
// nanosecond (the first record of that reply repeats the one in force there).
//
// Notifications are queued and sent by the service's own thread: the keepers' updaters and the
// threads that change the channel registry never wait on the front end's socket. A new-data
// notification that finds one of its log still waiting, in that queue or in the connection's,
// widens that one's range instead of waiting too, so a front end that reads slowly gets fewer,
// wider ranges, both queues stay small, and an answer waits behind at most one of each log.
#include "abi/DkService.h"
#include "frontend/ZulRpcConventions.h"
#include "logs/DbuLogTimelineService.h"
#include "logs/DbuTimelineChannel.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace zul
{
class DebugCommand;
}
namespace veskRPC
{
class Value;
} // namespace veskRPC

class DbuTimelineService;
class VksFrontendService;

struct DbuTimelineDataAvailableNotification
{
    std::string channelName;
    uint64_t firstTime = 0;
    uint64_t lastTime = 0;
    bool flag = false;
};

struct DbuTimelineCpuClockChangedNotification
{
    uint64_t cpuClock = 0;
};

struct DbuTimelineChannelAvailableNotification
{
    std::string name;
    std::wstring displayName;
};

struct DbuTimelineChannelRemovedNotification
{
    std::string channelName;
};

struct DbuTimelineEnablementChangedNotification
{
    std::string channelName;
    bool enabled = false;
};

// The value lists of the records, in their wire order; reading checks the count, says on `out`
// when it is wrong and then answers the default record.
void DbuTimelineWrite(const DbuTimelineDataAvailableNotification& record, veskRPC::Value& list);
void DbuTimelineWrite(const DbuTimelineCpuClockChangedNotification& record, veskRPC::Value& list);
void DbuTimelineWrite(const DbuTimelineChannelAvailableNotification& record, veskRPC::Value& list);
void DbuTimelineWrite(const DbuTimelineChannelRemovedNotification& record, veskRPC::Value& list);
void DbuTimelineWrite(const DbuTimelineEnablementChangedNotification& record, veskRPC::Value& list);
void DbuTimelineWrite(const DbuTimelineChannelInfo& record, veskRPC::Value& list);
template <class Record> Record DbuTimelineRead(const veskRPC::Value& list, std::ostream& out);

// Receives the front end's commands for the service and passes them on.
class DbuTimelineServiceFrontendListener : public RpcServiceListener<DbuTimelineService>
{
public:
    using RpcServiceListener::RpcServiceListener;
};

class DbuTimelineService : public DkService, public DbuLogTimelineService
{
public:
    static constexpr const char* kServiceId = "com.zel.ide.debugger.timeline.service";
    static constexpr uint64_t kMaxRecordsPerReply = 100000;

    // Installs itself as the logs' timeline service; `frontend` is where notifications go (the
    // process-wide connection when null).
    explicit DbuTimelineService(VksFrontendService* frontend = nullptr);
    ~DbuTimelineService() override;
    DbuTimelineService(const DbuTimelineService&) = delete;
    DbuTimelineService& operator=(const DbuTimelineService&) = delete;

    const char* GetServiceTypeId() const override { return typeId_.c_str(); }
    const char* GetProviderId() const override { return providerId_.c_str(); }

    // Runs one remote call and answers it with one reply or one failure through `frontend`.
    void OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command);

    // Each sends its record to the front end. Non-blocking, it is queued and the answer is true;
    // blocking, the trace lines go to standard output, the record and `text` become what the
    // front end sent back and the answer is whether a reply came.
    bool SendDataAvailableNotification(DbuTimelineDataAvailableNotification& record, std::string& text,
                                       bool blocking);
    bool SendCpuClockChangedNotification(DbuTimelineCpuClockChangedNotification& record, std::string& text,
                                         bool blocking);
    bool SendChannelAvailableNotification(DbuTimelineChannelAvailableNotification& record, std::string& text,
                                          bool blocking);
    bool SendChannelRemovedNotification(DbuTimelineChannelRemovedNotification& record, std::string& text,
                                        bool blocking);
    bool SendEnablementChangedNotification(DbuTimelineEnablementChangedNotification& record,
                                           std::string& text, bool blocking);

    // What the logs send, all non-blocking.
    void SendDataAvailableNotification(const std::string& channelPattern, uint64_t firstNs,
                                       uint64_t lastNs) override;
    void SendCpuClockChangedNotification(uint64_t cpuClock) override;
    void SendChannelAvailableNotification(const std::string& name, const std::wstring& displayName) override;
    void SendChannelRemovedNotification(const std::string& name) override;
    void SendEnablementChangedNotification(const std::string& channelPattern, bool enabled) override;

    // Waits until every queued notification has been handed to the connection.
    void Drain();

private:
    struct Call;
    struct Outgoing;

    std::string ListChannels(Call& call);
    std::string ReadRange(Call& call, bool marks);
    std::string Switch(Call& call);
    std::string Query(Call& call, bool info);
    std::string Release(Call& call);
    std::string Find(Call& call);
    // The channel of a handle argument; the failure reason when there is none.
    std::string Lookup(const veskRPC::Value& handle, std::shared_ptr<DbuTimelineChannel>& channel);

    template <class Record> bool SendBlocking(Record& record, std::string& text);
    void Queue(Outgoing outgoing);
    void SendData(const DbuTimelineDataAvailableNotification& record, const std::string& text);
    void SendLoop();

    std::string typeId_;
    std::string providerId_;
    std::unique_ptr<DbuTimelineServiceFrontendListener> listener_;
    VksFrontendService* frontend_ = nullptr;

    struct HandleEntry
    {
        std::shared_ptr<DbuTimelineChannel> channel;
        // The front end's holds on the handle: method 9's answers not yet given back by method 8.
        uint64_t holders = 0;
    };
    std::mutex handlesMutex_;
    std::map<int64_t, HandleEntry> handles_;
    int64_t nextHandle_ = 1;

    std::mutex outboxMutex_;
    std::condition_variable outboxChanged_;
    std::deque<Outgoing> outbox_;
    bool sending_ = false;
    bool stopping_ = false;
    std::thread sender_;
};
