/*
 * Tests Timestamp, a 64-bit word packing a 58-bit tick count, a 5-bit clock index and an inverted
 * top flag, and TimepieceRegistry, the process-wide table of up to 16 clocks that turns counts
 * into picoseconds. Stamps of registered clocks convert to and from time, compare across clocks by
 * time and print their frequency, while frequency changes, time fixes and re-registration reshape
 * later conversions. The fixture resets the singleton and registers three clocks before each test,
 * and one test adds to the static clock-changed hook list and removes its hook again.
 */
#include "runtime/DbuTimestamp.h"
#include "runtime/DbuTimeText.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>

using Dbu::Trace::Timepiece;
using Dbu::Trace::TimepieceRegistry;
using Dbu::Trace::Timestamp;

namespace
{

// Largest count that fits the 58 count bits; count arithmetic past it wraps to zero.
constexpr uint64_t maxCount = (uint64_t{1} << 58) - 1;

// Timepiece whose answers a test can set. ShowTicksInTimeline records the index it was asked
// about, so a test can check what the registry passed in; it dereferences the pointer, so a caller
// must pass a valid one.
class TestClock : public Timepiece
{
public:
    TestClock(std::string name, bool realTime, bool showTicks = false)
        : name(std::move(name)), realTime(realTime), showTicks(showTicks)
    {
    }
    bool ShowTicksInTimeline(int* clockIndex) override
    {
        askedIndex = *clockIndex;
        return showTicks;
    }
    bool IsRealTime() override { return realTime; }
    std::string Name() override { return name; }

    std::string name;
    bool realTime;
    bool showTicks;
    int askedIndex = -1;
};

// The clocks of a session: the CPU cycle counter at 72 MHz, the real clock of memory-usage
// sampling at 1000 Hz and the data-sampling clock at 1 MHz.
class ClockRegistryTest : public testing::Test
{
protected:
    // Reset first, because the registry outlives each test and other tests leave clocks, frequency
    // changes and time fixes in it.
    ClockRegistryTest()
    {
        registry.Reset();
        registry.Register(0, &cpu, 72e6);
        registry.Register(13, &real, 1000);
        registry.Register(14, &sampler, 1e6);
    }

    TimepieceRegistry& registry = TimepieceRegistry::Instance();
    TestClock cpu{"CPU Cycle counter", false};
    TestClock real{"Real clock", true, true};
    TestClock sampler{"Data sampling clock", true, true};
};

// Counts calls of the clock-changed hook; it is global because the hook is a plain function
// pointer with no context.
int clockChanges = 0;
void CountClockChange()
{
    ++clockChanges;
}

} // namespace

TEST(Timestamp, PacksCountClockIndexAndInvertedFlagIntoOneWord)
{
    struct Case
    {
        uint64_t count;
        int index;
        uint32_t low;
        uint32_t high;
        int source;
    };
    // Count is the low word plus the high word's low 26 bits shifted up by 32, and only the
    // index's low 5 bits are kept: 33 is 100001 in binary, so it becomes clock 1. The source sits
    // at bit 58, just above the count, and a new stamp has the stored top bit zero, which
    // TopBitClear reports as true.
    const Case cases[] = {
        {5, 0, 5, 0, 0},
        {maxCount, 13, 0xFFFFFFFF, 0x3FFFFFF, 13},
        {(uint64_t{0x3FFFFFF} << 32) | 1, 14, 1, 0xFFFFFFFF, 14}, // high bits above 26 are dropped
        {7, 33, 7, 0, 1},                                         // only the low 5 index bits count
        {0, 31, 0, 0, 31},
    };
    for (const auto& c : cases)
    {
        const Timestamp stamp(c.index, c.low, c.high);
        EXPECT_EQ(stamp.Count(), c.count) << c.index;
        EXPECT_EQ(stamp.Source(), c.source) << c.index;
        EXPECT_EQ(stamp.SourceBits(), uint64_t(c.source) << 58);
        EXPECT_TRUE(stamp.TopBitClear());
        uint64_t count = 0;
        EXPECT_EQ(stamp.Split(count), c.source);
        EXPECT_EQ(count, c.count);
    }
    // The two-argument constructor takes the low and high words and fixes the clock at 0: (9, 1)
    // gives 2^32 + 9.
    EXPECT_EQ(Timestamp(9, 1).Source(), 0);
    EXPECT_EQ(Timestamp(9, 1).Count(), (uint64_t{1} << 32) | 9);
}

