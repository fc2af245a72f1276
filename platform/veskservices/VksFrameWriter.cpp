#include "veskservices/VksFrameWriter.h"

#include <cerrno>
#include <sys/socket.h>

VksFrameWriter::VksFrameWriter(int socket, size_t maxQueuedBytes)
    : socket_(socket), maxQueuedBytes_(maxQueuedBytes), thread_(&VksFrameWriter::WriteLoop, this)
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
    if (queue_.empty() && !writing_)
    {
        writing_ = true;
        lock.unlock();
        const bool alive = WriteSome(frame);
        lock.lock();
        writing_ = false;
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
    // One frame may always wait, however large: a reply bigger than the queue still goes.
    if (!queue_.empty() && queuedBytes_ + frame.size() > maxQueuedBytes_)
    {
        closed_ = true;
        DropLocked();
        changed_.notify_all();
        return Posted::Overflow;
    }
    queuedBytes_ += frame.size();
    queue_.push_back(std::move(frame));
    changed_.notify_all();
    return Posted::Queued;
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
        const ssize_t sent = ::send(socket_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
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
