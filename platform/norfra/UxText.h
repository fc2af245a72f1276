#pragma once
// Narrow and wide text conversion of the IDE framework. Narrow text is UTF-8, wide text
// holds one code point per wchar_t.
#include <string>

// Narrow (UTF-8) to wide. A byte sequence that is not valid UTF-8 becomes U+FFFD.
std::wstring UxM2U(const std::string& narrow);
std::wstring UxM2U(const char* narrow);

// Wide to narrow (UTF-8). A value that is no Unicode scalar value becomes "?".
std::string UxU2M(const std::wstring& wide);
std::string UxU2M(const wchar_t* wide);
