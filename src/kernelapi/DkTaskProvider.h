#pragma once
// A driver-side task provider for a target's real-time operating system, registered with the
// kernel for the object's life. At most one is current; the kernel queries it through callback
// entries 20 to 24 and 43 to 48.
#include "abi/DkResult.h"
#include "kernelapi/DkTaskContext.h"

#include <cstdint>
#include <string>
#include <vector>

class DkTaskProvider
{
public:
    DkTaskProvider();
    virtual ~DkTaskProvider();
    DkTaskProvider(const DkTaskProvider&) = delete;
    DkTaskProvider& operator=(const DkTaskProvider&) = delete;

    virtual DkStatus GetTaskList(std::vector<uint32_t>& tasks) = 0;
    virtual std::string GetTaskName(uint32_t task) = 0;
    virtual uint32_t GetCurrentTask() = 0;
    virtual bool IsCurrentTask(uint32_t task) = 0;
    // A new context the kernel gives back through FreeTaskContext, or none.
    virtual DkTaskContext* GetTaskContext(uint32_t) { return nullptr; }
    virtual void FreeTaskContext(DkTaskContext* context) { delete context; }

    // The current provider, or none.
    static DkTaskProvider* Current();
};
