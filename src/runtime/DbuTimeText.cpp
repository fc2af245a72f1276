/*
 * Turns durations, elapsed times and frequencies into display text. FormatNanoseconds picks a form
 * by mode and passes elapsed forms to FormatElapsedSeconds. That function splits off whole minutes
 * and seconds, always ends with FormatMicroseconds, and in its aligned form pads with
 * PaddingBefore so that the parts sit in fixed columns.
 */
#include "runtime/DbuTimeText.h"

#include <cstdio>
#include <iomanip>
#include <sstream>

namespace Dbu::Trace
{

namespace
{

std::string Printf(const char* format, auto value)
{
    // snprintf cuts longer text to 63 characters and still ends it with a null, so the returned
    // text is always terminated.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Fixed(double value, int precision, const char* unit)
{
    std::ostringstream stream;
    stream << std::fixed << std::setprecision(precision) << value << unit;
    return stream.str();
}

// Blanks after a part so that the next part starts in the same column: one at least, more when
// the next part is shorter than its column.
std::string PaddingBefore(size_t nextLength, size_t column)
{
    return std::string(1 + (nextLength < column ? column - nextLength : 0), ' ');
}

struct FrequencyUnit
{
    double scale;
    const char* suffix;
};

// Ordered from the largest unit down, so the first unit the value reaches is the one used.
constexpr FrequencyUnit frequencyUnits[] = {{1e9, " GHz"}, {1e6, " MHz"}, {1e3, " kHz"}};

} // namespace

std::string FormatFrequency(double hertz)
{
    std::ostringstream stream;
    for (const auto& unit : frequencyUnits)
    {
        if (hertz >= unit.scale)
        {
            stream << hertz / unit.scale << unit.suffix;
            return stream.str();
        }
    }
    // Below 1 kHz, and for a negative or NaN value, which passes none of the tests above, the
    // value stays in Hz.
    stream << hertz << " Hz";
    return stream.str();
}

std::string FormatMicroseconds(double seconds)
{
    return Printf("%.2f us", seconds * 1e6);
}

std::string FormatElapsedSeconds(double seconds, bool aligned)
{
    std::string minutesPart;
    if (seconds >= 60)
    {
        const uint64_t minutes = uint64_t(seconds / 60);
        minutesPart = std::to_string(minutes) + "m";
        seconds -= double(minutes) * 60;
    }
    std::string secondsPart;
    if (seconds >= 1)
    {
        const int wholeSeconds = int(seconds);
        secondsPart = Printf("%ds", wholeSeconds);
        seconds -= wholeSeconds;
    }
    const std::string microsecondsPart = FormatMicroseconds(seconds);

    std::string text;
    if (!aligned)
    {
        for (const std::string* part : {&minutesPart, &secondsPart})
            if (!part->empty())
                text += *part + " ";
        return text + microsecondsPart;
    }
    // For 65.5 s this gives "1m", then two blanks because "5s" is one character shorter than
    // column 3, then "5s", one blank and "500000.00 us". With minutes but no seconds part, the
    // seconds column is left blank.
    if (!minutesPart.empty())
        text = minutesPart + PaddingBefore(secondsPart.size(), 3);
    if (!secondsPart.empty() || !text.empty())
        text += secondsPart + PaddingBefore(microsecondsPart.size(), 12);
    return text + microsecondsPart;
}

std::string FormatNanoseconds(uint64_t nanoseconds, int mode, int precision)
{
    const double seconds = double(nanoseconds) / 1e9;
    switch (mode)
    {
    case 0:
        return "-";
    case 1:
    case 2:
        return FormatElapsedSeconds(seconds, mode == 2);
    case 3:
    {
        std::ostringstream stream;
        stream << seconds << " s";
        return stream.str();
    }
    case 4:
        return Fixed(seconds * 1e3, precision, " ms");
    case 5:
        return Fixed(seconds * 1e6, precision, " us");
    default:
        return UInt64ToDecimal(nanoseconds) + " ns";
    }
}

} // namespace Dbu::Trace

std::string UInt64ToDecimal(uint64_t value)
{
    // Written as unsigned: values from 2^63 up are counts and times, never negative numbers. No
    // stream: saved logs write one a row.
    return std::to_string(value);
}
