#include "logs/DbuLogInstallation.h"

#include "logs/DbuEventLogManager.h"
#include "norfra/UxBackgroundWork.h"
#include "trace/TdTraceInstallation.h"
#include "trace/swo/TdJTagTraceSWO.h"

namespace
{

// The SWO decoder's log records. The event log takes its events; the interrupt and data
// records have no log to go to yet and are freed.
class SwoLogRouting final : public TdSwoLogSink
{
public:
    void PushInterrupts(std::unique_ptr<SwoInterruptRecord[]> /*records*/, int32_t /*count*/) override {}
    void PushDataLog(std::unique_ptr<SwoDataLogRecord[]> /*records*/, int32_t /*count*/) override {}
    void PushEvents(std::unique_ptr<SwoEventRecord[]> records, int32_t count) override
    {
        if (count > 0)
            DbuEventLogPushFragment(std::move(records), static_cast<uint32_t>(count), 0);
    }
};

SwoLogRouting& TheSwoLogRouting()
{
    static SwoLogRouting routing;
    return routing;
}

} // namespace

void DbuCreateSwoLogs()
{
    DbuCreateEventLogManager(1);
    TheSwoEngine().SetLogSink(&TheSwoLogRouting());
}

void DbuDestroySwoLogs()
{
    // The decoder may still be handing records over; the managers' table keeps a push and the
    // shutdown apart.
    TheSwoEngine().SetLogSink(nullptr);
    DbuShutdownEventLogManagers();
}

bool AnyTraceOrLogWorkUnderWay()
{
    // The providers first: what they hand over reaches the logs before they count as idle.
    return AnyTraceProviderDecoding() || DbuEventLogsBusy();
}

void InstallLogs()
{
    UxSetBackgroundWorkProbe(&AnyTraceOrLogWorkUnderWay);
}
