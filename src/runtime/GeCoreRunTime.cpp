#include "runtime/GeCoreRunTime.h"

#include <algorithm>
#include <mutex>

namespace
{

struct CoreRunClock
{
    std::mutex mutex;
    std::chrono::steady_clock::duration ended{};
    int open = 0;
    std::chrono::steady_clock::time_point openedAt;
};

CoreRunClock& TheCoreRunClock()
{
    static CoreRunClock clock;
    return clock;
}

} // namespace

GeCoreRunSpan::GeCoreRunSpan()
{
    CoreRunClock& clock = TheCoreRunClock();
    std::lock_guard lock(clock.mutex);
    if (clock.open++ == 0)
        clock.openedAt = std::chrono::steady_clock::now();
}

GeCoreRunSpan::~GeCoreRunSpan()
{
    CoreRunClock& clock = TheCoreRunClock();
    std::lock_guard lock(clock.mutex);
    if (--clock.open == 0)
        clock.ended += std::chrono::steady_clock::now() - clock.openedAt;
}

std::chrono::steady_clock::duration GeCoreRunTime()
{
    CoreRunClock& clock = TheCoreRunClock();
    std::lock_guard lock(clock.mutex);
    return clock.open > 0 ? clock.ended + (std::chrono::steady_clock::now() - clock.openedAt) : clock.ended;
}

void GeCoreRunLooks::Restart()
{
    last_ = GeCoreRunTime();
    counted_ = {};
}

std::chrono::steady_clock::duration GeCoreRunLooks::Look()
{
    const std::chrono::steady_clock::duration now = GeCoreRunTime();
    counted_ += std::min(now - last_, most_);
    last_ = now;
    return counted_;
}
