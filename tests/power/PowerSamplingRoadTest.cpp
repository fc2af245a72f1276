// Probe power sampling the whole way a session takes it: the engines the deliverables install,
// the J-Link driver bound as the current probe driver and reached through the facade, its power
// operations over the library's stand-in with a scripted power source, the SWO time line of the
// firmware running on the simulated board, and a recording power manager in place of the power
// subsystem's.
#include "../common/ZelOwnProcess.h"
#include "JLinkFixture.h"

#include "driver/TdJtagFacade.h"
#include "runtime/DbuFeatureManager.h"
#include "target/SimBoardConfig.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/TdTraceInstallation.h"
#include "trace/power/DbuPowerProbeApi.h"
#include "trace/swo/SwoFeatures.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace
{

// The power subsystem's manager as the sampler sees it: keeps every sample and meets the power
// break condition from the `breakAt`-th check on.
class RecordingPowerManager : public DbuPowerManagerApi
{
public:
    void PushSamples(std::unique_ptr<DbuPowerSample[]> samples, uint32_t count) override
    {
        std::lock_guard lock(mutex);
        for (uint32_t index = 0; index < count; ++index)
            this->samples.push_back(samples[index]);
    }
    bool CheckHalt(uint32_t channel, uint32_t rawValue) override
    {
        std::lock_guard lock(mutex);
        checked.emplace_back(channel, rawValue);
        return breakAt != 0 && checked.size() >= breakAt;
    }
    void Refresh() override {}

    std::vector<DbuPowerSample> Samples()
    {
        std::lock_guard lock(mutex);
        return samples;
    }

    std::mutex mutex;
    size_t breakAt = 0;
    std::vector<DbuPowerSample> samples;
    std::vector<std::pair<uint32_t, uint32_t>> checked;
};

// The manager the sampler made at session start, and the sampler it was made for.
RecordingPowerManager* manager = nullptr;
DbuPowerTargetApi* sampler = nullptr;
size_t breakAt = 0;

std::unique_ptr<DbuPowerManagerApi> MakeManager(DbuPowerTargetApi& target)
{
    auto made = std::make_unique<RecordingPowerManager>();
    made->breakAt = breakAt;
    manager = made.get();
    sampler = &target;
    return made;
}

constexpr uint64_t kCyclesPerSample = 72000000 / 100; // the CPU clock over the probe's 100 Hz
const SimBoardConfig kBoardLayout;                    // where the board's flash lies

class PowerSamplingRoad : public JLinkTest
{
protected:
    void SetUp() override
    {
        JLinkTest::SetUp();
        int type = 0;
        ASSERT_EQ(JtagBindDriver(type), 0);
        InstallTrace();
        SetPowerProbeManagerFactory(&MakeManager);
    }
    void TearDown() override
    {
        JtagEndSession();
        DestroyTraceProviderTable();
        DestroySwoFeatureClients();
        SetPowerProbeManagerFactory(nullptr);
        SetTraceEngineProvider(nullptr);
        JLinkTest::TearDown();
    }

    const TdProbeDriverRegistration registration{driver, TdDriverType::JLink};

    // Session start on a Cortex-M4 over SWD with the probe's power source, channel 0 switched on.
    void StartSession(const JLinkSimPower& power)
    {
        JLinkSim_SetPower(power);
        StartBoard();
        UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD",
                   "--drv_swo_clock_setup", "72000000,0,2000000"});
        info->SetDriverType(TdDriverType::JLink);
        ParseDriverOptions({});
        CreateSwoFeatureClients();
        ASSERT_EQ(JtagConnect(), 0) << ShownMessages::Instance().All();
        ASSERT_TRUE(JtagSwoEngineChosen());
        CreateSwoTraceProvider();
        JtagInitPowerSampling();
        ASSERT_NE(manager, nullptr) << "no power manager was made at session start";
        EXPECT_TRUE(sampler->SetChannelEnabled(0, true));
        sampler->SetCapture(true);
    }

    // Runs the firmware, polling as the facade's run wait does, until the board halts by
    // itself or `samplesWanted` samples arrived; then stops it. False when neither happened in
    // a generous time.
    bool RunUntil(size_t samplesWanted)
    {
        JtagTraceStart();
        if (JtagGo() != 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool reached = false;
        while (!reached && std::chrono::steady_clock::now() < deadline)
        {
            JtagPollSwo(false);
            reached = board->IsHalted() || (samplesWanted != 0 && manager->Samples().size() >= samplesWanted);
        }
        if (!board->IsHalted())
            JtagStop();
        JtagTraceStop();
        return reached;
    }
};

struct SourceCase
{
    const char* name;
    JLinkSimPower power;
    uint32_t value; // what every sample holds
};

void PrintTo(const SourceCase& c, std::ostream* out)
{
    *out << c.name;
}

class PowerSamplingSource : public PowerSamplingRoad, public testing::WithParamInterface<SourceCase>
{
};

