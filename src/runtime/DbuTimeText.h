#pragma once
// The time and frequency texts that every view of the driver shares.
#include <cstdint>
#include <string>

namespace Dbu::Trace
{

// A duration by display mode: 0 "-", 1 and 2 elapsed time (2 aligned for columns), 3 seconds,
// 4 milliseconds, 5 microseconds, anything else nanoseconds.
std::string FormatNanoseconds(uint64_t nanoseconds, int mode, int precision);
// "1m 5s 500000.00 us"; the aligned form pads the parts so that columns line up.
std::string FormatElapsedSeconds(double seconds, bool aligned);
// "250000.00 us" for 0.25 seconds.
std::string FormatMicroseconds(double seconds);
// "72 MHz", "32.768 kHz": six significant digits and the largest unit the value reaches.
std::string FormatFrequency(double hertz);

} // namespace Dbu::Trace

// The decimal text of a 64-bit value read as unsigned.
std::string UInt64ToDecimal(uint64_t value);
