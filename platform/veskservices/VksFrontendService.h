#pragma once
// The connection to a front end that runs apart from the host, as the host registers it under
// "com.zel.vesk.frontend.service": host debug protocol commands (`zul::DebugCommand`) over a
// loopback TCP connection, one length-prefixed frame per command.
//
// Threads. A reader thread takes the frames off the socket. A reply (REPLY with the `reply_to`
// of a request still waiting) goes to the sender blocked in SendCommandAndWait; every other
// command goes to a delivery thread, which hands it to the listener registered for its
// `receiver_id`. A listener that itself sends and waits does not hold the commands behind it up:
// while every delivery thread waits for a reply another one is started, so the front end may call
// the driver again before it answers.
//
// Bounds. Whatever a front end does, the host's memory and threads stay bounded and the session
// goes on:
// - what is sent waits, when the peer reads slower than the host sends, in a queue of at most
//   VksFrameWriter::kMaxQueuedBytes; a send that would overfill it waits for the peer to take
//   some in. Once something has waited for the stall limit (VksFrameWriter::kStallLimit unless
//   the connection was given another) with the peer taking in nothing, the connection ends, full
//   queue or not: a front end that reads slowly gets everything, one that stopped reading is let
//   go. What only tells the latest of something (a log's new data) is sent merging: it is folded
//   into one of its kind still waiting, so a slow reader's answers wait behind at most one of
//   each kind;
// - commands waiting for a delivery thread are at most kMaxQueuedCommands (and kMaxQueuedCommandBytes):
//   a call beyond them is refused with a failure at once;
// - at most kMaxWaitingDeliveries delivery threads wait for replies at once: a delivery thread's
//   blocking send beyond them fails at once, so the others stay free for the front end's calls;
// - a front end that answers nothing (that share taken, and not one request answered for
//   kUnansweredLimit since the front end took the oldest one waiting) is told apart from a slow
//   one: every request waiting for it fails at once, and until it answers one again a request
//   waits for it kUnansweredLimit at most from when the front end took it. The front end takes a
//   request when it has read it whole off its socket, as far as the host can see
//   (VksFrameWriter): the time it waited in the send queue and in the sockets behind what a slow
//   reader had yet to read was no time to answer it. A front end that stops reading takes nothing
//   more: the stall limit lets it go.
// The end of the connection (a front end that stopped reading, a broken frame), and a front end
// found answering nothing, are told once through the notice handler (the host writes them to its
// log).
//
// Both ends of a connection are objects of this class: the host's, which the driver's services
// find, and the front end's (a test's, the bench's), made by accepting the host's connection.
#include "abi/DkService.h"
#include "veskservices/VksFrameWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zul
{
class DebugCommand;
}

class VksFrontendServiceListener;

class VksFrontendService : public DkService
{
public:
    static constexpr const char* kServiceId = "com.zel.vesk.frontend.service";
    // A frame announcing more is a broken peer: the connection is closed.
    static constexpr uint32_t kMaxFrameBytes = 16u << 20;
    // How long SendCommandAndWait waits for its reply unless told otherwise: a person may be
    // looking at the dialog the request opened.
    static constexpr std::chrono::milliseconds kDefaultReplyLimit = std::chrono::minutes(10);
    static constexpr size_t kMaxQueuedCommands = 1024;
    static constexpr size_t kMaxQueuedCommandBytes = size_t{32} << 20;
    static constexpr size_t kMaxDeliveryThreads = 16;
    static constexpr size_t kMaxWaitingDeliveries = kMaxDeliveryThreads / 2;
    static constexpr std::chrono::milliseconds kUnansweredLimit = std::chrono::seconds(5);

    // Without a connection: commands sent go nowhere and requests fail at once.
    VksFrontendService();
    ~VksFrontendService() override;
    VksFrontendService(const VksFrontendService&) = delete;
    VksFrontendService& operator=(const VksFrontendService&) = delete;

    const char* GetServiceTypeId() const override { return kServiceId; }
    const char* GetProviderId() const override { return "com.zel.vesk.frontend"; }

    // The registered front-end connection, or null when the host runs without one.
    static VksFrontendService* GetFrontendService();

    // Connects to a front end listening on 127.0.0.1:port; null with the reason otherwise. The
    // front end is let go once it has taken in nothing for `stallLimit` while something waited
    // to be sent to it.
    static std::unique_ptr<VksFrontendService>
    Connect(uint16_t port, std::chrono::milliseconds limit, std::string& error,
            std::chrono::milliseconds stallLimit = VksFrameWriter::kStallLimit);
    // Takes over a connected socket (the accepting end of a loopback connection).
    static std::unique_ptr<VksFrontendService>
    Adopt(int socket, std::chrono::milliseconds stallLimit = VksFrameWriter::kStallLimit);

