#pragma once
// Base of the objects that take the commands a front end sends to one service id. The front-end
// connection calls OnCommand on one of its delivery threads, never on the thread that reads the
// socket; the listener answers through the connection it is given.
#include <string>

namespace zul
{
class DebugCommand;
}

class VksFrontendService;

class VksFrontendServiceListener
{
public:
    explicit VksFrontendServiceListener(std::string serviceId) : serviceId_(std::move(serviceId)) {}
    virtual ~VksFrontendServiceListener() = default;
    VksFrontendServiceListener(const VksFrontendServiceListener&) = delete;
    VksFrontendServiceListener& operator=(const VksFrontendServiceListener&) = delete;

    const std::string& ServiceId() const { return serviceId_; }

    virtual void OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command) = 0;
    // Whether the listener has finished with its service; the connection keeps delivering while
    // it is registered whatever this answers.
    virtual bool Done() { return false; }

private:
    std::string serviceId_;
};
