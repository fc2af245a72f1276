#pragma once
// The listening end of a loopback connection: what a front end opens for the host to connect to.
// Bound to 127.0.0.1 only; nothing off the machine reaches it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class VksFrontendService;

class VksLoopbackListener
{
public:
    // Listens on 127.0.0.1:port (0: a free port the system picks); null with the reason otherwise.
    static std::unique_ptr<VksLoopbackListener> Open(uint16_t port, std::string& error);
    ~VksLoopbackListener();
    VksLoopbackListener(const VksLoopbackListener&) = delete;
    VksLoopbackListener& operator=(const VksLoopbackListener&) = delete;

    uint16_t Port() const { return port_; }
    // The next connection as the front end's end of it; null when none came within the limit.
    std::unique_ptr<VksFrontendService> Accept(std::chrono::milliseconds limit);

private:
    VksLoopbackListener(int socket, uint16_t port) : socket_(socket), port_(port) {}

    int socket_;
    uint16_t port_;
};
