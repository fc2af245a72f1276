/*
 * Reads the kernel's task list, task names and current task, answering empty, 0 or false when an
 * operation is missing.
 */
#include "kernelapi/DkRtos.h"

#include "kernelapi/internal/DkKernelCall.h"

DkStatus GetTaskList(std::vector<uint32_t>& tasks)
{
    const auto list = KernelOp<DkKopFn_Rtos_GetTaskList>(DkKop_Rtos_GetTaskList);
    if (!list)
        return DkFailedReported;
    uint32_t count = 0;
    uint32_t* array = nullptr;
    const DkStatus status = KernelStatus(list(&count, &array));
    if (status != DkOk)
        return status;
    // The vector is cleared only after success; a successful answer with a null array leaves it
    // empty.
    tasks.clear();
    if (array)
    {
        // The kernel's array is copied first and then handed back with the kernel's own release
        // operation, so the driver keeps no kernel memory.
        tasks.assign(array, array + count);
        if (const auto release = KernelOp<DkKopFn_Rtos_FreeTaskList>(DkKop_Rtos_FreeTaskList))
            release(array);
    }
    return DkOk;
}

std::string GetTaskName(uint32_t task)
{
    const auto name = KernelOp<DkKopFn_Rtos_GetTaskName>(DkKop_Rtos_GetTaskName);
    return name ? TakeKernelText(name(task)) : std::string();
}

uint32_t GetCurrentTask()
{
    const auto current = KernelOp<DkKopFn_Rtos_GetCurrentTask>(DkKop_Rtos_GetCurrentTask);
    return current ? current() : 0;
}

bool IsCurrentTask(uint32_t task)
{
    const auto isCurrent = KernelOp<DkKopFn_Rtos_IsCurrentTask>(DkKop_Rtos_IsCurrentTask);
    return isCurrent && isCurrent(task) != 0;
}
