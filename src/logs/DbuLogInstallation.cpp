#include "logs/DbuLogInstallation.h"

#include "logs/DataLogSources.h"
#include "logs/DbuDataLogManager.h"
#include "logs/DbuEventLogManager.h"
#include "logs/DbuLogCatchUp.h"
#include "logs/DbuStateLogManager.h"
#include "norfra/UxBackgroundWork.h"
#include "norfra/UxHostCommands.h"
#include "norfra/UxUiQueue.h"
#include "runtime/DbuFeatureManager.h"
#include "trace/TdTraceInstallation.h"
#include "trace/swo/TdJTagTraceSWO.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace
{

// The SWO decoder's log records, each kind to its log of core 0.
class SwoLogRouting final : public TdSwoLogSink
{
public:
    void PushInterrupts(std::unique_ptr<SwoInterruptRecord[]> records, int32_t count) override
    {
        if (count > 0)
            DbuInterruptLogPushFragment(std::move(records), static_cast<uint32_t>(count), 0);
    }
    void PushDataLog(std::unique_ptr<SwoDataLogRecord[]> records, int32_t count) override
    {
        if (count > 0)
            DbuDataLogPushFragment(std::move(records), static_cast<uint32_t>(count), 0);
    }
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

DbuInterruptTarget& TheInterruptTarget()
{
    static DbuInterruptTarget target;
    return target;
}

// The host's "logs.catch-up LIMIT-MS", on its user-interface thread: 0 once what the target had
// sent by the command is in the logs (the windows told), 1 when that took longer than the limit,
// 2 for a limit that is no number.
int32_t CatchUpForHost(const std::string& argument, std::string& answer)
{
    uint64_t limitMs = 0;
    try
    {
        size_t used = 0;
        limitMs = std::stoull(argument, &used);
        if (used != argument.size())
            throw std::invalid_argument(argument);
    }
    catch (const std::exception&)
    {
        answer = "the limit is a number of milliseconds, not " + argument;
        return 2;
    }
    // The updates the logs post are the news to wake for; the short rest covers decoding that
    // posts none.
    const bool caughtUp = DbuCatchUpWithCapture(std::chrono::milliseconds(limitMs),
                                                []
                                                {
                                                    UxPumpUiQueue();
                                                    UxWaitForUiChore(5);
                                                });
    UxPumpUiQueue();
    return caughtUp ? 0 : 1;
}

} // namespace

void DbuCreateSwoLogs()
{
    DbuCreateEventLogManager(1);
    DbuCreateDataLogManagers(1);
    TheSwoEngine().SetLogSink(&TheSwoLogRouting());
}

void DbuDestroySwoLogs()
{
    // The decoder may still be handing records over; the managers' tables keep a push and the
    // shutdown apart.
    TheSwoEngine().SetLogSink(nullptr);
    DbuShutdownEventLogManagers();
    DbuDestroyDataLogManagers();
    DestroyInterruptLogManager(0);
}

void DbuLogSessionServices::CreateInterruptLogManager(TdInterruptTarget& /*target*/)
{
    // The log asks the driver through its own view of the driver's interrupt target.
    ::CreateInterruptLogManager(TheInterruptTarget(), 0);
}

void DbuLogSessionServices::SetDataLogEnabled(bool on)
{
    TheSwoEngine().SetDataLogEnabled(on);
    RequestFeature("SWO_TIMESTAMPS", "DATALOG_TIMESTAMPS", on);
}

void DbuLogSessionServices::SetInterruptLogEnabled(bool on)
{
    TheSwoEngine().SetInterruptLogEnabled(on);
    RequestFeature("SWO_TIMESTAMPS", "INTLOG_TIMESTAMPS", on);
}

bool AnyTraceOrLogWorkUnderWay()
{
    // The providers first: what they hand over reaches the logs before they count as idle.
    return AnyTraceProviderDecoding() || DbuEventLogsBusy() || DbuDataLogsBusy() || DbuStateLogsBusy();
}

void InstallLogs()
{
    UxSetBackgroundWorkProbe(&AnyTraceOrLogWorkUnderWay);
    UxRegisterHostTextCommand("logs.catch-up", &CatchUpForHost);
    InstallDataLogSources();
    InstallUnitLogManagerFactory();
}
