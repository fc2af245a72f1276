#pragma once
// The interrupt log's target of the log benches: three exceptions and nothing to switch.
#include "logs/DbuStateLogManager.h"

#include <vector>

class BenchInterruptTarget final : public DbuStateTargetApi
{
public:
    int32_t Query1() override { return 1; }
    bool Query2() override { return true; }
    bool Query3() override { return true; }
    bool Query4() override { return false; }
    bool Query5() override { return false; }
    void GetStates(std::vector<DbuStateEntry>& states) override
    {
        states.push_back({11, 0x08000200, "SVCall"});
        states.push_back({14, 0x08000220, "PendSV"});
        states.push_back({15, 0x08000240, "SysTick"});
    }
    uint64_t Value() override { return 0; }
    void Enable(bool) override {}
};
