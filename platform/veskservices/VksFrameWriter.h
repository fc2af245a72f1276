#pragma once
// The sending side of a front-end connection. Frames leave in the order they are posted; what the
// socket takes at once is written on the poster's thread (the common case, so a reply costs no
// thread switch), and the rest waits in a queue that a thread of the writer's own drains.
//
// The queue is bounded, and a full queue holds its posters back rather than ending the
// connection: a front end that asked for more than it can take in at once (a burst of calls with
// large answers) and keeps reading gets every answer, at its own pace. One that stopped reading
// is told apart by time: a poster that has waited for room while the peer took in not one byte
// for kStallLimit ends the connection. So the host's memory never grows with a front end that
// writes and does not read, and no poster waits longer than that for a front end that is gone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
    // How long a poster waits for room while the peer takes in nothing before the peer counts as
    // one that stopped reading.
    static constexpr std::chrono::milliseconds kStallLimit = std::chrono::seconds(5);

    enum class Posted
    {
        Sent,    // the socket took it whole
        Queued,  // it waits its turn
        Stalled, // the queue stayed full with the peer taking in nothing: the frame, and everything
                 // queued, is dropped; nothing more goes
        Closed,  // the writer was stopped, or the peer is gone
    };

    explicit VksFrameWriter(int socket, size_t maxQueuedBytes = kMaxQueuedBytes,
                            std::chrono::milliseconds stallLimit = kStallLimit);
    ~VksFrameWriter();
    VksFrameWriter(const VksFrameWriter&) = delete;
    VksFrameWriter& operator=(const VksFrameWriter&) = delete;

    // Waits, while the queue has no room for the frame, for the peer to take some in (posters
    // that wait go in the order they came); never longer than the stall limit without progress.
    Posted Post(std::string frame);
    // Drops what waits, releases the posters that wait for room and sends nothing more; returns
    // once no thread writes to the socket any longer. A write blocked on a peer that does not
    // read ends only when the socket is shut down.
    void Stop();
    // The bytes waiting in the queue.
    size_t QueuedBytes() const;

private:
    using Clock = std::chrono::steady_clock;

    // Whether a frame of this size may join the queue now. One frame may always wait, however
    // large: a reply bigger than the queue still goes.
    bool FitsLocked(size_t bytes) const;
    // Waits for room and for the posters that came first; false when the writer closed meanwhile
    // (`stalled` then says whether this poster closed it).
    bool WaitForRoomLocked(std::unique_lock<std::mutex>& lock, size_t bytes, bool& stalled);
    // Writes what the socket takes without waiting; false when the peer is gone.
    bool WriteSome(std::string& frame);
    // Writes the whole frame, a piece at a time so that a slow reader's progress shows.
    bool WriteAll(const std::string& frame);
    void Progressed();
    void WriteLoop();
    void DropLocked();

    const int socket_;
    const size_t maxQueuedBytes_;
    const std::chrono::milliseconds stallLimit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    size_t queuedBytes_ = 0;
    // When the peer last took in a byte.
    Clock::time_point lastProgress_ = Clock::now();
    // Posters waiting for room are served in the order of their tickets.
    uint64_t nextTicket_ = 0;
    uint64_t servingTicket_ = 0;
    size_t waitingPosters_ = 0;
    // A thread is writing to the socket: nobody else may, or frames would interleave.
    bool writing_ = false;
    bool closed_ = false;
    // Stop may be called on two threads at once (the connection's reader and its closer).
    std::mutex joinMutex_;
    std::thread thread_;
};
