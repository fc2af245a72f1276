#pragma once
// A front end that is a bare loopback socket and reads at a pace of its own: the vesk program
// started with --frontend connects to it. It reads as fast as it can until told a pace, then a
// piece at a time with a pause after each, or not at all, keeping the connection; meanwhile it
// calls the driver's services and tells, for each answer, when it came and how much the front
// end read before it. Used by the session tests of a front end that reads slowly or stops, and by
// the bench that times an answer under a flood of new data. The driver's dialogs it reads it
// answers at once, or never.
#include "frontend/ZulRpcConventions.h"
#include "zul/zul.pb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A socket listening on a free loopback port, its socket buffers (inherited by the connection it
// accepts) of `buffer` bytes unless 0; -1 and port 0 when there is none.
inline int ListenOnLoopback(uint16_t& port, int buffer = 0)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (buffer > 0)
    {
        ::setsockopt(listening, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        ::setsockopt(listening, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    port = 0;
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listening, 1) == 0 &&
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    return listening;
}

class SlowReadingFrontEnd
{
public:
    using Clock = std::chrono::steady_clock;

    // An answer as the front end met it.
    struct Answer
    {
        zul::DebugCommand reply;
        Clock::time_point came;
        // All the front end had read once it had read the answer.
        size_t bytesRead = 0;
    };

    // A dialog of the driver (a blocking "send") as the front end read it.
    struct Dialog
    {
        int64_t id = 0;
        // When the read that took its last byte off the socket began: the front end had not read
        // it whole before.
        Clock::time_point readFrom;
    };

    // A call as it went.
    struct Call
    {
        int64_t id = 0;
        Clock::time_point sent;
        // What the front end had read when it sent the call.
        size_t bytesRead = 0;
    };

    // `buffer`: the connection's socket buffers on this end, in bytes (0: the system's), set
    // before vesk connects.
    explicit SlowReadingFrontEnd(int buffer = 0) { listening_ = ListenOnLoopback(port_, buffer); }

    ~SlowReadingFrontEnd()
    {
        Close();
        if (connection_ >= 0)
            ::close(connection_);
        ::close(listening_);
    }

    SlowReadingFrontEnd(const SlowReadingFrontEnd&) = delete;
    SlowReadingFrontEnd& operator=(const SlowReadingFrontEnd&) = delete;

    uint16_t Port() const { return port_; }

    // Takes vesk's connection and begins to read it as fast as it can.
    bool Accept(std::chrono::milliseconds limit)
    {
        pollfd ready{listening_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1)
            return false;
        connection_ = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_ < 0)
            return false;
        // A read wakes now and then, so that the reader sees a change of pace or the close.
        const timeval wake{0, 100000};
        ::setsockopt(connection_, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        reader_ = std::thread([this] { ReadLoop(); });
        return true;
    }

    // Waits until the host says the session is open: from then on the driver's services answer.
    bool WaitForOpening(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return opened_ || ended_; }) && opened_;
    }

    // From now on (again after StopReading): `piece` bytes at most at a time, then `pause`. It
    // returns once a read under way at the former pace has ended (a read waits a tenth of a second
    // at most), so that what comes next is read at this pace.
    void ReadSlowly(size_t piece, std::chrono::milliseconds pause)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        piece_ = piece;
        pause_ = pause;
        reading_ = true;
        const uint64_t pace = ++paceSet_;
        changed_.notify_all();
        if (reader_.joinable())
            changed_.wait(lock, [&] { return paceTaken_ == pace || ended_; });
    }

    // From now on nothing is read (but for a piece already under way); the connection stays open.
    void StopReading()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_ = false;
    }

    // From now on each dialog the driver opens is answered as soon as it is read, as a person who
    // cancels it (the record as it came, and "false"), or never.
    void AnswerDialogs(bool answer)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answerDialogs_ = answer;
    }

    // The dialogs read so far, in the order they came.
    std::vector<Dialog> Dialogs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return dialogs_;
    }

    // Sends a call of `method` to the service; how it went (id 0: it could not be written). From
    // one thread at a time.
    Call Send(const std::string& service, int32_t method, const std::vector<veskRPC::Value>& args)
    {
        zul::DebugCommand request;
        request.set_receiver_id(service);
        request.set_sender_id("com.zel.test.slowfrontend");
        veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(request);
        body.mutable_method_id()->set_int_value(method);
        for (const veskRPC::Value& arg : args)
            *body.add_args() = arg;
        Call call;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            call.id = nextId_++;
            call.bytesRead = bytesRead_;
        }
        request.set_id(call.id);
        const std::string frame = Frame(request);
        call.sent = Clock::now();
        if (!Write(frame))
            call.id = 0;
        return call;
    }

    // The answer to a call, once it came; none when the limit passed first or the connection
    // ended.
    std::optional<Answer> WaitForAnswer(int64_t id, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return answers_.count(id) || ended_; });
        const auto found = answers_.find(id);
        if (found == answers_.end())
            return std::nullopt;
        return found->second;
    }

    // The handle of the timeline channel `name` (a call of method 9 of `timeline`, the timeline
    // service's id, until the channel is there), once its log has recorded something (method 3 over
    // the range [0, 0] answers the first record after it): only then has the host's script
    // switched the log on and run the target on, past what its script did before. A front end that
    // switches the log's timeline on any sooner switches the log on itself, before the script
    // meant it to. 0 when the limit passes first.
    int64_t FindChannelOnceRecorded(const std::string& timeline, const std::string& name,
                                    std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        const auto answer = [&](int32_t method, const std::vector<veskRPC::Value>& args)
        {
            const Call sent = Send(timeline, method, args);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            return sent.id ? WaitForAnswer(sent.id, left) : std::nullopt;
        };
        int64_t handle = 0;
        veskRPC::Value channel;
        channel.set_string_value(name);
        veskRPC::Value text;
        text.set_string_value("");
        veskRPC::Value from;
        from.set_int64_value(0);
        for (bool recorded = false; !recorded;)
        {
            if (Clock::now() >= deadline)
                return 0;
            if (!handle)
            {
                if (const std::optional<Answer> found = answer(9, {channel}); found && !found->reply.failed())
                    handle = RpcCallBody(found->reply).return_value().int64_value();
            }
            else
            {
                veskRPC::Value handleArgument;
                RpcWriteHandle(handleArgument, handle);
                const std::optional<Answer> read = answer(3, {handleArgument, text, from, from});
                recorded = read && !read->reply.failed() && RpcCallBody(read->reply).args_size() > 1 &&
                           !RpcCallBody(read->reply).args(1).string_value().empty();
            }
            if (!recorded)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return handle;
    }

    // Waits until at least `bytes` have reached the front end that it has not read yet (true), or
    // the limit passes or the connection ends. Meant for a front end that reads nothing meanwhile
    // (StopReading), or far slower than what comes: one that keeps up may never be behind, however
    // long it waits.
    bool WaitUntilBehind(std::chrono::milliseconds limit, int bytes = 1)
    {
        const auto deadline = Clock::now() + limit;
        for (;;)
        {
            int unread = 0;
            if (::ioctl(connection_, FIONREAD, &unread) == 0 && unread >= bytes)
                return true;
            if (Clock::now() >= deadline || WaitForEnd(std::chrono::milliseconds(0)))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Waits until the host has ended the connection (true) or the limit passes.
    bool WaitForEnd(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return ended_; });
    }

    // How many notifications of this record type came.
    size_t Notifications(const std::string& typeName)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = notifications_.find(typeName);
        return found == notifications_.end() ? 0 : found->second;
    }

    size_t BytesRead()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytesRead_;
    }

    // Ends the connection from this end: vesk's serve returns.
    void Close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            changed_.notify_all();
        }
        if (connection_ >= 0)
            ::shutdown(connection_, SHUT_RDWR);
        if (reader_.joinable())
            reader_.join();
    }

