/*
 * Builds the full-trace feature manager of one core and sends its activation to that core's
 * primary or extra trace provider.
 */
#include "trace/FullTraceClientManager.h"

#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"

namespace
{

const char* ManagerDisplayName(bool extra)
{
    return extra ? "Extra trace TBD" : "Full Trace";
}

} // namespace

FullTraceClientManager::FullTraceClientManager(int32_t core, bool extra)
    : DbuFeatureManager(FullTraceFeatureName(core, extra), ManagerDisplayName(extra)), core_(core),
      extra_(extra)
{
}

bool FullTraceClientManager::SetActive(bool on)
{
    // With no provider for this core and kind, activation reports failure.
    DbuTraceDataProvider2* provider = GetTraceProvider(extra_, core_);
    return provider ? provider->SetCaptureOn(on) : false;
}
