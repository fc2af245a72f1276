// The reset sequence of LM3 devices, on a recording word access.
#include "DriverTestSupport.h"

#include "driver/TdLm3Reset.h"
#include "win/WinTicks.h"

#include <atomic>
#include <map>

namespace
{
constexpr uint32_t kDeviceClass = 0x400FE800;
constexpr uint32_t kFlashStatus1 = 0x400FD008;
constexpr uint32_t kFlashStatus2 = 0x400FD020;

// Each reading of the tick source moves the clock 10 ms on, so a wait that polls against a time
// limit ends after about limit/10 polls although nothing really sleeps.
std::atomic<uint64_t> fakeNow{0};
uint64_t FakeClock()
{
    return fakeNow += 10;
}

// An address never written reads as 0, because the map's operator[] inserts a zero; writes land in
// memory and are logged in order, and sleeps are added up instead of taken.
struct RecordingWords
{
    std::map<uint32_t, uint32_t> memory;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    std::vector<uint32_t> reads;
    uint32_t slept = 0;

    // The three lambdas capture this, so the access must not outlive the RecordingWords it came
    // from.
    TdWordAccess Access()
    {
        return {[this](uint32_t address)
                {
                    reads.push_back(address);
                    return memory[address];
                },
                [this](uint32_t address, uint32_t value) -> int16_t
                {
                    writes.emplace_back(address, value);
                    memory[address] = value;
                    return 0;
                },
                [this](uint32_t milliseconds) { slept += milliseconds; }};
    }
    // True when this exact address and value pair appears anywhere in the write log.
    bool Wrote(uint32_t address, uint32_t value) const
    {
        return std::find(writes.begin(), writes.end(), std::make_pair(address, value)) != writes.end();
    }
};

class Lm3Reset : public DriverTest
{
protected:
    // Resetting the tick source here also covers a test that ends early on a failed ASSERT after
    // installing FakeClock.
    void TearDown() override
    {
        WinSetTickSource(nullptr);
        DriverTest::TearDown();
    }
};
} // namespace

TEST_F(Lm3Reset, OnlyLm3DevicesOfTheListedClassesAreHandled)
{
    struct Case
    {
        uint32_t strategy;
        const char* device;
        uint32_t deviceClass;
        bool handled;
        bool resetRequest; // 1 written to 0x400FE0F0
        bool sequence;
    };
    // Strategy 0 with an LM3 name of a listed class is handled and runs the whole sequence;
    // LM3S1968 with class 0x10040202 still writes the reset request but runs no sequence and
    // reports not handled; its other class, strategy 1, a non-LM3 name and the short name "LM"
    // write neither.
    const Case cases[] = {
        {0, "LM3S6965", 0x10040203, true, true, true},    {0, "lm3s811", 0x10060002, true, true, true},
        {0, "LM3S1968", 0x10040202, false, true, false},  {0, "LM3S1968", 0x10030000, false, false, false},
        {1, "LM3S6965", 0x10040203, false, false, false}, {0, "STM32F103", 0x10040203, false, false, false},
        {0, "LM", 0x10040203, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.device) + " strategy " + std::to_string(c.strategy));
        RecordingWords words;
        words.memory[kDeviceClass] = c.deviceClass;
        EXPECT_EQ(TdLm3PreReset(c.strategy, c.device, words.Access()), c.handled);
        EXPECT_EQ(words.Wrote(0x400FE0F0, 1), c.resetRequest);
        EXPECT_EQ(words.Wrote(0xE000ED0C, 0x05FA0001), c.sequence);
    }
}

TEST_F(Lm3Reset, SequenceHaltsRestoresClocksAndRequestsASystemReset)
{
    RecordingWords words;
    words.memory[0x400FE060] = 0x01C00381;
    ASSERT_TRUE(TdLm3ResetSequence(words.Access()));
    ASSERT_FALSE(words.writes.empty());
    EXPECT_EQ(words.writes.front(), std::make_pair(0xE000EDF0u, 0xA05F0003u));
    EXPECT_EQ(words.writes[1], std::make_pair(0xE000EDFCu, 0x01000001u));
    EXPECT_EQ(words.writes.back(), std::make_pair(0xE000ED0Cu, 0x05FA0001u));
    // The PLL is bypassed before the clock configuration is rewritten.
    EXPECT_TRUE(words.Wrote(0x400FE060, (0x01C00381u & 0xFFBFFFFF) | 0x800));
    EXPECT_TRUE(words.Wrote(0x400FE060, 0x078E3AD1));
    EXPECT_TRUE(words.Wrote(0x400FE058, 0xFFFFFFFF));
    // The sleeps of the whole sequence add up to 800 ms with this clock configuration.
    EXPECT_EQ(words.slept, 800u);
    EXPECT_TRUE(ShownMessages::Instance().Lines().empty());
}

TEST_F(Lm3Reset, AFlashControllerThatStaysBusyDoesNotHoldTheResetForEver)
{
    WinSetTickSource(&FakeClock);
    RecordingWords words;
    words.memory[kFlashStatus1] = 0x0001;
    words.memory[kFlashStatus2] = 0x0001;
    ASSERT_TRUE(TdLm3ResetSequence(words.Access()));
    // Both waits gave up at their limit, and the device was reset all the same.
    const auto polls = std::count(words.reads.begin(), words.reads.end(), kFlashStatus1);
    EXPECT_GT(polls, 1);
    // At 10 ms per tick, a limit of kLm3ReadyLimitMs allows at most limit/10 polls plus the first
    // one.
    EXPECT_LE(polls, static_cast<long>(kLm3ReadyLimitMs / 10) + 1);
    EXPECT_GT(std::count(words.reads.begin(), words.reads.end(), kFlashStatus2), 1);
    EXPECT_EQ(words.writes.back(), std::make_pair(0xE000ED0Cu, 0x05FA0001u));
    EXPECT_NE(ShownMessages::Instance().All().find("did not become idle within 1000 ms"), std::string::npos)
        << ShownMessages::Instance().All();
}
