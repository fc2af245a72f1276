// The timeline service as a front end calls it over a loopback connection: the nine methods,
// channel handles as table keys, failures for bad calls, and the notifications it queues and
// sends on its own thread.
#include "LoopbackPair.h"
#include "RpcTestValues.h"
#include "frontend/DbuTimelineService.h"
#include "frontend/ZulRpcConventions.h"
#include "logs/DbuLogTimelineService.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "veskservices/VksHostServices.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

using namespace std::chrono_literals;
using namespace RpcTestValues;

namespace
{

// Only a hang reaches it: it bounds the test's waits and is the reply limit of its calls, which a
// case under the thread sanitizer on a machine whose cores are all busy answers in seconds.
constexpr auto kTimelineLimit = 5min;
constexpr const char* kTimelineFrontEndId = "com.zel.test.frontend";

// A channel whose records and marks are fixed texts; it remembers its switch.
class ScriptedChannel final : public DbuTimelineChannelWithId
{
public:
    ScriptedChannel(const std::string& base, int32_t id)
        : DbuTimelineChannelWithId(base, L"{descriptorVersion,1}\u00b5", id)
    {
    }
    void SetEnabled(bool on) override { enabled = on; }
    bool IsEnabled() const override { return enabled; }
    uint64_t GetRecords(std::string& text, uint64_t from, uint64_t to, uint64_t maxRecords) override
    {
        text += "{" + std::to_string(from) + "}{" + std::to_string(to) + "}";
        limit = maxRecords;
        return std::min(to, cutAt);
    }
    uint64_t GetMarks(std::string& text, uint64_t, uint64_t to, uint64_t) override
    {
        text += "7,9,";
        return to;
    }
    bool enabled = false;
    uint64_t cutAt = UINT64_MAX;
    uint64_t limit = 0;
};

// The front end's side of the service's "send" requests: each is kept, and a blocking one is
// answered with `answer` as its first argument.
class NotificationSink : public VksFrontendServiceListener
{
public:
    NotificationSink() : VksFrontendServiceListener(DbuTimelineService::kServiceId) {}

    void OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command) override
    {
        std::lock_guard lock(mutex);
        received.push_back(RpcCallBody(command));
        changed.notify_all();
        if (!RpcCallBody(command).args(3).bool_value())
            return;
        zul::DebugCommand reply;
        reply.set_message_type(zul::DebugCommand::REPLY);
        reply.set_reply_to(command.id());
        *RpcMutableCallBody(reply).add_args() = answer;
        RpcMutableCallBody(reply).mutable_return_value()->set_string_value("answered");
        frontend.SendCommand(reply);
    }

    std::vector<veskRPC::RPCInvokeMethod> WaitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, kTimelineLimit, [&] { return received.size() >= count; });
        return received;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<veskRPC::RPCInvokeMethod> received;
    veskRPC::Value answer;
};

class TimelineRemote : public LoopbackPair
{
protected:
    void SetUp() override
    {
        LoopbackPair::SetUp();
        if (HasFatalFailure())
            return;
        frontEnd->SetReplyLimit(std::chrono::duration_cast<std::chrono::milliseconds>(kTimelineLimit));
        host->SetReplyLimit(std::chrono::duration_cast<std::chrono::milliseconds>(kTimelineLimit));
        ASSERT_TRUE(VksRegisterService(host.get()));
        service = std::make_unique<DbuTimelineService>();
        frontEnd->AddServiceCommandListener(&sink);
    }

    void TearDown() override
    {
        std::vector<DbuTimelineChannelInfo> left;
        DbuTimelineForEachChannel(left);
        for (const DbuTimelineChannelInfo& channel : left)
            DbuTimelineRemoveChannelByName(channel.name);
        if (service)
            service->Drain();
        frontEnd->RemoveServiceCommandListener(&sink);
        service.reset();
        VksUnregisterService(host.get());
    }

    bool Call(int32_t method, std::vector<veskRPC::Value> args, zul::DebugCommand& reply)
    {
        zul::DebugCommand request;
        veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(request);
        body.mutable_method_id()->set_int_value(method);
        for (veskRPC::Value& arg : args)
            *body.add_args() = arg;
        return frontEnd->SendCommandAndWait(DbuTimelineService::kServiceId, kTimelineFrontEndId, request,
                                            reply);
    }

