#include "runtime/GeThread.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

struct GeThread::State
{
    std::unique_ptr<boost::thread> thread;
    std::mutex startGuard;
    std::string name;
    // The kernel's id of the thread, published by the thread before it takes the start guard;
    // per-thread scheduling calls need it.
    std::atomic<pid_t> systemId{0};
};

namespace
{

// The start function object. It shares the thread state, so the state outlives the entry even
// when the GeThread goes first.
struct CallWrapper
{
    GeThread::Start* body;
    std::mutex* startGuard;
    const char* name; // null when the thread has no name; the entry does not use it
    std::shared_ptr<void> keepAlive;
    std::atomic<pid_t>* systemId;

    void operator()() const
    {
        systemId->store(gettid());
        systemId->notify_all();
        std::lock_guard<std::mutex> guard(*startGuard);
        body->Run();
    }
};

pid_t WaitForSystemId(std::atomic<pid_t>& systemId)
{
    systemId.wait(0);
    return systemId.load();
}

} // namespace

GeThread::GeThread() : state(std::make_shared<State>()) {}

GeThread::GeThread(Start& body) : GeThread()
{
    Launch(body);
}

GeThread::GeThread(Start& body, const std::string& name) : GeThread()
{
    state->name = name;
    Launch(body);
}

GeThread::~GeThread()
{
    if (!state->thread || !state->thread->joinable())
        return;
    if (state->thread->get_id() != boost::this_thread::get_id())
    {
        try
        {
            state->thread->join();
            return;
        }
        catch (...)
        {
            // Fall back to detaching: the thread shares the state, so nothing is freed under it.
        }
    }
    state->thread->detach();
}

void GeThread::SetName(const std::string& name)
{
    state->name = name;
}

const std::string& GeThread::Name() const
{
    return state->name;
}

void GeThread::Launch(Start& body)
{
    const char* namePointer = state->name.empty() ? nullptr : state->name.c_str();
    std::lock_guard<std::mutex> guard(state->startGuard);
    auto thread = std::make_unique<boost::thread>(
        CallWrapper{&body, &state->startGuard, namePointer, state, &state->systemId});
    state->thread = std::move(thread);
}

void GeThread::Join()
{
    if (!state->thread)
        return;
    state->thread->join();
}

int GeThread::NiceForPriority(int level)
{
    struct Mapping
    {
        int level;
        int nice;
    };
    static constexpr Mapping mappings[] = {{0, 5}, {2, -5}};
    for (const auto& mapping : mappings)
        if (mapping.level == level)
            return mapping.nice;
    return 0;
}

bool GeThread::SetPriority(int level)
{
    const pid_t systemId = WaitForSystemId(state->systemId);
    return setpriority(PRIO_PROCESS, static_cast<id_t>(systemId), NiceForPriority(level)) == 0;
}

bool GeThread::Terminate()
{
    return pthread_cancel(state->thread->native_handle()) == 0;
}

bool GeThread::IsCurrentThread() const
{
    return state->thread && state->thread->get_id() == boost::this_thread::get_id();
}

GeThread::Id GeThread::GetId() const
{
    return Id(state->thread->native_handle());
}

GeThread::Id GeThread::CurrentId()
{
    return Id(pthread_self());
}

void GeThread::Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{milliseconds} * 1000));
}
