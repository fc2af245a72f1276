// The front-end connection over loopback TCP: requests and their replies matched by `reply_to`,
// commands delivered to the listener of their service, failures, time limits, a peer that goes
// away, and frames that are cut short, too long or no command at all.
#include "LoopbackPair.h"
#include "veskservices/VksFrameWriter.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "veskservices/VksLoopbackListener.h"
#include "veskservices/VksTraceLog.h"
#include "win/WinTicks.h"
#include "zul/zul.pb.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace
{

// Only a hang reaches it: a case under the thread sanitizer on a machine whose cores are all busy takes
// seconds for what is otherwise instant.
constexpr auto kTestLimit = 5min;

// Keeps what it is given, for the test thread to take; runs an answer when one is set.
class RecordingListener : public VksFrontendServiceListener
{
public:
    using Answer = std::function<void(VksFrontendService&, const zul::DebugCommand&)>;

    explicit RecordingListener(std::string id, Answer answer = {})
        : VksFrontendServiceListener(std::move(id)), answer_(std::move(answer))
    {
    }

    void OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(command);
            changed_.notify_all();
        }
        if (answer_)
            answer_(frontend, command);
    }

    // The next command received, waiting for it; fails the test when none comes.
    zul::DebugCommand Next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, kTestLimit, [&] { return !received_.empty(); }))
        {
            ADD_FAILURE() << "no command came for " << ServiceId();
            return {};
        }
        zul::DebugCommand command = received_.front();
        received_.pop_front();
        return command;
    }

private:
    Answer answer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<zul::DebugCommand> received_;
};

// A service whose every delivery holds its delivery thread until released: the calls behind
// the first wait in the host's queue.
class HeldDeliveries
{
public:
    HeldDeliveries()
        : listener("com.zel.test.held",
                   [this](VksFrontendService&, const zul::DebugCommand&)
                   {
                       std::unique_lock<std::mutex> lock(mutex_);
                       ++delivered_;
                       changed_.notify_all();
                       changed_.wait(lock, [&] { return released_; });
                   })
    {
    }

    bool WaitForDelivered(size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return delivered_ == count; });
    }

    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    size_t Delivered()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered_;
    }

    RecordingListener listener;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    size_t delivered_ = 0;
};

zul::DebugCommand ReplyTo(const zul::DebugCommand& request, const std::string& text)
{
    zul::DebugCommand reply;
    reply.set_message_type(zul::DebugCommand::REPLY);
    reply.set_reply_to(request.id());
    reply.set_sender_id(request.receiver_id());
    reply.set_receiver_id(request.sender_id());
    reply.mutable_log_output()->set_message(text);
    reply.mutable_log_output()->set_level(1);
    return reply;
}

void Echo(VksFrontendService& frontend, const zul::DebugCommand& request)
{
    frontend.SendCommand(ReplyTo(request, "echo " + request.log_output().message()));
}

zul::DebugCommand Saying(const std::string& text)
{
    zul::DebugCommand command;
    command.mutable_log_output()->set_message(text);
    command.mutable_log_output()->set_level(1);
    return command;
}

