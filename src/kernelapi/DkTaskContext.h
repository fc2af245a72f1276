#pragma once
// What a driver task provider hands the kernel for one task: values, items and locations of
// the task's saved context. Destroyed through its virtual destructor.
#include "abi/DkLocation.h"
#include "abi/DkResult.h"

#include <cstdint>
#include <string>
#include <vector>

struct DkTaskContextItem
{
    uint8_t kind = 0;
    DkLocation first{0, 0, 0};
    DkLocation second{0, 0, 0};
    std::string text;
    uint32_t value = 0;
    uint32_t type = 0; // 1 to 6
};

class DkTaskContext
{
public:
    virtual ~DkTaskContext() = default;
    virtual uint32_t GetContextValue() = 0;
    virtual DkStatus GetContextItems(std::vector<DkTaskContextItem>& items) = 0;
    virtual DkStatus GetContextLocation(uint32_t value, DkLocation& location) = 0;
    virtual bool TestContext(uint32_t first, uint32_t second) = 0;
};
