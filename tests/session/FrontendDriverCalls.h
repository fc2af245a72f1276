#pragma once
// What a front end apart from the host does with the driver's service in the whole sessions: hears
// the session open, calls the service's methods and answers the SWO configuration dialog the
// driver opens in it.
#include "frontend/DlgDataWire.h"
#include "frontend/ZulRpcConventions.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "veskservices/VksHostFrontend.h"
#include "zul/zul.pb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kDriverService = "com.zel.ide.debugger.driver.arm";

// The front end's SWO configuration dialog: its user edits the record as `edit` does and
// accepts; the command id the driver sent is kept. Other calls are answered empty.
class FrontendSwoConfigDialog : public VksFrontendServiceListener
{
public:
    explicit FrontendSwoConfigDialog(std::function<void(DlgDataSwoConfig&)> edit)
        : VksFrontendServiceListener(kDriverService), edit_(std::move(edit))
    {
    }

    void OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command) override
    {
        const veskRPC::RPCInvokeMethod& sent = RpcCallBody(command);
        zul::DebugCommand reply;
        reply.set_message_type(zul::DebugCommand::REPLY);
        reply.set_reply_to(command.id());
        if (sent.args_size() == 6 && sent.args(1).string_value() == "DlgDataSwoConfig")
        {
            std::ostringstream ignored;
            DlgDataSwoConfig record = DlgWireRead<DlgDataSwoConfig>(sent.args(5), ignored);
            edit_(record);
            record.accepted = true;
            veskRPC::RPCInvokeMethod& answer = RpcMutableCallBody(reply);
            DlgWireWrite(record, *answer.add_args());
            answer.mutable_return_value()->set_string_value("true");
            std::lock_guard<std::mutex> lock(mutex_);
            commandId_ = sent.args(2).string_value();
        }
        frontend.SendCommand(reply);
    }

    std::string CommandId()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return commandId_;
    }

private:
    std::function<void(DlgDataSwoConfig&)> edit_;
    std::mutex mutex_;
    std::string commandId_;
};

// What the host tells the front end: the session's opening.
class HostNews : public VksFrontendServiceListener
{
public:
    HostNews() : VksFrontendServiceListener(kVksFrontEndId) {}

    void OnCommand(VksFrontendService&, const zul::DebugCommand& command) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (command.message_type() == zul::DebugCommand::OPEN_SESSION)
            opened_ = command.open_session();
        changed_.notify_all();
    }

    std::optional<zul::OpenSession> WaitForOpening(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return opened_.has_value(); });
        return opened_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<zul::OpenSession> opened_;
};

inline veskRPC::Value Argument(const std::function<void(veskRPC::Value&)>& fill)
{
    veskRPC::Value value;
    fill(value);
    return value;
}

// Calls a method of the driver's service; the reply's call body, or a failure of the test.
inline veskRPC::RPCInvokeMethod CallDriver(VksFrontendService& frontEnd, int32_t method,
                                           const std::vector<veskRPC::Value>& args = {})
{
    zul::DebugCommand request;
    veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(request);
    body.mutable_method_id()->set_int_value(method);
    for (const veskRPC::Value& arg : args)
        *body.add_args() = arg;
    zul::DebugCommand reply;
    EXPECT_TRUE(frontEnd.SendCommandAndWait(kDriverService, "com.zel.test.frontend", request, reply))
        << "method " << method << ": " << reply.failure_reason();
    return RpcCallBody(reply);
}
