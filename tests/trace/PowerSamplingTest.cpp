// Power sampling through the probe: periodic samples on the SWO poll, the probe's own high-speed
// samples placed on the cycle time line across a wrap of their 16-bit stamps, the power break
// that stops the target once a run, and the CPU state source for probes that report power modes.
#include "TraceTestSupport.h"

#include "trace/TdStateLog.h"
#include "trace/power/TdJTagPowerSampling.h"

#include <deque>
#include <thread>

namespace
{

using namespace TraceTest;

// A probe whose power operations are scripted and counted.
class RecordingPowerProbe : public TdPowerProbe
{
public:
    TdPowerCaps GetCaps() override { return caps; }
    uint32_t SetRate(uint32_t rate, uint32_t) override { return rate; }
    bool QueryPowerSampling(uint32_t& capabilities) override
    {
        capabilities = capabilityWord;
        return true;
    }
    bool IsHighSpeed() override { return highSpeed; }
    void StartHighSpeed() override { ++highSpeedStarts; }
    bool ReadSamples(TdPowerProbeRawSample* samples, uint32_t& count) override
    {
        std::lock_guard lock(mutex);
        ++probeReads;
        if (chunks.empty())
        {
            count = 0;
            return false;
        }
        const std::vector<TdPowerProbeRawSample> chunk = chunks.front();
        chunks.pop_front();
        count = std::min<uint32_t>(count, static_cast<uint32_t>(chunk.size()));
        std::copy(chunk.begin(), chunk.begin() + count, samples);
        return count != 0;
    }
    bool ReadValue(uint32_t& value) override
    {
        std::lock_guard lock(mutex);
        ++probeReads;
        halted = halted || haltWhileReading;
        if (values.empty())
            return false;
        value = values.front();
        values.pop_front();
        return true;
    }
    void StopTarget() override { ++stops; }
    bool IsTargetHalted() override
    {
        std::lock_guard lock(mutex);
        return halted;
    }
    uint32_t CpuClockHz() override { return clock; }
    int DriverType() override { return driverType; }

    std::mutex mutex;
    TdPowerCaps caps{1000, 1, 1000, 0, 0xFFFFFF};
    uint32_t capabilityWord = 0;
    bool highSpeed = false;
    uint32_t clock = 72000000;
    int driverType = 0;
    bool halted = false;
    // The core halts while the probe measures.
    bool haltWhileReading = false;
    std::deque<uint32_t> values;
    std::deque<std::vector<TdPowerProbeRawSample>> chunks;
    std::atomic<int> highSpeedStarts{0};
    std::atomic<int> stops{0};
    int probeReads = 0;
};

// The power subsystem's probe manager as far as the sampler sees it: it keeps what it is handed
// and breaks at a threshold.
class RecordingManager : public DbuPowerManagerApi
{
public:
    static RecordingManager*& Current()
    {
        static RecordingManager* current = nullptr;
        return current;
    }
    static std::unique_ptr<DbuPowerManagerApi> Make(DbuPowerTargetApi&)
    {
        auto manager = std::make_unique<RecordingManager>();
        Current() = manager.get();
        return manager;
    }
    ~RecordingManager() override { Current() = nullptr; }
    void PushSamples(std::unique_ptr<DbuPowerSample[]> samples, uint32_t count) override
    {
        std::lock_guard lock(mutex);
        batches.push_back(count);
        for (uint32_t index = 0; index < count; ++index)
            this->samples.push_back(samples[index]);
    }
    bool CheckHalt(uint32_t, uint32_t rawValue) override { return rawValue >= breakAt; }
    void Refresh() override { ++refreshes; }

