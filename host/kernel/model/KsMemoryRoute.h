#pragma once
// Where the stand-in's model reads and writes the target: the store that tests fill, or, once a
// driver is attached, the driver's memory entries (plain memory and the register zone alike),
// which reach the board through the probe layer.
#include "abi/DkDriverFunctions.h"
#include "image/ImMemoryBackend.h"
#include "image/ImSparseMemory.h"

#include <atomic>
#include <cstdint>

class KsMemoryRoute : public ImMemoryBackend
{
public:
    ImSparseMemory& Store() { return store_; }

    // Null routes back to the store.
    void RouteToDriver(DkDriverFunctions* entries) { driver_ = entries; }
    DkDriverFunctions* Driver() const { return driver_; }

    bool Read(const DkLocation& at, void* buffer, size_t count) override
    {
        return ReadStatus(at, buffer, count) == 0;
    }
    bool Write(const DkLocation& at, const void* data, size_t count) override
    {
        return WriteStatus(at, data, count) == 0;
    }

    // The driver's result (10 while it cannot serve the access now), or 0 and -1 for the store.
    int16_t ReadStatus(const DkLocation& at, void* buffer, size_t count);
    int16_t WriteStatus(const DkLocation& at, const void* data, size_t count);

private:
    ImSparseMemory store_;
    std::atomic<DkDriverFunctions*> driver_{nullptr};
};
