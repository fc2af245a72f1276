/*
 * Hands output texts to the handler installed for their kind, either at once on the caller's
 * thread or through a queue that a worker thread drains; Queue starts that thread when the first
 * text arrives. One mutex guards the handler table, the queue and the flags. The worker lets go of
 * it around each handler call, so a handler that calls back in does not block. delivering_ lets
 * Flush also wait for the text in flight. Stop lets the worker empty the queue, joins it, then
 * clears the handlers and flags so a later Queue starts afresh.
 */
#include "jlink/JLinkSimReporter.h"

JLinkSimReporter::~JLinkSimReporter()
{
    Stop();
}

void JLinkSimReporter::SetHandler(JLinkSimOutput kind, JLinkTextHandler* handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[static_cast<int>(kind)] = handler;
}

bool JLinkSimReporter::HasHandler(JLinkSimOutput kind) const
{
    return HandlerOf(kind) != nullptr;
}

JLinkTextHandler* JLinkSimReporter::HandlerOf(JLinkSimOutput kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return handlers_[static_cast<int>(kind)];
}

void JLinkSimReporter::Call(JLinkTextHandler* handler, const std::string& text)
{
    if (!handler)
        return;
    try
    {
        handler(text.c_str());
    }
    catch (...)
    {
        // An exception from a handler is swallowed and only counted, for ExceptionsCrossed to
        // report.
        ++crossed_;
    }
}

void JLinkSimReporter::Queue(JLinkSimOutput kind, std::string text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handlers_[static_cast<int>(kind)] || stopping_)
        return;
    queue_.push_back({kind, std::move(text)});
    if (!running_)
    {
        running_ = true;
        thread_ = std::thread(&JLinkSimReporter::Run, this);
    }
    changed_.notify_all();
}

void JLinkSimReporter::Deliver(JLinkSimOutput kind, const std::string& text)
{
    Call(HandlerOf(kind), text);
}

void JLinkSimReporter::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Waking to an empty queue can only mean stopping_, so the worker ends only after every
        // queued text has gone out.
        if (queue_.empty())
            break;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        // The handler is looked up at delivery, not at queueing, so one replaced after Queue is
        // the one called.
        JLinkTextHandler* handler = handlers_[static_cast<int>(item.kind)];
        delivering_ = true;
        lock.unlock();
        Call(handler, item.text);
        lock.lock();
        delivering_ = false;
        changed_.notify_all();
    }
}

void JLinkSimReporter::Flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !delivering_; });
}

void JLinkSimReporter::Stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
        // The thread is taken out under the lock but joined after the lock is released, because
        // the worker needs the mutex to finish.
        thread.swap(thread_);
    }
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    for (auto& handler : handlers_)
        handler = nullptr;
    // running_ stays true after the worker exits until this point, so Queue starts a new thread
    // only after Stop.
    running_ = false;
    stopping_ = false;
}
