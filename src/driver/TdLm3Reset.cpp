#include "driver/TdLm3Reset.h"

#include "driver/TdDriverTexts.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "win/WinTicks.h"

#include <algorithm>
#include <cctype>

namespace
{
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDemcr = 0xE000EDFC;
constexpr uint32_t kAircr = 0xE000ED0C;
constexpr uint32_t kDeviceClass = 0x400FE800;
constexpr uint32_t kResetRequestRegister = 0x400FE0F0;

// Device classes that need the whole sequence, and those that also need the extra request.
constexpr uint32_t kSequenceClasses[] = {0x10040203, 0x10040204, 0x10040205, 0x10060001, 0x10060002};
constexpr uint32_t kRequestClasses[] = {0x10040202, 0x10040203, 0x10040204,
                                        0x10040205, 0x10060001, 0x10060002};

template <size_t N> bool Contains(const uint32_t (&values)[N], uint32_t value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

void SetBits(const TdWordAccess& words, uint32_t address, uint32_t bits)
{
    words.write(address, words.read(address) | bits);
}

// Waits until the low halfword of the register reads 0; false when the limit ran out first.
bool WaitForIdle(const TdWordAccess& words, uint32_t address)
{
    const uint64_t start = GetTickCount64();
    while ((words.read(address) & 0xFFFF) != 0)
    {
        if (GetTickCount64() - start >= kLm3ReadyLimitMs)
            return false;
        words.sleep(1);
    }
    return true;
}
} // namespace

bool TdLm3ResetSequence(const TdWordAccess& words)
{
    // 1. Halt, and catch the reset vector with the trace block on.
    words.write(kDhcsr, 0xA05F0003);
    words.write(kDemcr, 0x01000001);
    // 2. Clocks of the flash controller and the peripherals.
    SetBits(words, 0x400FE070, 0x4000);
    words.sleep(100);
    SetBits(words, 0x400FE040, 0x30000);
    SetBits(words, 0x400FE048, 0x10000);
    words.sleep(100);
    // 3. Bypass the PLL.
    words.write(0x400FE060, (words.read(0x400FE060) & 0xFFBFFFFF) | 0x800);
    SetBits(words, 0x400FE070, 0x800);
    words.sleep(200);
    // 4. The clock configuration a power-on leaves.
    words.write(0x400FE060, (words.read(0x400FE060) & 1) | 0x078E3AD0);
    words.write(0x400FE070, 0x07806810);
    words.write(0x400FE060, 0x078E3AD1);
    words.sleep(100);
    // 5. Clock gating and power controls.
    words.write(0x400FE144, 0x07800000);
    for (uint32_t address : {0x400FE100u, 0x400FE110u, 0x400FE120u})
        words.write(address, 0x40);
    for (uint32_t address : {0x400FE104u, 0x400FE108u, 0x400FE114u, 0x400FE118u, 0x400FE124u, 0x400FE128u,
                             0x400FE030u, 0x400FE054u, 0x400FE06Cu, 0x400FE07Cu, 0x400FE150u, 0x400FE170u})
        words.write(address, 0);
    // 6. Reset every peripheral once and clear the interrupt status.
    for (uint32_t address : {0x400FE040u, 0x400FE044u, 0x400FE048u})
        words.write(address, 0xFFFFFFFF);
    words.sleep(100);
    for (uint32_t address : {0x400FE040u, 0x400FE044u, 0x400FE048u})
        words.write(address, 0);
    words.write(0x400FE058, 0xFFFFFFFF);
    // 7. Wait for the flash controller; a controller that stays busy does not hold the reset.
    bool idle = WaitForIdle(words, 0x400FD008);
    idle = WaitForIdle(words, 0x400FD020) && idle;
    if (!idle)
        LogMessage((ResFormat(TdText::Lm3FlashNotIdle) % kLm3ReadyLimitMs).Str());
    // 8. Flash controller registers.
    words.write(0x400FD000, 0);
    words.write(0x400FD010, 0);
    words.write(0x400FD014, 0xFFFFFFFF);
    words.write(0x400FD030, 0);
    // 9. System reset request.
    words.read(kDhcsr);
    words.write(kAircr, 0x05FA0001);
    words.sleep(200);
    return true;
}

bool TdLm3PreReset(uint32_t strategy, const std::string& deviceName, const TdWordAccess& words)
{
    if (strategy != 0 || deviceName.size() < 3)
        return false;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(deviceName[i])) != "LM3"[i])
            return false;
    const uint32_t deviceClass = words.read(kDeviceClass);
    bool handled = false;
    if (Contains(kSequenceClasses, deviceClass))
        handled = TdLm3ResetSequence(words);
    if (Contains(kRequestClasses, deviceClass))
    {
        words.write(kResetRequestRegister, 1);
        words.sleep(100);
    }
    return handled;
}
