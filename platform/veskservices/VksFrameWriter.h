#pragma once
// The sending side of a front-end connection. Frames leave in the order they are posted; what the
// socket takes at once is written on the poster's thread (the common case, so a reply costs no
// thread switch), and the rest waits in a queue that a thread of the writer's own drains.
//
// The socket is given little at a time: once it holds kUnsentLimit bytes it has not yet sent
// (the peer's window is full: it reads slower than the host sends), the rest waits in the queue,
// where it can still be merged. A frame that only tells the latest of something (a log's new
// data) is posted with a key: while one of its key waits in the queue, none of it written, the
// newer is folded into that one and goes no further. So what a slow reader has to take in before
// an answer is at most one such frame per key besides the answers and other frames ahead of it,
// however fast the keyed ones come.
//
// The queue is bounded, and a full queue holds its posters back rather than ending the
// connection: a front end that asked for more than it can take in at once (a burst of calls with
// large answers) and keeps reading gets every answer, at its own pace. One that stopped reading
// is told apart by time: once something has waited to be sent for the stall limit with the peer
// taking in not one byte, the writer gives the peer up, full queue or not. So the host's memory
// never grows with a front end that writes and does not read, and nobody waits longer than that
// for a front end that is gone. Time is the tick count of win/WinTicks.h, which tests replace.
//
// A poster may ask to hear once the peer has taken its frame: read it whole off its socket, as far
// as the system lets this end see. Of a TCP socket it is what the peer acknowledged (what left this
// end's socket) less what the peer's socket still holds unread, which the system's socket
// diagnostics tell of a peer on this machine (VksLoopbackPeer); where they do not, what the peer
// acknowledged. A socket that is not TCP tells nothing: a frame gone whole into it counts as taken.
// The writer's thread looks every kTakenLook while a frame waits to be taken, so the peer is heard
// to have taken a frame that long after it did at most (and once the peer's system has sent its
// acknowledgement, which it may hold back a little).
#include "veskservices/VksLoopbackPeer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

class VksFrameWriter
{
public:
    // What the queue may hold beyond what the socket took: twice the largest frame a front end
    // may send, so that a few large replies fit while the peer catches up.
    static constexpr size_t kMaxQueuedBytes = size_t{32} << 20;
    // How long something may wait to be sent while the peer takes in nothing before the peer
    // counts as one that stopped reading. A peer that reads, however slowly, takes in nothing for
    // long stretches all the same: its system keeps the window shut until about half of its
    // receive buffer is free again, so a reader of 1 kB a second goes seconds without taking
    // anything in with a buffer of 8 kB, and far longer with the system's default of 128 kB (which
    // the system may grow). What waits for a peer meanwhile is bounded (the queue, and new data
    // merged in it), so the limit can afford to be far beyond any reader that reads at all.
    static constexpr std::chrono::milliseconds kStallLimit = std::chrono::minutes(5);
    // The most the socket is given to hold unsent: a reader that keeps up never meets it (the
    // host's side of a loopback connection otherwise takes in megabytes for a peer that does not
    // read, none of which can be merged any more). It also keeps the segments small, so that a
    // peer that reads slowly opens its window again, and so shows it reads, after little.
    static constexpr int kUnsentLimit = 4096;
    // How often the writer's thread looks how far the peer has read while a frame waits to be
    // taken.
    static constexpr std::chrono::milliseconds kTakenLook{50};

    enum class Posted
    {
        Sent,    // the socket took it whole
        Queued,  // it waits its turn
        Merged,  // it was folded into a waiting frame of its key
        Stalled, // while it was under way the peer was given up, having taken in nothing for the
                 // stall limit while something waited: everything queued is dropped, and nothing
                 // more goes
        Closed,  // the writer was stopped, or the peer is gone or was given up before
        NoRoom,  // (PostIfRoom) it would have had to wait for room: it was not posted
    };

    // Folds a newer frame of the same key into `waiting`, so that it stands for both. Runs with
    // the writer's lock held: it must not post.
    using Fold = std::function<void(std::string& waiting)>;
    // Hears that the peer has taken a frame (see above), however long it waited in the queue and
    // the sockets before: on the writer's own thread; never for a frame dropped, nor once the
    // writer has stopped. Runs with no lock of the writer's held.
    using OnTaken = std::function<void()>;
    // Hears, once and on the writer's own thread, that the peer was given up for taking in
    // nothing; `dropped` is how many bytes were waiting for it.
    using StallHandler = std::function<void(size_t dropped)>;

    explicit VksFrameWriter(int socket, size_t maxQueuedBytes = kMaxQueuedBytes,
                            std::chrono::milliseconds stallLimit = kStallLimit, StallHandler stalled = {});
    ~VksFrameWriter();
    VksFrameWriter(const VksFrameWriter&) = delete;
    VksFrameWriter& operator=(const VksFrameWriter&) = delete;

