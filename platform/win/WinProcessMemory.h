#pragma once
// The process's own memory figure: its resident set, as the kernel reports it in the process's
// status. A test or the host may replace the source to drive figures deterministically.
#include <cstdint>
#include <string_view>

// False, leaving `bytes` alone, when the figure cannot be read.
using WinProcessMemorySource = bool (*)(uint64_t& bytes);

// The resident set of the calling process in bytes.
bool WinGetProcessResidentBytes(uint64_t& bytes);
// Replaces the source; nullptr restores the process's status file.
void WinSetProcessMemorySource(WinProcessMemorySource source);
// The resident set a status text gives ("VmRSS:" with a size in kB, counted as 1024 bytes);
// false when the text holds no such line.
bool WinParseResidentBytes(std::string_view status, uint64_t& bytes);
