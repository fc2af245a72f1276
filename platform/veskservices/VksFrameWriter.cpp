#include "veskservices/VksFrameWriter.h"

#include "win/WinTicks.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace
{

// The most the writer's thread hands the socket at once: a peer that reads slowly takes a large
// frame in many pieces, and each piece it takes counts as progress.
constexpr size_t kWritePiece = size_t{64} << 10;
// How long the writer's thread waits for the socket before it looks whether it was stopped.
constexpr std::chrono::milliseconds kStopLook{100};

// The writer whose thread this is, if any.
thread_local const VksFrameWriter* vksWriterOfThread = nullptr;

} // namespace

VksFrameWriter::VksFrameWriter(int socket, size_t maxQueuedBytes, std::chrono::milliseconds stallLimit,
                               StallHandler stalled)
    : socket_(socket), maxQueuedBytes_(maxQueuedBytes), stallLimit_(stallLimit), stalled_(std::move(stalled))
{
    // Only a socket that both counts its unsent bytes and wakes its writer by them is held to
    // the limit; any other (a socket pair in a test) takes what its buffer takes.
    int unsent = 0;
    const int lowWater = kUnsentLimit;
    limitsUnsent_ = ::setsockopt(socket_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater) == 0 &&
                    ::ioctl(socket_, SIOCOUTQNSD, &unsent) == 0;
    thread_ = std::thread(&VksFrameWriter::WriteLoop, this);
}

VksFrameWriter::~VksFrameWriter()
{
    Stop();
}

VksFrameWriter::Posted VksFrameWriter::Post(std::string frame)
{
    return PostAndTell(Waiting{std::move(frame), {}, {}}, true);
}

VksFrameWriter::Posted VksFrameWriter::Post(std::string frame, OnWritten written)
{
    return PostAndTell(Waiting{std::move(frame), {}, std::move(written)}, true);
}

VksFrameWriter::Posted VksFrameWriter::PostAndTell(Waiting waiting, bool waitForRoom)
{
    OnWritten toTell;
    std::unique_lock<std::mutex> lock(mutex_);
    const Posted posted = PostLocked(lock, std::move(waiting), waitForRoom, toTell);
    lock.unlock();
    if (toTell)
        toTell();
    return posted;
}

VksFrameWriter::Posted VksFrameWriter::Post(std::string frame, const std::string& key, const Fold& fold)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_)
        return Posted::Closed;
    const auto found = keyed_.find(key);
    if (found == keyed_.end())
    {
        OnWritten none;
        return PostLocked(lock, Waiting{std::move(frame), key, {}}, true, none);
    }
    std::string& waiting = found->second->frame;
    queuedBytes_ -= waiting.size();
    fold(waiting);
    queuedBytes_ += waiting.size();
    return Posted::Merged;
}

VksFrameWriter::Posted VksFrameWriter::PostIfRoom(std::string frame)
{
    return PostAndTell(Waiting{std::move(frame), {}, {}}, false);
}

VksFrameWriter::Posted VksFrameWriter::PostLocked(std::unique_lock<std::mutex>& lock, Waiting waiting,
                                                  bool waitForRoom, OnWritten& toTell)
{
    if (closed_)
        return Posted::Closed;
    if (waitingPosters_ > 0 || !FitsLocked(waiting.frame.size()))
    {
        if (!waitForRoom)
            return Posted::NoRoom;
        if (!WaitForRoomLocked(lock, waiting.frame.size()))
            return ClosedLocked();
    }
    if (queue_.empty() && !writing_)
    {
        writing_ = true;
        lock.unlock();
        const size_t before = waiting.frame.size();
        const bool alive = WriteSome(waiting.frame);
        lock.lock();
        writing_ = false;
        changed_.notify_all();
        if (!alive || (closed_ && !waiting.frame.empty()))
        {
            closed_ = true;
            DropLocked();
            return ClosedLocked();
        }
        if (waiting.frame.empty())
        {
            toTell = std::move(waiting.written);
            return Posted::Sent;
        }
        // Nobody wrote meanwhile: the rest goes before whatever others queued. A frame begun is
        // sent as it is: nothing may be folded into it any more.
        if (waiting.frame.size() < before)
            waiting.key.clear();
        PushLocked(std::move(waiting), true);
        return Posted::Queued;
    }
    PushLocked(std::move(waiting), false);
    changed_.notify_all();
    return Posted::Queued;
}

VksFrameWriter::Posted VksFrameWriter::ClosedLocked() const
{
    return gaveUp_ ? Posted::Stalled : Posted::Closed;
}

bool VksFrameWriter::FitsLocked(size_t bytes) const
{
    return queue_.empty() || queuedBytes_ + bytes <= maxQueuedBytes_;
}

