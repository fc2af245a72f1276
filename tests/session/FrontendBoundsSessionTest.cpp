// A front end that misbehaves, through the vesk program started with --frontend: one that writes
// calls and never reads their replies, and one that never answers the dialogs the driver opens
// in it. vesk stays bounded and answers, lets the first go and stops waiting for the second, says
// so once in the host's log, and its session goes on to the end of the script.
#include "../common/VeskSessionFixture.h"
#include "FrontendDriverCalls.h"
#include "firmware/ZelFirmwarePaths.h"
#include "frontend/ZulRpcConventions.h"
#include "veskservices/VksFrameWriter.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "veskservices/VksLoopbackListener.h"
#include "zul/zul.pb.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

constexpr auto kBoundsSessionLimit = 60s; // a whole session under the sanitizers, with room

// A front end that is a bare socket: it listens on loopback and takes vesk's connection.
class RawFrontEnd
{
public:
    RawFrontEnd()
    {
        listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listening_, 1) == 0 &&
            ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RawFrontEnd()
    {
        if (connection_ >= 0)
            ::close(connection_);
        ::close(listening_);
    }
    RawFrontEnd(const RawFrontEnd&) = delete;
    RawFrontEnd& operator=(const RawFrontEnd&) = delete;

    uint16_t Port() const { return port_; }

    bool Accept()
    {
        pollfd ready{listening_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kBoundsSessionLimit).count())) != 1)
            return false;
        connection_ = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_ >= 0;
    }

    // Reads commands until the host says the session is open: from then on the driver's services
    // answer.
    bool WaitForOpening()
    {
        for (;;)
        {
            uint32_t size = 0;
            if (::recv(connection_, &size, sizeof size, MSG_WAITALL) != ssize_t(sizeof size))
                return false;
            std::string bytes(ntohl(size), '\0');
            if (!bytes.empty() &&
                ::recv(connection_, bytes.data(), bytes.size(), MSG_WAITALL) != ssize_t(bytes.size()))
                return false;
            zul::DebugCommand command;
            if (command.ParseFromString(bytes) && command.message_type() == zul::DebugCommand::OPEN_SESSION)
                return true;
        }
    }

    // Writes the frame; false once the host has cut the connection.
    bool Write(const std::string& frame)
    {
        return ::send(connection_, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }

private:
    int listening_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
};

// The front end's side of the driver's dialogs: it takes each and never answers.
class UnansweredDialogs : public VksFrontendServiceListener
{
public:
    UnansweredDialogs() : VksFrontendServiceListener(kDriverService) {}

    void OnCommand(VksFrontendService&, const zul::DebugCommand&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++opened_;
        changed_.notify_all();
    }

    bool WaitForOpened(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBoundsSessionLimit, [&] { return opened_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t opened_ = 0;
};

} // namespace

// Calls that each get an answer (the timeline service's channel list, or a refusal once the host
// has calls enough waiting), and never a byte read: however fast the host takes the calls in,
// every one adds its answer to what waits to be sent, so vesk ends the connection once that is
// full, and goes on.
TEST(FrontendBoundsSession, AFrontEndThatNeverReadsIsLetGoAndTheSessionGoesOn)
{
    RawFrontEnd frontEnd;
    ASSERT_NE(frontEnd.Port(), 0);
    const std::string commandLine =
        std::string(ZEL_VESK_PROGRAM) + " --board Cortex-M4 --frontend " + std::to_string(frontEnd.Port()) +
        " -c 'load " ZEL_FIRMWARE_ELF "' -c 'serve 600s' -c log -c 'read g_counter 4' " +
        VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd";
    VeskProgramRun run;
    std::thread vesk([&] { run = RunVeskProgram(commandLine); });
    const bool accepted = frontEnd.Accept();
    const bool opened = accepted && frontEnd.WaitForOpening();
    constexpr size_t kCallsPerWrite = 1000;
    zul::DebugCommand call;
    call.set_receiver_id("com.zel.ide.debugger.timeline.service");
    call.set_sender_id("com.zel.test.frontend");
    veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(call);
    body.mutable_method_id()->set_int_value(2);
    body.add_args();
    const std::string frame = VksFrontendService::EncodeFrame(call);
    std::string frames;
    for (size_t each = 0; each < kCallsPerWrite; ++each)
        frames += frame;
    // An answer is never smaller than its call: calls of this many times what may wait to be
    // sent (with room for the sockets' buffers) overfill it.
    const size_t mostWrites = 4 * VksFrameWriter::kMaxQueuedBytes / frames.size() + 1;
    size_t written = 0;
    if (opened)
        for (; written < mostWrites; ++written)
            if (!frontEnd.Write(frames))
                break;
    vesk.join();
    SCOPED_TRACE(run.output.substr(0, 20000));
    ASSERT_TRUE(opened) << "vesk never opened the session";
    EXPECT_LT(written, mostWrites) << "vesk took every call in";
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("front end: closed the connection"), std::string::npos);
    // Told once, as it happened and in the host's log.
    EXPECT_EQ(VeskOccurrences(run.output, "log: Ended the front-end connection: the front end reads nothing"),
              1u);
    EXPECT_EQ(VeskOccurrences(run.output, "Ended the front-end connection: the front end reads nothing"), 2u);
    EXPECT_NE(run.output.find("> read g_counter 4\n0x"), std::string::npos) << "the script went on";
}

