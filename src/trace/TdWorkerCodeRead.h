#pragma once
// Code reads of the instruction-trace decoders, which run on their providers' workers.
#include <cstdint>

// Reads target memory through the probe-driver facade from outside every entry: the read takes the
// session mutex as an entry does, so it never meets a go or step of the host's threads inside the
// probe driver. A thread that runs an entry already holds it and goes on at once. False when the
// mutex could not be had in time or the read failed.
bool TdReadCodeOutsideEntry(uint32_t address, uint32_t count, uint8_t* buffer);