    std::mutex mutex;
    std::vector<uint32_t> batches;
    std::vector<DbuPowerSample> samples;
    uint32_t breakAt = 0xFFFFFFFF;
    int refreshes = 0;
};

class PowerSamplingTest : public TraceFixture
{
protected:
    void SetUp() override
    {
        TraceFixture::SetUp();
        SetPowerProbeManagerFactory(&RecordingManager::Make);
        auto owned = std::make_unique<RecordingPowerProbe>();
        probe = owned.get();
        sampler = std::make_unique<TdJTagPowerSampling>(std::move(owned));
    }
    void TearDown() override
    {
        sampler.reset();
        SetPowerProbeManagerFactory(nullptr);
        SetUnitLogManagerFactory(nullptr);
        TraceFixture::TearDown();
    }

    // Initialised, power on and channel 0 switched on, started.
    void SwitchedOn()
    {
        sampler->Initialize();
        sampler->SetCapture(true);
        ASSERT_TRUE(sampler->SetChannelEnabled(0, true));
        sampler->Start();
        ASSERT_NE(RecordingManager::Current(), nullptr);
    }

    RecordingManager& Manager() { return *RecordingManager::Current(); }

    std::vector<uint64_t> SampleTimes()
    {
        std::vector<uint64_t> times;
        for (const DbuPowerSample& sample : Manager().samples)
            times.push_back(sample.time.Count());
        return times;
    }

    size_t LogLinesWith(const std::string& text)
    {
        size_t count = 0;
        for (const KsLogLine& line : sim.Model().LogLines())
            if (line.text.find(text) != std::string::npos)
                ++count;
        return count;
    }

    static TdPowerProbeRawSample Raw(uint16_t stamp, uint32_t value) { return {stamp, 0, value & 0xFFFFFF}; }

