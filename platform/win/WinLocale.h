#pragma once
// Queries of the system's default locale. The system's default locale is the one the
// environment names (LC_ALL, LC_CTYPE, LANG, in that order) when the C library has its UTF-8
// form installed; otherwise it has no language or country of its own. Its ANSI code page is
// always UTF-8.
#include <cstddef>

enum class WinLocaleInfo
{
    EnglishLanguageName,    // "en" of en_US
    AbbreviatedCountryName, // "US" of en_US
    AnsiCodePage,           // "UTF-8"
};

// Writes the zero-terminated answer into `buffer` and returns its length including the
// terminator; 0 when the locale has no such information or the buffer is too small.
size_t WinGetSystemDefaultLocaleInfo(WinLocaleInfo kind, char* buffer, size_t size);
