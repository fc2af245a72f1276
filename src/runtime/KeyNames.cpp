#include "runtime/KeyNames.h"

#include "win/WinKeyboard.h"

namespace
{

constexpr size_t kNameBufferSize = 80;
constexpr uint32_t kExtendedKey = 0x100;

constexpr uint16_t kVkCancel = 0x03;
constexpr uint16_t kVkClear = 0x0C;
constexpr uint16_t kVkPause = 0x13;
constexpr uint16_t kVkDecimal = 0x6E;

struct FixedName
{
    uint16_t virtualKey;
    const char* name;
};

// Keys whose names do not depend on the layout.
constexpr FixedName kFixedNames[] = {
    {kVkDecimal, "Num ."},
    {kVkClear, "Clear"},
};

// Keys that share their scan code with a keypad twin and are told apart by the extended bit.
struct KeyRange
{
    uint16_t first;
    uint16_t last;
};

constexpr KeyRange kExtendedKeys[] = {
    {0x21, 0x2F}, // page up to help
    {0x5B, 0x5D}, // system keys and application key
    {0x6F, 0x6F}, // keypad divide
    {0x90, 0x90}, // num lock
};

struct ModifierKey
{
    unsigned bit;
    uint16_t virtualKey;
};

constexpr ModifierKey kModifiers[] = {
    {kAccelControl, 0x11},
    {kAccelShift, 0x10},
    {kAccelAlt, 0x12},
};

std::string NameOfScanCode(uint32_t scanCode)
{
    char buffer[kNameBufferSize] = {};
    const size_t length = WinGetKeyNameText(scanCode << 16, buffer, sizeof buffer);
    return std::string(buffer, length);
}

uint32_t ScanCodeOf(uint16_t virtualKey)
{
    if (virtualKey == kVkCancel)
        return 0x146; // the extended Break key
    if (virtualKey == kVkPause)
        return 0x45;
    uint32_t scanCode = WinMapVirtualKeyToScanCode(virtualKey);
    for (const KeyRange& range : kExtendedKeys)
    {
        if (virtualKey >= range.first && virtualKey <= range.last)
            scanCode |= kExtendedKey;
    }
    return scanCode;
}

} // namespace

void KeyName(uint16_t virtualKey, std::string& name)
{
    for (const FixedName& fixed : kFixedNames)
    {
        if (fixed.virtualKey == virtualKey)
        {
            name = fixed.name;
            return;
        }
    }
    name = NameOfScanCode(ScanCodeOf(virtualKey));
    if (virtualKey == kVkCancel && name.empty())
        name = "Break";
}

std::string AcceleratorKeyText(unsigned modifiers, uint16_t virtualKey)
{
    std::string text;
    for (const ModifierKey& modifier : kModifiers)
    {
        if ((modifiers & modifier.bit) != 0)
            text += NameOfScanCode(WinMapVirtualKeyToScanCode(modifier.virtualKey)) + "+";
    }
    std::string keyName;
    KeyName(virtualKey, keyName);
    return text + keyName;
}
