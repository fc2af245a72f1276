#include "runtime/FeatureExpander.h"

namespace
{
// Published from library load to unload, so the host sees them before any driver call.
// NOLINTBEGIN(cert-err58-cpp)
FeatureExpander liveReadSupported("$LIVE_READ_SUPPORTED$", true);
FeatureExpander liveMemorySupported("$LIVE_MEMORY_SUPPORTED$", true);
FeatureExpander resetWhileExecutingSupported("$RESET_WHILE_EXECUTING_SUPPORTED$", false);
FeatureExpander dataSampleSupported("$DATA_SAMPLE_SUPPORTED$", false);
// NOLINTEND(cert-err58-cpp)
} // namespace

bool FeatureExpander::Expand(std::string& text)
{
    if (text != variableName)
        return false;
    text = value ? "TRUE" : "FALSE";
    return true;
}

void SetLiveReadSupported(bool supported)
{
    liveReadSupported.Set(supported);
}

void SetLiveMemorySupported(bool supported)
{
    liveMemorySupported.Set(supported);
}

void SetResetWhileExecutingSupported(bool supported)
{
    resetWhileExecutingSupported.Set(supported);
}
