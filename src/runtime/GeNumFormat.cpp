/*
 * Writes a GeNumFormat to a stream as "0x" and hexadecimal digits, with the sign, width and
 * padding taken from its options. A FormatSaver puts the stream's flags, precision and fill back
 * when Print returns. Zero-filled output, a zero value, padded output and plain output each take
 * their own branch.
 */
#include "runtime/GeNumFormat.h"

#include <iomanip>
#include <ostream>
#include <sstream>

namespace
{
// Restores the stream's format on every way out.
class FormatSaver
{
public:
    explicit FormatSaver(std::ostream& stream)
        : stream(stream), flags(stream.flags()), precision(stream.precision()), fill(stream.fill())
    {
    }
    ~FormatSaver()
    {
        stream.flags(flags);
        stream.precision(precision);
        stream.fill(fill);
    }
    FormatSaver(const FormatSaver&) = delete;
    FormatSaver& operator=(const FormatSaver&) = delete;

private:
    std::ostream& stream;
    std::ios_base::fmtflags flags;
    std::streamsize precision;
    char fill;
};
} // namespace

void GeNumFormat::Print(std::ostream& stream, const GeNumFormat& number)
{
    const FormatSaver saver(stream);
    const bool isSigned = (number.options & Signed) != 0;
    const bool upperCase = (number.options & UpperCase) != 0;
    stream.unsetf(std::ios_base::showbase);
    stream.setf(std::ios_base::hex, std::ios_base::basefield);
    if (upperCase)
        stream.setf(std::ios_base::uppercase);
    if (number.byteCount != 0)
        stream.width(2 * number.byteCount + (isSigned ? 1 : 0) + 2);

    const bool negative = isSigned && static_cast<int64_t>(number.value) < 0;
    // Unsigned negation gives the magnitude. For the most negative value it yields
    // 0x8000000000000000 again, which still prints correctly as an unsigned number.
    const uint64_t magnitude = negative ? 0 - number.value : number.value;

    if ((number.options & ZeroFilled) != 0)
    {
        // The field width is either set above or left by the caller, and it is split here. The
        // prefix takes 2 characters, or 3 when there is a sign slot, and the rest goes to
        // zero-padded digits: a signed width of 11 leaves 8 digits.
        std::streamsize digitsWidth = stream.width();
        stream.width(0);
        const std::streamsize prefixWidth = isSigned ? 3 : 2;
        if (digitsWidth > prefixWidth)
            digitsWidth -= prefixWidth;
        if (negative)
            stream << '-';
        else if (isSigned && digitsWidth != 0)
            stream << ' ';
        stream << "0x" << std::setfill('0') << std::setw(int(digitsWidth)) << magnitude;
        return;
    }
    if (magnitude == 0)
    {
        stream << "0x0";
        return;
    }
    if (stream.width() != 0)
    {
        // One item, so that the width pads the whole text and not just its first piece.
        std::ostringstream text;
        if (upperCase)
            text << std::uppercase;
        text << (negative ? "-0x" : "0x") << std::hex << magnitude;
        stream << text.str();
        return;
    }
    if (negative)
        stream << '-';
    stream << "0x" << magnitude;
}

std::ostream& operator<<(std::ostream& stream, const GeNumFormat& number)
{
    GeNumFormat::Print(stream, number);
    return stream;
}