// Sixteen calls that each open a dialog the front end never answers: half the delivery threads
// wait, the other calls are answered meanwhile, and once the front end is found answering nothing
// every one of the sixteen is answered too.
TEST(FrontendBoundsSession, DialogsTheFrontEndNeverAnswersNeverStallTheSession)
{
    std::string error;
    const auto listening = VksLoopbackListener::Open(0, error);
    ASSERT_TRUE(listening) << error;
    const std::string commandLine = std::string(ZEL_VESK_PROGRAM) + " --board Cortex-M4 --frontend " +
                                    std::to_string(listening->Port()) +
                                    " -c 'load " ZEL_FIRMWARE_ELF "' -c 'serve 60s' -c log " +
                                    VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd";
    VeskProgramRun run;
    std::thread vesk([&] { run = RunVeskProgram(commandLine); });
    std::unique_ptr<VksFrontendService> frontEnd = listening->Accept(kBoundsSessionLimit);
    constexpr size_t kCalls = VksFrontendService::kMaxDeliveryThreads;
    size_t answered = 0;
    bool quickAnswered = false;
    if (frontEnd)
    {
        frontEnd->SetReplyLimit(std::chrono::duration_cast<std::chrono::milliseconds>(kBoundsSessionLimit));
        FrontendHostNews news(kBoundsSessionLimit);
        UnansweredDialogs dialogs;
        frontEnd->AddServiceCommandListener(&news);
        frontEnd->AddServiceCommandListener(&dialogs);
        EXPECT_TRUE(news.WaitForOpening().has_value());
        const int64_t vectorCatch =
            CallDriver(*frontEnd, 3, {Argument([](auto& v) { v.set_string_value("OpenDlgVectorCatch"); })})
                .return_value()
                .int64_value();
        EXPECT_NE(vectorCatch, 0);
        std::mutex mutex;
        std::vector<std::thread> callers;
        for (size_t call = 0; call < kCalls; ++call)
            callers.emplace_back(
                [&]
                {
                    CallDriver(*frontEnd, 2, {Argument([&](auto& v) { v.set_int64_value(vectorCatch); })});
                    std::lock_guard<std::mutex> lock(mutex);
                    ++answered;
                });
        EXPECT_TRUE(dialogs.WaitForOpened(VksFrontendService::kMaxWaitingDeliveries));
        // While dialogs wait for the front end, another call is answered.
        zul::DebugCommand request;
        veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(request);
        body.mutable_method_id()->set_int_value(4);
        RpcWriteHandle(*body.add_args(), vectorCatch);
        zul::DebugCommand reply;
        quickAnswered =
            frontEnd->SendCommandAndWait(kDriverService, "com.zel.test.frontend", request, reply) &&
            RpcCallBody(reply).return_value().string_value() == "HelpTag_Jlink_Dlg_VectorCatch";
        for (std::thread& caller : callers)
            caller.join();
        frontEnd->RemoveServiceCommandListener(&dialogs);
        frontEnd->RemoveServiceCommandListener(&news);
        frontEnd->Close();
    }
    vesk.join();
    SCOPED_TRACE(run.output);
    ASSERT_TRUE(frontEnd) << "vesk never connected";
    EXPECT_TRUE(quickAnswered) << "a call waited behind the dialogs";
    EXPECT_EQ(answered, kCalls);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(VeskOccurrences(run.output, "log: The front end answers nothing"), 1u);
    EXPECT_EQ(VeskOccurrences(run.output, "The front end answers nothing"), 2u)
        << "as it happened, then logged";
}
