#pragma once
// What a front end apart from the host does with the driver's service in the whole sessions: calls
// its methods and answers the dialogs the driver opens in it.
#include "../common/VeskSessionFixture.h"
#include "frontend/DlgDataWire.h"
#include "frontend/ZulRpcConventions.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "veskservices/VksHostFrontend.h"
#include "veskservices/VksLoopbackListener.h"
#include "zul/zul.pb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

inline constexpr const char* kDriverService = "com.zel.ide.debugger.driver.arm";

// A dialog of the front end: the driver sends a record of type `Record` (by its type name) and the
// front end's user answers it as `answer` does (true: accepted), editing the record. The command
// id the driver sent is kept. Other calls are answered empty.
template <class Record> class FrontendRecordDialog : public VksFrontendServiceListener
{
public:
    FrontendRecordDialog(std::string typeName, std::function<bool(Record&)> answer)
        : VksFrontendServiceListener(kDriverService), typeName_(std::move(typeName)),
          answer_(std::move(answer))
    {
    }

    void OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command) override
    {
        const veskRPC::RPCInvokeMethod& sent = RpcCallBody(command);
        zul::DebugCommand reply;
        reply.set_message_type(zul::DebugCommand::REPLY);
        reply.set_reply_to(command.id());
        if (sent.args_size() == 6 && sent.args(1).string_value() == typeName_)
        {
            std::ostringstream ignored;
            Record record = DlgWireRead<Record>(sent.args(5), ignored);
            const bool accepted = answer_(record);
            veskRPC::RPCInvokeMethod& answer = RpcMutableCallBody(reply);
            DlgWireWrite(record, *answer.add_args());
            answer.mutable_return_value()->set_string_value(accepted ? "true" : "false");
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
    std::string typeName_;
    std::function<bool(Record&)> answer_;
    std::mutex mutex_;
    std::string commandId_;
};

// The front end's SWO configuration dialog: its user edits the record as `edit` does and
// accepts.
class FrontendSwoConfigDialog : public FrontendRecordDialog<DlgDataSwoConfig>
{
public:
    explicit FrontendSwoConfigDialog(std::function<void(DlgDataSwoConfig&)> edit)
        : FrontendRecordDialog("DlgDataSwoConfig",
                               [edit = std::move(edit)](DlgDataSwoConfig& record)
                               {
                                   edit(record);
                                   record.accepted = true;
                                   return true;
                               })
    {
    }
};

// What the host tells the front end: the session's opening.
class FrontendHostNews : public VksFrontendServiceListener
{
public:
    explicit FrontendHostNews(std::chrono::milliseconds limit)
        : VksFrontendServiceListener(kVksFrontEndId), limit_(limit)
    {
    }

    void OnCommand(VksFrontendService&, const zul::DebugCommand& command) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (command.message_type() == zul::DebugCommand::OPEN_SESSION)
            opened_ = command.open_session();
        changed_.notify_all();
    }

    // The session's opening, once the host told it (none when the limit passed first).
    std::optional<zul::OpenSession> WaitForOpening()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit_, [&] { return opened_.has_value(); });
        return opened_;
    }

private:
    std::chrono::milliseconds limit_;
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

// Finds one of the session's commands by name; its handle, 0 when the driver has none.
inline int64_t DriverCommand(VksFrontendService& frontEnd, const std::string& name)
{
    return CallDriver(frontEnd, 3, {Argument([&](auto& v) { v.set_string_value(name); })})
        .return_value()
        .int64_value();
}

// The handle of the session's command `name`, found once the host has told the front end that
// the session is open (0, and a failure of the test, when it never did within `limit`).
inline int64_t DriverCommandOnceOpen(VksFrontendService& frontEnd, const std::string& name,
                                     std::chrono::milliseconds limit)
{
    FrontendHostNews news(limit);
    frontEnd.AddServiceCommandListener(&news);
    const bool opened = news.WaitForOpening().has_value();
    frontEnd.RemoveServiceCommandListener(&news);
    EXPECT_TRUE(opened) << "the host never told the session was open";
    return opened ? DriverCommand(frontEnd, name) : 0;
}

// The vesk program run with --frontend pointing at this test process, which is its front end:
// `arguments` is the command line after the program's path (the port is put in front of it).
// `FrontEnd()` is the connection once vesk made it, with replies bounded by `limit`; listeners
// added to it are removed before `Finish()`, which closes the connection and waits for vesk.
class VeskBehindFrontEnd
{
public:
    VeskBehindFrontEnd(const std::string& arguments, std::chrono::milliseconds limit)
    {
        std::string error;
        const std::unique_ptr<VksLoopbackListener> listening = VksLoopbackListener::Open(0, error);
        if (!listening)
        {
            run_.output = "no loopback listener for the front end: " + error;
            return;
        }
        const std::string commandLine = std::string(ZEL_VESK_PROGRAM) + " --frontend " +
                                        std::to_string(listening->Port()) + " " + arguments;
        vesk_ = std::thread([this, commandLine] { run_ = RunVeskProgram(commandLine); });
        frontEnd_ = listening->Accept(limit);
        if (frontEnd_)
            frontEnd_->SetReplyLimit(limit);
    }

    ~VeskBehindFrontEnd() { Finish(); }

    VeskBehindFrontEnd(const VeskBehindFrontEnd&) = delete;
    VeskBehindFrontEnd& operator=(const VeskBehindFrontEnd&) = delete;

    // Null when vesk never connected.
    VksFrontendService* FrontEnd() const { return frontEnd_.get(); }
    bool Connected() const { return connected_ || frontEnd_ != nullptr; }

    const VeskProgramRun& Finish()
    {
        if (frontEnd_)
        {
            frontEnd_->Close();
            frontEnd_.reset();
            connected_ = true;
        }
        if (vesk_.joinable())
            vesk_.join();
        return run_;
    }

private:
    VeskProgramRun run_;
    std::thread vesk_;
    std::unique_ptr<VksFrontendService> frontEnd_;
    bool connected_ = false;
};
