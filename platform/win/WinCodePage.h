#pragma once
// The system's multi-byte conversions for its ANSI code page. On this system the ANSI code
// page is UTF-8 and wide text holds one code point per wchar_t.
#include <cstddef>
#include <string>

// Strict multi-byte to wide: any invalid sequence (stray continuation byte, truncated or
// over-long form, encoded surrogate, value past U+10FFFF) rejects the whole input. Embedded
// NULs are converted. Answers false and leaves `wide` alone on rejection.
bool WinAnsiToWide(const char* text, size_t length, std::wstring& wide);

// Wide to multi-byte with the system's best-fit rule: a value that has no UTF-8 form (a
// surrogate or a value past U+10FFFF) becomes U+FFFD. Never fails.
std::string WinWideToAnsi(const wchar_t* text, size_t length);

// Strict wide to multi-byte: answers false, leaving `narrow` alone, when a value has no
// UTF-8 form.
bool WinWideToAnsiStrict(const wchar_t* text, size_t length, std::string& narrow);
