#pragma once
// The stand-in's own thread, which hands the library's output to the handlers the driver
// installed, as a real library may do from threads of its own. Texts are delivered in the order
// they were queued, each to the handler of its kind installed at the moment of delivery. The
// thread starts with the first text queued and ends with Stop, after delivering the rest.
#include "vendor/JLinkARM.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

enum class JLinkSimOutput
{
    Log,
    Warning,
    Error,
    ComLog,
};

class JLinkSimReporter
{
public:
    JLinkSimReporter() = default;
    ~JLinkSimReporter();
    JLinkSimReporter(const JLinkSimReporter&) = delete;
    JLinkSimReporter& operator=(const JLinkSimReporter&) = delete;

    void SetHandler(JLinkSimOutput kind, JLinkTextHandler* handler);
    bool HasHandler(JLinkSimOutput kind) const;
    // Queued only while a handler of its kind is installed.
    void Queue(JLinkSimOutput kind, std::string text);
    // Calls the handler of the kind now, on the calling thread.
    void Deliver(JLinkSimOutput kind, const std::string& text);
    // Waits until everything queued so far has been delivered.
    void Flush();
    // Delivers what is queued, ends the thread and forgets every handler.
    void Stop();
    uint32_t ExceptionsCrossed() const { return crossed_.load(); }

private:
    struct Item
    {
        JLinkSimOutput kind;
        std::string text;
    };

    void Run();
    JLinkTextHandler* HandlerOf(JLinkSimOutput kind) const;
    void Call(JLinkTextHandler* handler, const std::string& text);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    JLinkTextHandler* handlers_[4] = {};
    bool running_ = false;
    bool stopping_ = false;
    bool delivering_ = false;
    std::thread thread_;
    std::atomic<uint32_t> crossed_{0};
};
