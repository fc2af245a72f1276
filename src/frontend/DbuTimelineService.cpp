/*
 * Serves the front end's timeline calls and carries timeline notifications to it. OnCommand checks
 * a method number from 1 to 9 against kTimelineMethodArguments and passes a reply built from the
 * request to a handler. Channels appear to the front end as handles into handles_, each counting
 * its holders, so a Find must be matched by a Release. Notifications either go at once and wait
 * for the front end's answer, or are queued in outbox_ for the sender thread. Data-available
 * notifications of one channel are merged while they wait, both in the outbox and in the front
 * end's own merging send. Records travel as value lists written and read by the DbuTimelineWrite
 * and DbuTimelineRead pairs, whose field order must match.
 */
#include "frontend/DbuTimelineService.h"

#include "driver/TdInterruptTarget.h"
#include "frontend/ZulRpcConventions.h"
#include "norfra/UxText.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksTraceLog.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>

namespace
{

// The arguments each method needs, by method number.
constexpr int kTimelineMethodArguments[] = {-1, 0, 1, 4, 2, 4, 1, 1, 1, 1};
// The argument of a "send" request that carries the record.
constexpr int kTimelineRecordArgument = 5;

template <class Record> struct TimelineRecordTraits;

// kName is the record's type name as text, under which the record is sent. kCount is the number of
// list values that DbuTimelineRead requires.
#define TIMELINE_RECORD_TRAITS(Record, count)                                                                \
    template <> struct TimelineRecordTraits<Record>                                                          \
    {                                                                                                        \
        static constexpr const char* kName = #Record;                                                        \
        static constexpr int kCount = count;                                                                 \
    };
TIMELINE_RECORD_TRAITS(DbuTimelineDataAvailableNotification, 4)
TIMELINE_RECORD_TRAITS(DbuTimelineCpuClockChangedNotification, 1)
TIMELINE_RECORD_TRAITS(DbuTimelineChannelAvailableNotification, 2)
TIMELINE_RECORD_TRAITS(DbuTimelineChannelRemovedNotification, 1)
TIMELINE_RECORD_TRAITS(DbuTimelineEnablementChangedNotification, 2)
TIMELINE_RECORD_TRAITS(DbuTimelineChannelInfo, 2)
#undef TIMELINE_RECORD_TRAITS

// Widens `waiting`, new data of one log not yet sent, by the range of `newer`: the front end then
// learns of both.
void TimelineWiden(DbuTimelineDataAvailableNotification& waiting,
                   const DbuTimelineDataAvailableNotification& newer)
{
    // Worked number: waiting 100 to 200 and newer 150 to 300 become 100 to 300. The waiting record
    // keeps its channel and flag.
    waiting.firstTime = std::min(waiting.firstTime, newer.firstTime);
    waiting.lastTime = std::max(waiting.lastTime, newer.lastTime);
}

veskRPC::Value& TimelineAdd(veskRPC::Value& list)
{
    return *list.add_values();
}

void TimelineRead(const veskRPC::Value& list, DbuTimelineDataAvailableNotification& record)
{
    record.channelName = list.values(0).string_value();
    // The list holds lastTime before firstTime. DbuTimelineWrite uses the same order, and both
    // must change together.
    record.lastTime = static_cast<uint64_t>(list.values(1).int64_value());
    record.firstTime = static_cast<uint64_t>(list.values(2).int64_value());
    record.flag = list.values(3).bool_value();
}

void TimelineRead(const veskRPC::Value& list, DbuTimelineCpuClockChangedNotification& record)
{
    record.cpuClock = static_cast<uint64_t>(list.values(0).int64_value());
}

void TimelineRead(const veskRPC::Value& list, DbuTimelineChannelAvailableNotification& record)
{
    // The display name passes through UxM2U here and UxU2M on write, so the two must stay paired.
    record.displayName = UxM2U(list.values(0).string_value());
    record.name = list.values(1).string_value();
}

void TimelineRead(const veskRPC::Value& list, DbuTimelineChannelRemovedNotification& record)
{
    record.channelName = list.values(0).string_value();
}

void TimelineRead(const veskRPC::Value& list, DbuTimelineEnablementChangedNotification& record)
{
    record.enabled = list.values(0).bool_value();
    record.channelName = list.values(1).string_value();
}

void TimelineRead(const veskRPC::Value& list, DbuTimelineChannelInfo& record)
{
    record.displayName = UxM2U(list.values(0).string_value());
    record.name = list.values(1).string_value();
}

} // namespace

