#pragma once
// The remapper of a trace provider: the kernel context made over it shows the trace cursor as
// if it were the execution position. Memory is the live target's (stack level 0); the position
// is the trace item the user moved to. The position is set on the host's threads and read on
// the kernel's, so it is kept under a lock.
#include "kernelapi/DkContext.h"
#include "kernelapi/DkLocationRemapper.h"

#include <mutex>

class DbuSimpleTraceRemapper : public DkLocationRemapper
{
public:
    DbuSimpleTraceRemapper();

    int32_t ReadMemory(const DkLocation& at, uint32_t units, void* buffer, uint32_t flags) override;
    // The trace's past cannot be written.
    int32_t WriteMemory(const DkLocation& at, uint32_t units, void* buffer, uint32_t flags) override;
    int32_t GetLocation(DkLocation& out) override;
    int32_t SetLocation(const DkLocation& at) override;
    bool IsValid() override;

private:
    std::mutex mutex_;
    DkLocation current_;
    DkContext live_;
};
