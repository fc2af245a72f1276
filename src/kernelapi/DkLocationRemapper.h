#pragma once
// What a remapped context asks of its owner: the kernel reads and writes memory, moves the
// position and checks validity through callback entries 11 to 15. Build an owned DkContext
// from a remapper to hand it to the kernel. Statuses are 16-bit values carried in the
// callback table's integer results.
#include "abi/DkLocation.h"
#include "kernelapi/DkCallbackTargets.h"

#include <cstdint>

class DkLocationRemapper : public DkRemapperCallbackTarget
{
public:
    ~DkLocationRemapper() override = default;

    int32_t ReadMemory(const DkLocation& at, uint32_t units, void* buffer, uint32_t flags) override = 0;
    int32_t WriteMemory(const DkLocation& at, uint32_t units, void* buffer, uint32_t flags) override = 0;
    virtual uint32_t Extra1() { return 0; }
    // Entry 13 hands in a default location and copies out whatever is left in it, also on failure.
    int32_t GetLocation(DkLocation& out) override = 0;
    int32_t SetLocation(const DkLocation& at) override = 0;
    virtual int32_t Extra2(uint32_t) { return -1; }
    virtual int32_t Extra3(uint32_t, uint32_t) { return -1; }
    virtual bool Extra4(uint32_t, uint32_t) { return false; }
    bool IsValid() override = 0;
};