TEST(Timestamp, DefaultStampIsInvalidAndComparesOnlyAsEqualToAnotherInvalidStamp)
{
    // A default stamp has clock 31 and count 0. It equals another default stamp, but is neither
    // less than, equal to nor less-or-equal to a valid one, even one with count 0.
    const Timestamp invalid;
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.Source(), 31);
    EXPECT_EQ(invalid.Count(), 0u);
    EXPECT_TRUE(invalid.TopBitClear());
    EXPECT_TRUE(invalid == Timestamp());
    EXPECT_FALSE(invalid < Timestamp());
    EXPECT_FALSE(invalid < Timestamp(0, 1, 0));
    EXPECT_FALSE(Timestamp(0, 1, 0) < invalid);
    EXPECT_FALSE(invalid == Timestamp(0, 0, 0));
    EXPECT_FALSE(invalid <= Timestamp(0, 0, 0));

    const Timestamp valid(3, 10, 0);
    EXPECT_EQ(valid.Normalized().Word(), valid.Word());
    // Normalized turns any clock-31 stamp, whatever its count and flag, into the plain invalid
    // word, and leaves this valid stamp's word unchanged.
    Timestamp marked(31, 5, 0);
    marked.SetTopBit(false);
    EXPECT_EQ(marked.Normalized().Word(), Timestamp().Word());
}

TEST(Timestamp, CountArithmeticWrapsIn58BitsAndKeepsTheLeftClockAndFlag)
{
    // Incrementing the largest count wraps to 0 while clock 5 and the set flag stay.
    Timestamp top(5, 0xFFFFFFFF, 0x3FFFFFF);
    top.SetTopBit(false);
    const Timestamp old = top++;
    EXPECT_EQ(old.Count(), maxCount);
    EXPECT_EQ(top.Count(), 0u);
    EXPECT_EQ(top.Source(), 5);
    EXPECT_FALSE(top.TopBitClear());

    const Timestamp three(2, 3, 0);
    const Timestamp five(7, 5, 0);
    // Subtraction and addition work on counts alone, modulo 2^58, and the result keeps the left
    // operand's clock: 3 - 5 wraps to maxCount - 1, and 3 + maxCount wraps to 2.
    EXPECT_EQ((three - five).Count(), maxCount - 1);
    EXPECT_EQ((three - five).Source(), 2);
    EXPECT_EQ((five + three).Count(), 8u);
    EXPECT_EQ((five + three).Source(), 7);
    Timestamp sum = three;
    sum += Timestamp(9, 0xFFFFFFFF, 0x3FFFFFF);
    EXPECT_EQ(sum.Count(), 2u);
    EXPECT_EQ(sum.Source(), 2);
}

TEST(Timestamp, TopBitIsStoredInvertedIgnoredByComparisonsAndClearedByResets)
{
    // The flag changes the word but not comparisons: the flagged stamp still equals its unflagged
    // copy and is greater than count 99.
    Timestamp stamp(4, 100, 0);
    stamp.SetTopBit(false);
    EXPECT_FALSE(stamp.TopBitClear());
    EXPECT_NE(stamp.Word() & Timestamp::topBit, 0u);
    EXPECT_TRUE(stamp == Timestamp(4, 100, 0));
    EXPECT_TRUE(Timestamp(4, 99, 0) < stamp);
    stamp.SetTopBit(true);
    EXPECT_TRUE(stamp.TopBitClear());

    struct Case
    {
        void (*reset)(Timestamp&);
        uint64_t count;
        int source;
    };
    // Each reset clears the flag; ResetCount and SetMaxCount keep clock 4, while SetInvalid moves
    // the stamp to clock 31 with count 0.
    const Case cases[] = {
        {[](Timestamp& s) { s.ResetCount(); }, 0, 4},
        {[](Timestamp& s) { s.SetMaxCount(); }, maxCount, 4},
        {[](Timestamp& s) { s.SetInvalid(); }, 0, 31},
    };
    for (const auto& c : cases)
    {
        Timestamp flagged(4, 100, 0);
        flagged.SetTopBit(false);
        c.reset(flagged);
        EXPECT_TRUE(flagged.TopBitClear());
        EXPECT_EQ(flagged.Count(), c.count);
        EXPECT_EQ(flagged.Source(), c.source);
    }
}

