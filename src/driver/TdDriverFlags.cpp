#include "driver/TdDriverFlags.h"

#include <atomic>

namespace
{

// Relaxed atomics: the byte semantics of a plain flag, without a data race under the sanitizers.
std::atomic<bool> stopRequest{false};
std::atomic<uint64_t> stopRequests{0};
std::atomic<bool> stopPending{false};
std::atomic<bool> detaching{false};
std::atomic<bool> downloadInProgress{false};
std::atomic<bool> rememberedBreakpoints{false};

} // namespace

void SetStopRequest()
{
    stopRequests.fetch_add(1, std::memory_order_relaxed);
    stopRequest.store(true, std::memory_order_relaxed);
}
void ClearStopRequest()
{
    stopRequest.store(false, std::memory_order_relaxed);
}
bool IsStopRequested()
{
    return stopRequest.load(std::memory_order_relaxed);
}
uint64_t StopRequestCount()
{
    return stopRequests.load(std::memory_order_relaxed);
}
void SetStopPending()
{
    stopPending.store(true, std::memory_order_relaxed);
}
void ClearStopPending()
{
    stopPending.store(false, std::memory_order_relaxed);
}
bool IsStopPending()
{
    return stopPending.load(std::memory_order_relaxed);
}
void SetDetaching()
{
    detaching.store(true, std::memory_order_relaxed);
}
bool IsDetaching()
{
    return detaching.load(std::memory_order_relaxed);
}
void SetDownloadInProgress()
{
    downloadInProgress.store(true, std::memory_order_relaxed);
}
void ClearDownloadInProgress()
{
    downloadInProgress.store(false, std::memory_order_relaxed);
}
bool IsDownloadInProgress()
{
    return downloadInProgress.load(std::memory_order_relaxed);
}
void SetRememberedBreakpointsExist(bool exist)
{
    rememberedBreakpoints.store(exist, std::memory_order_relaxed);
}
bool RememberedBreakpointsExist()
{
    return rememberedBreakpoints.load(std::memory_order_relaxed);
}
