/*
 * Turns the value texts of the description keys into records. Every parser first splits the value
 * into white-space separated words. The memory and protect parsers check numbers strictly and
 * leave the target record untouched on any error. The reset parser reads whatever leading digits
 * each word has and never fails. Whether reset values start with a name is decided once, from the
 * first reset line, by DdfResetLinesHaveNames.
 */
#include "devicedesc/DdfValueParsers.h"

#include <cctype>
#include <optional>

namespace
{

bool IsSpace(char ch)
{
    return std::isspace(static_cast<unsigned char>(ch)) != 0;
}

int HexDigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    // 99 is at least any base used here, so callers reject a non-digit by testing digit >= base.
    return 99;
}

bool HasHexPrefix(const std::string& word)
{
    return word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
}

// A whole word as a 32-bit number; nothing else may stand in the word.
std::optional<uint32_t> StrictNumber(const std::string& word, int base)
{
    // Only base 16 skips a "0x" or "0X" prefix. A bare "0x" is not a prefix (size 2), so its 'x'
    // fails as a digit. An empty word returns nullopt here.
    const size_t begin = base == 16 && HasHexPrefix(word) ? 2 : 0;
    if (begin >= word.size())
        return std::nullopt;
    uint64_t number = 0;
    for (size_t i = begin; i < word.size(); ++i)
    {
        const int digit = HexDigitValue(word[i]);
        if (digit >= base)
            return std::nullopt;
        number = number * base + digit;
        // Accumulating in 64 bits and checking after each digit catches overflow. For example,
        // "100000000" in base 16 exceeds 0xFFFFFFFF and is rejected.
        if (number > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<uint32_t>(number);
}

// The leading digits of a word as a number, 0 when there are none; used where the format
// detects no errors.
uint32_t LenientNumber(const std::string& word, int base)
{
    const size_t begin = base == 16 && HasHexPrefix(word) ? 2 : 0;
    uint64_t number = 0;
    for (size_t i = begin; i < word.size(); ++i)
    {
        const int digit = HexDigitValue(word[i]);
        // The first non-digit ends the number, so "1Fzz" in base 16 reads as 0x1F and "zz" reads
        // as 0.
        if (digit >= base)
            break;
        number = number * base + digit;
        // Too large a number saturates instead of wrapping.
        if (number > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(number);
}

struct AccessWord
{
    const char* word;
    uint32_t access;
};
// Matching is exact and case-sensitive, so "rw" or "ro" makes the memory value malformed.
constexpr AccessWord kAccessWords[] = {{"RW", 0}, {"R", 1}, {"W", 2}};

} // namespace

std::vector<std::string> SplitDdfWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size())
    {
        while (pos < text.size() && IsSpace(text[pos]))
            ++pos;
        const size_t begin = pos;
        while (pos < text.size() && !IsSpace(text[pos]))
            ++pos;
        // Runs of white space yield no empty words, and text made only of blanks gives an empty
        // list.
        if (pos > begin)
            words.push_back(text.substr(begin, pos - begin));
    }
    return words;
}

bool ParseDdfMemoryValue(const std::string& value, DdfMemoryRange& range)
{
    const std::vector<std::string> words = SplitDdfWords(value);
    // At least name, label, start, end and access must be present.
    if (words.size() < 5)
        return false;
    DdfMemoryRange parsed;
    parsed.name = words[0];
    // For example, the written name "FLASH-A" is stored as "FLASH_A".
    for (char& ch : parsed.name)
        if (ch == '-')
            ch = '_';
    parsed.label = words[1];
    const auto start = StrictNumber(words[2], 16);
    const auto end = StrictNumber(words[3], 16);
    if (!start || !end)
        return false;
    parsed.start = *start;
    parsed.end = *end;
    bool accessKnown = false;
    for (const AccessWord& entry : kAccessWords)
        if (words[4] == entry.word)
        {
            parsed.access = entry.access;
            accessKnown = true;
        }
    if (!accessKnown)
        return false;
    for (size_t i = 5; i < words.size(); ++i)
    {
        const size_t equals = words[i].find('=');
        if (equals == std::string::npos)
        {
            // A trailing word without '=' is tolerated; one in the middle is not.
            if (i + 1 == words.size())
                break;
            return false;
        }
        // emplace leaves an existing key alone, so a repeated attribute keeps its first value. An
        // empty name ("=x") or empty value ("x=") is accepted.
        parsed.attributes.emplace(words[i].substr(0, equals), words[i].substr(equals + 1));
    }
    // The fields are parsed into a local record first, so a failure anywhere leaves the caller's
    // range as it was.
    range = std::move(parsed);
    return true;
}

bool ParseDdfProtectValue(const std::string& value, DdfProtectRange& range)
{
    const std::vector<std::string> words = SplitDdfWords(value);
    // Exactly three words are required. For example, "ZONE1 0x2000 256" gives start 0x2000 and a
    // length of 256 bytes, while "ZONE1 0x2000" is refused.
    if (words.size() != 3)
        return false;
    const auto start = StrictNumber(words[1], 16);
    const auto length = StrictNumber(words[2], 10);
    if (!start || !length)
        return false;
    range.zoneName = words[0];
    range.start = *start;
    range.length = *length;
    return true;
}

bool DdfResetLinesHaveNames(const std::string& firstValue)
{
    const std::vector<std::string> words = SplitDdfWords(firstValue);
    // A blank first value counts as named.
    if (words.empty())
        return true;
    // The test looks at the first character only. For example, "0x100 4 0" and "x100 ..." mean no
    // names, but "RESET 0x100 4 0" means names.
    return words[0][0] != '0' && words[0][0] != 'x';
}

DdfResetRecord ParseDdfResetValue(const std::string& value, bool withName)
{
    const std::vector<std::string> words = SplitDdfWords(value);
    DdfResetRecord record;
    size_t next = 0;
    // Each word is consumed in order, and missing trailing words leave their fields at 0. Note
    // that size comes before value in the text, although the record declares value first.
    if (withName && next < words.size())
        record.name = words[next++];
    if (next < words.size())
        record.address = LenientNumber(words[next++], 16);
    if (next < words.size())
        record.size = LenientNumber(words[next++], 10);
    if (next < words.size())
        record.value = LenientNumber(words[next++], 16);
    return record;
}