TEST_F(ClockRegistryTest, CountsConvertToPicosecondsAndToOtherClocks)
{
    // At 72 MHz, 72000000 cycles are exactly one second, 10^12 picoseconds. Converting to the 1000
    // Hz clock 13 gives 1000 ticks, and converting to the clock the stamp already has leaves it as
    // it is.
    const Timestamp oneSecond = Timestamp::OfCount(0, 72000000);
    EXPECT_EQ(oneSecond.ToPicoseconds(), 1000000000000u);
    EXPECT_EQ(oneSecond.ToNanoseconds(), 1000000000u);
    EXPECT_DOUBLE_EQ(oneSecond.ToSeconds(), 1.0);
    Timestamp converted = oneSecond;
    converted.ConvertTo(13);
    EXPECT_EQ(converted.Source(), 13);
    EXPECT_EQ(converted.Count(), 1000u);
    converted.ConvertTo(13);
    EXPECT_EQ(converted.Count(), 1000u);

    // Toward time truncates: one cycle at 72 MHz is 13888.88 ps.
    EXPECT_EQ(Timestamp::OfCount(0, 1).ToPicoseconds(), 13888u);
    EXPECT_EQ(Timestamp::OfCount(0, 1).ToNanoseconds(), 13u);
    // Toward ticks rounds to nearest, halves up.
    struct Case
    {
        uint64_t nanoseconds;
        uint64_t count;
    };
    // At 1000 Hz a tick is 10^6 ns, so 499999 ns is 0.499999 ticks and rounds to 0, 500000 ns is
    // half a tick and rounds up to 1, and 1500000 ns rounds up to 2.
    const Case toMilliseconds[] = {{0, 0}, {499999, 0}, {500000, 1}, {1499999, 1}, {1500000, 2}};
    for (const auto& c : toMilliseconds)
    {
        const Timestamp stamp = Timestamp::FromNanoseconds(13, c.nanoseconds);
        EXPECT_EQ(stamp.Source(), 13);
        EXPECT_EQ(stamp.Count(), c.count) << c.nanoseconds;
    }
    // Index -1 is out of range and 31 is the invalid clock, so neither yields a valid stamp.
    EXPECT_FALSE(Timestamp::FromNanoseconds(-1, 5).IsValid());
    EXPECT_FALSE(Timestamp::FromNanoseconds(31, 5).IsValid());
    EXPECT_EQ(oneSecond.GetTimepiece(), &cpu);
}

// Picoseconds pass 2^63 after about 107 days of target time: the times go on, unsigned, and
// a time past 2^64 picoseconds holds at the latest one instead of wrapping or going back.
TEST_F(ClockRegistryTest, TimesPastTwoToTheSixtyThirdPicosecondsStayUnsignedAndInOrder)
{
    // 107 days at 72 MHz are about 6.66 x 10^14 cycles, far inside 58 bits, while the same time in
    // picoseconds, 9.2448 x 10^18, is just above 2^63, about 9.223 x 10^18.
    constexpr uint64_t kDays = 107;
    const uint64_t ticks = kDays * 86400 * 72000000;
    const Timestamp late = Timestamp::OfCount(0, ticks);
    const uint64_t expected = kDays * 86400 * 1000000000000;
    ASSERT_GT(expected, uint64_t{1} << 63);
    // The checks use tolerances, so they pin the magnitude and order of the results rather than
    // their last digits.
    EXPECT_NEAR(double(late.ToPicoseconds()), double(expected), 1e4);
    EXPECT_NEAR(double(late.ToNanoseconds()), double(expected / 1000), 10);
    EXPECT_LT(Timestamp::OfCount(0, ticks - 72000000), late) << "a second earlier is earlier";
    const Timestamp back = Timestamp::FromNanoseconds(0, late.ToNanoseconds());
    EXPECT_NEAR(double(back.Count()), double(ticks), 2);
    Timestamp milliseconds = late;
    milliseconds.ConvertTo(13);
    // Converting between clocks gives an exact count here: 9244800 seconds times 1000 ticks.
    EXPECT_EQ(milliseconds.Count(), kDays * 86400 * 1000);

    // 2^58 ticks of a 16 GHz clock are 2^58 x 62.5 ps, past 2^63 and below 2^64.
    TestClock fast{"Fast", false};
    registry.Register(1, &fast, 16e9);
    const uint64_t lastCount = (uint64_t{1} << 58) - 1;
    EXPECT_NEAR(double(Timestamp::OfCount(1, lastCount).ToPicoseconds()), double(lastCount) * 62.5, 1e4);
    EXPECT_GT(Timestamp::OfCount(1, lastCount).ToPicoseconds(), uint64_t{1} << 63);
    // At 72 MHz the same count lies past 2^64 picoseconds: the latest time, after 107 days.
    const Timestamp last = Timestamp::OfCount(0, lastCount);
    EXPECT_EQ(last.ToPicoseconds(), std::numeric_limits<uint64_t>::max());
    EXPECT_LT(late, last);
    // A nanosecond input whose picoseconds would pass 64 bits gives the same count as one just
    // under that limit, so it neither wraps to a small time nor fails.
    EXPECT_EQ(Timestamp::FromNanoseconds(13, std::numeric_limits<uint64_t>::max()).Count(),
              Timestamp::FromNanoseconds(13, std::numeric_limits<uint64_t>::max() / 1000).Count());
}

