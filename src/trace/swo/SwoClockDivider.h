#pragma once
// The search for an SWO clock divider: the target's TPIU divides the CPU clock by a prescaler,
// the probe divides its base frequency by a divider, and the two line speeds must agree within
// 3 % for the probe to read the target's bytes.
#include <cstdint>

// The prescaler that best matches the probe's speed at `divider`, and its relative error.
uint32_t SwoPrescalerError(double& error, uint32_t divider, uint32_t targetClock, uint32_t baseFrequency);

// Walks outwards from the ideal divider; 0 with the prescaler and the probe speed, or -1 when no
// divider within the limits matches (the prescaler then holds the best one seen last, the
// speed is not written). Refuses with -1, writing nothing, when the wanted speed is 0 or the
// divider limits leave no divider above 0.
int32_t SwoFindClockDivider(uint32_t& prescaler, uint32_t& probeSpeed, uint32_t wantedSpeed,
                            uint32_t targetClock, uint32_t baseFrequency, uint32_t largestDivider,
                            uint32_t smallestDivider);

// The SWO clock that the divider search gives, in Hz; -1 (nothing written) when it finds none.
int16_t SwoComputeClock(uint32_t& swoClock, uint32_t wantedSpeed, uint32_t targetClock,
                        uint32_t baseFrequency, uint32_t largestDivider, uint32_t smallestDivider);
