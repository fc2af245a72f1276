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
#include <vector>

namespace
{

// The most the writer's thread hands the socket at once: a peer that reads slowly takes a large
// frame in many pieces, and each piece it takes counts as progress.
constexpr size_t kWritePiece = size_t{64} << 10;
// How long the writer's thread waits for the socket before it looks whether it was stopped, and
// how far the peer has read.
constexpr std::chrono::milliseconds kStopLook = VksFrameWriter::kTakenLook;

// The writer whose thread this is, if any.
thread_local const VksFrameWriter* vksWriterOfThread = nullptr;

} // namespace

VksFrameWriter::VksFrameWriter(int socket, size_t maxQueuedBytes, std::chrono::milliseconds stallLimit,
                               StallHandler stalled)
    : socket_(socket), maxQueuedBytes_(maxQueuedBytes), stallLimit_(stallLimit), stalled_(std::move(stalled)),
      peer_(socket)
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
    return PostWaiting(Waiting{std::move(frame), {}, {}}, true);
}

VksFrameWriter::Posted VksFrameWriter::Post(std::string frame, OnTaken taken)
{
    return PostWaiting(Waiting{std::move(frame), {}, std::move(taken)}, true);
}

VksFrameWriter::Posted VksFrameWriter::PostWaiting(Waiting waiting, bool waitForRoom)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return PostLocked(lock, std::move(waiting), waitForRoom);
}

VksFrameWriter::Posted VksFrameWriter::Post(std::string frame, const std::string& key, const Fold& fold)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_)
        return Posted::Closed;
    const auto found = keyed_.find(key);
    if (found == keyed_.end())
        return PostLocked(lock, Waiting{std::move(frame), key, {}}, true);
    std::string& waiting = found->second->frame;
    queuedBytes_ -= waiting.size();
    fold(waiting);
    queuedBytes_ += waiting.size();
    return Posted::Merged;
}

VksFrameWriter::Posted VksFrameWriter::PostIfRoom(std::string frame)
{
    return PostWaiting(Waiting{std::move(frame), {}, {}}, false);
}

VksFrameWriter::Posted VksFrameWriter::PostLocked(std::unique_lock<std::mutex>& lock, Waiting waiting,
                                                  bool waitForRoom)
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
            AwaitTakingLocked(std::move(waiting.taken));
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

void VksFrameWriter::AwaitTakingLocked(OnTaken taken)
{
    if (!taken)
        return;
    // Nobody writes now: the socket's count ends at this frame.
    untaken_.push_back(Untaken{sent_.load(), std::move(taken)});
    changed_.notify_all();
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
        const ssize_t sent = SendPiece(frame.data() + done, std::min(frame.size() - done, room));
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

ssize_t VksFrameWriter::SendPiece(const char* bytes, size_t size)
{
    const ssize_t sent = ::send(socket_, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0)
        sent_ += static_cast<uint64_t>(sent);
    return sent;
}

VksFrameWriter::Written VksFrameWriter::WriteAll(const std::string& frame, size_t& done)
{
    done = 0;
    const auto stallLimit = static_cast<uint64_t>(stallLimit_.count());
    // The peer has as long as the stall limit from the start, and again from each byte it takes.
    uint64_t progress = GetTickCount64();
    while (done < frame.size())
    {
        TellTakenIfDue();
        if (const size_t room = SocketRoom(); room > 0)
        {
            const ssize_t sent =
                SendPiece(frame.data() + done, std::min({frame.size() - done, kWritePiece, room}));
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

uint64_t VksFrameWriter::PeerTook()
{
    // In this order, so that each count is taken no later than the one it is set against: the
    // socket's own count of what it holds is never behind `sent`, nor the peer's count of what it
    // holds unread behind what it acknowledged; so the peer has read at least this much.
    const uint64_t sent = sent_.load();
    if (!limitsUnsent_)
        return sent;
    int held = 0;
    if (::ioctl(socket_, SIOCOUTQ, &held) != 0 || held < 0)
        return 0;
    const uint64_t acknowledged = sent - std::min<uint64_t>(sent, static_cast<uint64_t>(held));
    const uint64_t unread = peer_.Unread().value_or(0);
    return acknowledged - std::min<uint64_t>(acknowledged, unread);
}

void VksFrameWriter::TellTakenIfDue()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastTakenLook_ < kTakenLook)
        return;
    lastTakenLook_ = now;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (untaken_.empty())
            return;
    }
    const uint64_t took = PeerTook();
    std::vector<OnTaken> toTell;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!untaken_.empty() && untaken_.front().end <= took)
        {
            toTell.push_back(std::move(untaken_.front().taken));
            untaken_.pop_front();
        }
    }
    for (const OnTaken& taken : toTell)
        taken();
}

void VksFrameWriter::WriteLoop()
{
    vksWriterOfThread = this;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [&] { return closed_ || (!queue_.empty() && !writing_); };
    for (;;)
    {
        // While frames wait to be taken, woken to look how far the peer has read.
        if (untaken_.empty())
            changed_.wait(lock, [&] { return ready() || !untaken_.empty(); });
        else if (!ready())
            changed_.wait_for(lock, kTakenLook, ready);
        if (closed_)
            return;
        if (!untaken_.empty())
        {
            lock.unlock();
            TellTakenIfDue();
            lock.lock();
        }
        if (!ready())
            continue;
        if (closed_)
            return;
        Waiting waiting = PopLocked();
        writing_ = true;
        // Room for the posters waiting for it.
        changed_.notify_all();
        lock.unlock();
        size_t done = 0;
        const Written written = WriteAll(waiting.frame, done);
        lock.lock();
        writing_ = false;
        changed_.notify_all();
        if (written == Written::Whole)
        {
            if (!closed_)
                AwaitTakingLocked(std::move(waiting.taken));
            continue;
        }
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
    untaken_.clear();
    keyed_.clear();
    queuedBytes_ = 0;
}