void DbuTimelineWrite(const DbuTimelineDataAvailableNotification& record, veskRPC::Value& list)
{
    // Every writer clears the list first, so a reused Value holds only this record's fields.
    list.Clear();
    TimelineAdd(list).set_string_value(record.channelName);
    TimelineAdd(list).set_int64_value(static_cast<int64_t>(record.lastTime));
    TimelineAdd(list).set_int64_value(static_cast<int64_t>(record.firstTime));
    TimelineAdd(list).set_bool_value(record.flag);
}

void DbuTimelineWrite(const DbuTimelineCpuClockChangedNotification& record, veskRPC::Value& list)
{
    list.Clear();
    TimelineAdd(list).set_int64_value(static_cast<int64_t>(record.cpuClock));
}

void DbuTimelineWrite(const DbuTimelineChannelAvailableNotification& record, veskRPC::Value& list)
{
    list.Clear();
    TimelineAdd(list).set_string_value(UxU2M(record.displayName));
    TimelineAdd(list).set_string_value(record.name);
}

void DbuTimelineWrite(const DbuTimelineChannelRemovedNotification& record, veskRPC::Value& list)
{
    list.Clear();
    TimelineAdd(list).set_string_value(record.channelName);
}

void DbuTimelineWrite(const DbuTimelineEnablementChangedNotification& record, veskRPC::Value& list)
{
    list.Clear();
    TimelineAdd(list).set_bool_value(record.enabled);
    TimelineAdd(list).set_string_value(record.channelName);
}

void DbuTimelineWrite(const DbuTimelineChannelInfo& record, veskRPC::Value& list)
{
    list.Clear();
    TimelineAdd(list).set_string_value(UxU2M(record.displayName));
    TimelineAdd(list).set_string_value(record.name);
}

template <class Record> Record DbuTimelineRead(const veskRPC::Value& list, std::ostream& out)
{
    Record record;
    // A list of the wrong length is reported on out and yields the default-constructed record
    // instead of a partial read.
    if (list.values_size() != TimelineRecordTraits<Record>::kCount)
    {
        out << "Expected " << TimelineRecordTraits<Record>::kCount << " fields in incoming RPC data for "
            << TimelineRecordTraits<Record>::kName << ", got " << list.values_size()
            << ". Ignoring incoming RPC data.\n"
            << std::flush;
        return record;
    }
    TimelineRead(list, record);
    return record;
}

// Instantiates the template here for each of the six record types, so other files can call it for
// them without seeing its body.
template DbuTimelineDataAvailableNotification DbuTimelineRead(const veskRPC::Value&, std::ostream&);
template DbuTimelineCpuClockChangedNotification DbuTimelineRead(const veskRPC::Value&, std::ostream&);
template DbuTimelineChannelAvailableNotification DbuTimelineRead(const veskRPC::Value&, std::ostream&);
template DbuTimelineChannelRemovedNotification DbuTimelineRead(const veskRPC::Value&, std::ostream&);
template DbuTimelineEnablementChangedNotification DbuTimelineRead(const veskRPC::Value&, std::ostream&);
template DbuTimelineChannelInfo DbuTimelineRead(const veskRPC::Value&, std::ostream&);

// A notification waiting for the sender thread. New data keeps its record, so that a later one
// of the same log can widen it.
struct DbuTimelineService::Outgoing
{
    std::string typeName;
    std::string text;
    veskRPC::Value list;
    // Set only for data-available notifications, which SendLoop sends through SendData; the other
    // notifications carry their fields in list.
    std::optional<DbuTimelineDataAvailableNotification> data;
};