private:
    static std::string Frame(const zul::DebugCommand& command)
    {
        const std::string encoded = command.SerializeAsString();
        const uint32_t size = htonl(static_cast<uint32_t>(encoded.size()));
        return std::string(reinterpret_cast<const char*>(&size), sizeof size) + encoded;
    }

    // Whole frames only, from the test's thread and the reader's alike.
    bool Write(const std::string& frame)
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        return ::send(connection_, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }

    void ReadLoop()
    {
        std::string pending;
        std::vector<char> buffer(size_t{64} << 10);
        for (;;)
        {
            size_t piece = 0;
            std::chrono::milliseconds pause{0};
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return reading_ || closing_; });
                if (closing_)
                    break;
                piece = piece_;
                pause = pause_;
                paceTaken_ = paceSet_;
                changed_.notify_all();
            }
            const Clock::time_point readFrom = Clock::now();
            const ssize_t got = ::recv(connection_, buffer.data(), std::min(piece, buffer.size()), 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (got <= 0)
                break;
            pending.append(buffer.data(), static_cast<size_t>(got));
            for (const std::string& answer : Took(pending, static_cast<size_t>(got), readFrom))
                Write(answer);
            if (pause.count() > 0)
                std::this_thread::sleep_for(pause);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    // Counts the bytes read and takes every whole frame off the front of `pending` (its last
    // bytes read by the read begun at `readFrom`); the answers to send for them.
    std::vector<std::string> Took(std::string& pending, size_t got, Clock::time_point readFrom)
    {
        std::vector<std::string> answers;
        std::lock_guard<std::mutex> lock(mutex_);
        bytesRead_ += got;
        size_t at = 0;
        while (pending.size() - at >= sizeof(uint32_t))
        {
            uint32_t size = 0;
            std::memcpy(&size, pending.data() + at, sizeof size);
            size = ntohl(size);
            if (pending.size() - at - sizeof size < size)
                break;
            zul::DebugCommand command;
            if (command.ParseFromArray(pending.data() + at + sizeof size, static_cast<int>(size)))
                Heard(command, readFrom, answers);
            at += sizeof size + size;
        }
        pending.erase(0, at);
        changed_.notify_all();
        return answers;
    }

    void Heard(const zul::DebugCommand& command, Clock::time_point readFrom,
               std::vector<std::string>& answers)
    {
        if (command.message_type() == zul::DebugCommand::OPEN_SESSION)
            opened_ = true;
        else if (command.message_type() == zul::DebugCommand::REPLY)
            answers_[command.reply_to()] = Answer{command, Clock::now(), bytesRead_};
        else
        {
            const veskRPC::RPCInvokeMethod& body = RpcCallBody(command);
            if (body.args_size() != 6 || body.args(0).string_value() != "send")
                return;
            if (!body.args(3).bool_value())
            {
                ++notifications_[body.args(1).string_value()];
                return;
            }
            dialogs_.push_back({command.id(), readFrom});
            if (!answerDialogs_)
                return;
            zul::DebugCommand answer;
            answer.set_message_type(zul::DebugCommand::REPLY);
            answer.set_reply_to(command.id());
            answer.set_receiver_id(command.sender_id());
            answer.set_sender_id("com.zel.test.slowfrontend");
            veskRPC::RPCInvokeMethod& answered = RpcMutableCallBody(answer);
            *answered.add_args() = body.args(5);
            answered.mutable_return_value()->set_string_value("false");
            answers.push_back(Frame(answer));
        }
    }

    int listening_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t piece_ = size_t{64} << 10;
    std::chrono::milliseconds pause_{0};
    // ReadSlowly's paces set, and the last the reader took up.
    uint64_t paceSet_ = 0;
    uint64_t paceTaken_ = 0;
    bool reading_ = true;
    bool closing_ = false;
    bool opened_ = false;
    bool ended_ = false;
    int64_t nextId_ = 1;
    size_t bytesRead_ = 0;
    std::map<int64_t, Answer> answers_;
    std::map<std::string, size_t> notifications_;
    bool answerDialogs_ = false;
    std::vector<Dialog> dialogs_;
    std::mutex writeMutex_;
};