TEST_F(ClockRegistryTest, StampsOfDifferentClocksCompareByTime)
{
    const Timestamp cpuSecond = Timestamp::OfCount(0, 72000000);
    const Timestamp realSecond = Timestamp::OfCount(13, 1000);
    const Timestamp samplerHalf = Timestamp::OfCount(14, 500000);
    struct Case
    {
        Timestamp left;
        Timestamp right;
        bool less;
        bool equal;
        bool lessOrEqual;
    };
    // One CPU second and one real-clock second are equal, so neither is less and both are
    // less-or-equal; half a sampler second comes first. Every operator is false for a pair that
    // includes an invalid stamp.
    const Case cases[] = {
        {cpuSecond, realSecond, false, true, true},    {realSecond, cpuSecond, false, true, true},
        {samplerHalf, cpuSecond, true, false, true},   {cpuSecond, samplerHalf, false, false, false},
        {cpuSecond, Timestamp(), false, false, false}, {Timestamp(), samplerHalf, false, false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.left < c.right, c.less) << c.left.Word() << " " << c.right.Word();
        EXPECT_EQ(c.left == c.right, c.equal) << c.left.Word() << " " << c.right.Word();
        EXPECT_EQ(c.left <= c.right, c.lessOrEqual) << c.left.Word() << " " << c.right.Word();
    }
}

TEST_F(ClockRegistryTest, FrequencyChangesAndTimeFixesShapeLaterConversions)
{
    // From cycle 72000000 (one second) on, the core runs at 36 MHz.
    registry.SetFrequencyAt(Timestamp::OfCount(0, 72000000), 36e6);
    // The first 72000000 cycles take one second at 72 MHz and the next 36000000 another at 36 MHz,
    // 2 s in all; counts before the change keep 72 MHz, so 36000000 cycles are 0.5 s. Back from
    // 1.5 s: 72000000 cycles for the first second plus 0.5 s at 36 MHz, 18000000.
    EXPECT_EQ(Timestamp::OfCount(0, 72000000 + 36000000).ToPicoseconds(), 2000000000000u);
    EXPECT_EQ(Timestamp::OfCount(0, 36000000).ToPicoseconds(), 500000000000u);
    EXPECT_EQ(registry.PicosecondsToTimestamp(0, 1500000000000u).Count(), 72000000u + 18000000u);
    // FrequencyText reports the frequency in force at the stamp's own count, so cycle 72000001
    // already reads 36 MHz.
    EXPECT_EQ(Timestamp::OfCount(0, 100).FrequencyText(), "72 MHz");
    EXPECT_EQ(Timestamp::OfCount(0, 72000001).FrequencyText(), "36 MHz");

    uint64_t picoseconds = 0;
    // NextChangeBetween reports, in picoseconds, a change lying strictly between the two stamps:
    // the change at 1 s is found between cycle 10 and the 2 s real-clock stamp, but not when it
    // lies exactly at the end (1000 ms) or at the start (cycle 72000000).
    EXPECT_TRUE(
        registry.NextChangeBetween(Timestamp::OfCount(0, 10), Timestamp::OfCount(13, 2000), picoseconds));
    EXPECT_EQ(picoseconds, 1000000000000u);
    EXPECT_FALSE(
        registry.NextChangeBetween(Timestamp::OfCount(0, 10), Timestamp::OfCount(13, 1000), picoseconds));
    EXPECT_FALSE(registry.NextChangeBetween(Timestamp::OfCount(0, 72000000), Timestamp::OfCount(13, 5000),
                                            picoseconds));

    // The sampler's count 2000000 (2 s) is fixed to the CPU clock's later time of 3 s.
    registry.Synchronize(Timestamp::OfCount(14, 2000000), Timestamp::OfCount(0, 72000000 + 72000000));
    // After the fix the sampler runs on from 3 s at its own 1 MHz, so one more count adds 10^6 ps,
    // and the CPU clock's conversions stay as they were. The sampler's change list then holds two
    // entries.
    EXPECT_EQ(Timestamp::OfCount(14, 2000000).ToPicoseconds(), 3000000000000u);
    EXPECT_EQ(Timestamp::OfCount(14, 2000001).ToPicoseconds(), 3000001000000u);
    EXPECT_EQ(Timestamp::OfCount(0, 144000000).ToPicoseconds(), 3000000000000u);
    EXPECT_EQ(registry.Changes(14).size(), 2u);
}

