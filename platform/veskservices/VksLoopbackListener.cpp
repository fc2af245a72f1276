/*
 * Opens a TCP listening socket bound to the loopback address and turns each connection it accepts
 * into a VksFrontendService through Adopt. Open reads the bound address back, so asking for port 0
 * yields the port the system chose. Accept waits with poll up to the limit before taking one
 * connection.
 */
#include "veskservices/VksLoopbackListener.h"

#include "veskservices/VksFrontendService.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::unique_ptr<VksLoopbackListener> VksLoopbackListener::Open(uint16_t port, std::string& error)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0)
    {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    // Lets the port be bound again while connections of an earlier listener on it linger; a
    // failure here is ignored.
    const int reuse = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname writes the port actually bound back into `address`, which matters when 0 asked
    // for any free one.
    socklen_t length = sizeof address;
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 4) != 0 ||
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        // The calls stop at the first that fails, so errno is that call's.
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(listening);
        return nullptr;
    }
    return std::unique_ptr<VksLoopbackListener>(new VksLoopbackListener(listening, ntohs(address.sin_port)));
}

VksLoopbackListener::~VksLoopbackListener()
{
    ::close(socket_);
}

std::unique_ptr<VksFrontendService> VksLoopbackListener::Accept(std::chrono::milliseconds limit)
{
    pollfd ready{socket_, POLLIN, 0};
    int polled = 0;
    do
        polled = ::poll(&ready, 1, static_cast<int>(limit.count()));
    while (polled < 0 && errno == EINTR);
    if (polled <= 0)
        return nullptr;
    const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return nullptr;
    // Adopt takes the accepted socket over from here.
    return VksFrontendService::Adopt(connection);
}
