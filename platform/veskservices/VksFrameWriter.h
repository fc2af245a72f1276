#pragma once
// The sending side of a front-end connection. Frames leave in the order they are posted; a poster
// never waits for the peer: what the socket takes at once is written on the poster's thread (the
// common case, so a reply costs no thread switch), and the rest waits in a queue that a thread of
// the writer's own drains. The queue is bounded: a peer that stops reading fills it, and the frame
// that would take it over its limit is refused, so the host's memory never grows with a front end
// that writes and does not read.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class VksFrameWriter
{
public:
    // What the queue may hold beyond what the socket took: twice the largest frame a front end
    // may send, so that a few large replies fit while the peer catches up.
    static constexpr size_t kMaxQueuedBytes = size_t{32} << 20;

    enum class Posted
    {
        Sent,     // the socket took it whole
        Queued,   // it waits its turn
        Overflow, // the queue is full: the frame, and everything queued, is dropped; nothing more goes
        Closed,   // the writer was stopped, or the peer is gone
    };

    explicit VksFrameWriter(int socket, size_t maxQueuedBytes = kMaxQueuedBytes);
    ~VksFrameWriter();
    VksFrameWriter(const VksFrameWriter&) = delete;
    VksFrameWriter& operator=(const VksFrameWriter&) = delete;

    Posted Post(std::string frame);
    // Drops what waits and sends nothing more; returns once no thread writes to the socket any
    // longer. A write blocked on a peer that does not read ends only when the socket is shut down.
    void Stop();
    // The bytes waiting in the queue.
    size_t QueuedBytes() const;

private:
    // Writes what the socket takes without waiting; false when the peer is gone.
    bool WriteSome(std::string& frame);
    bool WriteAll(const std::string& frame);
    void WriteLoop();
    void DropLocked();

    const int socket_;
    const size_t maxQueuedBytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    size_t queuedBytes_ = 0;
    // A thread is writing to the socket: nobody else may, or frames would interleave.
    bool writing_ = false;
    bool closed_ = false;
    // Stop may be called on two threads at once (the connection's reader and its closer).
    std::mutex joinMutex_;
    std::thread thread_;
};
