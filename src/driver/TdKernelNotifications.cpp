/*
 * Turns kernel notification codes into session work: Handle maps seven codes to breakpoint,
 * watchpoint, profiling, cache and trace-settings calls and ignores every other code. A single
 * subscriber object, kept in a function-local static, forwards each code to Handle. It catches
 * everything Handle throws, so no exception goes back to the kernel. CreateDriverNotifySubscriber
 * builds it, which subscribes it, and DeleteDriverNotifySubscriber destroys it, which unsubscribes
 * it.
 */
#include "driver/TdKernelNotifications.h"

#include "driver/TdBreakpointServices.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdSessionServices.h"
#include "driver/TdSessionState.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxGenerateMiniDumpReport.h"
#include "runtime/DbuMessages.h"

#include <memory>

namespace
{

// Subscriber codes of the notifications the session reacts to.
enum SessionNotification : uint8_t
{
    kStopAnnounced = 6,
    kSessionStarted = 7,
    kWatchpointsReset = 8,
    kBreakpointsLoad = 10,
    kBreakpointsSave = 11,
    kMemoryChanged = 15,
    kTraceSettingsSave = 20,
};

constexpr const char* kTag = "NOT1";

void Handle(uint8_t code)
{
    switch (code)
    {
    case kStopAnnounced:
        // An attached target keeps running: the next go waits for it instead of starting it.
        if (SessionState().attachMode.load())
            SetStopPending();
        break;
    case kSessionStarted:
        LoadWatchpointsOnce();
        // The watchpoints load before the breakpoints are refreshed and profiling starts.
        BreakpointServices().RefreshAllBreakpoints();
        SessionServices().ProfilingStart();
        break;
    case kWatchpointsReset:
        ResetWatchpointsOnce();
        break;
    case kBreakpointsLoad:
        BreakpointServices().LoadBreakpoints();
        break;
    case kBreakpointsSave:
        BreakpointServices().SaveBreakpoints();
        break;
    case kMemoryChanged:
        JtagInvalidateCache();
        break;
    case kTraceSettingsSave:
        SessionServices().SaveAndShutdownTraceProviders();
        break;
    default:
        break;
    }
}

// Nothing goes back to the dispatcher: an error leaves the driver's result pending, so that
// the host's next entry learns of it.
class SessionNotifySubscriber final : public DkNotifySubscriber
{
public:
    // The base is built with deferred subscription and Subscribe runs in the body, so the
    // subscription lasts exactly as long as the object.
    SessionNotifySubscriber() : DkNotifySubscriber(DkSubscribeLater{}) { Subscribe(); }
    ~SessionNotifySubscriber() override { Unsubscribe(); }

    void Notify(uint8_t code) override
    {
        try
        {
            Handle(code);
        }
        catch (const DbuErrorException& error)
        {
            // Errors with levels outside 0 to 3 are dropped without any record; only level 1 is
            // passed to SetDriverErrorCode as true.
            if (error.level >= 0 && error.level <= 3)
            {
                SetDriverErrorCode(error.level == 1);
                int16_t pending = 0;
                FetchDriverErrorCode(pending, true);
            }
        }
        catch (...)
        {
            // Any other exception writes a minidump report and an entry-exception report, both
            // under the same tag.
            UxGenerateMiniDumpReport(kTag);
            ReportEntryException(kTag);
        }
    }
};

std::unique_ptr<SessionNotifySubscriber>& Subscriber()
{
    // Built empty on first use; the pointer is the only owner of the subscriber.
    static std::unique_ptr<SessionNotifySubscriber> subscriber;
    return subscriber;
}

} // namespace

void CreateDriverNotifySubscriber()
{
    // A second create while a subscriber exists does nothing, so the kernel never holds two
    // subscriptions from here.
    if (!Subscriber())
        Subscriber() = std::make_unique<SessionNotifySubscriber>();
}

void DeleteDriverNotifySubscriber()
{
    // Destroying the subscriber unsubscribes it; with none present this does nothing.
    Subscriber().reset();
}
