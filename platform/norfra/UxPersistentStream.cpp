/*
 * Writes and reads a flat text of typed items, each a kind letter, its payload's length in
 * decimal, ':' and the payload, so Write(int32_t -5) appends "i2:-5" and Write("ab") appends
 * "s2:ab". The writer only appends to its string. The reader walks its own string with a position
 * and a failure flag that, once set, fails every later read. Each typed Read goes through Take for
 * the framing, then checks the payload itself.
 */
#include "norfra/UxPersistentStream.h"

#include <cctype>
#include <charconv>

// One item: its kind letter, the payload's length in decimal, ':' and the payload.
void UxPerOStream::Put(char kind, const std::string& payload)
{
    text_ += kind;
    text_ += std::to_string(payload.size());
    text_ += ':';
    text_ += payload;
}

void UxPerOStream::Write(const std::string& text)
{
    Put('s', text);
}

void UxPerOStream::Write(bool value)
{
    Put('b', value ? "1" : "0");
}

void UxPerOStream::Write(int32_t value)
{
    Put('i', std::to_string(value));
}

void UxPerOStream::Write(uint32_t value)
{
    Put('u', std::to_string(value));
}

bool UxPerIStream::Take(char kind, std::string& payload)
{
    if (failed_ || position_ >= text_.size() || text_[position_] != kind)
    {
        failed_ = true;
        return false;
    }
    size_t at = position_ + 1;
    size_t length = 0;
    const size_t digitsStart = at;
    // At most ten digits are taken; an eleventh digit then meets the ':' check below and fails.
    while (at < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at])) && at - digitsStart < 10)
        length = length * 10 + static_cast<size_t>(text_[at++] - '0');
    // The earlier tests keep at below the size, so the subtraction cannot wrap; it counts the
    // bytes after ':', and "s5:ab" leaves 2, fewer than 5, and fails.
    if (at == digitsStart || at >= text_.size() || text_[at] != ':' || text_.size() - at - 1 < length)
    {
        failed_ = true;
        return false;
    }
    payload = text_.substr(at + 1, length);
    position_ = at + 1 + length;
    return true;
}

bool UxPerIStream::Read(std::string& text)
{
    std::string payload;
    if (!Take('s', payload))
        return false;
    text = std::move(payload);
    return true;
}

bool UxPerIStream::Read(bool& value)
{
    std::string payload;
    if (!Take('b', payload))
        return false;
    if (payload != "0" && payload != "1")
    {
        failed_ = true;
        return false;
    }
    value = payload == "1";
    return true;
}

namespace
{

// The whole payload must parse and fit in T: "12x" stops early, "-1" is refused for an unsigned T,
// and "4294967296" is out of range for 32 bits.
template <typename T> bool Number(const std::string& payload, T& out)
{
    if (payload.empty())
        return false;
    const char* end = payload.data() + payload.size();
    const auto [stop, error] = std::from_chars(payload.data(), end, out);
    return error == std::errc() && stop == end;
}

} // namespace

bool UxPerIStream::Read(int32_t& value)
{
    std::string payload;
    int32_t number = 0;
    if (!Take('i', payload) || !Number(payload, number))
    {
        failed_ = true;
        return false;
    }
    value = number;
    return true;
}

bool UxPerIStream::Read(uint32_t& value)
{
    std::string payload;
    uint32_t number = 0;
    if (!Take('u', payload) || !Number(payload, number))
    {
        failed_ = true;
        return false;
    }
    value = number;
    return true;
}
