#include "trace/DbuTraceCommandTarget.h"

#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkZone.h"
#include "norfra/UxUiQueue.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/DbuTraceWindowLink.h"

#include <set>

namespace
{

// The provider has something to show: its hardware is there, or its capture is wanted.
bool Showable(DbuTraceDataProvider2* provider)
{
    return provider && (provider->IsAvailable() || IsTraceProviderEnabled(provider));
}

void PostToMainWindow(uint32_t command)
{
    UxPostToUiThread([command] { UxInvokeCommand(command); });
}

} // namespace

DbuTraceCommandTarget::DbuTraceCommandTarget()
{
    UxAddCommandTarget(this);
}

DbuTraceCommandTarget::~DbuTraceCommandTarget()
{
    UxRemoveCommandTarget(this);
}

bool DbuTraceCommandTarget::OnCommand(uint32_t commandId)
{
    switch (commandId)
    {
    case TraceCommand::kOpenTrace:
        PostToMainWindow(TraceCommand::kShowTraceWindow);
        return true;
    case TraceCommand::kOpenFunctionTrace:
        PostToMainWindow(TraceCommand::kShowFunctionTraceWindow);
        return true;
    case TraceCommand::kOpenExtraTrace:
        PostToMainWindow(TraceCommand::kShowExtraTraceWindow);
        return true;
    case TraceCommand::kFindSourceInTrace:
        FindSourceLinesInTrace();
        return true;
    default:
        return false;
    }
}

bool DbuTraceCommandTarget::UpdateCommand(uint32_t commandId, bool& enabled, bool& checked)
{
    checked = false;
    switch (commandId)
    {
    case TraceCommand::kOpenTrace:
        enabled = IsTraceReady() && Showable(GetCurrentTraceProvider(false));
        return true;
    case TraceCommand::kOpenFunctionTrace:
    {
        DbuTraceDataProvider2* provider = GetCurrentTraceProvider(false);
        enabled = IsTraceReady() && Showable(provider) && provider->HasFunctionTrace();
        return true;
    }
    case TraceCommand::kOpenExtraTrace:
        enabled = IsTraceReady() && Showable(GetCurrentTraceProvider(true));
        return true;
    case TraceCommand::kFindSourceInTrace:
        enabled = !TraceWindowLink().SourceSelection().empty();
        return true;
    default:
        return false;
    }
}

void FindSourceLinesInTrace()
{
    DbuTraceDataProvider2* provider = GetCurrentTraceProvider(false);
    if (!provider)
        return;
    DbuTraceWindowLink& windows = TraceWindowLink();
    std::set<uint64_t> addresses;
    for (const DkLocation& location : windows.SourceSelection())
    {
        DkLocation code{};
        if (LocationToZone(location, ZoneForAddress(true, location.address), code))
            addresses.insert(code.address);
    }
    std::vector<std::shared_ptr<const DbuTraceDataProviderFragment>> fragments;
    provider->CollectFragments(fragments);
    std::vector<int32_t> found;
    int32_t number = 0;
    for (const auto& fragment : fragments)
        for (int32_t item = 0; item < fragment->GetItemCount(); ++item, ++number)
        {
            uint64_t time = 0;
            uint32_t pc = 0;
            if (fragment->Items().Read(item, time, pc) && addresses.count(pc) != 0)
                found.push_back(number);
        }
    windows.ClearFindResults(*provider);
    if (!found.empty())
        windows.SetFindResults(*provider, found);
}