// One call's reply, made from the request: the handlers read their arguments from it and write
// their result and write-backs into it.
struct DbuTimelineService::Call
{
    zul::DebugCommand reply;

    veskRPC::RPCInvokeMethod& Body() { return RpcMutableCallBody(reply); }
    veskRPC::Value& Arg(int index) { return *Body().mutable_args(index); }
    veskRPC::Value& Result() { return *Body().mutable_return_value(); }
};

DbuTimelineService::DbuTimelineService(VksFrontendService* frontend)
    : typeId_(kServiceId), providerId_(kServiceId)
{
    listener_ = std::make_unique<DbuTimelineServiceFrontendListener>(typeId_, this);
    // A null frontend falls back to the process's front-end service.
    frontend_ = frontend ? frontend : VksFrontendService::GetFrontendService();
    // The sender thread starts before the service is set as the logs' timeline service.
    // Notifications queued once it is published therefore have a thread to send them.
    sender_ = std::thread([this] { SendLoop(); });
    DbuSetLogTimelineService(this);
    LogTrace("Service DbuTimelineService created.");
}

DbuTimelineService::~DbuTimelineService()
{
    // Unset only while it is still this service, so a service set in its place is left alone.
    if (DbuFindLogTimelineService() == this)
        DbuSetLogTimelineService(nullptr);
    // No call may arrive once the listener is gone.
    listener_.reset();
    {
        // stopping_ is set under outboxMutex_ so that SendLoop cannot miss the wake-up between
        // testing its condition and waiting.
        std::lock_guard lock(outboxMutex_);
        stopping_ = true;
    }
    outboxChanged_.notify_all();
    // SendLoop keeps sending until the outbox is empty, so join returns only after every queued
    // notification has gone out.
    sender_.join();
}

void DbuTimelineService::OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command)
{
    const veskRPC::RPCInvokeMethod& request = RpcCallBody(command);
    const int32_t number = request.method_id().int_value();
    // Numbers outside 1 to 9 are unknown. Inside that range, the table gives the least argument
    // count, checked before any handler reads an argument.
    if (number < 1 || number > 9)
    {
        frontend.SendFailure(command, RpcUnknownMethodReason(request), -1);
        return;
    }
    const int needed = kTimelineMethodArguments[number];
    if (request.args_size() < needed)
    {
        frontend.SendFailure(command,
                             "Method " + std::to_string(number) + " needs " + std::to_string(needed) +
                                 " arguments, got " + std::to_string(request.args_size()),
                             -1);
        return;
    }
    Call call{RpcMakeReply(command, typeId_)};
    std::string refusal;
    try
    {
        switch (number)
        {
        case 1:
            // Method 1 takes no arguments and answers the trace CPU clock.
            call.Result().set_int64_value(static_cast<int64_t>(GetTraceCpuClock()));
            break;
        case 2:
            refusal = ListChannels(call);
            break;
        case 3:
        case 5:
            // Methods 3 and 5 take the same arguments; 5 reads marks, 3 reads records.
            refusal = ReadRange(call, number == 5);
            break;
        case 4:
            refusal = Switch(call);
            break;
        case 6:
        case 7:
            refusal = Query(call, number == 7);
            break;
        case 8:
            refusal = Release(call);
            break;
        default:
            // Only method 9 is left here: finding a channel by name.
            refusal = Find(call);
            break;
        }
    }
    catch (const std::exception& failure)
    {
        refusal = "Method " + std::to_string(number) + " failed: " + failure.what();
    }
    if (!refusal.empty())
        frontend.SendFailure(command, refusal, -1);
    else
        frontend.SendCommand(call.reply);
}

std::string DbuTimelineService::Lookup(const veskRPC::Value& handle,
                                       std::shared_ptr<DbuTimelineChannel>& channel)
{
    const int64_t key = RpcReadHandle(handle);
    // The shared_ptr is copied under handlesMutex_, so the channel outlives the call even if a
    // Release erases the handle meanwhile.
    std::lock_guard lock(handlesMutex_);
    const auto found = handles_.find(key);
    if (found == handles_.end())
        return "Unknown handle " + std::to_string(key);
    channel = found->second.channel;
    return {};
}