// Either source without a sampling clock of its own is read at most once a sample period of the
// SWO time line while the firmware runs, each value stamped with the time and the PC of the last
// PC sample the stream brought (code of the firmware in flash); the sampler asks for the SWO
// streams it needs while it is switched on.
TEST_P(PowerSamplingSource, PeriodicSamplesCarryTheProbesValueOnTheSwoTimeLine)
{
    ZEL_IN_OWN_PROCESS();
    const SourceCase& c = GetParam();
    StartSession(c.power);
    EXPECT_TRUE(FindFeatureManager("PC_SAMPLING")->IsClientOn("POWERLOG_SAMPLE"));
    EXPECT_TRUE(FindFeatureManager("SWO_TIMESTAMPS")->IsClientOn("POWER_TIMESTAMPS"));
    ASSERT_TRUE(RunUntil(4)) << ShownMessages::Instance().All();
    const std::vector<DbuPowerSample> samples = manager->Samples();
    ASSERT_GE(samples.size(), 4u);
    uint64_t previous = 0;
    for (const DbuPowerSample& sample : samples)
    {
        EXPECT_EQ(sample.value[0], c.value);
        EXPECT_EQ(sample.flags[0], DbuPowerSample::kValueRead | DbuPowerSample::kPcKnown);
        EXPECT_GE(sample.pc, kBoardLayout.flashBase);
        EXPECT_LT(sample.pc, kBoardLayout.flashBase + kBoardLayout.flashSize);
        EXPECT_EQ(sample.flags[1], DbuPowerSample::kNoValue);
        const uint64_t cycles = sample.time.Count();
        if (previous != 0)
        {
            EXPECT_GT(cycles, previous + kCyclesPerSample);
        }
        previous = cycles;
    }
    EXPECT_EQ(ShownMessages::Instance().All().find("Power condition"), std::string::npos);

    sampler->SetCapture(false);
    EXPECT_FALSE(FindFeatureManager("PC_SAMPLING")->IsClientOn("POWERLOG_SAMPLE"));
    EXPECT_FALSE(FindFeatureManager("SWO_TIMESTAMPS")->IsClientOn("POWER_TIMESTAMPS"));
}

JLinkSimPower ProbeMeasures(uint32_t value)
{
    JLinkSimPower power;
    power.probeValueValid = true;
    power.probeValue = value;
    return power;
}

JLinkSimPower BoardMeasures(float value)
{
    JLinkSimPower power;
    power.boardRecordBytes = 12;
    power.boardValue = value;
    return power;
}

INSTANTIATE_TEST_SUITE_P(Sources, PowerSamplingSource,
                         testing::Values(SourceCase{"Probe", ProbeMeasures(1234), 1234},
                                         SourceCase{"Board", BoardMeasures(2.5F), 2500}),
                         [](const testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// A power break stops the running target once, through the J-Link library's halt, and says when.
TEST_F(PowerSamplingRoad, APowerBreakStopsTheTargetOnce)
{
    ZEL_IN_OWN_PROCESS();
    breakAt = 3;
    StartSession(ProbeMeasures(900));
    JLinkSim_ClearCalls();
    ASSERT_TRUE(RunUntil(0)) << "the power break did not stop the target";
    EXPECT_TRUE(board->IsHalted());
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_Halt").size(), 1u);
    EXPECT_EQ(manager->Samples().size(), 3u);
    // Polls after the stop read the halted target no more, and stop nothing more.
    for (int poll = 0; poll < 20; ++poll)
        JtagPollSwo(false);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_Halt").size(), 1u);
    EXPECT_EQ(manager->Samples().size(), 3u);
    const std::string shown = ShownMessages::Instance().All();
    const size_t message = shown.find("Power condition trigged after approx ");
    ASSERT_NE(message, std::string::npos) << shown;
    EXPECT_EQ(shown.find("Power condition", message + 1), std::string::npos) << shown;
    EXPECT_NE(shown.find(" cycles", message), std::string::npos) << shown;
}

// A probe that cannot sample power in the way its option demands: the session start says so
// and goes on without samples.
TEST_F(PowerSamplingRoad, AProbeWithoutTheDemandedSourceIsRefusedClearly)
{
    ZEL_IN_OWN_PROCESS();
    StartBoard();
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"});
    info->SetDriverType(TdDriverType::JLink);
    ParseDriverOptions({"--jlink_power_sampling_source", "jlink"});
    CreateSwoFeatureClients();
    ASSERT_EQ(JtagConnect(), 0) << ShownMessages::Instance().All();
    EXPECT_THROW(JtagInitPowerSampling(), DbuErrorException);
    EXPECT_NE(ShownMessages::Instance().All().find(
                  "Trace source is set to Hi Speed sampling but the probe does not support this"),
              std::string::npos)
        << ShownMessages::Instance().All();
}

} // namespace