    RecordingPowerProbe* probe = nullptr;
    std::unique_ptr<TdJTagPowerSampling> sampler;
};

TEST_F(PowerSamplingTest, PeriodicSamplingReadsTheProbeAtMostOnceASamplePeriod)
{
    // 1000 samples a second at 72 MHz: one sample every 72,000 cycles.
    SwitchedOn();
    probe->values = {11, 22, 33};
    for (const uint64_t poll : {1000ull, 50000ull, 73001ull, 100000ull, 145002ull})
        sampler->SampleAtTime(false, poll, 0);
    EXPECT_EQ(SampleTimes(), (std::vector<uint64_t>{73001, 145002}));
    EXPECT_EQ(Manager().batches, (std::vector<uint32_t>{1, 1})) << "each periodic sample goes over at once";
    EXPECT_EQ(Manager().samples[0].value[0], 11u);
    EXPECT_EQ(Manager().samples[0].flags[0], DbuPowerSample::kPcUnknown | DbuPowerSample::kValueRead);
    EXPECT_EQ(Manager().samples[0].flags[1], DbuPowerSample::kNoValue);
    // A sample with the PC, and one whose probe read failed: handed over without a value.
    sampler->SampleAtTime(true, 300000, 0x08000124);
    probe->values.clear();
    sampler->SampleAtTime(false, 400000, 0);
    ASSERT_EQ(Manager().samples.size(), 4u);
    EXPECT_EQ(Manager().samples[2].pc, 0x08000124u);
    EXPECT_EQ(Manager().samples[2].flags[0], DbuPowerSample::kPcKnown | DbuPowerSample::kValueRead);
    EXPECT_EQ(Manager().samples[3].value[0], 0u);
    EXPECT_EQ(Manager().samples[3].flags[0], DbuPowerSample::kPcUnknown);
}

// Each SWO poll brings the SWO engine's last PC sample and its current time. A reading is dated
// by the sample and names its PC when the sample lies a period past the last reading; when no
// sample came for a period past both the last reading and the last sample, the reading is dated by
// the current time and names no PC; otherwise the poll reads nothing.
TEST_F(PowerSamplingTest, PeriodicReadingsFollowThePcSamplesAndGoOnWithoutThem)
{
    // 1000 samples a second at 72 MHz: a period is 72,000 cycles.
    SwitchedOn();
    struct Poll
    {
        TdSwoPcSample swo;
        bool read;
        uint64_t time;  // of the reading
        uint32_t flags; // of the reading's channel
        uint32_t pc;
    };
    constexpr uint32_t kPc = DbuPowerSample::kPcKnown | DbuPowerSample::kValueRead;
    constexpr uint32_t kNoPc = DbuPowerSample::kPcUnknown | DbuPowerSample::kValueRead;
    const Poll polls[] = {
        {{true, 1000, 0x100, 1000}, false, 0, 0, 0}, // the time line starts
        {{true, 50000, 0x104, 60000}, false, 0, 0, 0},
        {{true, 73001, 0x108, 80000}, true, 73001, kPc, 0x108},
        // The samples stop; the stream's time goes on.
        {{true, 73001, 0x108, 145001}, false, 0, 0, 0},
        {{true, 73001, 0x108, 145002}, true, 145002, kNoPc, 0},
        {{true, 73001, 0x108, 217002}, false, 0, 0, 0},
        {{true, 73001, 0x108, 300000}, true, 300000, kNoPc, 0},
        // A sample a period past the last reading dates the next.
        {{true, 372001, 0x10C, 380000}, true, 372001, kPc, 0x10C},
        // One sample came since, but too soon for a reading, and the next is lost: the readings
        // go on a period past it at the stream's time.
        {{true, 400000, 0x110, 444002}, false, 0, 0, 0},
        {{true, 400000, 0x110, 472000}, false, 0, 0, 0},
        {{true, 400000, 0x110, 472001}, true, 472001, kNoPc, 0},
        // A sleeping core's sample names no PC.
        {{false, 600000, 0, 600000},
         true,
         600000,
         DbuPowerSample::kPcUnknown | DbuPowerSample::kValueRead,
         0},
    };
    std::vector<DbuPowerSample> expected;
    for (size_t index = 0; index < std::size(polls); ++index)
    {
        SCOPED_TRACE(index);
        const Poll& poll = polls[index];
        probe->values = {static_cast<uint32_t>(index)};
        const size_t before = Manager().samples.size();
        sampler->SampleAtTime(poll.swo);
        ASSERT_EQ(Manager().samples.size(), before + (poll.read ? 1 : 0));
        EXPECT_EQ(probe->values.empty(), poll.read) << "the probe is read for a reading only";
        if (!poll.read)
            continue;
        const DbuPowerSample& sample = Manager().samples.back();
        EXPECT_EQ(sample.time.Count(), poll.time);
        EXPECT_EQ(sample.flags[0], poll.flags);
        EXPECT_EQ(sample.pc, poll.pc);
        EXPECT_EQ(sample.value[0], index);
    }
}

// A halted core is not read: the polls that bring the rest of the run's SWO stream after the halt
// read nothing. A core that halted while the probe measured gives a reading that names no PC, at
// the SWO time of the poll, the latest the stream has dated.
TEST_F(PowerSamplingTest, AHaltedCoreIsNotReadAndAHaltDuringAReadingNamesNoPc)
{
    SwitchedOn();
    sampler->SampleAtTime(TdSwoPcSample{true, 1000, 0x100, 1000});
    probe->values = {40, 41, 42};
    sampler->SampleAtTime(TdSwoPcSample{true, 80000, 0x104, 90000});
    ASSERT_EQ(Manager().samples.size(), 1u);
    probe->haltWhileReading = true;
    sampler->SampleAtTime(TdSwoPcSample{true, 160000, 0x108, 170000});
    ASSERT_EQ(Manager().samples.size(), 2u);
    const DbuPowerSample& overtaken = Manager().samples.back();
    EXPECT_EQ(overtaken.time.Count(), 170000u);
    EXPECT_EQ(overtaken.flags[0], DbuPowerSample::kPcUnknown | DbuPowerSample::kValueRead);
    EXPECT_EQ(overtaken.pc, 0u);
    EXPECT_EQ(overtaken.value[0], 41u);
    for (const TdSwoPcSample& drained :
         {TdSwoPcSample{true, 250000, 0x10C, 260000}, TdSwoPcSample{true, 250000, 0x10C, 500000}})
        sampler->SampleAtTime(drained);
    EXPECT_EQ(Manager().samples.size(), 2u);
    EXPECT_EQ(probe->values.size(), 1u) << "the halted core was not read";
}

TEST_F(PowerSamplingTest, NothingIsSampledWithoutAChannelOrWithoutHighSpeedSampling)
{
    sampler->Initialize();
    probe->values = {1, 2};
    sampler->SampleAtTime(false, 100000, 0);
    sampler->SampleAtTime(false, 900000, 0);
    probe->highSpeed = false;
    ASSERT_TRUE(sampler->SetChannelEnabled(0, true));
    sampler->ProcessHighSpeedSamples(0x100, false, 1000, 0);
    EXPECT_EQ(probe->probeReads, 0);
    EXPECT_TRUE(RecordingManager::Current()->samples.empty());
    EXPECT_FALSE(sampler->SetChannelEnabled(1, true)) << "only channel 0 can be switched on";
}

TEST_F(PowerSamplingTest, APowerBreakStopsTheTargetOnceARun)
{
    SwitchedOn();
    Manager().breakAt = 500;
    probe->values = {100, 600, 700, 800};
    for (uint64_t poll = 1; poll <= 4; ++poll)
        sampler->SampleAtTime(false, poll * 100000, 0);
    EXPECT_EQ(probe->stops.load(), 1);
    EXPECT_EQ(LogLinesWith("Power condition trigged after approx "), 1u);
    EXPECT_EQ(LogLinesWith(" cycles"), 1u);
    // The next run may break again.
    sampler->Start();
    probe->values = {900};
    sampler->SampleAtTime(false, 900000, 0);
    EXPECT_EQ(probe->stops.load(), 2);
}

TEST_F(PowerSamplingTest, HighSpeedSamplesArePlacedAcrossAWrapOfTheirStamps)
{
    probe->highSpeed = true;
    probe->clock = 1000000; // 1000 cycles a sample
    SwitchedOn();
    EXPECT_EQ(probe->highSpeedStarts.load(), 1);
    // The first SWO time after the start is the floor: the probe's older samples are dropped.
    probe->chunks = {{Raw(0xFFD0, 1)}, {Raw(0xFFF0, 2), Raw(0x0005, 3), Raw(0x0020, 4)}};
    sampler->ProcessHighSpeedSamples(0xFFE0, false, 4000, 0);
    // 0xFFF0 and 0x0005 lie before the SWO time 0x0010 once the wrap is counted; 0x0020 after.
    sampler->ProcessHighSpeedSamples(0x0010, true, 5000, 0x08000200);
    sampler->ProcessHighSpeedSamples(0x0030, false, 7000, 0);
    sampler->FlushSamples(true);
    EXPECT_EQ(SampleTimes(), (std::vector<uint64_t>{5000, 6000, 7000}));
    ASSERT_EQ(Manager().samples.size(), 3u);
    EXPECT_EQ(Manager().samples[0].value[0], 2u);
    EXPECT_EQ(Manager().samples[0].flags[0], 0x0B);
    EXPECT_EQ(Manager().samples[0].pc, 0x08000200u);
    EXPECT_EQ(Manager().samples[1].value[0], 3u);
    EXPECT_EQ(Manager().samples[2].value[0], 4u);
    EXPECT_EQ(Manager().samples[2].flags[0], 0x0D);
}

TEST_F(PowerSamplingTest, AHighSpeedBreakStopsOnceAndIsToldWhenItsSampleIsPlaced)
{
    probe->highSpeed = true;
    probe->clock = 1000000;
    SwitchedOn();
    Manager().breakAt = 500;
    probe->chunks = {{Raw(0x0100, 1)},
                     {Raw(0x0200, 10), Raw(0x0300, 900), Raw(0x0400, 950), Raw(0x0500, 20)}};
    sampler->ProcessHighSpeedSamples(0x0150, false, 1000, 0); // the floor
    EXPECT_EQ(probe->stops.load(), 1) << "the whole probe buffer is checked as it is read";
    EXPECT_EQ(LogLinesWith("Power condition trigged"), 0u) << "its sample is not placed yet";
    sampler->ProcessHighSpeedSamples(0x0600, false, 20000, 0);
    EXPECT_EQ(probe->stops.load(), 1);
    EXPECT_EQ(LogLinesWith("Power condition trigged after approx 21000 cycles"), 1u);
}

TEST_F(PowerSamplingTest, ChannelDescriptionsFollowTheProbe)
{
    struct Case
    {
        int driverType;
        uint32_t unitFactor;
        uint32_t index;
        bool exists;
        const wchar_t* name;
        uint32_t unit;
        uint32_t time;
    } cases[] = {
        {0, 1000, 0, true, L"I0", 2, 36000},    {0, 1, 0, true, L"I0", 1, 36000},
        {0, 1000, 1, false, L"", 0, 0},         {14, 1000, 0, true, L"Current", 0, 150},
        {14, 1000, 2, true, L"Energy", 7, 150}, {14, 1000, 3, false, L"", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.driverType * 10 + static_cast<int>(c.index));
        probe->driverType = c.driverType;
        probe->caps.unitFactor = c.unitFactor;
        sampler->Initialize();
        DbuPowerProbeChannel description;
        ASSERT_EQ(sampler->GetChannel(c.index, description), c.exists);
        if (!c.exists)
            continue;
        EXPECT_EQ(description.name, c.name);
        EXPECT_EQ(description.unit, c.unit);
        EXPECT_EQ(description.measureTime, c.time);
        EXPECT_TRUE(description.defaultEnabled);
    }
}

TEST_F(PowerSamplingTest, AProbeThatReportsPowerModesGetsTheCpuStateSource)
{
    static std::vector<DbuStateEntry> states;
    states.clear();
    SetUnitLogManagerFactory(
        [](DbuStateTargetApi& target) -> std::unique_ptr<DbuStateManagerApi>
        {
            target.GetStates(states);
            return std::make_unique<DbuStateManagerApi>();
        });
    sampler->Initialize();
    EXPECT_FALSE(sampler->HasStateLog());
    probe->capabilityWord = 2;
    sampler->Initialize();
    EXPECT_TRUE(sampler->HasStateLog());
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].id, 0u);
    EXPECT_EQ(states[0].name, "CPU Active Mode");
    EXPECT_EQ(states[1].id, 1u);
    EXPECT_EQ(states[1].name, "CPU LPMx");
    TdStateLog source;
    EXPECT_EQ(source.Query1(), 1);
    EXPECT_EQ(source.Value(), 55u);
    sampler->Shutdown();
    EXPECT_FALSE(sampler->HasStateLog());
}

TEST_F(PowerSamplingTest, TheSwoPollAndTheSwoDecoderSampleAtTheSameTime)
{
    probe->highSpeed = false;
    SwitchedOn();
    probe->highSpeed = true;
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            uint16_t stamp = 0;
            while (!done.load())
            {
                {
                    std::lock_guard lock(probe->mutex);
                    if (probe->chunks.size() < 4)
                        probe->chunks.push_back({Raw(static_cast<uint16_t>(stamp + 1), 5)});
                }
                stamp = static_cast<uint16_t>(stamp + 3);
                sampler->ProcessHighSpeedSamples(stamp, false, stamp * 100ull, 0);
                sampler->FlushSamples(true);
            }
        });
    for (uint64_t poll = 1; poll <= 2000; ++poll)
    {
        {
            std::lock_guard lock(probe->mutex);
            probe->values.push_back(7);
        }
        sampler->SampleAtTime(false, poll * 100000, 0);
    }
    done = true;
    worker.join();
    std::lock_guard lock(Manager().mutex);
    EXPECT_FALSE(Manager().samples.empty());
}

} // namespace
