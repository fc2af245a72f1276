#pragma once
// Text encodings and the conversions between wide text (one code point per wchar_t), UTF-16
// (std::u16string, where files or limits count 16-bit units), UTF-8, Latin-1, the ANSI code
// page of the system (UTF-8 here, converted strictly) and the conversion locale.
//
// The three narrow/wide families differ at the edges and must not be mixed up:
// - ANSI code page (AnsiToWide, WideToAnsi): invalid narrow input gives an empty result;
// - conversion locale (SystemToWide, WideToSystem): "?" for each unit that does not convert;
// - UTF-8 (Utf8ToWide, WideToUtf8): "@" for each byte that does not decode.
#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>

namespace GeUnicode
{

// Encoding of a text file. Values other than these read and write like Utf8.
enum Encoding : int
{
    SystemCodePage = 1,
    Latin1 = 2,
    Utf8 = 3,
    Utf16LE = 4,
    Utf16BE = 5,
};

bool IsSingleByte(Encoding encoding);
bool IsUtf16(Encoding encoding);
// Latin1, or SystemCodePage while the conversion locale's stored name is other than "C".
bool IsCodePageEncoding(Encoding encoding);

// --- UTF-8 and UTF-16 primitives ---

// Writes the UTF-8 form of `codePoint` (surrogate values included) into `out`, which has room
// for 4 bytes, and returns the position after it. Nothing is written above U+10FFFF.
char* EncodeUtf8(char* out, uint32_t codePoint);
// Appends the UTF-8 form; a code point 0 or one above U+10FFFF appends nothing (false).
bool AppendUtf8(std::string& text, uint32_t codePoint);
// Decodes one sequence at `cursor`. Over-long forms, encoded surrogates and the old five-
// and six-byte forms are accepted; callers drop values above U+10FFFF. On failure the cursor
// stays where it was.
bool DecodeUtf8(const char*& cursor, const char* end, uint32_t* codePoint);
// Appends one unit, or a surrogate pair from U+10000 on; false (nothing appended) above
// U+10FFFF.
bool AppendUtf16(std::u16string& text, uint32_t codePoint);
// Appends a code point to wide text; false (nothing appended) above U+10FFFF.
bool AppendWide(std::wstring& text, uint32_t codePoint);

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string WideToUtf16(const std::wstring& text);
std::wstring Utf16ToWide(const std::u16string& text);
std::string Utf8ToLatin1(const std::string& text);
std::string Latin1ToUtf8(const std::string& text);
bool IsValidUtf8(const std::string& text);

// --- conversion locale ---

// "<language>_<country>.<code page>" of the system's default locale, or "C.<code page>"
// when the system's default locale has no language or country of its own.
std::string DefaultLocaleName();
// The conversion locale, built on first use; throws std::runtime_error for a bad name.
const std::locale& SystemLocale();
// Stores the name and rebuilds the conversion locale at once; on a bad name the previous
// locale stays in use and std::runtime_error is thrown.
void SetSystemLocaleName(const std::string& name);
// The name stored for the conversion locale (empty until the first build).
std::string StoredSystemLocaleName();
// The conversion locale's own name as the runtime reports it.
std::string SystemLocaleName();
std::string WideToNarrow(const std::wstring& text, const std::locale& locale);
std::wstring NarrowToWide(const std::string& text, const std::locale& locale);
std::string WideToSystem(const std::wstring& text);
std::wstring SystemToWide(const std::string& text);
std::string Utf8ToSystem(const std::string& text);
std::string SystemToUtf8(const std::string& text);

// --- ANSI code page ---

std::wstring AnsiToWide(const std::string& text);
void AnsiToWide(const std::string& text, std::wstring& out);
std::wstring AnsiToWide(const char* text, size_t length);
std::string WideToAnsi(const std::wstring& text);
void WideToAnsi(const std::wstring& text, std::string& out);
std::string WideToAnsi(const wchar_t* text, size_t length);

// --- diagnostics on the standard output ---

void DumpWString(std::wstring text);
void DumpString(std::string text);

} // namespace GeUnicode