// A plain socket at the other end, for bytes no connection object would send.
class RawPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        listening = VksLoopbackListener::Open(0, error);
        ASSERT_TRUE(listening) << error;
        raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listening->Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        service = listening->Accept(kTestLimit);
        ASSERT_TRUE(service);
    }
    void TearDown() override
    {
        if (raw >= 0)
            ::close(raw);
    }

    void Write(const std::string& bytes)
    {
        ASSERT_EQ(::send(raw, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    static std::string Length(uint32_t size)
    {
        const uint32_t wire = htonl(size);
        return std::string(reinterpret_cast<const char*>(&wire), sizeof wire);
    }

    zul::DebugCommand ReadCommand()
    {
        uint32_t size = 0;
        EXPECT_EQ(::recv(raw, &size, sizeof size, MSG_WAITALL), ssize_t(sizeof size));
        std::string bytes(ntohl(size), '\0');
        EXPECT_EQ(::recv(raw, bytes.data(), bytes.size(), MSG_WAITALL), ssize_t(bytes.size()));
        zul::DebugCommand command;
        EXPECT_TRUE(command.ParseFromString(bytes));
        return command;
    }

    bool Logged(const std::string& text) const
    {
        const auto lines = VksTraceLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::unique_ptr<VksLoopbackListener> listening;
    std::unique_ptr<VksFrontendService> service;
    int raw = -1;
};

} // namespace

TEST_F(LoopbackPair, ARequestGetsItsOwnReplyWhateverOrderTheRepliesComeIn)
{
    RecordingListener frontEndService("com.zel.test.frontend");
    ASSERT_TRUE(frontEnd->AddServiceCommandListener(&frontEndService));

    zul::DebugCommand firstReply;
    zul::DebugCommand secondReply;
    bool firstOk = false;
    bool secondOk = false;
    std::thread first(
        [&]
        { firstOk = host->SendCommandAndWait("com.zel.test.frontend", "me", Saying("one"), firstReply); });
    const zul::DebugCommand firstRequest = frontEndService.Next();
    std::thread second(
        [&]
        { secondOk = host->SendCommandAndWait("com.zel.test.frontend", "me", Saying("two"), secondReply); });
    const zul::DebugCommand secondRequest = frontEndService.Next();

    EXPECT_EQ(firstRequest.receiver_id(), "com.zel.test.frontend");
    EXPECT_EQ(firstRequest.sender_id(), "me");
    EXPECT_NE(firstRequest.id(), secondRequest.id());
    frontEnd->SendCommand(ReplyTo(secondRequest, "second"));
    frontEnd->SendCommand(ReplyTo(firstRequest, "first"));
    first.join();
    second.join();

    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
    EXPECT_EQ(firstReply.log_output().message(), "first");
    EXPECT_EQ(firstReply.reply_to(), firstRequest.id());
    EXPECT_EQ(secondReply.log_output().message(), "second");
    frontEnd->RemoveServiceCommandListener(&frontEndService);
}

TEST_F(LoopbackPair, AFailureAnswerIsAReplyCarryingTheReasonAndCode)
{
    RecordingListener refusing("com.zel.test.refusing",
                               [](VksFrontendService& frontend, const zul::DebugCommand& request)
                               { frontend.SendFailure(request, "Unknown method id: int_value: 42", -1); });
    ASSERT_TRUE(frontEnd->AddServiceCommandListener(&refusing));

    zul::DebugCommand reply;
    EXPECT_FALSE(
        host->SendCommandAndWait("com.zel.test.refusing", "com.zel.test.caller", Saying("x"), reply));
    EXPECT_EQ(reply.message_type(), zul::DebugCommand::REPLY);
    EXPECT_TRUE(reply.failed());
    EXPECT_EQ(reply.failure_reason(), "Unknown method id: int_value: 42");
    EXPECT_EQ(reply.kernel_result_code(), -1);
    EXPECT_EQ(reply.sender_id(), "com.zel.test.refusing");
    EXPECT_EQ(reply.receiver_id(), "com.zel.test.caller");
    EXPECT_TRUE(reply.has_reply_to());

    // Nobody listens under an id: a failure too, never a wait.
    EXPECT_FALSE(host->SendCommandAndWait("com.zel.test.nobody", "me", Saying("x"), reply));
    EXPECT_TRUE(reply.failed());
    EXPECT_EQ(reply.failure_reason(), "No service listens under \"com.zel.test.nobody\"");
    frontEnd->RemoveServiceCommandListener(&refusing);
}

TEST_F(LoopbackPair, AListenerWaitingForTheFrontEndStillReceivesTheFrontEndsCalls)
{
    // The host's service asks the front end something while it handles a call; the front end asks
    // the service again before it answers. Both must go through.
    RecordingListener hostService(
        "com.zel.test.service",
        [](VksFrontendService& frontend, const zul::DebugCommand& request)
        {
            if (request.log_output().message() != "outer")
            {
                Echo(frontend, request);
                return;
            }
            zul::DebugCommand answer;
            const bool ok = frontend.SendCommandAndWait("com.zel.test.frontend", "com.zel.test.service",
                                                        Saying("ask"), answer);
            frontend.SendCommand(ReplyTo(request, ok ? answer.log_output().message() : "no"));
        });
    RecordingListener frontEndService(
        "com.zel.test.frontend",
        [](VksFrontendService& frontend, const zul::DebugCommand& request)
        {
            zul::DebugCommand inner;
            const bool ok = frontend.SendCommandAndWait("com.zel.test.service", "com.zel.test.frontend",
                                                        Saying("inner"), inner);
            frontend.SendCommand(ReplyTo(request, ok ? inner.log_output().message() : "no inner reply"));
        });
    ASSERT_TRUE(host->AddServiceCommandListener(&hostService));
    ASSERT_TRUE(frontEnd->AddServiceCommandListener(&frontEndService));

    zul::DebugCommand reply;
    ASSERT_TRUE(
        frontEnd->SendCommandAndWait("com.zel.test.service", "com.zel.test.caller", Saying("outer"), reply));
    EXPECT_EQ(reply.log_output().message(), "echo inner");

    host->RemoveServiceCommandListener(&hostService);
    frontEnd->RemoveServiceCommandListener(&frontEndService);
}

TEST_F(LoopbackPair, ABlockingSendGivesUpWhenTheLimitPassesOrThePeerGoes)
{
    RecordingListener silent("com.zel.test.silent");
    ASSERT_TRUE(frontEnd->AddServiceCommandListener(&silent));

    host->SetReplyLimit(20ms);
    zul::DebugCommand reply;
    EXPECT_FALSE(host->SendCommandAndWait("com.zel.test.silent", "me", Saying("anyone?"), reply));
    EXPECT_FALSE(reply.has_reply_to());
    // The late reply goes nowhere and harms nothing.
    frontEnd->SendCommand(ReplyTo(silent.Next(), "late"));

    host->SetReplyLimit(std::chrono::duration_cast<std::chrono::milliseconds>(kTestLimit));
    const auto started = std::chrono::steady_clock::now();
    std::thread goner(
        [&]
        {
            silent.Next();
            frontEnd->RemoveServiceCommandListener(&silent);
            frontEnd->Close();
        });
    EXPECT_FALSE(host->SendCommandAndWait("com.zel.test.silent", "me", Saying("bye"), reply));
    goner.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kTestLimit) << "the sender waited out its limit";
    EXPECT_TRUE(host->WaitUntilClosed(kTestLimit));
    EXPECT_FALSE(host->Connected());
    // Once closed, a request fails at once and a command goes nowhere.
    EXPECT_FALSE(host->SendCommandAndWait("com.zel.test.silent", "me", Saying("again"), reply));
    host->SendCommand(Saying("nowhere"));
}

TEST_F(LoopbackPair, AListenerMayTakeItselfOffWhileItIsCalled)
{
    RecordingListener* self = nullptr;
    RecordingListener leaving("com.zel.test.leaving",
                              [&](VksFrontendService& frontend, const zul::DebugCommand& request)
                              {
                                  EXPECT_TRUE(frontend.RemoveServiceCommandListener(self));
                                  Echo(frontend, request);
                              });
    self = &leaving;
    ASSERT_TRUE(frontEnd->AddServiceCommandListener(&leaving));
    EXPECT_FALSE(frontEnd->AddServiceCommandListener(&leaving)) << "one listener per id";

    zul::DebugCommand reply;
    EXPECT_TRUE(host->SendCommandAndWait("com.zel.test.leaving", "me", Saying("hi"), reply));
    EXPECT_EQ(reply.log_output().message(), "echo hi");
    EXPECT_FALSE(host->SendCommandAndWait("com.zel.test.leaving", "me", Saying("hi"), reply));
    EXPECT_FALSE(frontEnd->RemoveServiceCommandListener(&leaving));
}

TEST_F(RawPeer, BytesThatAreNoCommandAreDroppedAndTheConnectionCarriesOn)
{
    Write(Length(3) + "\xff\xff\xff");
    // An empty frame is a command with nothing set: nobody listens under the empty id.
    Write(Length(0));
    const zul::DebugCommand refusal = ReadCommand();
    EXPECT_TRUE(refusal.failed());
    EXPECT_EQ(refusal.failure_reason(), "No service listens under \"\"");
    EXPECT_TRUE(service->Connected());
    EXPECT_TRUE(Logged("Dropped a frame of 3 bytes that is no command"));
}

TEST_F(RawPeer, AFrameCutShortEndsTheConnectionAndFailsTheWaitingSender)
{
    std::thread closer(
        [&]
        {
            ReadCommand(); // the request is out: the peer now breaks off inside its answer
            const std::string frame = VksFrontendService::EncodeFrame(Saying("never finished"));
            Write(frame.substr(0, frame.size() - 2));
            ::shutdown(raw, SHUT_WR);
        });
    zul::DebugCommand reply;
    EXPECT_FALSE(service->SendCommandAndWait("com.zel.test.peer", "me", Saying("x"), reply));
    closer.join();
    EXPECT_TRUE(service->WaitUntilClosed(kTestLimit));
    EXPECT_TRUE(Logged("ended inside a frame of"));
}

TEST_F(RawPeer, AFrameOverTheLimitEndsTheConnection)
{
    Write(Length(VksFrontendService::kMaxFrameBytes + 1));
    EXPECT_TRUE(service->WaitUntilClosed(kTestLimit));
    EXPECT_TRUE(Logged("is over the limit of"));
}

namespace
{

// What a connection tells its notice handler, and how often.
class Notices
{
public:
    void Listen(VksFrontendService& connection)
    {
        connection.SetNoticeHandler(
            [this](const std::string& text)
            {
                std::lock_guard<std::mutex> lock(mutex_);
                said_.push_back(text);
            });
    }
    std::vector<std::string> Said()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return said_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> said_;
};

} // namespace

namespace
{

// The tick count, six hundred times as fast as the monotonic clock: the stall limit's five
// minutes pass in half a second.
uint64_t SixHundredfoldTicks()
{
    using namespace std::chrono;
    return 600 *
           static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The tick source replaced for as long as it lives.
class ReplacedTicks
{
public:
    explicit ReplacedTicks(WinTickSource source) { WinSetTickSource(source); }
    ~ReplacedTicks() { WinSetTickSource(nullptr); }
    ReplacedTicks(const ReplacedTicks&) = delete;
    ReplacedTicks& operator=(const ReplacedTicks&) = delete;
};

} // namespace

// A front end that writes and never reads: the replies wait in a bounded queue, and once they have
// waited the stall limit with the front end taking in nothing the connection ends, told once with
// the limit; the host never takes in more than the bound.
TEST_F(RawPeer, AFrontEndThatNeverReadsIsLetGoOnceItsRepliesWaitTheStallLimit)
{
    const ReplacedTicks fast(&SixHundredfoldTicks);
    Notices notices;
    notices.Listen(*service);
    // Small calls, large answers: the queue of calls never fills before the replies' does.
    constexpr size_t kReplyBytes = 1 << 20;
    RecordingListener large("com.zel.test.large",
                            [](VksFrontendService& frontend, const zul::DebugCommand& request)
                            { frontend.SendCommand(ReplyTo(request, std::string(kReplyBytes, 'x'))); });
    ASSERT_TRUE(service->AddServiceCommandListener(&large));
    // Far more replies than the queue and the sockets' buffers hold together, as calls that the
    // queue of calls holds.
    constexpr size_t kMostCalls = 8 * (VksFrameWriter::kMaxQueuedBytes / kReplyBytes);
    static_assert(kMostCalls <= VksFrontendService::kMaxQueuedCommands);
    zul::DebugCommand call = Saying("a large answer, please");
    call.set_receiver_id("com.zel.test.large");
    const std::string frame = VksFrontendService::EncodeFrame(call);
    for (size_t written = 0; written < kMostCalls; ++written)
        if (::send(raw, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()))
            break;
    // Some 40 MiB of replies to make: slow under the thread sanitizer on a loaded machine.
    EXPECT_TRUE(service->WaitUntilClosed(kTestLimit)) << "the host went on queuing replies";
    const std::vector<std::string> said = notices.Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the front end reads nothing: it took in nothing for 300 s while "),
              std::string::npos)
        << said[0];
    service->RemoveServiceCommandListener(&large);
}

// Calls that come faster than the host hands them on wait in a bounded queue; one beyond it is
// refused at once with a failure, and every call queued is still delivered.
TEST_F(RawPeer, CallsBeyondTheQueueAreRefusedAndTheQueuedOnesDelivered)
{
    HeldDeliveries held;
    ASSERT_TRUE(service->AddServiceCommandListener(&held.listener));
    constexpr size_t kBeyond = 10;
    const size_t calls = 1 + VksFrontendService::kMaxQueuedCommands + kBeyond;
    const auto frame = [](size_t call)
    {
        zul::DebugCommand command = Saying("call");
        command.set_receiver_id("com.zel.test.held");
        command.set_id(static_cast<int64_t>(call + 1));
        return VksFrontendService::EncodeFrame(command);
    };
    // The first call holds the one delivery thread; the others queue behind it.
    Write(frame(0));
    ASSERT_TRUE(held.WaitForDelivered(1, kTestLimit));
    std::string frames;
    for (size_t call = 1; call < calls; ++call)
        frames += frame(call);
    Write(frames);
    std::vector<int64_t> refused;
    for (size_t answer = 0; answer < kBeyond; ++answer)
    {
        const zul::DebugCommand refusal = ReadCommand();
        EXPECT_TRUE(refusal.failed());
        EXPECT_NE(refusal.failure_reason().find("wait for the host already"), std::string::npos);
        refused.push_back(refusal.reply_to());
    }
    std::vector<int64_t> last;
    for (size_t call = calls - kBeyond; call < calls; ++call)
        last.push_back(static_cast<int64_t>(call + 1));
    EXPECT_EQ(refused, last) << "the calls past the queue's bound";
    held.Release();
    EXPECT_TRUE(held.WaitForDelivered(calls - kBeyond, kTestLimit)) << held.Delivered();
    EXPECT_TRUE(service->Connected());
    service->RemoveServiceCommandListener(&held.listener);
}

// The host's services ask the front end something for each of its calls, and the front end never
// answers. Only half the delivery threads wait, so other calls are still answered; once the
// front end has answered nothing for a while, every request waiting for it fails (told once), and
// a new one waits a short while only, until the front end answers one again.
TEST_F(LoopbackPair, AFrontEndThatAnswersNothingNeverStallsTheHost)
{
    Notices notices;
    notices.Listen(*host);
    // Answers nothing until told to, then each request at once.
    std::atomic<bool> answering{false};
    RecordingListener dialogs("com.zel.test.dialogs",
                              [&](VksFrontendService& frontend, const zul::DebugCommand& request)
                              {
                                  if (answering)
                                      frontend.SendCommand(ReplyTo(request, "here"));
                              });
    ASSERT_TRUE(frontEnd->AddServiceCommandListener(&dialogs));
    RecordingListener asking("com.zel.test.asking",
                             [](VksFrontendService& frontend, const zul::DebugCommand& request)
                             {
                                 zul::DebugCommand answer;
                                 const bool ok = frontend.SendCommandAndWait(
                                     "com.zel.test.dialogs", "com.zel.test.asking", Saying("open"), answer);
                                 frontend.SendCommand(ReplyTo(request, ok ? "answered" : "failed"));
                             });
    RecordingListener quick("com.zel.test.quick", Echo);
    ASSERT_TRUE(host->AddServiceCommandListener(&asking));
    ASSERT_TRUE(host->AddServiceCommandListener(&quick));

    std::vector<std::thread> callers;
    std::mutex mutex;
    std::vector<std::string> answers;
    for (size_t call = 0; call < VksFrontendService::kMaxDeliveryThreads; ++call)
        callers.emplace_back(
            [&]
            {
                zul::DebugCommand reply;
                const bool ok = frontEnd->SendCommandAndWait("com.zel.test.asking", "com.zel.test.caller",
                                                             Saying("open a dialog"), reply);
                std::lock_guard<std::mutex> lock(mutex);
                answers.push_back(ok ? reply.log_output().message() : "no reply");
            });
    // The requests that may wait are out before the quick call.
    std::vector<zul::DebugCommand> requests;
    for (size_t request = 0; request < VksFrontendService::kMaxWaitingDeliveries; ++request)
        requests.push_back(dialogs.Next());
    zul::DebugCommand reply;
    EXPECT_TRUE(
        frontEnd->SendCommandAndWait("com.zel.test.quick", "com.zel.test.caller", Saying("hi"), reply));
    EXPECT_EQ(reply.log_output().message(), "echo hi");
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(answers, std::vector<std::string>(VksFrontendService::kMaxDeliveryThreads, "failed"));
    const std::vector<std::string> said = notices.Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("The front end answers nothing"), std::string::npos) << said[0];

    // The host's reply limit is far off: the short wait for a front end found answering nothing
    // ends this request. A reply too late for its request changes nothing; an answer in time
    // ends the short waits.
    frontEnd->SendCommand(ReplyTo(requests.front(), "late"));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(host->SendCommandAndWait("com.zel.test.dialogs", "me", Saying("still there?"), reply));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, VksFrontendService::kDefaultReplyLimit / 2);
    // The front end answers each request as it comes. One that a busy machine keeps from answering
    // within the short wait is asked again, as a driver's next dialog would be.
    answering = true;
    zul::DebugCommand later;
    bool answered = false;
    for (const auto asking = std::chrono::steady_clock::now() + kTestLimit;
         !answered && std::chrono::steady_clock::now() < asking;)
        answered = host->SendCommandAndWait("com.zel.test.dialogs", "me", Saying("now?"), later);
    EXPECT_TRUE(answered);
    EXPECT_EQ(later.log_output().message(), "here");

    host->RemoveServiceCommandListener(&asking);
    host->RemoveServiceCommandListener(&quick);
    frontEnd->RemoveServiceCommandListener(&dialogs);
}

