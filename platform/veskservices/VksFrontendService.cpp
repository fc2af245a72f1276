#include "veskservices/VksFrontendService.h"

#include "veskservices/VksFrameWriter.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "veskservices/VksHostServices.h"
#include "veskservices/VksTraceLog.h"
#include "zul/zul.pb.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The connection whose delivery thread this is, and the listener it is calling, if any.
thread_local const VksFrontendService* vksDeliveringFor = nullptr;
thread_local const VksFrontendServiceListener* vksDeliveringTo = nullptr;

bool VksReadExactly(int socket, char* buffer, size_t count, bool& partial)
{
    size_t done = 0;
    while (done < count)
    {
        const ssize_t got = ::recv(socket, buffer + done, count - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            partial = done > 0;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// In the units vesk's time arguments take: whole seconds as such, anything else in milliseconds.
std::string VksDurationText(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

void VksNoDelay(int socket)
{
    // A request and its reply are single small frames: waiting to fill a segment only adds delay.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

struct VksFrontendService::PendingReply
{
    // When the front end took the request (read it off its socket, as far as the host can see):
    // what was before it in the send queue and in the sockets (all that a slow reader has yet to
    // read) is no time the front end had to answer it.
    std::optional<std::chrono::steady_clock::time_point> taken;
    // Sent while the front end was found answering nothing: waited for a short while only.
    bool shortWait = false;
    bool answered = false;
    // Given up: the front end was found answering nothing.
    bool abandoned = false;
    zul::DebugCommand reply;
    // Its own, so that a reply wakes only the sender waiting for it.
    std::condition_variable changed;
};

VksFrontendService::VksFrontendService() = default;

VksFrontendService::VksFrontendService(int socket) : socket_(socket), open_(true) {}

VksFrontendService::~VksFrontendService()
{
    Close();
}

VksFrontendService* VksFrontendService::GetFrontendService()
{
    for (DkService* service : VksRegisteredServices())
        if (std::strcmp(service->GetServiceTypeId(), kServiceId) == 0)
            return dynamic_cast<VksFrontendService*>(service);
    return nullptr;
}

std::unique_ptr<VksFrontendService> VksFrontendService::Connect(uint16_t port,
                                                                std::chrono::milliseconds limit,
                                                                std::string& error,
                                                                std::chrono::milliseconds stallLimit)
{
    const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connection < 0)
    {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int result = ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (result != 0 && errno == EINPROGRESS)
    {
        pollfd ready{connection, POLLOUT, 0};
        int polled = 0;
        do
            polled = ::poll(&ready, 1, static_cast<int>(limit.count()));
        while (polled < 0 && errno == EINTR);
        int failure = ETIMEDOUT;
        socklen_t length = sizeof failure;
        if (polled > 0)
            ::getsockopt(connection, SOL_SOCKET, SO_ERROR, &failure, &length);
        errno = failure;
        result = failure == 0 ? 0 : -1;
    }
    if (result != 0)
    {
        error = "cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(connection);
        return nullptr;
    }
    ::fcntl(connection, F_SETFL, ::fcntl(connection, F_GETFL) & ~O_NONBLOCK);
    return Adopt(connection, stallLimit);
}

std::unique_ptr<VksFrontendService> VksFrontendService::Adopt(int socket,
                                                              std::chrono::milliseconds stallLimit)
{
    VksNoDelay(socket);
    std::unique_ptr<VksFrontendService> service(new VksFrontendService(socket));
    service->Start(stallLimit);
    return service;
}

void VksFrontendService::Start(std::chrono::milliseconds stallLimit)
{
    writer_ = std::make_unique<VksFrameWriter>(
        socket_, VksFrameWriter::kMaxQueuedBytes, stallLimit,
        [this, stallLimit](size_t dropped)
        {
            End("Ended the front-end connection: the front end reads nothing: it took in nothing for " +
                VksDurationText(stallLimit) + " while " + std::to_string(dropped) +
                " bytes waited to be sent to it");
        });
    std::lock_guard<std::mutex> lock(mutex_);
    StartDeliveryThreadLocked();
    reader_ = std::thread(&VksFrontendService::ReadLoop, this);
}

void VksFrontendService::StartDeliveryThreadLocked()
{
    deliveryThreads_.emplace_back(&VksFrontendService::DeliveryLoop, this);
}

bool VksFrontendService::AddServiceCommandListener(VksFrontendServiceListener* listener)
{
    if (!listener)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.emplace(listener->ServiceId(), listener).second;
}

bool VksFrontendService::RemoveServiceCommandListener(VksFrontendServiceListener* listener)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!listener)
        return false;
    const auto found = listeners_.find(listener->ServiceId());
    if (found == listeners_.end() || found->second != listener)
        return false;
    listeners_.erase(found);
    // A listener removing itself from inside its own delivery cannot wait for that delivery.
    const int ownDeliveries = vksDeliveringTo == listener ? 1 : 0;
    deliveryDone_.wait(lock,
                       [&]
                       {
                           const auto underWay = deliveriesUnderWay_.find(listener);
                           return underWay == deliveriesUnderWay_.end() || underWay->second <= ownDeliveries;
                       });
    return true;
}

std::string VksFrontendService::EncodeFrame(const zul::DebugCommand& command)
{
    const std::string body = command.SerializeAsString();
    const uint32_t size = htonl(static_cast<uint32_t>(body.size()));
    std::string frame(sizeof size, '\0');
    std::memcpy(frame.data(), &size, sizeof size);
    return frame + body;
}

void VksFrontendService::WriteFrame(std::string frame)
{
    // A peer given up for reading nothing is told of by the writer's stall handler.
    if (writer_)
        writer_->Post(std::move(frame));
}

std::string VksFrontendService::EncodeNumbered(const zul::DebugCommand& command)
{
    if (command.has_id())
        return EncodeFrame(command);
    zul::DebugCommand numbered(command);
    numbered.set_id(nextId_++);
    return EncodeFrame(numbered);
}

void VksFrontendService::SendCommand(const zul::DebugCommand& command)
{
    WriteFrame(EncodeNumbered(command));
}

bool VksFrontendService::SendCommandIfRoom(const zul::DebugCommand& command)
{
    if (!writer_)
        return false;
    const VksFrameWriter::Posted posted = writer_->PostIfRoom(EncodeNumbered(command));
    return posted == VksFrameWriter::Posted::Sent || posted == VksFrameWriter::Posted::Queued;
}

void VksFrontendService::SendMerging(const zul::DebugCommand& command, const std::string& key,
                                     const Merge& merge)
{
    if (!writer_)
        return;
    zul::DebugCommand numbered(command);
    if (!numbered.has_id())
        numbered.set_id(nextId_++);
    writer_->Post(EncodeFrame(numbered), key,
                  [&](std::string& waiting)
                  {
                      zul::DebugCommand older;
                      if (waiting.size() < sizeof(uint32_t) ||
                          !older.ParseFromArray(waiting.data() + sizeof(uint32_t),
                                                static_cast<int>(waiting.size() - sizeof(uint32_t))))
                          return;
                      merge(older, numbered);
                      waiting = EncodeFrame(older);
                  });
}

bool VksFrontendService::SendCommandAndWait(const std::string& receiverId, const std::string& senderId,
                                            const zul::DebugCommand& request, zul::DebugCommand& reply)
{
    zul::DebugCommand sent(request);
    sent.set_receiver_id(receiverId);
    sent.set_sender_id(senderId);
    const int64_t id = nextId_++;
    sent.set_id(id);
    const auto slot = std::make_shared<PendingReply>();
    const bool delivering = OnDeliveryThread();
    Clock::time_point deadline;
    std::string notice;
    std::string refusal;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_)
            return false;
        const auto now = Clock::now();
        if (delivering && waitingDeliveryThreads_ >= kMaxWaitingDeliveries)
        {
            // The delivery threads' share for waiting is taken: this thread answers its call at
            // once instead, and the front end may be one that answers nothing at all.
            refusal = std::to_string(waitingDeliveryThreads_) + " delivery threads wait for the front end";
            notice = CheckUnansweredLocked(now);
        }
        else
        {
            pending_.emplace(id, slot);
            deadline = now + replyLimit_;
            // A front end found answering nothing is waited for a short while only, until it
            // answers again.
            slot->shortWait = unanswering_;
            if (delivering)
            {
                // Commands that arrive while this thread waits go to another delivery thread.
                ++waitingDeliveryThreads_;
                if (idleDeliveryThreads_ == 0 && !stopping_ && deliveryThreads_.size() < kMaxDeliveryThreads)
                    StartDeliveryThreadLocked();
            }
        }
    }
    if (!refusal.empty())
    {
        if (!notice.empty())
            Notice(notice);
        LogTrace("Request " + std::to_string(id) + " for " + receiverId + " failed at once: " + refusal);
        return false;
    }
    writer_->Post(EncodeFrame(sent),
                  [this, slot]
                  {
                      std::lock_guard<std::mutex> lock(mutex_);
                      slot->taken = Clock::now();
                      slot->changed.notify_all();
                  });
    std::unique_lock<std::mutex> lock(mutex_);
    // Woken now and then while others wait too, to tell a front end that answers nothing.
    while (!slot->answered && !slot->abandoned && open_)
    {
        const auto now = Clock::now();
        if (slot->shortWait && slot->taken)
            deadline = std::min(deadline, *slot->taken + kUnansweredLimit);
        if (now >= deadline)
            break;
        if (notice.empty() && waitingDeliveryThreads_ >= kMaxWaitingDeliveries)
            notice = CheckUnansweredLocked(now);
        if (slot->abandoned)
            break;
        slot->changed.wait_until(lock, std::min(deadline, now + kUnansweredLimit / 4));
    }
    const bool answered = slot->answered;
    const bool abandoned = slot->abandoned;
    pending_.erase(id);
    if (delivering)
        --waitingDeliveryThreads_;
    if (!answered)
    {
        lock.unlock();
        if (!notice.empty())
            Notice(notice);
        LogTrace("No reply to request " + std::to_string(id) + " for " + receiverId +
                 (abandoned ? ": the front end answers nothing"
                            : ": the front end did not answer in time or went away"));
        return false;
    }
    reply = std::move(slot->reply);
    return !reply.failed();
}

std::string VksFrontendService::CheckUnansweredLocked(Clock::time_point now)
{
    if (unanswering_ || pending_.empty())
        return {};
    // Only requests the front end took count: it cannot answer one still waiting behind what it
    // has yet to read.
    Clock::time_point oldest = now;
    for (const auto& [id, waiting] : pending_)
        if (waiting->taken)
            oldest = std::min(oldest, *waiting->taken);
    if (lastAnswer_ >= oldest || now - oldest < kUnansweredLimit)
        return {};
    unanswering_ = true;
    for (const auto& [id, waiting] : pending_)
    {
        waiting->abandoned = true;
        waiting->changed.notify_all();
    }
    return "The front end answers nothing: " + std::to_string(pending_.size()) +
           " requests waiting for it failed; until it answers again, a request waits for it " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kUnansweredLimit).count()) +
           " s at most";
}