    veskRPC::RPCInvokeMethod Replied(int32_t method, std::vector<veskRPC::Value> args = {})
    {
        zul::DebugCommand reply;
        EXPECT_TRUE(Call(method, std::move(args), reply))
            << "method " << method << ": " << reply.failure_reason();
        return RpcCallBody(reply);
    }

    std::string Refusal(int32_t method, std::vector<veskRPC::Value> args = {})
    {
        zul::DebugCommand reply;
        EXPECT_FALSE(Call(method, std::move(args), reply)) << "method " << method << " was answered";
        EXPECT_EQ(reply.kernel_result_code(), -1);
        return reply.failure_reason();
    }

    int64_t Find(const std::string& name) { return Replied(9, {Text(name)}).return_value().int64_value(); }

    static veskRPC::Value Time(uint64_t ns)
    {
        veskRPC::Value value;
        value.set_int64_value(static_cast<int64_t>(ns));
        return value;
    }
    static veskRPC::Value On(bool on)
    {
        veskRPC::Value value;
        value.set_bool_value(on);
        return value;
    }
    static veskRPC::Value Info(const std::string& displayName, const std::string& name)
    {
        veskRPC::Value value;
        value.add_values()->set_string_value(displayName);
        value.add_values()->set_string_value(name);
        return value;
    }

    std::unique_ptr<DbuTimelineService> service;
    NotificationSink sink;
};

} // namespace

TEST_F(TimelineRemote, TheClockAndTheChannelListAnswerInTheirOrder)
{
    // No SWO trace here: the clock is 1.
    EXPECT_EQ(Replied(1).return_value().int64_value(), 1);

    for (const auto& [base, id] : std::initializer_list<std::pair<const char*, int32_t>>{
             {"eventLog", 0}, {"dataLog", 2}, {"dataLog", 10}})
        DbuTimelineAddChannel(std::make_shared<ScriptedChannel>(base, id));
    veskRPC::Value given;
    *given.add_values() = Info("mine", "own.1");
    // An element of the wrong size comes back as an entry with empty texts.
    given.add_values()->add_values()->set_string_value("lonely");
    const veskRPC::Value listed = Replied(2, {given}).args(0);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const veskRPC::Value& entry : listed.values())
    {
        ASSERT_EQ(entry.values_size(), 2);
        entries.emplace_back(entry.values(0).string_value(), entry.values(1).string_value());
    }
    const std::string display = "{descriptorVersion,1}\u00b5";
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"mine", "own.1"},
                                                                         {"", ""},
                                                                         {display, "dataLog.10"},
                                                                         {display, "dataLog.2"},
                                                                         {display, "eventLog.0"}}));
}

