#pragma once
// The interrupt log's target of the benches: three exceptions, or a chosen number of numbered
// interrupts, and nothing to switch.
#include "logs/DbuStateLogManager.h"

#include <string>
#include <vector>

class BenchInterruptTarget final : public DbuStateTargetApi
{
public:
    // The three exceptions; or, with a count, that many interrupts numbered from 0.
    BenchInterruptTarget() = default;
    explicit BenchInterruptTarget(uint32_t numbered) : numbered_(numbered) {}

    int32_t Query1() override { return 1; }
    bool Query2() override { return true; }
    bool Query3() override { return true; }
    bool Query4() override { return false; }
    bool Query5() override { return false; }
    void GetStates(std::vector<DbuStateEntry>& states) override
    {
        if (numbered_ != 0)
        {
            for (uint32_t id = 0; id < numbered_; ++id)
                states.push_back({id, 0x08000200 + 4 * id, "IRQ" + std::to_string(id)});
            return;
        }
        states.push_back({11, 0x08000200, "SVCall"});
        states.push_back({14, 0x08000220, "PendSV"});
        states.push_back({15, 0x08000240, "SysTick"});
    }
    uint64_t Value() override { return 0; }
    void Enable(bool) override {}

private:
    uint32_t numbered_ = 0;
};
