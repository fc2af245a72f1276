// The axis's cached cycle conversion answers exactly what the registry's own conversion answers,
// across clock speeds, frequency changes, the edge where picoseconds run out and the far end of
// 64 bits, and follows the registry when its clocks change.
#include "TimelineTestSupport.h"

#include "timeline/DbuCycleConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class CycleConverter : public TimelineTest
{
protected:
    static void ExpectSameAnswers(const DbuCycleConverter& cached, const std::string& what)
    {
        // The inputs straddle 9,000,000,000,000,000 ns from both sides and end at the two largest
        // 64-bit values. The cached path must match the registry's rounding past that edge and at
        // overflow.
        constexpr uint64_t kTimes[] = {0,
                                       1,
                                       13,
                                       999'999,
                                       1'000'000'007,
                                       123'456'789'012,
                                       8'999'999'999'999'999,
                                       9'000'000'000'000'000,
                                       9'000'000'000'000'001,
                                       1'000'000'000'000'000'000,
                                       ~uint64_t{0} - 1,
                                       ~uint64_t{0}};
        for (const uint64_t time : kTimes)
            EXPECT_EQ(cached.ToCycles(time), DbuNanosecondsToCycles(kClock, time))
                << what << ", " << time << " ns";
        // The registry's own cycle count for that time makes the cycle inputs probe the same edge
        // from the other side: at 72 MHz it is 9e18 × 0.072 = 6.48e17 cycles.
        const uint64_t safeCycles = DbuNanosecondsToCycles(kClock, 9'000'000'000'000'000);
        const uint64_t kCycles[] = {0,
                                    1,
                                    71,
                                    72'000'003,
                                    uint64_t{1} << 40,
                                    safeCycles - 1,
                                    safeCycles,
                                    safeCycles + 1,
                                    (uint64_t{1} << 58) - 1,
                                    uint64_t{1} << 58,
                                    ~uint64_t{0}};
        for (const uint64_t cycles : kCycles)
            EXPECT_EQ(cached.ToNanoseconds(cycles), DbuCyclesToNanoseconds(kClock, cycles))
                << what << ", " << cycles << " cycles";
    }
};

TEST_F(CycleConverter, AnswersAsTheRegistryAtEverySpeedAndAfterEveryChange)
{
    for (const double frequency : {72e6, 1.0, 32768.0, 3.3e9})
    {
        const std::string what = std::to_string(frequency) + " Hz";
        RegisterCycleClock(frequency);
        // It is built once, before the registry changes, and never rebuilt, so every later check
        // shows the converter following the registry.
        const DbuCycleConverter cached(kClock);
        ExpectSameAnswers(cached, what);
        // A frequency change and a time set later in the clock's life.
        auto& registry = Dbu::Trace::TimepieceRegistry::Instance();
        registry.SetFrequencyAt(Dbu::Trace::Timestamp::OfCount(kClock, 1'000'000), frequency * 3);
        ExpectSameAnswers(cached, what + " then three times faster");
        registry.SetTimeAt(Dbu::Trace::Timestamp::OfCount(kClock, 5'000'000), 9'000'000'000'000'000);
        ExpectSameAnswers(cached, what + " then a time set");
        registry.SetBaseFrequency(kClock, frequency / 2);
        ExpectSameAnswers(cached, what + " then a slower base");
        // Clearing the registry lets the next frequency's clock start without this one's changes.
        registry.Reset();
    }
}

TEST_F(CycleConverter, AClockThatIsGoneOrStoppedConvertsToZero)
{
    // Built before any clock is registered, the same object turns usable once one is, so it does
    // not settle its answers at construction.
    const DbuCycleConverter cached(kClock);
    EXPECT_FALSE(cached.Usable());
    EXPECT_EQ(cached.ToCycles(1000), 0u);
    RegisterCycleClock(0.0);
    EXPECT_FALSE(cached.Usable());
    EXPECT_EQ(cached.ToNanoseconds(1000), 0u);
    RegisterCycleClock(72e6);
    EXPECT_TRUE(cached.Usable()) << "registered again since";
    // 72 MHz is 0.072 cycles a ns, so 1000 ns give 72.
    EXPECT_EQ(cached.ToCycles(1000), 72u);
    EXPECT_EQ(DbuCycleConverter(-1).ToCycles(1000), 0u);
}

} // namespace