TEST_F(TimelineRemote, AHandleFromMethodNineReachesItsChannelUntilMethodEightGivesItsLastHoldBack)
{
    auto channel = std::make_shared<ScriptedChannel>("dataLog", 2);
    DbuTimelineAddChannel(channel);
    const veskRPC::RPCInvokeMethod found = Replied(9, {Text("dataLog.2")});
    const int64_t handle = found.return_value().int64_value();
    EXPECT_NE(handle, 0);
    EXPECT_FALSE(found.return_value().bool_value());
    EXPECT_EQ(found.args(0).string_value(), "dataLog.2");
    EXPECT_EQ(Find("dataLog.2"), handle) << "one handle per channel, held twice now";
    EXPECT_EQ(Find("dataLog.3"), 0) << "an unknown name finds no channel";

    EXPECT_EQ(Replied(7, {Handle(handle)}).return_value().values(1).string_value(), "dataLog.2");
    EXPECT_TRUE(Replied(4, {Handle(handle), On(true)}).args(1).bool_value());
    EXPECT_TRUE(channel->enabled);
    EXPECT_TRUE(Replied(6, {Handle(handle)}).return_value().bool_value());
    // Arguments past those a method reads are ignored, and come back as they were sent.
    const veskRPC::RPCInvokeMethod extra = Replied(6, {Handle(handle), Text("more"), On(false)});
    EXPECT_TRUE(extra.return_value().bool_value());
    ASSERT_EQ(extra.args_size(), 3);
    EXPECT_EQ(extra.args(1).string_value(), "more");
    EXPECT_FALSE(extra.args(2).bool_value());
    EXPECT_TRUE(channel->enabled);

    // The records are appended to the text given; the range is echoed.
    const veskRPC::RPCInvokeMethod records = Replied(3, {Handle(handle), Text("<"), Time(5), Time(8)});
    EXPECT_EQ(records.args(1).string_value(), "<{5}{8}");
    EXPECT_EQ(records.args(2).int64_value(), 5);
    EXPECT_EQ(records.args(3).int64_value(), 8);
    EXPECT_EQ(Replied(5, {Handle(handle), Text(""), Time(0), Time(0)}).args(1).string_value(), "7,9,");
    // A range cut short says where its text ends.
    channel->cutAt = 6;
    EXPECT_EQ(Replied(3, {Handle(handle), Text(""), Time(5), Time(8)}).args(3).int64_value(), 6);
    EXPECT_EQ(channel->limit, DbuTimelineService::kMaxRecordsPerReply);

    // Each release gives one hold back: the other holder (another view of the front end) still
    // reaches the channel, and the registry keeps it for everyone, the host's own timeline too.
    Replied(8, {Handle(0)});
    Replied(8, {Handle(handle)});
    EXPECT_TRUE(Replied(6, {Handle(handle)}).return_value().bool_value());
    EXPECT_EQ(DbuTimelineFindChannel("dataLog.2"), channel);
    Replied(8, {Handle(handle)});
    EXPECT_EQ(DbuTimelineFindChannel("dataLog.2"), channel);
    std::vector<DbuTimelineChannelInfo> listed;
    DbuTimelineForEachChannel(listed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "dataLog.2");
    // With its last hold given back the handle names nothing; finding the channel again works.
    for (const int method : {3, 4, 5, 6, 7, 8})
        EXPECT_EQ(Refusal(method, {Handle(handle), Text(""), Time(0), Time(1)}),
                  "Unknown handle " + std::to_string(handle))
            << method;
    const int64_t again = Find("dataLog.2");
    EXPECT_NE(again, 0);
    EXPECT_EQ(Replied(7, {Handle(again)}).return_value().values(1).string_value(), "dataLog.2");
}

