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

constexpr auto kExitLimit = 10s; // only ever reached when something is broken
constexpr const char* kInFlightService = "com.zel.test.inflight";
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
    uint16_t port = 0;
    const int listening = ListenOnLoopback(port);
    ASSERT_GE(listening, 0);
    std::string error;
    ASSERT_TRUE(VksConnectHostFrontend(port, kExitLimit, VksFrameWriter::kStallLimit, error)) << error;
    const int peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listening);
    ASSERT_GE(peer, 0);
    VksFrontendService* host = VksFrontendService::GetFrontendService();
    ASSERT_NE(host, nullptr);
    InFlight driver;
    ASSERT_TRUE(host->AddServiceCommandListener(&driver));

    // The front end calls the driver, whose call asks the front end back: the delivery is in
    // flight once that request arrives. The front end then goes without answering; it reads on
    // until the host's end closes too, and only that lets the delivery go on.
    zul::DebugCommand call;
    call.set_receiver_id(kInFlightService);
    call.set_sender_id("com.zel.test.frontend");
    call.set_id(1);
    const std::string frame = VksFrontendService::EncodeFrame(call);
    ASSERT_EQ(::send(peer, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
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
