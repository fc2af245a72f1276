// The host's own front-end connection at the session's end: a delivery still under way when the
// front end goes first ends before the host's close returns, so that nothing it uses (the trace
// log, the driver's service) is gone under it when the library's statics go.
#include "../common/ZelOwnProcess.h"
#include "veskservices/VksFrameWriter.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "veskservices/VksHostFrontend.h"
#include "veskservices/VksTraceLog.h"
#include "zul/zul.pb.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace
{

// Only ever reached when something is broken: a case under the thread sanitizer on a machine
// whose cores are all busy takes seconds for what is otherwise instant. Far below the stall limit
// (five minutes), which a close that waited for room would wait out.
constexpr auto kExitLimit = 60s;
static_assert(kExitLimit * 2 < VksFrameWriter::kStallLimit);
constexpr const char* kInFlightService = "com.zel.test.inflight";
constexpr const char* kLargeService = "com.zel.test.large";
constexpr const char* kEndedLine = "The delivery in flight at exit ended";

// A driver's listener whose call asks the front end and waits; once that wait has failed, the call
// goes on until `release` is opened, then writes to the trace log, as a driver's call does.
class InFlight : public VksFrontendServiceListener
{
public:
    InFlight() : VksFrontendServiceListener(kInFlightService) {}

    void OnCommand(VksFrontendService& frontend, const zul::DebugCommand&) override
    {
        zul::DebugCommand reply;
        frontend.SendCommandAndWait("com.zel.test.frontend", kInFlightService, zul::DebugCommand(), reply);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, kExitLimit, [&] { return released; });
        LogTrace(kEndedLine);
        ended = true;
        changed.notify_all();
    }

    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool ended = false;
};

// A plain listening socket on loopback, for a front end that only reads and writes bytes.
int ListenOnLoopback(uint16_t& port)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listening < 0 ||
        ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 1) != 0 ||
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return listening;
}

// The host's connection made to a front end that is a bare socket, with the default stall limit:
// the front end's end (-1 when there is none), and the host's connection registered as its
// front-end service.
int ConnectToBareFrontEnd(VksFrontendService*& host)
{
    uint16_t port = 0;
    const int listening = ListenOnLoopback(port);
    std::string error;
    if (listening < 0 || !VksConnectHostFrontend(port, kExitLimit, VksFrameWriter::kStallLimit, error))
    {
        ADD_FAILURE() << "no connection: " << error;
        return -1;
    }
    const int peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listening);
    host = VksFrontendService::GetFrontendService();
    return host ? peer : -1;
}

// The front end calls the service; false when the call could not be written.
bool CallService(int peer, const char* service)
{
    zul::DebugCommand call;
    call.set_receiver_id(service);
    call.set_sender_id("com.zel.test.frontend");
    call.set_id(1);
    const std::string frame = VksFrontendService::EncodeFrame(call);
    return ::send(peer, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
}

bool ReadFrame(int socket)
{
    uint32_t size = 0;
    if (::recv(socket, &size, sizeof size, MSG_WAITALL) != ssize_t(sizeof size))
        return false;
    std::string bytes(ntohl(size), '\0');
    return bytes.empty() || ::recv(socket, bytes.data(), bytes.size(), MSG_WAITALL) == ssize_t(bytes.size());
}

} // namespace

