/*
 * Picks the probe's divider and the target's prescaler so that the two SWO line speeds agree
 * within 3 %, and derives the resulting SWO clock. SwoFindClockDivider tests dividers in pairs
 * moving outward from the ideal one and scores each with SwoPrescalerError. SwoComputeClock runs
 * that search and turns the chosen prescaler into the target's SWO clock.
 */
#include "trace/swo/SwoClockDivider.h"

#include <algorithm>
#include <cmath>

namespace
{
// Largest relative difference accepted between the two line speeds: 0.03 is 3 %.
constexpr double kTolerance = 0.03;
} // namespace

uint32_t SwoPrescalerError(double& error, uint32_t divider, uint32_t targetClock, uint32_t baseFrequency)
{
    // A divider of 0 means the undivided base frequency. Keeping the speed at 1 or more keeps the
    // division that follows defined.
    uint32_t speed = divider == 0 ? baseFrequency : baseFrequency / divider;
    if (speed == 0)
        speed = 1;
    // Integer division rounds down, so the candidates are this prescaler and the next one. With a
    // 72 MHz target and a 2 MHz speed it gives 36: 72 MHz / 36 is exact (error 0), while / 37 is
    // off by about 2.7 %.
    uint32_t prescaler = targetClock / speed;
    if (prescaler == 0)
        prescaler = 1;
    const double below = std::fabs(static_cast<double>(targetClock / prescaler) / speed - 1.0);
    const double above =
        std::fabs(static_cast<double>(targetClock / (uint64_t{prescaler} + 1)) / speed - 1.0);
    // On a tie the larger prescaler wins, which gives the slower target speed.
    if (above <= below)
    {
        error = above;
        return prescaler + 1;
    }
    error = below;
    return prescaler;
}

int32_t SwoFindClockDivider(uint32_t& prescaler, uint32_t& probeSpeed, uint32_t wantedSpeed,
                            uint32_t targetClock, uint32_t baseFrequency, uint32_t largestDivider,
                            uint32_t smallestDivider)
{
    // A divider of 0 would divide by zero, and no wanted speed has no ideal divider.
    if (wantedSpeed == 0 || largestDivider == 0)
        return -1;
    smallestDivider = std::max<uint32_t>(smallestDivider, 1);
    if (smallestDivider > largestDivider)
        return -1;

    // With a 48 MHz base and a wanted 2 MHz the ideal divider is 24. The downward walk starts at
    // 24 and the upward one at 25, each held inside the limits.
    const uint32_t ideal = baseFrequency / wantedSpeed;
    uint32_t down = std::min(ideal, largestDivider);
    uint32_t up = std::max(ideal + 1, smallestDivider);
    bool downOpen = true;
    bool upOpen = true;
    for (;;)
    {
        if (!downOpen && !upOpen)
            return -1;
        // A side that reaches its limit is tested once at that limit and then stops moving. The
        // search returns -1 once both sides have stopped.
        if (down <= smallestDivider)
        {
            down = smallestDivider;
            downOpen = false;
        }
        if (up >= largestDivider)
        {
            up = largestDivider;
            upOpen = false;
        }
        double downError = 0;
        double upError = 0;
        const uint32_t downPrescaler = SwoPrescalerError(downError, down, targetClock, baseFrequency);
        const uint32_t upPrescaler = SwoPrescalerError(upError, up, targetClock, baseFrequency);
        // The downward candidate is tested first, so when both are within tolerance the smaller
        // divider (faster probe speed) wins.
        if (downError <= kTolerance)
        {
            prescaler = downPrescaler;
            probeSpeed = baseFrequency / down;
            return 0;
        }
        if (upError <= kTolerance)
        {
            prescaler = upPrescaler;
            probeSpeed = baseFrequency / up;
            return 0;
        }
        // Keeps the better prescaler of this pair, which is what the -1 exit leaves behind.
        prescaler = upError <= downError ? upPrescaler : downPrescaler;
        if (downOpen)
            --down;
        if (upOpen)
            ++up;
    }
}

int16_t SwoComputeClock(uint32_t& swoClock, uint32_t wantedSpeed, uint32_t targetClock,
                        uint32_t baseFrequency, uint32_t largestDivider, uint32_t smallestDivider)
{
    uint32_t prescaler = 0;
    uint32_t probeSpeed = 0;
    if (SwoFindClockDivider(prescaler, probeSpeed, wantedSpeed, targetClock, baseFrequency, largestDivider,
                            smallestDivider) != 0)
        return -1;
    swoClock = targetClock / (prescaler == 0 ? 1 : prescaler);
    return 0;
}
