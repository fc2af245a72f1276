#pragma once
// The keyboard layout's translation of virtual keys and its key names. The layout is the
// English (United States) one.
#include <cstddef>
#include <cstdint>

// Scan code of a virtual key (without the extended-key bit); 0 when the layout has none.
uint32_t WinMapVirtualKeyToScanCode(uint32_t virtualKey);

// Name of the key whose scan code stands in bits 16-23 of `keyParameter`, with bit 24 the
// extended-key flag. Writes a zero-terminated name into `buffer` and returns its length
// without the terminator (cut to fit); 0 when the key has no name.
size_t WinGetKeyNameText(uint32_t keyParameter, char* buffer, size_t size);

// Virtual keys the driver's windows react to.
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_ADD = 0x6B;
constexpr uint32_t VK_SUBTRACT = 0x6D;
constexpr uint32_t VK_OEM_PLUS = 0xBB;
constexpr uint32_t VK_OEM_MINUS = 0xBD;

// The state of a key as the keyboard holds it while the user-interface thread reads its
// messages: negative (the top bit set) while the key is down, 0 otherwise.
int16_t GetKeyState(uint32_t virtualKey);
// What a key's press or release does to that state (the host's input, or a test's).
void WinSetKeyDown(uint32_t virtualKey, bool down);

// The lines a wheel notch scrolls (-1: a page); false when the setting cannot be read.
bool WinWheelScrollLines(int& lines);
// The user's setting; a negative value below -1 makes the query fail.
void WinSetWheelScrollLines(int lines);