std::string DbuTimelineService::ListChannels(Call& call)
{
    veskRPC::Value& list = call.Arg(0);
    std::vector<DbuTimelineChannelInfo> channels;
    // Each given value is read as one channel info; a value of the wrong length becomes a default
    // record.
    for (const veskRPC::Value& given : list.values())
        channels.push_back(DbuTimelineRead<DbuTimelineChannelInfo>(given, std::cout));
    DbuTimelineForEachChannel(channels);
    // The arg-0 list is rewritten from the vector after DbuTimelineForEachChannel has had it, so
    // the reply carries that vector.
    list.clear_values();
    for (const DbuTimelineChannelInfo& channel : channels)
        DbuTimelineWrite(channel, *list.add_values());
    return {};
}

std::string DbuTimelineService::ReadRange(Call& call, bool marks)
{
    std::shared_ptr<DbuTimelineChannel> channel;
    if (std::string refusal = Lookup(call.Arg(0), channel); !refusal.empty())
        return refusal;
    const uint64_t from = static_cast<uint64_t>(call.Arg(2).int64_value());
    const uint64_t to = static_cast<uint64_t>(call.Arg(3).int64_value());
    // A reversed range is refused: from 10 to 5 fails before the channel is asked.
    if (to < from)
        return "The range ends at " + std::to_string(to) + " before it starts at " + std::to_string(from);
    std::string text = call.Arg(1).string_value();
    // At most kMaxRecordsPerReply items are read. The text goes in and out through arg 1, and the
    // value the channel returns replaces arg 3 while arg 2 keeps from.
    const uint64_t end = marks ? channel->GetMarks(text, from, to, kMaxRecordsPerReply)
                               : channel->GetRecords(text, from, to, kMaxRecordsPerReply);
    call.Arg(1).set_string_value(std::move(text));
    call.Arg(2).set_int64_value(static_cast<int64_t>(from));
    call.Arg(3).set_int64_value(static_cast<int64_t>(end));
    return {};
}

std::string DbuTimelineService::Switch(Call& call)
{
    std::shared_ptr<DbuTimelineChannel> channel;
    if (std::string refusal = Lookup(call.Arg(0), channel); !refusal.empty())
        return refusal;
    const bool on = call.Arg(1).bool_value();
    channel->SetEnabled(on);
    // The state that was set is echoed back in arg 1.
    call.Arg(1).set_bool_value(on);
    return {};
}

std::string DbuTimelineService::Query(Call& call, bool info)
{
    std::shared_ptr<DbuTimelineChannel> channel;
    if (std::string refusal = Lookup(call.Arg(0), channel); !refusal.empty())
        return refusal;
    if (info)
        DbuTimelineWrite(channel->GetInfo(), call.Result());
    else
        call.Result().set_bool_value(channel->IsEnabled());
    return {};
}

std::string DbuTimelineService::Release(Call& call)
{
    const int64_t key = RpcReadHandle(call.Arg(0));
    // Handle 0 is never handed out, so releasing it does nothing.
    if (key == 0)
        return {};
    std::shared_ptr<DbuTimelineChannel> released;
    {
        std::lock_guard lock(handlesMutex_);
        const auto found = handles_.find(key);
        if (found == handles_.end())
            return "Unknown handle " + std::to_string(key);
        // Each Find raised holders. With holders at 2, one Release leaves 1 and the entry stays.
        if (--found->second.holders > 0)
            return {};
        released = std::move(found->second.channel);
        handles_.erase(found);
    }
    // The registry, and whoever else holds the channel, keep it; the last holder frees it, here
    // after the lock when that is this handle.
    return {};
}

