#include "veskservices/VksFrameWriter.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace
{

// The most the writer's thread hands the socket at once: a peer that reads slowly takes a large
// frame in many pieces, and each piece it takes counts as progress.
constexpr size_t kWritePiece = size_t{64} << 10;

} // namespace

VksFrameWriter::VksFrameWriter(int socket, size_t maxQueuedBytes, std::chrono::milliseconds stallLimit)
    : socket_(socket), maxQueuedBytes_(maxQueuedBytes), stallLimit_(stallLimit),
      thread_(&VksFrameWriter::WriteLoop, this)
{
}

VksFrameWriter::~VksFrameWriter()
{
    Stop();
}

VksFrameWriter::Posted VksFrameWriter::Post(std::string frame)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_)
        return Posted::Closed;
    if (waitingPosters_ > 0 || !FitsLocked(frame.size()))
    {
        bool stalled = false;
        if (!WaitForRoomLocked(lock, frame.size(), stalled))
            return stalled ? Posted::Stalled : Posted::Closed;
    }
    if (queue_.empty() && !writing_)
    {
        writing_ = true;
        lock.unlock();
        const size_t before = frame.size();
        const bool alive = WriteSome(frame);
        lock.lock();
        writing_ = false;
        if (frame.size() < before)
            lastProgress_ = Clock::now();
        changed_.notify_all();
        if (!alive || (closed_ && !frame.empty()))
        {
            closed_ = true;
            DropLocked();
            return Posted::Closed;
        }
        if (frame.empty())
            return Posted::Sent;
        // Nobody wrote meanwhile: the rest goes before whatever others queued.
        queuedBytes_ += frame.size();
        queue_.push_front(std::move(frame));
        return Posted::Queued;
    }
    queuedBytes_ += frame.size();
    queue_.push_back(std::move(frame));
    changed_.notify_all();
    return Posted::Queued;
}

bool VksFrameWriter::FitsLocked(size_t bytes) const
{
    return queue_.empty() || queuedBytes_ + bytes <= maxQueuedBytes_;
}

bool VksFrameWriter::WaitForRoomLocked(std::unique_lock<std::mutex>& lock, size_t bytes, bool& stalled)
{
    const uint64_t ticket = nextTicket_++;
    ++waitingPosters_;
    const Clock::time_point start = Clock::now();
    while (!closed_ && !(ticket == servingTicket_ && FitsLocked(bytes)))
    {
        // The peer has as long as the limit from this poster's first wait, and again from each
        // byte it takes in.
        const Clock::time_point since = std::max(start, lastProgress_);
        if (Clock::now() - since >= stallLimit_)
        {
            stalled = true;
            closed_ = true;
            DropLocked();
            break;
        }
        changed_.wait_until(lock, since + stallLimit_);
    }
    --waitingPosters_;
    if (!closed_)
        ++servingTicket_;
    changed_.notify_all();
    return !closed_;
}

void VksFrameWriter::Stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    DropLocked();
    changed_.notify_all();
    lock.unlock();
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

bool VksFrameWriter::WriteSome(std::string& frame)
{
    size_t done = 0;
    while (done < frame.size())
    {
        const ssize_t sent =
            ::send(socket_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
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

bool VksFrameWriter::WriteAll(const std::string& frame)
{
    size_t done = 0;
    while (done < frame.size())
    {
        const ssize_t sent =
            ::send(socket_, frame.data() + done, std::min(frame.size() - done, kWritePiece), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
        Progressed();
    }
    return true;
}

void VksFrameWriter::Progressed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lastProgress_ = Clock::now();
}

void VksFrameWriter::WriteLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        changed_.wait(lock, [&] { return closed_ || (!queue_.empty() && !writing_); });
        if (closed_)
            return;
        std::string frame = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= frame.size();
        writing_ = true;
        // Room for the posters waiting for it.
        changed_.notify_all();
        lock.unlock();
        const bool written = WriteAll(frame);
        lock.lock();
        writing_ = false;
        changed_.notify_all();
        if (!written)
        {
            closed_ = true;
            DropLocked();
            return;
        }
    }
}

void VksFrameWriter::DropLocked()
{
    queue_.clear();
    queuedBytes_ = 0;
}
