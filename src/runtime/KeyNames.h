#pragma once
// Names of keys and shortcut texts in the words of the keyboard layout ("Ctrl+End").
#include <cstdint>
#include <string>

// Modifier bits of an accelerator entry.
constexpr unsigned kAccelShift = 0x04;
constexpr unsigned kAccelControl = 0x08;
constexpr unsigned kAccelAlt = 0x10;

// Replaces `name` with the name of the virtual key.
void KeyName(uint16_t virtualKey, std::string& name);
// The modifiers' names, each followed by "+", then the key's name.
std::string AcceleratorKeyText(unsigned modifiers, uint16_t virtualKey);