std::string DbuTimelineService::Find(Call& call)
{
    const std::string name = call.Arg(0).string_value();
    int64_t handle = 0;
    // An unknown name answers handle 0.
    if (std::shared_ptr<DbuTimelineChannel> channel = DbuTimelineFindChannel(name))
    {
        std::lock_guard lock(handlesMutex_);
        for (auto& [known, held] : handles_)
            if (held.channel == channel)
            {
                handle = known;
                // The known handle is reused and its holders count rises, so the front end must
                // release it once per Find.
                ++held.holders;
            }
        if (!handle)
        {
            // nextHandle_ is read and raised under handlesMutex_; a new entry starts with one
            // holder.
            handle = nextHandle_++;
            handles_.emplace(handle, HandleEntry{std::move(channel), 1});
        }
    }
    RpcWriteHandle(call.Result(), handle);
    call.Result().set_bool_value(false);
    // The name is written back into arg 0 for the front end.
    call.Arg(0).set_string_value(name);
    return {};
}

template <class Record> bool DbuTimelineService::SendBlocking(Record& record, std::string& text)
{
    veskRPC::Value list;
    DbuTimelineWrite(record, list);
    // Sends at once and waits, with no handle. An answered record replaces the caller's, and a
    // wrongly sized one replaces it with the default record.
    const RpcSendAnswer answer = RpcSendRecord(frontend_, typeId_, TimelineRecordTraits<Record>::kName, text,
                                               true, std::nullopt, list, std::cout);
    if (answer.record)
        record = DbuTimelineRead<Record>(*answer.record, std::cout);
    if (answer.text)
        text = *answer.text;
    return answer.result;
}

void DbuTimelineService::Queue(Outgoing outgoing)
{
    {
        std::lock_guard lock(outboxMutex_);
        // A data notification for a channel that already waits only widens the waiting one and
        // returns. No item is added, so no wake-up is needed.
        if (outgoing.data)
            for (Outgoing& waiting : outbox_)
                if (waiting.data && waiting.data->channelName == outgoing.data->channelName)
                {
                    TimelineWiden(*waiting.data, *outgoing.data);
                    return;
                }
        outbox_.push_back(std::move(outgoing));
    }
    // Notified after the lock is released, waking SendLoop and any Drain.
    outboxChanged_.notify_all();
}

void DbuTimelineService::SendLoop()
{
    std::unique_lock lock(outboxMutex_);
    for (;;)
    {
        // Wakes on stopping or on work. With stopping set, it still sends what is queued and
        // returns only once the outbox is empty.
        outboxChanged_.wait(lock, [&] { return stopping_ || !outbox_.empty(); });
        if (outbox_.empty())
            return;
        Outgoing outgoing = std::move(outbox_.front());
        outbox_.pop_front();
        // sending_ covers the send done without the lock, so Drain does not return while an item
        // is taken but not yet sent.
        sending_ = true;
        // Unlocked while sending, so Queue can add items while the front end is slow.
        lock.unlock();
        if (outgoing.data)
            SendData(*outgoing.data, outgoing.text);
        else
            RpcSendRecord(frontend_, typeId_, outgoing.typeName, outgoing.text, false, std::nullopt,
                          outgoing.list, std::cout);
        lock.lock();
        sending_ = false;
        // Wakes Drain, which waits for an empty outbox with nothing in flight.
        outboxChanged_.notify_all();
    }
}

void DbuTimelineService::SendData(const DbuTimelineDataAvailableNotification& record, const std::string& text)
{
    // Without a front-end service the notification is dropped.
    if (!frontend_)
        return;
    veskRPC::Value list;
    DbuTimelineWrite(record, list);
    // New data is frequent: it goes without a trace line, and while new data of the same log
    // still waits to be sent (the front end reads slower than it comes), the two become one.
    frontend_->SendMerging(
        RpcSendRequest(typeId_, TimelineRecordTraits<DbuTimelineDataAvailableNotification>::kName, text,
                       false, std::nullopt, list),
        TimelineRecordTraits<DbuTimelineDataAvailableNotification>::kName + std::string(" ") +
            record.channelName,
        [](zul::DebugCommand& waiting, const zul::DebugCommand& newer)
        {
            // Merges are keyed by type name plus channel name. Both requests are decoded from
            // their record argument, widened as in Queue and written back into the waiting
            // request. Read messages go to a discarded stream.
            veskRPC::Value& waitingList = *RpcMutableCallBody(waiting).mutable_args(kTimelineRecordArgument);
            std::ostringstream ignored;
            DbuTimelineDataAvailableNotification widened =
                DbuTimelineRead<DbuTimelineDataAvailableNotification>(waitingList, ignored);
            TimelineWiden(widened, DbuTimelineRead<DbuTimelineDataAvailableNotification>(
                                       RpcCallBody(newer).args(kTimelineRecordArgument), ignored));
            waitingList.Clear();
            DbuTimelineWrite(widened, waitingList);
        });
}

