#pragma once
// The CPU state source for probes that report the CPU's power modes: it tells the state-log
// manager which states exist. The states themselves come from the probe.
#include "trace/DbuStateTargetApi.h"

class TdStateLog : public DbuStateTargetApi
{
public:
    int32_t Query1() override { return 1; }
    bool Query2() override { return false; }
    bool Query3() override { return false; }
    bool Query4() override { return true; }
    bool Query5() override { return true; }
    void GetStates(std::vector<DbuStateEntry>& states) override;
    uint64_t Value() override { return 55; }
    void Enable(bool) override {}
};
