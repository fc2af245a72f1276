#include "veskservices/VksHostFrontend.h"

#include "veskservices/VksFrontendService.h"
#include "veskservices/VksHostServices.h"
#include "veskservices/VksTraceLog.h"
#include "zul/zul.pb.h"

#include <memory>
#include <mutex>

namespace
{

struct VksHostFrontendHolder
{
    std::mutex mutex;
    std::unique_ptr<VksFrontendService> connection;

    ~VksHostFrontendHolder()
    {
        if (connection)
            VksUnregisterService(connection.get());
    }
};

VksHostFrontendHolder& HostFrontend()
{
    // The host's service tables are made first, so that they are still there when the connection
    // leaves them.
    static VksHostFrontendHolder& holder = []() -> VksHostFrontendHolder&
    {
        VksRegisteredServices();
        // So is the trace log, which the connection's threads write until they are joined.
        VksTraceLines();
        static VksHostFrontendHolder made;
        return made;
    }();
    return holder;
}

} // namespace

bool VksConnectHostFrontend(uint16_t port, std::chrono::milliseconds limit,
                            std::chrono::milliseconds stallLimit, std::string& error)
{
    auto& holder = HostFrontend();
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (holder.connection)
    {
        error = "the host is connected to a front end already";
        return false;
    }
    std::unique_ptr<VksFrontendService> connection =
        VksFrontendService::Connect(port, limit, error, stallLimit);
    if (!connection)
        return false;
    if (!VksRegisterService(connection.get()))
    {
        error = "another front-end service is registered";
        return false;
    }
    holder.connection = std::move(connection);
    return true;
}

bool VksHostFrontendConnected()
{
    auto& holder = HostFrontend();
    std::lock_guard<std::mutex> lock(holder.mutex);
    return holder.connection && holder.connection->Connected();
}

bool VksAnnounceSession(const std::string& driver, const std::string& processor)
{
    auto& holder = HostFrontend();
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (!holder.connection || !holder.connection->Connected())
        return false;
    zul::DebugCommand open;
    open.set_message_type(zul::DebugCommand::OPEN_SESSION);
    open.set_sender_id(VksFrontendService::kServiceId);
    open.set_receiver_id(kVksFrontEndId);
    open.mutable_open_session()->set_driver(driver);
    if (!processor.empty())
        open.mutable_open_session()->set_processor(processor);
    holder.connection->SendCommand(open);
    return true;
}

bool VksCloseHostFrontend()
{
    auto& holder = HostFrontend();
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (!holder.connection)
        return false;
    const bool open = holder.connection->Connected();
    if (open)
    {
        zul::DebugCommand close;
        close.set_message_type(zul::DebugCommand::CLOSE_SESSION);
        close.set_sender_id(VksFrontendService::kServiceId);
        close.set_receiver_id(kVksFrontEndId);
        // Told only when there is room: waiting for a front end that stopped reading with the
        // queue full would hold the session's end until the stall limit lets it go.
        holder.connection->SendCommandIfRoom(close);
    }
    // Closed also when the front end went first: a delivery still under way then ends here, before
    // the session's objects and the library go, and no thread of the connection outlives the
    // session. Closed, not destroyed: the driver's listeners still hold the connection until they go.
    holder.connection->Close();
    return open;
}
