#pragma once
// What every driver service on the host debug protocol does alike: where a call's body lies in a
// command, how a reply and an outgoing record ("send") are built, how an object handle is written
// into a value, and the single-line text the driver prints of a message.
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "zul/veskRPC.pb.h"
#include "zul/zul.pb.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

// The call body of a command; an empty one when it carries no remote call.
const veskRPC::RPCInvokeMethod& RpcCallBody(const zul::DebugCommand& command);
veskRPC::RPCInvokeMethod& RpcMutableCallBody(zul::DebugCommand& command);

// The message in the protocol's single-line text form.
std::string RpcShortText(const google::protobuf::Message& message);

// Writes a handle: bool_value true exactly when the value held no handle before and h is not 0,
// then int64_value h.
void RpcWriteHandle(veskRPC::Value& value, int64_t handle);
int64_t RpcReadHandle(const veskRPC::Value& value);

// The reply to a request: from and to the service, REPLY to the request's id, with a copy of
// the request's call body for the handler to fill in.
zul::DebugCommand RpcMakeReply(const zul::DebugCommand& request, const std::string& serviceId);

// The reason a call that names no method of the service is refused with.
std::string RpcUnknownMethodReason(const veskRPC::RPCInvokeMethod& body);

// What came back of a record sent to the front end.
struct RpcSendAnswer
{
    bool result = false;
    // The reply's first argument, when it had one: the record as the front end left it.
    std::optional<veskRPC::Value> record;
    // The string value of the reply's return value, when it had one.
    std::optional<std::string> text;
};

// The "send" request of a record from the service to the front end, as RpcSendRecord sends it.
zul::DebugCommand RpcSendRequest(const std::string& serviceId, const std::string& typeName,
                                 const std::string& text, bool blocking, std::optional<int64_t> handle,
                                 const veskRPC::Value& record);

// Sends a record (as its value list) from the service to the front end, with its type name, the
// caller's text and a handle (written by the handle rule; without one, the handle's value is left
// empty); blocking, it waits for the reply. The trace lines go to `out`. Without a front-end
// connection a blocking send answers false and a non-blocking one goes nowhere.
RpcSendAnswer RpcSendRecord(VksFrontendService* frontend, const std::string& serviceId,
                            const std::string& typeName, const std::string& text, bool blocking,
                            std::optional<int64_t> handle, const veskRPC::Value& record, std::ostream& out);

// A driver service's listener: registered with the process-wide front-end connection (when there
// is one) while it lives, it hands each command to the service's OnCommand.
template <class Service> class RpcServiceListener : public VksFrontendServiceListener
{
public:
    RpcServiceListener(const std::string& serviceId, Service* service)
        : VksFrontendServiceListener(serviceId), service_(service),
          registeredWith_(VksFrontendService::GetFrontendService())
    {
        if (registeredWith_ && !registeredWith_->AddServiceCommandListener(this))
            registeredWith_ = nullptr;
    }
    ~RpcServiceListener() override
    {
        if (registeredWith_)
            registeredWith_->RemoveServiceCommandListener(this);
    }

    void OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command) override
    {
        service_->OnCommand(frontend, command);
    }

private:
    Service* service_;
    VksFrontendService* registeredWith_;
};
