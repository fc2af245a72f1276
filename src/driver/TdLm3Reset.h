#pragma once
// The reset that LM3 devices of some classes need before a hardware reset: their clocks and
// flash controller are brought back to the state a power-on leaves, then the core is reset by a
// system reset request. Words go through the caller's word access, in the target's byte order.
#include <cstdint>
#include <functional>
#include <string>

struct TdWordAccess
{
    std::function<uint32_t(uint32_t address)> read;
    std::function<int16_t(uint32_t address, uint32_t value)> write;
    std::function<void(uint32_t milliseconds)> sleep;
};

// How long the sequence waits for each of the two flash-controller registers to read idle. A
// device that never reports idle (a fault, or not an LM3 at all) is reset all the same.
constexpr uint32_t kLm3ReadyLimitMs = 1000;

// Runs the sequence; answers true (it has handled the device), also when a wait ran out.
bool TdLm3ResetSequence(const TdWordAccess& words);
// For strategy 0 on a device whose name begins with "LM3": reads the device class and runs the
// sequence for the classes that need it; answers true when the sequence ran.
bool TdLm3PreReset(uint32_t strategy, const std::string& deviceName, const TdWordAccess& words);
