#pragma once
// Where the model reads and writes target memory and registers. The kernel stand-in routes it
// through the driver's memory entries; tests fill a sparse memory of their own.
#include "abi/DkLocation.h"

#include <cstddef>

class ImMemoryBackend
{
public:
    virtual ~ImMemoryBackend() = default;
    // All or nothing: false when any byte cannot be read (or written).
    virtual bool Read(const DkLocation& at, void* buffer, size_t count) = 0;
    virtual bool Write(const DkLocation& at, const void* data, size_t count) = 0;
};