TEST(HostFrontendExit, ADeliveryInFlightWhenTheFrontEndWentEndsBeforeTheHostsCloseReturns)
{
    ZEL_IN_OWN_PROCESS();
    VksFrontendService* host = nullptr;
    const int peer = ConnectToBareFrontEnd(host);
    ASSERT_GE(peer, 0);
    InFlight driver;
    ASSERT_TRUE(host->AddServiceCommandListener(&driver));

    // The front end calls the driver, whose call asks the front end back: the delivery is in
    // flight once that request arrives. The front end then goes without answering; it reads on
    // until the host's end closes too, and only that lets the delivery go on.
    ASSERT_TRUE(CallService(peer, kInFlightService));
    ASSERT_TRUE(ReadFrame(peer)) << "the driver's request";
    ::shutdown(peer, SHUT_WR);
    std::thread frontEnd(
        [&]
        {
            char byte = 0;
            while (::recv(peer, &byte, 1, 0) > 0)
            {
            }
            driver.Release();
        });
    const auto deadline = std::chrono::steady_clock::now() + kExitLimit;
    while (VksHostFrontendConnected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(VksHostFrontendConnected());

    // The session's end: the front end is gone already, so nothing is told, but the delivery under
    // way has ended once the close returns.
    EXPECT_FALSE(VksCloseHostFrontend());
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(driver.mutex);
        ended = driver.ended;
    }
    EXPECT_TRUE(ended) << "the host's close returned with a delivery still under way";

    driver.Release();
    host->RemoveServiceCommandListener(&driver);
    ::shutdown(peer, SHUT_RDWR);
    frontEnd.join();
    ::close(peer);
    const std::vector<std::string> lines = VksTraceLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), kEndedLine), lines.end());
}

namespace
{

// A driver's listener that answers its call with two large replies, and says once it has: the
// host writes the first (more than the sockets hold), and the second, as large as the host's send
// queue, waits in it, leaving no room for anything more until the front end reads.
class LargeAnswer : public VksFrontendServiceListener
{
public:
    LargeAnswer() : VksFrontendServiceListener(kLargeService) {}

    void OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command) override
    {
        for (const size_t bytes : {size_t{1} << 20, VksFrameWriter::kMaxQueuedBytes})
        {
            zul::DebugCommand reply;
            reply.set_message_type(zul::DebugCommand::REPLY);
            reply.set_reply_to(command.id());
            reply.mutable_log_output()->set_message(std::string(bytes, 'x'));
            reply.mutable_log_output()->set_level(1);
            frontend.SendCommand(reply);
        }
        std::lock_guard<std::mutex> lock(mutex);
        answered = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
};

} // namespace

// A front end that stopped reading while what waits for it fills the host's send queue: the
// session's end tells it nothing more (there is no room) and closes the connection at once, where
// waiting for room would hold the end until the stall limit (five minutes) let the front end go.
TEST(HostFrontendExit, TheHostsCloseNeverWaitsForRoomForAFrontEndThatStoppedReading)
{
    ZEL_IN_OWN_PROCESS();
    VksFrontendService* host = nullptr;
    const int peer = ConnectToBareFrontEnd(host);
    ASSERT_GE(peer, 0);
    LargeAnswer driver;
    ASSERT_TRUE(host->AddServiceCommandListener(&driver));
    ASSERT_TRUE(CallService(peer, kLargeService));
    bool answered = false;
    {
        std::unique_lock<std::mutex> lock(driver.mutex);
        answered = driver.changed.wait_for(lock, kExitLimit, [&] { return driver.answered; });
    }
    if (!answered)
    {
        // The connection goes, and with it the delivery still in the driver's listener, before
        // the listener does.
        ::shutdown(peer, SHUT_RDWR);
        VksCloseHostFrontend();
        ::close(peer);
        FAIL() << "the driver's listener never finished its answer";
    }

    // Only a close that waits for room takes longer than this.
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    std::thread closer(
        [&]
        {
            EXPECT_TRUE(VksCloseHostFrontend()) << "the connection was open";
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
            changed.notify_all();
        });
    bool inTime = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        inTime = changed.wait_for(lock, kExitLimit, [&] { return closed; });
    }
    // A close still waiting goes once the front end goes.
    ::shutdown(peer, SHUT_RDWR);
    closer.join();
    EXPECT_TRUE(inTime) << "the host's close waited for room for a front end that stopped reading";
    host->RemoveServiceCommandListener(&driver);
    ::close(peer);
}