bool VksFrameWriter::WaitForRoomLocked(std::unique_lock<std::mutex>& lock, size_t bytes)
{
    // No time limit of its own: while the queue is full the writer's thread is writing, and
    // gives the peer up once it takes in nothing for the stall limit.
    const uint64_t ticket = nextTicket_++;
    ++waitingPosters_;
    changed_.wait(lock, [&] { return closed_ || (ticket == servingTicket_ && FitsLocked(bytes)); });
    --waitingPosters_;
    if (!closed_)
        ++servingTicket_;
    changed_.notify_all();
    return !closed_;
}

void VksFrameWriter::PushLocked(Waiting waiting, bool first)
{
    queuedBytes_ += waiting.frame.size();
    const auto at = queue_.insert(first ? queue_.begin() : queue_.end(), std::move(waiting));
    if (!at->key.empty())
        keyed_[at->key] = at;
}

VksFrameWriter::Waiting VksFrameWriter::PopLocked()
{
    const auto front = queue_.begin();
    // Two posters of one key that both waited for room queue a frame each: the key's entry is the
    // newer one's.
    if (const auto found = keyed_.find(front->key); found != keyed_.end() && found->second == front)
        keyed_.erase(found);
    Waiting waiting = std::move(*front);
    queue_.pop_front();
    queuedBytes_ -= waiting.frame.size();
    return waiting;
}

void VksFrameWriter::Stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    DropLocked();
    changed_.notify_all();
    lock.unlock();
    // The stall handler ends the connection, which stops its writer, on the writer's own thread.
    if (vksWriterOfThread == this)
        return;
    {
        std::lock_guard<std::mutex> joining(joinMutex_);
        if (thread_.joinable())
            thread_.join();
    }
    // A poster's own write never blocks: it ends soon.
    lock.lock();
    changed_.wait(lock, [&] { return !writing_; });
}

size_t VksFrameWriter::QueuedBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queuedBytes_;
}

size_t VksFrameWriter::SocketRoom() const
{
    int unsent = 0;
    if (!limitsUnsent_ || ::ioctl(socket_, SIOCOUTQNSD, &unsent) != 0)
        return SIZE_MAX;
    return unsent < kUnsentLimit ? static_cast<size_t>(kUnsentLimit - unsent) : 0;
}

bool VksFrameWriter::WriteSome(std::string& frame)
{
    size_t done = 0;
    while (done < frame.size())
    {
        const size_t room = SocketRoom();
        if (room == 0)
            break;
        const ssize_t sent = ::send(socket_, frame.data() + done, std::min(frame.size() - done, room),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    frame.erase(0, done);
    return true;
}

VksFrameWriter::Written VksFrameWriter::WriteAll(const std::string& frame, size_t& done)
{
    done = 0;
    const auto stallLimit = static_cast<uint64_t>(stallLimit_.count());
    // The peer has as long as the stall limit from the start, and again from each byte it takes.
    uint64_t progress = GetTickCount64();
    while (done < frame.size())
    {
        if (const size_t room = SocketRoom(); room > 0)
        {
            const ssize_t sent =
                ::send(socket_, frame.data() + done, std::min({frame.size() - done, kWritePiece, room}),
                       MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
            {
                done += static_cast<size_t>(sent);
                progress = GetTickCount64();
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return Written::Gone;
        }
        const uint64_t waited = GetTickCount64() - progress;
        if (waited >= stallLimit)
            return Written::Stalled;
        if (Stopped())
            return Written::Gone;
        // Woken by the socket, or to look again at the stop and the clock.
        const uint64_t wait = std::min<uint64_t>(stallLimit - waited, kStopLook.count());
        pollfd ready{socket_, POLLOUT, 0};
        if (::poll(&ready, 1, static_cast<int>(wait)) > 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return Written::Gone;
    }
    return Written::Whole;
}

bool VksFrameWriter::Stopped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void VksFrameWriter::WriteLoop()
{
    vksWriterOfThread = this;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        changed_.wait(lock, [&] { return closed_ || (!queue_.empty() && !writing_); });
        if (closed_)
            return;
        const Waiting waiting = PopLocked();
        writing_ = true;
        // Room for the posters waiting for it.
        changed_.notify_all();
        lock.unlock();
        size_t done = 0;
        const Written written = WriteAll(waiting.frame, done);
        if (written == Written::Whole && waiting.written)
            waiting.written();
        lock.lock();
        writing_ = false;
        changed_.notify_all();
        if (written == Written::Whole)
            continue;
        const bool gaveUp = written == Written::Stalled && !closed_;
        const size_t dropped = queuedBytes_ + waiting.frame.size() - done;
        closed_ = true;
        gaveUp_ = gaveUp;
        DropLocked();
        changed_.notify_all();
        if (gaveUp && stalled_)
        {
            lock.unlock();
            stalled_(dropped);
        }
        return;
    }
}

void VksFrameWriter::DropLocked()
{
    queue_.clear();
    keyed_.clear();
    queuedBytes_ = 0;
}
