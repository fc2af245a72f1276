#pragma once
// The host's side of the driver's entry table during a session. Go and step run on the host's
// execution thread and block it for as long as the driver's entry does; a stop is requested
// from any other thread; memory reaches the driver's memory entries through the model's route.
// Everything the execution thread runs is a job in one queue, so a completion posted while a go
// runs is reported after that go has returned.
#include "abi/DkDriverFunctions.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class KsMemoryRoute;

// How a go or step ended: the entry's result and the owners of the breakpoints it hit.
struct KsStopRecord
{
    enum class Kind
    {
        Go,
        Step,
    };
    Kind kind = Kind::Go;
    int16_t result = 0;
    std::vector<uint32_t> hits;
};

class KsDriverHost
{
public:
    explicit KsDriverHost(KsMemoryRoute& memory);
    ~KsDriverHost();
    // Ends the execution thread after the jobs it was given. A running go is asked to stop
    // first: the thread must leave the driver before the stand-in goes.
    void Shutdown();
    KsDriverHost(const KsDriverHost&) = delete;
    KsDriverHost& operator=(const KsDriverHost&) = delete;

    // From now on go, step, stop and memory call these entries.
    void Attach(DkDriverFunctions* entries);
    // Back to the stand-in's own model; false (and still attached) while the execution thread
    // has not finished within `limit`.
    bool Detach(std::chrono::milliseconds limit);
    DkDriverFunctions* Entries() const;
    bool Attached() const { return Entries() != nullptr; }

    using Job = std::function<void()>;
    // Queues a job for the execution thread.
    void Post(Job job);
    // A job is queued or running.
    bool Busy() const;
    // A go or step is queued or running: the target is not halted for the host.
    bool Running() const;
    // A go or step has reached the execution thread and is inside the driver's entry.
    bool InEntry() const;
    // Waits until the execution thread has nothing left to do; false when `limit` passed first.
    bool WaitIdle(std::chrono::milliseconds limit) const;

    // Queue a go or a single step: 0 queued, 10 while one is queued or running, -1 without a
    // driver. `then` runs on the execution thread after the entry returned.
    int16_t Go(Job then = {});
    int16_t Step(Job then = {});
    // Requests the stop from the calling thread: DbTargetStop's result, -1 without a driver.
    int16_t Stop();

    // The last go or step that ended, and how many have ended.
    std::optional<KsStopRecord> LastStop() const;
    uint64_t StopCount() const;
    // Called on the execution thread each time a go or step ends.
    void SetStopListener(std::function<void(const KsStopRecord&)> listener);
    // Called on the execution thread when a go stopped at breakpoints: true has the go run on at
    // once, without the stop being reported (the kernel's own breakpoints decided so).
    void SetBreakDecider(std::function<bool(const KsStopRecord&)> decider);
    // Called on the execution thread each time it has run out of jobs, after it marked itself
    // idle: a thread that waits until Busy() turns false is woken only once it has.
    void SetIdleListener(std::function<void()> listener);

    // Memory through the attached driver (or the stand-in's store): the entry's result.
    int16_t ReadMemory(const DkLocation& at, void* buffer, size_t count);
    int16_t WriteMemory(const DkLocation& at, const void* data, size_t count);

    // Room the host gives the driver for the owners of the breakpoints a go or step hit.
    static constexpr uint32_t kHitCapacity = 1024;

private:
    int16_t Run(KsStopRecord::Kind kind, Job then);
    void RunExecution(KsStopRecord::Kind kind);
    void ThreadMain();

    KsMemoryRoute& memory_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    DkDriverFunctions* entries_ = nullptr;
    std::deque<Job> jobs_;
    bool jobRunning_ = false;
    unsigned executions_ = 0; // go and step jobs queued or running
    bool inEntry_ = false;
    bool quit_ = false;
    std::optional<KsStopRecord> lastStop_;
    uint64_t stopCount_ = 0;
    std::function<void(const KsStopRecord&)> listener_;
    std::function<void()> idleListener_;
    std::function<bool(const KsStopRecord&)> breakDecider_;
    std::thread thread_;
};