TEST_F(TimelineRemote, BadCallsGetOneFailureAndNothingElse)
{
    DbuTimelineAddChannel(std::make_shared<ScriptedChannel>("eventLog", 1));
    const int64_t handle = Find("eventLog.1");
    const struct
    {
        int32_t method;
        std::vector<veskRPC::Value> args;
        std::string reason;
    } cases[] = {
        {0, {}, "Unknown method id: int_value: 0"},
        {10, {}, "Unknown method id: int_value: 10"},
        {3, {Handle(handle), Text("")}, "Method 3 needs 4 arguments, got 2"},
        {9, {}, "Method 9 needs 1 arguments, got 0"},
        {3, {Handle(handle), Text("kept"), Time(9), Time(8)}, "The range ends at 8 before it starts at 9"},
        {5, {Handle(handle), Text("kept"), Time(9), Time(8)}, "The range ends at 8 before it starts at 9"},
        {6, {Handle(12345)}, "Unknown handle 12345"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(Refusal(each.method, each.args), each.reason);
    // No reply came besides the failures: the next call's reply is its own.
    EXPECT_EQ(Replied(9, {Text("eventLog.1")}).return_value().int64_value(), handle);
}

TEST_F(TimelineRemote, NotificationsGoInTheirOrderAsValueListsAndOnlyChannelOnesLeaveATraceLine)
{
    testing::internal::CaptureStdout();
    DbuLogTimelineService& logs = *service;
    logs.SendDataAvailableNotification("eventLog.*", 100, 250);
    logs.SendCpuClockChangedNotification(72000000);
    logs.SendChannelAvailableNotification("eventLog.2", L"{descriptorVersion,1}");
    logs.SendChannelRemovedNotification("eventLog.2");
    logs.SendEnablementChangedNotification("eventLog.*", true);
    service->Drain();
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::vector<veskRPC::RPCInvokeMethod> sent = sink.WaitFor(5);
    ASSERT_EQ(sent.size(), 5u);

    struct Expected
    {
        const char* type;
        const char* text;
        std::string list;
    };
    const Expected expected[] = {
        // The later time first; the flag is there, and false.
        {"DbuTimelineDataAvailableNotification", "",
         "values { string_value: \"eventLog.*\" } values { int64_value: 250 } values { int64_value: 100 } "
         "values { bool_value: false }"},
        {"DbuTimelineCpuClockChangedNotification", "CPU Clock", "values { int64_value: 72000000 }"},
        {"DbuTimelineChannelAvailableNotification", "Data source available",
         "values { string_value: \"{descriptorVersion,1}\" } values { string_value: \"eventLog.2\" }"},
        {"DbuTimelineChannelRemovedNotification", "Data source removed",
         "values { string_value: \"eventLog.2\" }"},
        {"DbuTimelineEnablementChangedNotification", "Enablement changed",
         "values { bool_value: true } values { string_value: \"eventLog.*\" }"},
    };
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        ASSERT_EQ(sent[i].args_size(), 6);
        EXPECT_EQ(sent[i].args(0).string_value(), "send");
        EXPECT_EQ(sent[i].args(1).string_value(), expected[i].type);
        EXPECT_EQ(sent[i].args(2).string_value(), expected[i].text);
        EXPECT_FALSE(sent[i].args(3).bool_value());
        // The timeline service passes no object: the handle's value is there, and empty.
        EXPECT_EQ(RpcShortText(sent[i].args(4)), "");
        EXPECT_EQ(RpcShortText(sent[i].args(5)), expected[i].list);
    }
    EXPECT_EQ(printed.find("DbuTimelineDataAvailableNotification"), std::string::npos) << printed;
    size_t lines = 0;
    for (size_t at = printed.find("Sending non-blocking message "); at != std::string::npos;
         at = printed.find("Sending non-blocking message ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << printed;
}

TEST_F(TimelineRemote, ABlockingSendTakesBackWhatTheFrontEndAnsweredOrTheDefaultRecord)
{
    sink.answer.add_values()->set_int64_value(48000000);
    DbuTimelineCpuClockChangedNotification clock{72000000};
    std::string text = "CPU Clock";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(service->SendCpuClockChangedNotification(clock, text, true));
    EXPECT_EQ(clock.cpuClock, 48000000u);
    EXPECT_EQ(text, "answered");

    // A list of the wrong size: said, and the default record.
    DbuTimelineEnablementChangedNotification switched{"dataLog.*", true};
    EXPECT_TRUE(service->SendEnablementChangedNotification(switched, text, true));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(switched.channelName, "");
    EXPECT_FALSE(switched.enabled);
    EXPECT_NE(
        printed.find("Expected 2 fields in incoming RPC data for DbuTimelineEnablementChangedNotification, "
                     "got 1. Ignoring incoming RPC data."),
        std::string::npos)
        << printed;
}

namespace
{

// A connection whose sends block until the test lets them go: it stands for a front end that
// does not read.
class StalledConnection final : public VksFrontendService
{
public:
    void SendMerging(const zul::DebugCommand& command, const std::string&, const Merge&) override
    {
        SendCommand(command);
    }

    void SendCommand(const zul::DebugCommand& command) override
    {
        std::unique_lock lock(mutex);
        sent.push_back(RpcCallBody(command));
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }

    void WaitForSends(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return sent.size() >= count; });
    }

    void Release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<veskRPC::RPCInvokeMethod> sent;
    bool released = false;
};

} // namespace

// While the connection is stuck, an updater's sends return at once, and new data of one log
// waiting in the queue is widened instead of queued again.
TEST(TimelineNotificationQueue, AStuckConnectionNeverHoldsTheUpdaterAndNewDataIsWidened)
{
    StalledConnection connection;
    {
        DbuTimelineService service(&connection);
        DbuLogTimelineService& logs = service;
        logs.SendDataAvailableNotification("eventLog.*", 0, 10);
        connection.WaitForSends(1);
        for (uint64_t batch = 1; batch <= 100; ++batch)
            logs.SendDataAvailableNotification(batch % 2 ? "eventLog.*" : "dataLog.*", batch * 100,
                                               batch * 100 + 50);
        logs.SendChannelRemovedNotification("dataLog.1");
        connection.Release();
        service.Drain();
    }
    ASSERT_EQ(connection.sent.size(), 4u);
    const auto range = [](const veskRPC::RPCInvokeMethod& body)
    {
        return body.args(5).values(0).string_value() + " " +
               std::to_string(body.args(5).values(2).int64_value()) + ".." +
               std::to_string(body.args(5).values(1).int64_value());
    };
    EXPECT_EQ(range(connection.sent[0]), "eventLog.* 0..10");
    EXPECT_EQ(range(connection.sent[1]), "eventLog.* 100..9950");
    EXPECT_EQ(range(connection.sent[2]), "dataLog.* 200..10050");
    EXPECT_EQ(connection.sent[3].args(1).string_value(), "DbuTimelineChannelRemovedNotification");
}

// Behind a front end that takes nothing in for a while, a flood of new data of two logs: what
// reaches the front end once it reads is a few notifications of each log, which together cover
// every range sent, the last ending where the last sent ended; the channel notification sent
// after them all comes after them all.
TEST(TimelineNotificationQueue, NewDataWaitingForASlowFrontEndIsMergedIntoRangesCoveringAllOfIt)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int peer = ends[1];
    const timeval limit{static_cast<time_t>(std::chrono::seconds(kTimelineLimit).count()), 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // The connection holds a few notifications; the rest wait on the host's side.
    const int buffer = 16 << 10;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const std::unique_ptr<VksFrontendService> host = VksFrontendService::Adopt(ends[0]);
    constexpr uint64_t kBatches = 2000;
    const std::string logs[] = {"eventLog.*", "interruptLog.*"};
    {
        DbuTimelineService service(host.get());
        DbuLogTimelineService& sender = service;
        // Each batch handed to the connection before the next comes, as a keeper's updater's
        // batches come slower than the service's thread sends them on.
        for (uint64_t batch = 0; batch < kBatches; ++batch)
        {
            sender.SendDataAvailableNotification(logs[batch % 2], batch * 100, batch * 100 + 50);
            service.Drain();
        }
        sender.SendChannelRemovedNotification("eventLog.1");
        service.Drain();
    }
    std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> ranges;
    bool removed = false;
    while (!removed)
    {
        uint32_t size = 0;
        if (::recv(peer, &size, sizeof size, MSG_WAITALL) != ssize_t(sizeof size))
            break;
        std::string bytes(ntohl(size), '\0');
        if (::recv(peer, bytes.data(), bytes.size(), MSG_WAITALL) != ssize_t(bytes.size()))
            break;
        zul::DebugCommand command;
        ASSERT_TRUE(command.ParseFromString(bytes));
        const veskRPC::RPCInvokeMethod& body = RpcCallBody(command);
        ASSERT_EQ(body.args_size(), 6);
        const veskRPC::Value& record = body.args(5);
        if (body.args(1).string_value() == "DbuTimelineChannelRemovedNotification")
            removed = true;
        else
            ranges[record.values(0).string_value()].emplace_back(record.values(2).int64_value(),
                                                                 record.values(1).int64_value());
    }
    EXPECT_TRUE(removed) << "the channel notification never came";
    host->Close();
    ::close(peer);
    for (size_t log = 0; log < 2; ++log)
    {
        const auto& received = ranges[logs[log]];
        ASSERT_FALSE(received.empty()) << logs[log];
        EXPECT_LT(received.size(), kBatches / 4) << logs[log] << ": each batch went on its own";
        // Each sent range lies within a received one; they come in time order.
        size_t at = 0;
        for (uint64_t batch = log; batch < kBatches; batch += 2)
        {
            const int64_t first = static_cast<int64_t>(batch * 100);
            while (at < received.size() && received[at].second < first + 50)
                ++at;
            ASSERT_LT(at, received.size()) << logs[log] << " lost the range of batch " << batch;
            EXPECT_LE(received[at].first, first) << logs[log] << " batch " << batch;
        }
        EXPECT_EQ(received.back().second, static_cast<int64_t>((kBatches - 2 + log) * 100 + 50)) << logs[log];
    }
}
