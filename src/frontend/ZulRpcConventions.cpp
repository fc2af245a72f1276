/*
 * Builds and reads the debug-protocol commands a driver service exchanges with the front end.
 * RpcSendRecord composes a "send" request through RpcSendRequest, traces it, and then either posts
 * it or waits for the reply, unpacking the reply into an RpcSendAnswer. RpcMakeReply hands a
 * handler a reply that already carries the request's call body. Both find the call body through
 * the rpc_invoke_ext extension, and every trace line goes through RpcShortText.
 */
#include "frontend/ZulRpcConventions.h"

#include "veskservices/VksFrontendService.h"

namespace
{

// A trace line written whole, so that what other threads print never lands inside it.
std::string TraceLine(const char* lead, const google::protobuf::Message& body)
{
    return lead + RpcShortText(body) + "\n";
}

} // namespace

const veskRPC::RPCInvokeMethod& RpcCallBody(const zul::DebugCommand& command)
{
    return command.GetExtension(veskRPC::rpc_invoke_ext).rpc_extension();
}

veskRPC::RPCInvokeMethod& RpcMutableCallBody(zul::DebugCommand& command)
{
    // MutableExtension creates the extension when the command has none, so writes through this
    // reference always land in the command.
    return *command.MutableExtension(veskRPC::rpc_invoke_ext)->mutable_rpc_extension();
}

std::string RpcShortText(const google::protobuf::Message& message)
{
    return message.ShortDebugString();
}

void RpcWriteHandle(veskRPC::Value& value, int64_t handle)
{
    // The flag is computed from the old int64_value before that value is overwritten. A value
    // holding 0 given handle 7 gets true, then 7; one already holding 5 gets false, then 7.
    value.set_bool_value(value.int64_value() == 0 && handle != 0);
    value.set_int64_value(handle);
}

int64_t RpcReadHandle(const veskRPC::Value& value)
{
    return value.int64_value();
}

zul::DebugCommand RpcMakeReply(const zul::DebugCommand& request, const std::string& serviceId)
{
    zul::DebugCommand reply;
    reply.set_sender_id(serviceId);
    reply.set_receiver_id(serviceId);
    reply.set_reply_to(request.id());
    reply.set_message_type(zul::DebugCommand::REPLY);
    RpcMutableCallBody(reply) = RpcCallBody(request);
    return reply;
}

std::string RpcUnknownMethodReason(const veskRPC::RPCInvokeMethod& body)
{
    return "Unknown method id: " + RpcShortText(body.method_id());
}

zul::DebugCommand RpcSendRequest(const std::string& serviceId, const std::string& typeName,
                                 const std::string& text, bool blocking, std::optional<int64_t> handle,
                                 const veskRPC::Value& record)
{
    zul::DebugCommand request;
    request.set_receiver_id(serviceId);
    request.set_sender_id(serviceId);
    veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(request);
    body.add_args()->set_string_value("send");
    body.add_args()->set_string_value(typeName);
    body.add_args()->set_string_value(text);
    body.add_args()->set_bool_value(blocking);
    // The handle slot is added even without a handle, so the record always sits at the sixth
    // argument, after "send", the type name, the text and the blocking flag.
    veskRPC::Value& handleValue = *body.add_args();
    if (handle)
        RpcWriteHandle(handleValue, *handle);
    *body.add_args() = record;
    return request;
}

RpcSendAnswer RpcSendRecord(VksFrontendService* frontend, const std::string& serviceId,
                            const std::string& typeName, const std::string& text, bool blocking,
                            std::optional<int64_t> handle, const veskRPC::Value& record, std::ostream& out)
{
    const zul::DebugCommand request = RpcSendRequest(serviceId, typeName, text, blocking, handle, record);
    const veskRPC::RPCInvokeMethod& body = RpcCallBody(request);
    RpcSendAnswer answer;
    if (!blocking)
    {
        out << TraceLine("Sending non-blocking message ", body) << std::flush;
        if (frontend)
            frontend->SendCommand(request);
        // A non-blocking send counts as done even when there was no front end to post it to.
        answer.result = true;
        return answer;
    }
    out << TraceLine("Sending blocking message ", body) << std::flush;
    zul::DebugCommand reply;
    // Without a front end the reply stays empty, so the trace below shows an empty body and
    // neither the record nor the text is filled.
    answer.result = frontend && frontend->SendCommandAndWait(serviceId, serviceId, request, reply);
    const veskRPC::RPCInvokeMethod& returned = RpcCallBody(reply);
    out << TraceLine("Blocking message returned: ", returned) << std::flush;
    if (returned.args_size() > 0)
        answer.record = returned.args(0);
    if (returned.has_return_value())
        answer.text = returned.return_value().string_value();
    return answer;
}
