#pragma once
// The kernel's task information as the driver reads it (task-specific breakpoints).
#include "abi/DkResult.h"

#include <cstdint>
#include <string>
#include <vector>

// A failure leaves the vector untouched; on success it holds the ids in the kernel's order.
DkStatus GetTaskList(std::vector<uint32_t>& tasks);
std::string GetTaskName(uint32_t task);
uint32_t GetCurrentTask();
bool IsCurrentTask(uint32_t task);
