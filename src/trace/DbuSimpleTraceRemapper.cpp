#include "trace/DbuSimpleTraceRemapper.h"

#include "kernelapi/DkLocationOps.h"

namespace
{

// The access argument the live context's memory is read with.
constexpr uint32_t kReadAccess = 8;

} // namespace

DbuSimpleTraceRemapper::DbuSimpleTraceRemapper() : current_(MakeLocation(0)), live_(GetStackContext(0)) {}

int32_t DbuSimpleTraceRemapper::ReadMemory(const DkLocation& at, uint32_t units, void* buffer, uint32_t flags)
{
    return live_.ReadMemory(at, units, buffer, kReadAccess, flags);
}

int32_t DbuSimpleTraceRemapper::WriteMemory(const DkLocation&, uint32_t, void*, uint32_t)
{
    return -1;
}

int32_t DbuSimpleTraceRemapper::GetLocation(DkLocation& out)
{
    std::lock_guard lock(mutex_);
    out = current_;
    return 0;
}

int32_t DbuSimpleTraceRemapper::SetLocation(const DkLocation& at)
{
    std::lock_guard lock(mutex_);
    current_ = at;
    return 0;
}

bool DbuSimpleTraceRemapper::IsValid()
{
    return live_.IsValid();
}
