/*
 * Implements the packed 64-bit time stamp, with a clock index from bit 58 up and a tick count
 * below it. When both stamps share a clock, comparisons use counts; otherwise they use
 * picoseconds. Every time conversion goes through the registry's change lists, which are reached
 * only as a const reference.
 */
#include "runtime/DbuTimestamp.h"

#include "norfra/UxText.h"
#include "runtime/DbuTimeText.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace Dbu::Trace
{

static_assert(sizeof(Timestamp) == 8, "time stamps are stored in large arrays as packed words");

namespace
{
const TimepieceRegistry& Registry()
{
    return TimepieceRegistry::Instance();
}

void RequireConvertible(const Timestamp& stamp)
{
    // ToPicoseconds, and through it ToNanoseconds and ToSeconds, throws std::invalid_argument here
    // instead of converting.
    if (!stamp.IsConvertible())
        throw std::invalid_argument("time stamp of no registered clock");
}
} // namespace

Timestamp Timestamp::FromWord(uint64_t word)
{
    return Timestamp(word, RawWord{});
}

Timestamp Timestamp::OfCount(int clockIndex, uint64_t count)
{
    // Only the low five bits of the index are kept, so 33 lands as clock 1; index 3 becomes 3 <<
    // 58, placed above the masked count.
    return Timestamp((uint64_t(clockIndex & 31) << 58) | (count & countMask), RawWord{});
}

bool Timestamp::IsConvertible() const
{
    return IsValid() && Registry().IsRegistered(Source());
}

Timestamp Timestamp::operator++(int)
{
    const Timestamp old = *this;
    *this = WithCount(Count() + 1);
    return old;
}

int Timestamp::Split(uint64_t& count) const
{
    count = Count();
    return Source();
}

bool Timestamp::operator<(Timestamp other) const
{
    if (SameClock(other))
        return IsValid() && other.IsValid() && Count() < other.Count();
    // Across clocks, a stamp that cannot be converted is neither less than nor greater than the
    // other, and the equality tests answer false too.
    if (!IsConvertible() || !other.IsConvertible())
        return false;
    return ToPicoseconds() < other.ToPicoseconds();
}

bool Timestamp::operator==(Timestamp other) const
{
    if (SameClock(other))
        return Count() == other.Count();
    if (!IsConvertible() || !other.IsConvertible())
        return false;
    return ToPicoseconds() == other.ToPicoseconds();
}

bool Timestamp::operator<=(Timestamp other) const
{
    if (SameClock(other))
        return Count() <= other.Count();
    if (!IsConvertible() || !other.IsConvertible())
        return false;
    return ToPicoseconds() <= other.ToPicoseconds();
}

uint64_t Timestamp::ToPicoseconds() const
{
    RequireConvertible(*this);
    return Registry().CountToPicoseconds(*this);
}

uint64_t Timestamp::ToNanoseconds() const
{
    return ToPicoseconds() / 1000;
}

double Timestamp::ToSeconds() const
{
    return double(ToPicoseconds()) / 1e12;
}

Timestamp Timestamp::FromNanoseconds(int clockIndex, uint64_t nanoseconds)
{
    if (!Registry().IsRegistered(clockIndex))
        return Timestamp();
    // A time past 2^64 picoseconds holds at the latest one, as a count's time does.
    constexpr uint64_t kLatestNanoseconds = std::numeric_limits<uint64_t>::max() / 1000;
    // Above max / 1000 the product would overflow, so such times take the largest picosecond
    // value.
    const uint64_t picoseconds =
        nanoseconds > kLatestNanoseconds ? std::numeric_limits<uint64_t>::max() : nanoseconds * 1000;
    return Registry().PicosecondsToTimestamp(clockIndex, picoseconds);
}

void Timestamp::ConvertTo(int clockIndex)
{
    // Returns before any validity test, so an invalid stamp of that index stays as it is.
    if (clockIndex == Source())
        return;
    // A source or target without a clock leaves the stamp invalid; otherwise the time is kept and
    // rounded to the nearest tick of the target.
    if (!IsConvertible() || !Registry().IsRegistered(clockIndex))
    {
        SetInvalid();
        return;
    }
    *this = Registry().PicosecondsToTimestamp(clockIndex, ToPicoseconds());
}

Timepiece* Timestamp::GetTimepiece() const
{
    return IsValid() ? Registry().TimepieceAt(Source()) : nullptr;
}

std::string Timestamp::ToString(int mode, int precision) const
{
    if (!IsValid())
        return "-";
    struct Scaled
    {
        int mode;
        double scale;
    };
    static constexpr Scaled scaledModes[] = {{3, 1.0}, {4, 1e3}, {5, 1e6}};
    const bool timeMode = mode >= 1 && mode <= 5;
    // Mode 0, and any mode outside 1-5, shows the raw count, unlike FormatNanoseconds, whose mode
    // 0 gives "-".
    if (!timeMode)
        return UInt64ToDecimal(Count());
    // A stamp of an unregistered clock has a count but no time.
    if (!IsConvertible())
        return "-";
    if (mode == 1 || mode == 2)
        return FormatElapsedSeconds(ToSeconds(), mode == 2);
    std::ostringstream stream;
    // Modes 3, 4 and 5 print seconds, milliseconds or microseconds in fixed notation with no unit.
    // For example, 0.0025 s at mode 4 with precision 1 reads 2.5.
    for (const auto& scaled : scaledModes)
        if (scaled.mode == mode)
            stream << std::fixed << std::setprecision(precision) << ToSeconds() * scaled.scale;
    return stream.str();
}

std::string Timestamp::FrequencyText() const
{
    if (!IsConvertible())
        return "-";
    return FormatFrequency(Registry().FrequencyAt(*this));
}

std::string Timestamp::ClockDescription() const
{
    if (!IsConvertible())
        return "-";
    // GetTimepiece cannot be null here, since IsConvertible has already checked the registration.
    return GetTimepiece()->Name() + " (" + FrequencyText() + ")";
}

std::ostream& operator<<(std::ostream& stream, Timestamp stamp)
{
    // Mode 0 writes the raw tick count, for narrow and wide streams alike.
    return stream << stamp.ToString(0, 0);
}

std::wostream& operator<<(std::wostream& stream, Timestamp stamp)
{
    return stream << UxM2U(stamp.ToString(0, 0));
}

} // namespace Dbu::Trace