TEST_F(ClockRegistryTest, RegistryCountsCycleClocksAndFindsTheSingleOne)
{
    // Only the CPU clock is not real-time, so it is the single cycle clock. SingleCycleClock
    // writes its index and returns the clock's own ShowTicksInTimeline answer, having passed it
    // that index.
    EXPECT_EQ(registry.CycleClockCount(), 1);
    int index = -1;
    EXPECT_FALSE(registry.SingleCycleClock(index)); // the cycle clock's answer is false
    EXPECT_EQ(index, 0);
    EXPECT_EQ(cpu.askedIndex, 0);
    cpu.showTicks = true;
    EXPECT_TRUE(registry.SingleCycleClock(index));

    TestClock second("Second core", false);
    int added = -1;
    // Add chose index 1 here and reports it through the out parameter.
    EXPECT_TRUE(registry.Add(&second, 48e6, added));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(registry.CycleClockCount(), 2);
    index = -1;
    // With two cycle clocks SingleCycleClock fails and leaves the index untouched.
    EXPECT_FALSE(registry.SingleCycleClock(index));
    EXPECT_EQ(index, -1);

    // An index with no clock gives an empty name; TestClock does not override UnitName, and the
    // real-time clock still reports cycles.
    EXPECT_EQ(registry.TimepieceName(13), "Real clock");
    EXPECT_EQ(registry.TimepieceName(5), "");
    EXPECT_EQ(real.UnitName(), "cycles");

    // The registry has 16 slots and four are in use (0, 1, 13, 14), so the same clock pointer can
    // be added into each of the 12 free ones before Add reports false.
    TestClock filler("filler", true);
    int slots = 0;
    while (registry.Add(&filler, 1, added))
        ++slots;
    EXPECT_EQ(slots, 16 - 4);
    EXPECT_FALSE(registry.Add(&filler, 1, added));

    // After Reset no clock is registered and no changes are kept, as index 0 shows.
    registry.Reset();
    EXPECT_EQ(registry.CycleClockCount(), 0);
    EXPECT_FALSE(registry.IsRegistered(0));
    EXPECT_TRUE(registry.Changes(0).empty());
}

