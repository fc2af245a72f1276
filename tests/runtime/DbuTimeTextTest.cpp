/*
 * Checks the text forms of frequencies, elapsed times, durations and timestamps. The free
 * formatters are tested directly, and the same text is expected again through a Timestamp whose
 * clock index is registered in the process-wide TimepieceRegistry singleton. So FrequencyText,
 * ClockDescription and ToString depend on the frequency registered last for that index, and an
 * invalid stamp prints as a dash in every mode.
 */
#include "runtime/DbuTimeText.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "runtime/DbuTimestamp.h"

#include <gtest/gtest.h>

#include <sstream>

using Dbu::Trace::Timepiece;
using Dbu::Trace::TimepieceRegistry;
using Dbu::Trace::Timestamp;

namespace
{

// Minimal Timepiece for formatting tests: it is never real-time, never asks for ticks in the
// timeline, and reports the name it was built with, which ClockDescription puts before the
// frequency.
class NamedClock : public Timepiece
{
public:
    explicit NamedClock(std::string name) : name(std::move(name)) {}
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return name; }

private:
    std::string name;
};

} // namespace

TEST(TimeText, FrequencyTextUsesTheLargestUnitWithSixSignificantDigits)
{
    struct Case
    {
        double hertz;
        const char* text;
    };
    // Each frequency is written in the largest of Hz, kHz, MHz and GHz that keeps the value at
    // least one, with at most six significant digits and no trailing zeros: 12345678 Hz is
    // 12.345678 MHz, shown as 12.3457 MHz, and 999.5 Hz stays in Hz.
    const Case cases[] = {
        {32768, "32.768 kHz"}, {72000000, "72 MHz"}, {1.5e9, "1.5 GHz"},     {500, "500 Hz"},
        {1000, "1 kHz"},       {999.5, "999.5 Hz"},  {168000000, "168 MHz"}, {12345678, "12.3457 MHz"},
    };
    auto& registry = TimepieceRegistry::Instance();
    NamedClock clock("CPU Cycle counter");
    for (const auto& c : cases)
    {
        EXPECT_EQ(Dbu::Trace::FormatFrequency(c.hertz), c.text);
        // Registering index 0 again with each case's frequency makes the stamp's FrequencyText
        // follow the formatter; the count 12 plays no part in the text.
        registry.Register(0, &clock, c.hertz);
        EXPECT_EQ(Timestamp::OfCount(0, 12).FrequencyText(), c.text);
    }
    registry.Register(0, &clock, 72e6);
    EXPECT_EQ(Timestamp::OfCount(0, 12).ClockDescription(), "CPU Cycle counter (72 MHz)");
    EXPECT_EQ(registry.DescribeClock(Timestamp::OfCount(0, 12)), "CPU Cycle counter (72 MHz)");
}

