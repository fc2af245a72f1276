#pragma once
// Free operations on narrow and wide text. Byte operations work on the narrow bytes; the
// narrow forms of character operations (SplitAtLast, CountSeparators, ReplaceAll, Trim,
// Left, Right) go through the ANSI code page, so they count characters, and a narrow
// argument that is not valid text there gives empty results.
//
// A separator set is a string whose every character is a separator. Operations that fill a
// vector append to it and return its total size.
#include <string>
#include <vector>

namespace GeString
{

bool SplitAtFirst(const std::string& text, const std::string& separators, std::string* head,
                  std::string* tail);
bool SplitAtLast(const std::wstring& text, const std::wstring& separators, std::wstring* head,
                 std::wstring* tail);
bool SplitAtLast(const std::string& text, const std::string& separators, std::string* head,
                 std::string* tail);

size_t CountSeparators(const std::wstring& text, const std::wstring& separators, bool countEnds);
size_t CountSeparators(const std::string& text, const std::string& separators, bool countEnds);

// An empty needle replaces nothing.
size_t ReplaceAll(const std::wstring& needle, const std::wstring& replacement, std::wstring& subject);
size_t ReplaceAll(const std::string& needle, const std::string& replacement, std::string& subject);
// An empty needle removes nothing.
size_t CollapseRepeats(const std::string& needle, std::string& subject);

// Removes blanks and tabs: 0 nothing removed, 1 only leading, 2 only trailing, 3 both.
int Trim(std::wstring& text);
int Trim(std::string& text);

bool StartsWith(const std::string& text, const std::string& prefix);
bool StartsWith(const char* text, const std::string& prefix);
bool EndsWith(const char* text, const std::string& suffix);

std::wstring Left(const std::wstring& text, size_t count);
std::string Left(const std::string& text, size_t count);
std::wstring Right(const std::wstring& text, size_t count);
std::string Right(const std::string& text, size_t count);

// Reads one token from `start` and appends it to `token`; returns where it ended (the
// separator's position, the text's length, or the length plus one for an unclosed quote).
size_t NextToken(size_t start, const std::string& text, const std::string& separators, bool quoting,
                 std::string& token);
size_t Split(const std::string& text, const std::string& separators, std::vector<std::string>& out,
             bool quoting);
size_t SplitSkipEmpty(const std::string& text, const std::string& separators, std::vector<std::string>& out,
                      bool quoting);
size_t SplitCommandLine(const std::string& text, std::vector<std::string>& out);
// Appends elements [first, first + count) (count -1: to the end), the separators taken
// cyclically from the set.
void Join(const std::vector<std::string>& elements, const std::string& separators, std::string& out,
          size_t first, int count);
std::string QuoteIfBlank(const std::string& text);

std::string ToUpper(const std::string& text);
std::string ToLower(const std::string& text);
std::wstring ToUpper(const std::wstring& text);
std::wstring ToLower(const std::wstring& text);
int CompareNoCase(const std::string& first, const std::string& second);
int CompareNoCase(const std::wstring& first, const std::wstring& second);
bool LessNoCase(const std::string& first, const std::string& second);

} // namespace GeString
