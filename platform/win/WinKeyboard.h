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