void VksFrontendService::SetNoticeHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard<std::mutex> lock(noticeMutex_);
    notice_ = std::move(handler);
}

void VksFrontendService::Notice(const std::string& text)
{
    LogTrace(text);
    std::lock_guard<std::mutex> lock(noticeMutex_);
    if (notice_)
        notice_(text);
}

void VksFrontendService::SendFailure(const zul::DebugCommand& request, const std::string& reason,
                                     int32_t code)
{
    zul::DebugCommand failure;
    failure.set_message_type(zul::DebugCommand::REPLY);
    failure.set_reply_to(request.id());
    failure.set_receiver_id(request.sender_id());
    failure.set_sender_id(request.receiver_id());
    failure.set_failed(true);
    failure.set_failure_reason(reason);
    failure.set_kernel_result_code(code);
    SendCommand(failure);
}

void VksFrontendService::SetReplyLimit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replyLimit_ = limit;
}

bool VksFrontendService::Connected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool VksFrontendService::WaitUntilClosed(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return closed_.wait_for(lock, limit, [&] { return !open_; });
}

void VksFrontendService::ReadLoop()
{
    for (;;)
    {
        uint32_t size = 0;
        bool partial = false;
        if (!VksReadExactly(socket_, reinterpret_cast<char*>(&size), sizeof size, partial))
        {
            if (partial)
                LogTrace("The front-end connection ended inside a frame's length");
            break;
        }
        size = ntohl(size);
        if (size > kMaxFrameBytes)
        {
            End("Ended the front-end connection: a frame of " + std::to_string(size) +
                " bytes is over the limit of " + std::to_string(kMaxFrameBytes));
            break;
        }
        std::string bytes(size, '\0');
        if (size && !VksReadExactly(socket_, bytes.data(), size, partial))
        {
            LogTrace("The front-end connection ended inside a frame of " + std::to_string(size) + " bytes");
            break;
        }
        Received(bytes);
        // Ended from this end: a peer that goes on writing is read no more.
        if (!Connected())
            break;
    }
    Closed();
    // Nobody else uses the socket any more (the writer has stopped; the others look at it under
    // the lock): closing it now, with what the peer sent still unread, resets the connection, so
    // that a peer that only writes learns at once that it was let go.
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

void VksFrontendService::Received(const std::string& bytes)
{
    auto command = std::make_shared<zul::DebugCommand>();
    // Parsed in part first, so that a command lacking a required field is told apart quietly.
    if (!command->ParsePartialFromString(bytes) || !command->IsInitialized())
    {
        LogTrace("Dropped a frame of " + std::to_string(bytes.size()) + " bytes that is no command");
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (command->message_type() == zul::DebugCommand::REPLY)
    {
        const auto waiting = pending_.find(command->reply_to());
        if (waiting == pending_.end() || !command->has_reply_to())
        {
            lock.unlock();
            LogTrace("Dropped a reply to " + std::to_string(command->reply_to()) +
                     ", which nothing waits for");
            return;
        }
        // An answer to a request waiting for it (a failure too) shows the front end answers;
        // an answer to what nothing waits for (a notification) shows nothing.
        lastAnswer_ = Clock::now();
        unanswering_ = false;
        waiting->second->reply = std::move(*command);
        waiting->second->answered = true;
        waiting->second->changed.notify_all();
        return;
    }
    if (!open_)
        return;
    if (!incoming_.empty() &&
        (incoming_.size() >= kMaxQueuedCommands || incomingBytes_ + bytes.size() > kMaxQueuedCommandBytes))
    {
        const bool first = !refusing_;
        refusing_ = true;
        const std::string reason = "Refused: " + std::to_string(incoming_.size()) +
                                   " commands of the front end wait for the host already";
        lock.unlock();
        if (first)
            LogTrace(reason);
        SendFailure(*command, reason, -1);
        return;
    }
    refusing_ = false;
    incomingBytes_ += bytes.size();
    incoming_.push_back({std::move(command), bytes.size()});
    work_.notify_one();
}

void VksFrontendService::DeliveryLoop()
{
    vksDeliveringFor = this;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        ++idleDeliveryThreads_;
        work_.wait(lock, [&] { return stopping_ || !incoming_.empty(); });
        --idleDeliveryThreads_;
        if (stopping_)
            return;
        const std::shared_ptr<zul::DebugCommand> command = std::move(incoming_.front().first);
        incomingBytes_ -= incoming_.front().second;
        incoming_.pop_front();
        const auto found = listeners_.find(command->receiver_id());
        if (found == listeners_.end())
        {
            lock.unlock();
            SendFailure(*command, "No service listens under \"" + command->receiver_id() + "\"", -1);
            lock.lock();
            continue;
        }
        VksFrontendServiceListener* listener = found->second;
        ++deliveriesUnderWay_[listener];
        lock.unlock();
        vksDeliveringTo = listener;
        try
        {
            listener->OnCommand(*this, *command);
        }
        catch (const std::exception& failure)
        {
            LogTrace("The listener of " + listener->ServiceId() + " failed: " + failure.what());
        }
        catch (...)
        {
            LogTrace("The listener of " + listener->ServiceId() + " failed");
        }
        vksDeliveringTo = nullptr;
        lock.lock();
        if (--deliveriesUnderWay_[listener] == 0)
            deliveriesUnderWay_.erase(listener);
        deliveryDone_.notify_all();
    }
}

void VksFrontendService::Closed()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        incoming_.clear();
        incomingBytes_ = 0;
        NotifyClosedLocked();
        work_.notify_all();
        // What still waits to be sent has nobody to go to; a write blocked on a peer that reads
        // nothing returns once the socket is shut down. Under the lock: Close may be closing it.
        if (socket_ >= 0)
            ::shutdown(socket_, SHUT_RDWR);
    }
    if (writer_)
        writer_->Stop();
}

void VksFrontendService::End(const std::string& reason)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_ || ending_)
            return;
        ending_ = true;
    }
    // Told before the connection closes: whoever waits for the end finds the reason logged.
    Notice(reason);
    // The reader returns at once from the shut-down socket.
    Closed();
}

void VksFrontendService::NotifyClosedLocked()
{
    closed_.notify_all();
    for (const auto& [id, waiting] : pending_)
        waiting->changed.notify_all();
}

bool VksFrontendService::OnDeliveryThread() const
{
    return vksDeliveringFor == this;
}

void VksFrontendService::Close()
{
    std::vector<std::thread> deliveryThreads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        open_ = false;
        incoming_.clear();
        deliveryThreads.swap(deliveryThreads_);
        NotifyClosedLocked();
        work_.notify_all();
        if (socket_ >= 0)
            ::shutdown(socket_, SHUT_RDWR);
    }
    // First, so that the threads joined below are not held waiting for room to send; once the
    // writer has stopped, no thread writes to the socket any more.
    if (writer_)
        writer_->Stop();
    if (reader_.joinable())
        reader_.join();
    for (std::thread& thread : deliveryThreads)
        if (thread.joinable())
            thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}