TEST_F(ClockRegistryTest, RegisteringAnIndexAgainGivesTheNewClockItsOwnBaseFrequency)
{
    // Registering index 0 anew drops the 36 MHz change made for the old clock: 48000000 cycles at
    // the new 48 MHz are exactly one second, and the cycle-clock count stays 1.
    registry.SetFrequencyAt(Timestamp::OfCount(0, 72000000), 36e6);
    TestClock restarted("CPU Cycle counter", false);
    EXPECT_TRUE(registry.Register(0, &restarted, 48e6));
    EXPECT_EQ(registry.CycleClockCount(), 1);
    EXPECT_EQ(Timestamp::OfCount(0, 48000000).ToPicoseconds(), 1000000000000u);

    // The hook list is static and outlives the fixture. Adding the same function twice keeps one
    // entry, so one base-frequency change counts once, and it is removed at the end so later tests
    // do not call it.
    clockChanges = 0;
    TimepieceRegistry::AddClockChangedHook(&CountClockChange);
    TimepieceRegistry::AddClockChangedHook(&CountClockChange); // kept once
    registry.SetBaseFrequency(0, 96e6);
    EXPECT_EQ(clockChanges, 1);
    // The new base frequency applies from count 0 on: 96000000 cycles are one second, and a late
    // count still reads 96 MHz, so the earlier change is gone.
    EXPECT_EQ(Timestamp::OfCount(0, 96000000).ToPicoseconds(), 1000000000000u);
    EXPECT_EQ(Timestamp::OfCount(0, 200000000).FrequencyText(), "96 MHz");
    EXPECT_EQ(Timestamp::OfCount(0, 1).ClockDescription(), "CPU Cycle counter (96 MHz)");

    registry.SetBaseFrequency(7, 1e6); // nothing registered there
    EXPECT_EQ(clockChanges, 1);
    TimepieceRegistry::RemoveClockChangedHook(&CountClockChange);
    registry.SetBaseFrequency(0, 48e6);
    EXPECT_EQ(clockChanges, 1);
}

TEST_F(ClockRegistryTest, StampsOfNoRegisteredClockAreNeverConverted)
{
    // Clock 5 has nothing registered and 20 lies beyond the 16 slots. Both stamps are valid but
    // have no frequency, so time conversions throw std::invalid_argument, every comparison with a
    // registered stamp is false, time modes print a dash while mode 0 prints the count, and
    // conversion to another clock gives an invalid stamp.
    const Timestamp unregistered = Timestamp::OfCount(5, 1000);
    const Timestamp outOfRange = Timestamp::OfCount(20, 1000);
    const Timestamp cpuStamp = Timestamp::OfCount(0, 1000);
    for (const Timestamp& stamp : {unregistered, outOfRange})
    {
        EXPECT_TRUE(stamp.IsValid());
        EXPECT_FALSE(stamp.IsConvertible());
        EXPECT_THROW(stamp.ToPicoseconds(), std::invalid_argument);
        EXPECT_THROW(stamp.ToSeconds(), std::invalid_argument);
        EXPECT_FALSE(stamp < cpuStamp);
        EXPECT_FALSE(cpuStamp < stamp);
        EXPECT_FALSE(stamp == cpuStamp);
        EXPECT_FALSE(cpuStamp <= stamp);
        EXPECT_EQ(stamp.GetTimepiece(), nullptr);
        EXPECT_EQ(stamp.ToString(0, 0), "1000");
        EXPECT_EQ(stamp.ToString(3, 2), "-");
        EXPECT_EQ(stamp.FrequencyText(), "-");
        EXPECT_EQ(stamp.ClockDescription(), "-");
        Timestamp converted = stamp;
        converted.ConvertTo(0);
        EXPECT_FALSE(converted.IsValid());
        EXPECT_EQ(stamp, stamp); // same clock: counts compared without the registry
    }
    Timestamp toNowhere = cpuStamp;
    toNowhere.ConvertTo(20);
    EXPECT_FALSE(toNowhere.IsValid());
    EXPECT_FALSE(Timestamp::FromNanoseconds(20, 5).IsValid());
    EXPECT_FALSE(Timestamp::FromNanoseconds(5, 5).IsValid());
    // Register throws for indices outside 0 to 15, whereas Add reports a full table through its
    // result.
    EXPECT_THROW(registry.Register(16, &cpu, 1), std::invalid_argument);
    EXPECT_THROW(registry.Register(-1, &cpu, 1), std::invalid_argument);
    uint64_t picoseconds = 0;
    // Changes aimed at unregistered or out-of-range clocks are ignored without throwing and leave
    // no record.
    EXPECT_FALSE(registry.NextChangeBetween(unregistered, cpuStamp, picoseconds));
    registry.SetFrequencyAt(outOfRange, 5);
    registry.SetTimeAt(unregistered, 5);
    EXPECT_TRUE(registry.Changes(5).empty());
}