void DbuTimelineService::Drain()
{
    std::unique_lock lock(outboxMutex_);
    // Waits until every queued notification is sent, including one taken from the outbox but still
    // in flight.
    outboxChanged_.wait(lock, [&] { return outbox_.empty() && !sending_; });
}

// Each expansion defines a sender for one non-data record. Blocking sends go directly; otherwise
// the record is written into an Outgoing without data and queued, and true is answered without
// waiting for delivery.
#define TIMELINE_SENDER(Send, Record)                                                                        \
    bool DbuTimelineService::Send(Record& record, std::string& text, bool blocking)                          \
    {                                                                                                        \
        if (blocking)                                                                                        \
            return SendBlocking(record, text);                                                               \
        Outgoing outgoing{TimelineRecordTraits<Record>::kName, text, {}, {}};                                \
        DbuTimelineWrite(record, outgoing.list);                                                             \
        Queue(std::move(outgoing));                                                                          \
        return true;                                                                                         \
    }
TIMELINE_SENDER(SendCpuClockChangedNotification, DbuTimelineCpuClockChangedNotification)
TIMELINE_SENDER(SendChannelAvailableNotification, DbuTimelineChannelAvailableNotification)
TIMELINE_SENDER(SendChannelRemovedNotification, DbuTimelineChannelRemovedNotification)
TIMELINE_SENDER(SendEnablementChangedNotification, DbuTimelineEnablementChangedNotification)
#undef TIMELINE_SENDER

bool DbuTimelineService::SendDataAvailableNotification(DbuTimelineDataAvailableNotification& record,
                                                       std::string& text, bool blocking)
{
    if (blocking)
        return SendBlocking(record, text);
    // Queued with data set, so a later notification of the same channel can widen it while it
    // waits.
    Queue(Outgoing{TimelineRecordTraits<DbuTimelineDataAvailableNotification>::kName, text, {}, record});
    return true;
}

void DbuTimelineService::SendDataAvailableNotification(const std::string& channelPattern, uint64_t firstNs,
                                                       uint64_t lastNs)
{
    // Sent without blocking, with empty text and flag false; the answer is not used.
    DbuTimelineDataAvailableNotification record{channelPattern, firstNs, lastNs, false};
    std::string text;
    SendDataAvailableNotification(record, text, false);
}

// These convenience senders give each request a set text and always queue.
void DbuTimelineService::SendCpuClockChangedNotification(uint64_t cpuClock)
{
    DbuTimelineCpuClockChangedNotification record{cpuClock};
    std::string text = "CPU Clock";
    SendCpuClockChangedNotification(record, text, false);
}

void DbuTimelineService::SendChannelAvailableNotification(const std::string& name,
                                                          const std::wstring& displayName)
{
    DbuTimelineChannelAvailableNotification record{name, displayName};
    std::string text = "Data source available";
    SendChannelAvailableNotification(record, text, false);
}

void DbuTimelineService::SendChannelRemovedNotification(const std::string& name)
{
    DbuTimelineChannelRemovedNotification record{name};
    std::string text = "Data source removed";
    SendChannelRemovedNotification(record, text, false);
}

void DbuTimelineService::SendEnablementChangedNotification(const std::string& channelPattern, bool enabled)
{
    DbuTimelineEnablementChangedNotification record{channelPattern, enabled};
    std::string text = "Enablement changed";
    SendEnablementChangedNotification(record, text, false);
}
