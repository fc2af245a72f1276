#pragma once
#include "abi/PluginCallbackTable.h"

#include <cstdint>
#include <string>

// The driver's callback table: the same address with the same 49 entries on every call.
PluginCallbackTable* BuildPluginCallbackTable();

// Copies a text into a kernel buffer of `bufferSize` bytes, zero included. Returns false and
// leaves the buffer as it was when the text does not fit whole.
bool CopyWholeToKernelBuffer(const std::string& text, char* buffer, uint32_t bufferSize);
// Copies as much of a text as fits, always terminated (nothing when the size is 0).
void CopyClippedToKernelBuffer(const std::string& text, char* buffer, uint32_t bufferSize);
