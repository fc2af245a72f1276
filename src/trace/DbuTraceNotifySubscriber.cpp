/*
 * Reacts to kernel notifications for every installed provider on all 8 cores, in both the primary
 * and the extra slot. Code 7 only marks trace as ready. Code 2 empties each provider, codes 1 and
 * 15 end browsing, and every other code is ignored.
 */
#include "trace/DbuTraceNotifySubscriber.h"

#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/DbuTraceWindowLink.h"

namespace
{

void StopBrowsing(DbuTraceDataProvider2& provider, bool extra)
{
    const bool wasBrowsing = provider.IsBrowsing();
    provider.SetBrowsing(false);
    // The windows are refreshed only when the provider was browsing, and the function-trace window
    // is refreshed only for the primary slot.
    if (!wasBrowsing)
        return;
    DbuTraceWindowLink& windows = TraceWindowLink();
    windows.TraceRowsChanged(provider.GetWindowIndex(), -1);
    if (!extra)
        windows.FunctionTraceRowsChanged(-1);
}

void Empty(DbuTraceDataProvider2& provider)
{
    provider.SetBrowsing(false);
    // Browsing is switched off before Clear, and afterwards the find results that named the old
    // items are dropped.
    provider.Clear();
    TraceWindowLink().ClearFindResults(provider);
}

} // namespace

DbuTraceNotifySubscriber::DbuTraceNotifySubscriber() : DkNotifySubscriber(DkSubscribeLater{})
{
    Subscribe();
}

DbuTraceNotifySubscriber::~DbuTraceNotifySubscriber()
{
    Unsubscribe();
}

void DbuTraceNotifySubscriber::Notify(uint8_t code)
{
    if (code == 7)
    {
        SetTraceReady();
        return;
    }
    if (code != 1 && code != 15 && code != 2)
        return;
    for (int32_t core = 0; core < kTraceCores; ++core)
        for (const bool extra : {false, true})
            if (DbuTraceDataProvider2* provider = GetTraceProvider(extra, core))
            {
                if (code == 2)
                    Empty(*provider);
                else
                    StopBrowsing(*provider, extra);
            }
}
