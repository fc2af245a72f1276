#include "tracewindows/DbuCallStackFeed.h"

#include "trace/DbuCallStackSink.h"
#include "tracewindows/DbuCallStackLog.h"

#include <atomic>

namespace
{

class CallStackFeed : public DbuCallStackSink
{
public:
    void OnPrimaryTrace(int32_t core, int32_t codeZone, const Dbu::Trace::RawBatch& records) override
    {
        if (core != 0)
            return;
        // The first block of core 0 attaches the log to its trace, as profiling's hook does.
        if (!attached_.exchange(true))
            DbuCallStackLog::AttachToTrace(static_cast<DkZoneId>(codeZone));
        DbuCallStackLog::OnTraceBlock(core, records);
    }

    void Shutdown() override
    {
        DbuCallStackLog::Shutdown();
        attached_ = false;
    }

private:
    std::atomic<bool> attached_{false};
};

CallStackFeed& Feed()
{
    static CallStackFeed feed;
    return feed;
}

} // namespace

void InstallCallStackFeed()
{
    SetCallStackSink(&Feed());
}

void RemoveCallStackFeed()
{
    SetCallStackSink(nullptr);
}