// A front end that goes away in the middle of a call: the host's request for it fails at once,
// and the calls it left queued are never delivered.
TEST_F(LoopbackPair, AFrontEndThatGoesAwayLeavesNoQueuedWorkBehind)
{
    HeldDeliveries held;
    RecordingListener silent("com.zel.test.silent");
    ASSERT_TRUE(host->AddServiceCommandListener(&held.listener));
    ASSERT_TRUE(frontEnd->AddServiceCommandListener(&silent));
    for (int call = 0; call < 50; ++call)
    {
        zul::DebugCommand command = Saying("work");
        command.set_receiver_id("com.zel.test.held");
        frontEnd->SendCommand(command);
    }
    ASSERT_TRUE(held.WaitForDelivered(1, kTestLimit));
    std::thread goner(
        [&]
        {
            silent.Next();
            frontEnd->RemoveServiceCommandListener(&silent);
            frontEnd->Close();
        });
    zul::DebugCommand reply;
    EXPECT_FALSE(host->SendCommandAndWait("com.zel.test.silent", "me", Saying("still there?"), reply));
    goner.join();
    EXPECT_TRUE(host->WaitUntilClosed(kTestLimit));
    held.Release();
    host->RemoveServiceCommandListener(&held.listener);
    EXPECT_EQ(held.Delivered(), 1u);
}