TEST(TimeText, ElapsedSecondsReadAsMinutesSecondsAndMicroseconds)
{
    struct Case
    {
        double seconds;
        bool aligned;
        const char* text;
    };
    // Minutes, and seconds while zero, are left out; the rest is always microseconds with two
    // decimals, and rounding up to 1000000.00 is not carried into seconds. Aligned mode pads
    // seconds to two digits, puts blanks in their place when there are minutes but no seconds, and
    // right-aligns the microseconds in nine characters, so 5.000001 s reads as 5s followed by five
    // blanks, a separating blank and 1.00.
    const Case cases[] = {
        {65.5, false, "1m 5s 500000.00 us"},
        {0.25, false, "250000.00 us"},
        {0, false, "0.00 us"},
        {3.000001, false, "3s 1.00 us"},
        {120, false, "2m 0.00 us"},
        {60.5, true, "1m     500000.00 us"},
        {65.5, true, "1m  5s 500000.00 us"},
        {125.25, true, "2m  5s 250000.00 us"},
        {0.25, true, "250000.00 us"},
        {5.5, true, "5s 500000.00 us"},
        {5.000001, true, "5s      1.00 us"},
        {725.75, true, "12m  5s 750000.00 us"},
        {3170.5, true, "52m 50s 500000.00 us"},
        // Rounds up to 13 characters: exactly one blank before it.
        {5.9999999999, true, "5s 1000000.00 us"},
        {0.9999999999, true, "1000000.00 us"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dbu::Trace::FormatElapsedSeconds(c.seconds, c.aligned), c.text)
            << c.seconds << " " << c.aligned;
    EXPECT_EQ(Dbu::Trace::FormatMicroseconds(0.25), "250000.00 us");
}

TEST(TimeText, DurationsReadByMode)
{
    struct Case
    {
        uint64_t nanoseconds;
        int mode;
        int precision;
        const char* text;
    };
    // Mode 0 prints a dash; 1 and 2 print elapsed text with two microsecond decimals whatever the
    // precision; 3 prints seconds with six significant digits, also ignoring precision; 4 and 5
    // print milliseconds and microseconds with the given decimals; 6 and any higher mode print
    // whole nanoseconds across the full unsigned 64-bit range.
    const Case cases[] = {
        {1500000000, 0, 2, "-"},
        {1500000000, 1, 2, "1s 500000.00 us"},
        {1500000000, 2, 2, "1s 500000.00 us"},
        {1500000000, 3, 2, "1.5 s"},
        {1500000000, 4, 2, "1500.00 ms"},
        {1500000000, 5, 1, "1500000.0 us"},
        {1500000000, 6, 2, "1500000000 ns"},
        {1500000000, 9, 2, "1500000000 ns"},
        {1234567, 3, 0, "0.00123457 s"},
        {1234567, 4, 3, "1.235 ms"},
        {18446744073709551615u, 6, 0, "18446744073709551615 ns"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dbu::Trace::FormatNanoseconds(c.nanoseconds, c.mode, c.precision), c.text)
            << c.nanoseconds << " mode " << c.mode;
}

TEST(TimeText, StampsReadByModeAndInvalidStampsReadAsDashInEveryMode)
{
    auto& registry = TimepieceRegistry::Instance();
    NamedClock clock("CPU Cycle counter");
    registry.Register(0, &clock, 1e6);
    const Timestamp stamp = Timestamp::OfCount(0, 65500000); // 65.5 s at 1 MHz
    struct Case
    {
        int mode;
        int precision;
        const char* text;
    };
    // At 1 MHz one tick is a microsecond. Modes 0, 6 and negative modes print the raw count; 3 and
    // 4 use the precision as decimals of seconds and milliseconds, while 1 and 2 keep two decimals
    // of microseconds.
    const Case cases[] = {
        {0, 3, "65500000"},
        {1, 3, "1m 5s 500000.00 us"},
        {2, 3, "1m  5s 500000.00 us"},
        {3, 3, "65.500"},
        {4, 1, "65500.0"},
        {5, 0, "65500000"},
        {6, 3, "65500000"},
        {-1, 3, "65500000"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(stamp.ToString(c.mode, c.precision), c.text) << c.mode;
        EXPECT_EQ(Timestamp().ToString(c.mode, c.precision), "-") << c.mode;
    }
    // Both the narrow and the wide stream operator write the raw count, and an invalid stamp as a
    // dash.
    std::ostringstream narrow;
    narrow << stamp << " " << Timestamp();
    EXPECT_EQ(narrow.str(), "65500000 -");
    std::wostringstream wide;
    wide << stamp;
    EXPECT_EQ(wide.str(), L"65500000");
}

TEST(TimeText, UInt64ToDecimalWritesLargeValuesAsUnsigned)
{
    // Values at and above 2^63 must come out as unsigned decimals, not as negative signed numbers.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {9223372036854775807u, "9223372036854775807"},
        {9223372036854775808u, "9223372036854775808"},
        {18446744073709551615u, "18446744073709551615"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(UInt64ToDecimal(value), text);
}