    // Waits, while the queue has no room for the frame, for the peer to take some in (posters
    // that wait go in the order they came).
    Posted Post(std::string frame);
    // As Post, and `taken` is told once the peer has taken the frame.
    Posted Post(std::string frame, OnTaken taken);
    // As Post, but while a frame of `key` waits in the queue, `fold` folds this one into it
    // instead (at once, taking no room from the others).
    Posted Post(std::string frame, const std::string& key, const Fold& fold);
    // As Post, but never waits for room: a frame the queue has no room for now is not posted.
    Posted PostIfRoom(std::string frame);
    // Drops what waits, releases the posters that wait for room and sends nothing more; returns
    // once no thread writes to the socket any longer (on the writer's own thread, from the stall
    // handler, it returns at once: the thread ends as the handler returns).
    void Stop();
    // The bytes waiting in the queue.
    size_t QueuedBytes() const;

private:
    struct Waiting
    {
        std::string frame;
        // Empty for a frame that no newer one may be folded into.
        std::string key;
        OnTaken taken;
    };
    // A frame gone whole into the socket whose poster waits to hear that the peer took it: the
    // bytes the socket had taken, that frame's last among them.
    struct Untaken
    {
        uint64_t end = 0;
        OnTaken taken;
    };
    enum class Written
    {
        Whole,
        Gone,    // the peer went away, or the writer was stopped
        Stalled, // the peer took in nothing for the stall limit
    };

    Posted PostLocked(std::unique_lock<std::mutex>& lock, Waiting waiting, bool waitForRoom);
    Posted PostWaiting(Waiting waiting, bool waitForRoom);
    // What a post under way when the writer closed is told.
    Posted ClosedLocked() const;
    // Whether a frame of this size may join the queue now. One frame may always wait, however
    // large: a reply bigger than the queue still goes.
    bool FitsLocked(size_t bytes) const;
    // Waits for room and for the posters that came first; false when the writer closed meanwhile.
    bool WaitForRoomLocked(std::unique_lock<std::mutex>& lock, size_t bytes);
    void PushLocked(Waiting waiting, bool first);
    Waiting PopLocked();
    // How much more the socket may be given: what keeps it below kUnsentLimit unsent (SIZE_MAX
    // for a socket that does not tell).
    size_t SocketRoom() const;
    // Writes what the socket takes without waiting; false when the peer is gone.
    bool WriteSome(std::string& frame);
    // One send of what the socket may take, counted in sent_.
    ssize_t SendPiece(const char* bytes, size_t size);
    // A frame whose last byte the socket has just taken waits to be taken, when its poster asked.
    void AwaitTakingLocked(OnTaken taken);
    // How many of the bytes sent the peer has taken, as far as the system tells (see above).
    uint64_t PeerTook();
    // On the writer's thread, once kTakenLook has passed since it last looked: tells the frames the
    // peer has taken since.
    void TellTakenIfDue();
    // Writes the whole frame, a piece at a time, waiting for the peer to take it in, but not for
    // the stall limit without progress; `done` says how much of it went.
    Written WriteAll(const std::string& frame, size_t& done);
    bool Stopped() const;
    void WriteLoop();
    void DropLocked();

    const int socket_;
    const size_t maxQueuedBytes_;
    const std::chrono::milliseconds stallLimit_;
    const StallHandler stalled_;
    // The socket tells how much it holds unsent (a TCP socket), and wakes a writer only once that
    // is below kUnsentLimit.
    bool limitsUnsent_ = false;
    // The peer's end of a TCP socket, for what it holds unread, and when the writer's thread last
    // looked how far the peer has read: the writer's thread's alone.
    VksLoopbackPeer peer_;
    std::chrono::steady_clock::time_point lastTakenLook_;
    // The bytes the socket took, all told: a frame's end is where it lies in the stream.
    std::atomic<uint64_t> sent_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // A list, so that the waiting frame of a key stays where the key's entry points.
    std::list<Waiting> queue_;
    std::unordered_map<std::string, std::list<Waiting>::iterator> keyed_;
    size_t queuedBytes_ = 0;
    // In the order they went, and so of their ends.
    std::deque<Untaken> untaken_;
    // Posters waiting for room are served in the order of their tickets.
    uint64_t nextTicket_ = 0;
    uint64_t servingTicket_ = 0;
    size_t waitingPosters_ = 0;
    // A thread is writing to the socket: nobody else may, or frames would interleave.
    bool writing_ = false;
    bool closed_ = false;
    bool gaveUp_ = false;
    // Stop may be called on two threads at once (the connection's reader and its closer).
    std::mutex joinMutex_;
    std::thread thread_;
};
