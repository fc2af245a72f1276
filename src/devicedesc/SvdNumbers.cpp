#include "devicedesc/SvdNumbers.h"

#include <boost/regex.hpp>

#include <cctype>

namespace
{

int DigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A' + 10;
    return 99;
}

// The C library's unsigned long conversion, for a 32-bit unsigned long: leading white space
// and a sign are accepted, overflow saturates, a minus sign negates.
uint32_t ConvertUnsigned(std::string_view text, size_t pos, int base)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    if (base == 16 && pos + 2 < text.size() && text[pos] == '0' &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X') && DigitValue(text[pos + 2]) < 16)
        pos += 2;
    uint64_t number = 0;
    bool overflow = false;
    for (; pos < text.size(); ++pos)
    {
        const int digit = DigitValue(text[pos]);
        if (digit >= base)
            break;
        number = number * base + digit;
        if (number > 0xFFFFFFFFu)
        {
            overflow = true;
            number = 0xFFFFFFFFu;
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    const auto value = static_cast<uint32_t>(number);
    return negative ? 0u - value : value;
}

// An unsigned decimal number at `pos` after optional white space; at least one digit.
std::optional<uint64_t> ScanUnsigned(const std::string& text, size_t& pos)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    const size_t begin = pos;
    uint64_t number = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
    {
        number = number * 10 + (text[pos] - '0');
        if (number > 0xFFFFFFFFu)
            number = 0xFFFFFFFFu;
        ++pos;
    }
    if (pos == begin)
        return std::nullopt;
    return number;
}

// "first-last" as two numbers; nullopt when the text does not have that form.
std::optional<std::pair<uint64_t, uint64_t>> ParseRange(const std::string& text)
{
    size_t pos = 0;
    const auto first = ScanUnsigned(text, pos);
    if (!first || pos >= text.size() || text[pos] != '-')
        return std::nullopt;
    ++pos;
    const auto last = ScanUnsigned(text, pos);
    if (!last)
        return std::nullopt;
    return std::make_pair(*first, *last);
}

const boost::regex& ListSeparator()
{
    static const boost::regex separator("\\s*,\\s*");
    return separator;
}

} // namespace

uint32_t ParseSvdNumber(std::string_view text)
{
    if (!text.empty() && text[0] == '#')
        return ConvertUnsigned(text, 1, 2);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ConvertUnsigned(text, 2, 16);
    return ConvertUnsigned(text, 0, 10);
}

uint32_t SvdBitMask(int64_t lowBit, int64_t highBit)
{
    if (lowBit < 0)
        lowBit = 0;
    if (highBit > 31)
        highBit = 31;
    if (highBit < lowBit)
        return 0;
    const uint64_t upTo = (uint64_t{1} << (highBit + 1)) - 1;
    const uint64_t from = ~((uint64_t{1} << lowBit) - 1);
    return static_cast<uint32_t>(upTo & from);
}

bool ParseSvdBitRange(const std::string& text, uint32_t& msb, uint32_t& lsb)
{
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos >= text.size() || text[pos] != '[')
        return false;
    ++pos;
    const auto high = ScanUnsigned(text, pos);
    if (!high || pos >= text.size() || text[pos] != ':')
        return false;
    ++pos;
    const auto low = ScanUnsigned(text, pos);
    if (!low)
        return false;
    msb = static_cast<uint32_t>(*high);
    lsb = static_cast<uint32_t>(*low);
    return true;
}

uint64_t CountSvdIndexTexts(const std::string& dimIndex, uint32_t dim)
{
    if (dimIndex.empty())
        return dim;
    if (dimIndex.find('-') != std::string::npos)
    {
        const auto range = ParseRange(dimIndex);
        if (!range || range->first > range->second)
            return 0;
        return range->second - range->first + 1;
    }
    uint64_t count = 1;
    boost::sregex_iterator match(dimIndex.begin(), dimIndex.end(), ListSeparator());
    for (; match != boost::sregex_iterator(); ++match)
        ++count;
    return count;
}

std::vector<std::string> SvdIndexTexts(const std::string& dimIndex, uint32_t dim)
{
    std::vector<std::string> texts;
    if (dimIndex.empty())
    {
        for (uint32_t i = 0; i < dim; ++i)
            texts.push_back(std::to_string(i));
        return texts;
    }
    if (dimIndex.find('-') != std::string::npos)
    {
        const auto range = ParseRange(dimIndex);
        if (range)
            for (uint64_t i = range->first; i <= range->second; ++i)
                texts.push_back(std::to_string(i));
        return texts;
    }
    boost::sregex_token_iterator piece(dimIndex.begin(), dimIndex.end(), ListSeparator(), -1);
    for (; piece != boost::sregex_token_iterator(); ++piece)
        texts.push_back(*piece);
    return texts;
}

std::string ReplaceSvdPlaceholder(const std::string& text, const std::string& index)
{
    std::string result;
    size_t pos = 0;
    for (;;)
    {
        const size_t found = text.find("%s", pos);
        if (found == std::string::npos)
            break;
        result.append(text, pos, found - pos);
        result += index;
        pos = found + 2;
    }
    result.append(text, pos, std::string::npos);
    return result;
}