    // One listener per service id; false when the id has one already or the listener is null.
    bool AddServiceCommandListener(VksFrontendServiceListener* listener);
    // Once this returns the listener is called no more; it waits for a delivery to it under way
    // on another thread. False when it was not registered.
    bool RemoveServiceCommandListener(VksFrontendServiceListener* listener);

    // Sends one command; a command without an `id` is given the next one. It returns once the
    // command is written or queued, at once unless the queue is full (see Bounds).
    virtual void SendCommand(const zul::DebugCommand& command);
    // As SendCommand, but never waits: false, and nothing sent, while the queue has no room for
    // it (or there is no connection).
    bool SendCommandIfRoom(const zul::DebugCommand& command);
    // Makes `waiting`, a command sent merging that has not left yet, stand for `newer` too.
    using Merge = std::function<void(zul::DebugCommand& waiting, const zul::DebugCommand& newer)>;
    // Sends as SendCommand, but while a command sent with the same `key` waits to be sent (none of
    // it written yet), `merge` folds this one into it, in its place, and this one goes no further.
    // `merge` runs while the connection's send queue is locked: it must not send.
    virtual void SendMerging(const zul::DebugCommand& command, const std::string& key, const Merge& merge);
    // Sends the request (with these receiver and sender ids and a fresh `id`) and blocks until its
    // reply is stored in `reply`: true for a reply, false for a failure answer (stored too), for
    // no connection, for a peer gone and when the reply limit passes first.
    virtual bool SendCommandAndWait(const std::string& receiverId, const std::string& senderId,
                                    const zul::DebugCommand& request, zul::DebugCommand& reply);
    // Answers a request with a failure: a REPLY to its `id` from its receiver to its sender with
    // `failed`, `failure_reason` and the code as `kernel_result_code`.
    virtual void SendFailure(const zul::DebugCommand& request, const std::string& reason, int32_t code);

    void SetReplyLimit(std::chrono::milliseconds limit);
    // Hears, once each, the connection ended by this end (a peer that stopped reading, a broken frame)
    // and a front end found answering nothing; called on the connection's own threads.
    void SetNoticeHandler(std::function<void(const std::string&)> handler);
    bool Connected() const;
    // Waits until the peer has closed the connection (true) or the limit passes (false).
    bool WaitUntilClosed(std::chrono::milliseconds limit);
    // Closes the connection: waiting senders fail, the threads end. Not from a delivery thread.
    void Close();

    // Frames: a 4-byte big-endian length, then the command's bytes.
    static std::string EncodeFrame(const zul::DebugCommand& command);

private:
    struct PendingReply;
    using Clock = std::chrono::steady_clock;

    explicit VksFrontendService(int socket);
    void Start(std::chrono::milliseconds stallLimit);
    void ReadLoop();
    void Received(const std::string& bytes);
    void DeliveryLoop();
    void WriteFrame(std::string frame);
    // The command's frame, the command given the next `id` when it has none.
    std::string EncodeNumbered(const zul::DebugCommand& command);
    // Ends the connection from this end: the peer is cut off, waiting senders fail, queued
    // commands are dropped, and the reason is told.
    void End(const std::string& reason);
    void Closed();
    // Wakes whoever waits for the end or for a reply.
    void NotifyClosedLocked();
    bool OnDeliveryThread() const;
    void StartDeliveryThreadLocked();
    // Whether the front end answers nothing (see Bounds); when it does, every waiting request
    // fails and the answer is the notice to give.
    std::string CheckUnansweredLocked(Clock::time_point now);
    void Notice(const std::string& text);

    int socket_ = -1;
    std::atomic<int64_t> nextId_{1};
    std::unique_ptr<VksFrameWriter> writer_;
    std::mutex noticeMutex_;
    std::function<void(const std::string&)> notice_;

    mutable std::mutex mutex_;
    std::condition_variable closed_;       // the connection closed
    std::condition_variable work_;         // a command to deliver, or the end
    std::condition_variable deliveryDone_; // a delivery to a listener ended
    bool open_ = false;
    bool ending_ = false;
    bool stopping_ = false;
    std::chrono::milliseconds replyLimit_ = kDefaultReplyLimit;
    std::map<int64_t, std::shared_ptr<PendingReply>> pending_;
    std::map<std::string, VksFrontendServiceListener*> listeners_;
    std::map<const VksFrontendServiceListener*, int> deliveriesUnderWay_;
    // Each with the size of its frame.
    std::deque<std::pair<std::shared_ptr<zul::DebugCommand>, size_t>> incoming_;
    size_t incomingBytes_ = 0;
    bool refusing_ = false;
    // The front end's last answer to a waiting request, and whether it was found answering nothing.
    Clock::time_point lastAnswer_ = Clock::now();
    bool unanswering_ = false;
    std::vector<std::thread> deliveryThreads_;
    size_t idleDeliveryThreads_ = 0;
    size_t waitingDeliveryThreads_ = 0;
    std::thread reader_;
};
