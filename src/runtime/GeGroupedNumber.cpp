/*
 * Text builds the grouped digits; Print and operator<< only write them out.
 */
#include "runtime/GeGroupedNumber.h"

#include <ostream>

std::string GeGroupedNumber::Text() const
{
    const bool negative = isSigned && static_cast<int64_t>(value) < 0;
    // Unsigned negation yields the magnitude, including for the lowest signed value.
    const std::string digits = std::to_string(negative ? 0 - value : value);
    std::string text = negative ? "-" : "";
    for (size_t index = 0; index < digits.size(); ++index)
    {
        text += digits[index];
        const size_t further = digits.size() - index - 1;
        // A space goes after each digit followed by a multiple of three more: 1234567 gives "1 234
        // 567".
        if (further != 0 && further % 3 == 0)
            text += ' ';
    }
    return text;
}

void GeGroupedNumber::Print(std::ostream& stream, const GeGroupedNumber& number)
{
    stream << number.Text();
}

std::ostream& operator<<(std::ostream& stream, const GeGroupedNumber& number)
{
    GeGroupedNumber::Print(stream, number);
    return stream;
}
