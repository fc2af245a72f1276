// What the J-Link probe captures for the trace, SWO and power-sampling engines: SWO bytes the
// board's ITM sends, trace items and raw trace from a scripted source, and power sampling from
// each of its sources, with the rate rules and the probe's refusals.
#include "JLinkFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kDemcr = 0xE000EDFC;

class JLinkTrace : public JLinkTest
{
protected:
    // Options of the driver, then a Cortex-M4 board over SWD.
    void ConnectWith(const Words& driverOptions,
                     const Words& targetOptions = {"--cpu", "Cortex-M4", "--drv_communication", "USB0",
                                                   "--drv_interface", "SWD"})
    {
        StartBoard();
        UseTarget(targetOptions);
        ParseDriverOptions(driverOptions);
        Connect();
    }

    void Write32(uint32_t address, uint32_t value)
    {
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        const DkLocation location = At(0, address);
        ASSERT_EQ(driver.Write32(&location, 4, bytes), 0);
    }
};

// The firmware's ITM text reaches the driver's SWO reads byte for byte, each byte once.
TEST_F(JLinkTrace, SwoBytesOfTheBoardsItmArriveByteForByte)
{
    ConnectWith({});
    ASSERT_TRUE(driver.CheckSwoSupport());
    uint32_t speed[7] = {};
    ASSERT_EQ(driver.GetSwoSpeedInfo(speed), 0);
    EXPECT_EQ(speed[0], 28u);
    EXPECT_GT(speed[2], 0u);
    EXPECT_LE(speed[3], speed[4]);

    // Nothing captured yet: no bytes, a failure, and no flush.
    ASSERT_EQ(driver.StartSwo(2000000), 0);
    EXPECT_EQ(JLinkSim_SwoStatus().baudRate, 2000000u);
    std::vector<uint8_t> buffer(64);
    uint32_t count = static_cast<uint32_t>(buffer.size());
    JLinkSim_ClearCalls();
    EXPECT_EQ(driver.ReadSwo(buffer.data(), &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_SWO_Control").empty());

    // ITM on, stimulus port 0 enabled; the firmware prints its greeting once a run starts.
    Write32(kDemcr, 1u << 24);
    Write32(0xE0000FB0, 0xC5ACCE55);
    Write32(0xE0000E80, 0x00010001);
    Write32(0xE0000E00, 1);
    ASSERT_EQ(driver.Go(false), 0);
    const std::string greeting = "Hello, SWO!\n";
    std::vector<uint8_t> expected;
    for (char c : greeting)
        expected.insert(expected.end(), {0x01, static_cast<uint8_t>(c)});
    std::vector<uint8_t> received;
    // Small reads, so that the probe's buffer holds more than each read takes.
    for (int attempt = 0; attempt < 2000 && received.size() < expected.size(); ++attempt)
    {
        count = 5;
        if (driver.ReadSwo(buffer.data(), &count) == 0)
        {
            ASSERT_LE(count, 5u);
            received.insert(received.end(), buffer.begin(), buffer.begin() + count);
        }
        else
        {
            ASSERT_EQ(count, 0u);
            ASSERT_TRUE(board->WaitForInstructions(20000));
        }
    }
    EXPECT_EQ(received, expected);
    EXPECT_EQ(driver.StopSwo(), 0);
    EXPECT_FALSE(JLinkSim_SwoStatus().running);
    ASSERT_EQ(driver.Stop(), 0);
}

struct SwoSupportCase
{
    const char* name;
    Words target;
    uint32_t capabilities;
    bool supported;
};

class JLinkSwoSupport : public JLinkTrace, public testing::WithParamInterface<SwoSupportCase>
{
};

TEST_P(JLinkSwoSupport, NeedsACoreWithSwoTheSwdInterfaceAndAProbeThatCaptures)
{
    JLinkSimProbe probe;
    probe.capabilities = GetParam().capabilities;
    JLinkSim_SetProbes({probe});
    ConnectWith({}, GetParam().target);
    EXPECT_EQ(driver.CheckSwoSupport(), GetParam().supported);
    uint32_t unused = 0;
    EXPECT_EQ(driver.IsSwoAvailable(&unused), GetParam().supported);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JLinkSwoSupport,
    testing::Values(
        SwoSupportCase{"CortexM4OverSwd",
                       {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"},
                       JLINK_CAP_SWO,
                       true},
        SwoSupportCase{"CortexM3OverSwd",
                       {"--cpu", "Cortex-M3", "--drv_communication", "USB0", "--drv_interface", "SWD"},
                       JLINK_CAP_SWO,
                       true},
        SwoSupportCase{"CortexM0PlusOverSwd",
                       {"--cpu", "Cortex-M0+", "--drv_communication", "USB0", "--drv_interface", "SWD"},
                       JLINK_CAP_SWO,
                       false},
        SwoSupportCase{"OverJtag",
                       {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "JTAG"},
                       JLINK_CAP_SWO,
                       false},
        SwoSupportCase{"ProbeWithoutSwo",
                       {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"},
                       JLINK_CAP_ADAPTIVE_CLOCKING,
                       false}),
    [](const testing::TestParamInfo<SwoSupportCase>& info) { return info.param.name; });

// Trace items come in the engines' 4-byte layout; command 50 sees and returns the caller's record.
TEST_F(JLinkTrace, TraceItemsPassThrough)
{
    ConnectWith({});
    JLinkSim_FeedTrace({{1, 2, 0x0304}, {5, 6, 0x0708}, {9, 10, 0x0B0C}});
    uint8_t items[3 * 4] = {};
    uint32_t count = 2;
    EXPECT_EQ(driver.ReadTrace(items, 1, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::vector<uint8_t>(items, items + 8),
              (std::vector<uint8_t>{5, 6, 0x08, 0x07, 9, 10, 0x0C, 0x0B}));
    EXPECT_EQ(std::vector<uint8_t>(items + 8, items + 12), (std::vector<uint8_t>(4, 0)));

    uint32_t record[8] = {0xFFFFFFFF, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(driver.TraceControl(50, record), 0);
    EXPECT_EQ(record[0], 3u) << "the library's answer reached the caller";
    EXPECT_EQ(record[7], 7u);
}

// The raw capture's answers reach the trace engines as the library gives them: start and flush
// non-zero when done and 0 when not, stop the number of bytes captured or a negative number,
// reads the capture's last byte first.
TEST_F(JLinkTrace, RawCaptureAnswersSuccessFailureAndTheCapturedCount)
{
    struct Case
    {
        const char* operation;
        int32_t (TdJLinkDriver::*call)();
        int32_t reachable;
        int32_t failing;
    };
    const Case cases[] = {
        {"start", &TdJLinkDriver::RawTraceStart, 1, 0},
        {"flush", &TdJLinkDriver::RawTraceFlush, 1, 0},
        {"stop with nothing captured", &TdJLinkDriver::RawTraceStop, 0, -1},
    };
    ConnectWith({});
    for (const Case& c : cases)
        EXPECT_EQ((driver.*c.call)(), c.reachable) << c.operation;
    JLinkSim_SetRawTraceFails(true);
    for (const Case& c : cases)
        EXPECT_EQ((driver.*c.call)(), c.failing) << c.operation << " failing";
    JLinkSim_SetRawTraceFails(false);

    ASSERT_NE(driver.RawTraceFlush(), 0);
    ASSERT_NE(driver.RawTraceStart(), 0);
    JLinkSim_FeedRawTrace({0xA0, 0xA1, 0xA2, 0xA3, 0xA4});
    EXPECT_EQ(driver.RawTraceStop(), 5);
    uint8_t raw[3] = {};
    EXPECT_EQ(driver.ReadRawTrace(raw, sizeof raw), 3);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 3), (std::vector<uint8_t>{0xA4, 0xA3, 0xA2}));
    EXPECT_EQ(driver.ReadRawTrace(raw, sizeof raw), 2);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 2), (std::vector<uint8_t>{0xA1, 0xA0}));
    EXPECT_EQ(driver.ReadRawTrace(raw, sizeof raw), 0);

    // A flush empties what was captured.
    JLinkSim_FeedRawTrace({0xB0, 0xB1});
    EXPECT_NE(driver.RawTraceFlush(), 0);
    EXPECT_EQ(driver.RawTraceStop(), 0);
}

// A library that claims more trace items than the caller has room for: nothing lands past the
// caller's buffer, and the read fails.
TEST_F(JLinkTrace, ATraceReadLargerThanTheBufferIsRefused)
{
    ConnectWith({});
    JLinkSim_FeedTrace({{1, 2, 3}, {4, 5, 6}});
    JLinkSim_SetTraceReadOverstates(100);
    struct
    {
        uint8_t items[2 * 4];
        uint8_t guard[16];
    } buffer;
    std::memset(&buffer, 0xEE, sizeof buffer);
    uint32_t count = 2;
    EXPECT_EQ(driver.ReadTrace(buffer.items, 0, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.guard, buffer.guard + 16), (std::vector<uint8_t>(16, 0xEE)));
}

// The ETM registers through the library, and whether there is trace to take.
TEST_F(JLinkTrace, EtmRegistersAndTracePresenceOfAClassicCore)
{
    JLinkSimClassicCore core;
    core.etmVersion = 0x21;
    JLinkSimProbe probe;
    probe.capabilities = JLINK_CAP_TRACE;
    JLinkSim_SetProbes({probe});
    ConnectClassic(core);
    EXPECT_TRUE(driver.IsTracePresent());
    EXPECT_EQ(driver.WriteEtmRegister(0, 0x1234), 0);
    uint32_t value = 0;
    EXPECT_EQ(driver.ReadEtmRegister(0, &value), 0);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_ETM_WriteReg").at(0).arguments,
              (std::vector<uint64_t>{0, 0x1234, 0}));
}

TEST_F(JLinkTrace, AnMProfileCoreHasTraceWhenTheProbeCapturesIt)
{
    JLinkSimProbe probe;
    probe.capabilities = JLINK_CAP_TRACE_M_PROFILE;
    JLinkSim_SetProbes({probe});
    ConnectWith({});
    EXPECT_TRUE(driver.IsTracePresent());
}

struct CapsCase
{
    const char* name;
    const char* option; // --jlink_power_sampling_source, or null
    JLinkSimPower power;
    uint32_t source;
    std::vector<uint32_t> caps; // rate, channels, unit factor, range minimum, range maximum
};

JLinkSimPower Power(bool highSpeed, int boardBytes)
{
    JLinkSimPower power;
    power.highSpeed = highSpeed;
    power.channelMask = 0x3;
    power.baseFrequency = 100000;
    power.smallestDivider = 2;
    power.boardRecordBytes = boardBytes;
    power.boardValue = 0.0125F;
    power.probeValueValid = true;
    power.probeValue = 3300;
    return power;
}

class JLinkPowerCaps : public JLinkTrace, public testing::WithParamInterface<CapsCase>
{
};

// The source the option names, or the one an automatic source finds, and what each offers.
TEST_P(JLinkPowerCaps, TheSourceDecidesWhatIsOffered)
{
    const CapsCase& c = GetParam();
    JLinkSim_SetPower(c.power);
    if (c.option)
        ConnectWith({"--jlink_power_sampling_source", c.option});
    else
        ConnectWith({});
    std::vector<uint32_t> caps(5, 0xFFFF);
    driver.GetPowerSamplingCaps(&caps[0], &caps[1], &caps[2], &caps[3], &caps[4]);
    EXPECT_EQ(caps, c.caps);
    EXPECT_EQ(driver.PowerSamplingSource(), c.source);
    EXPECT_EQ(driver.IsHiSpeedPowerSampling(), c.source == TdJLinkDriver::PowerHighSpeed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JLinkPowerCaps,
    testing::Values(CapsCase{"AutomaticHighSpeed", nullptr, Power(true, 12), 3, {50000, 0x3, 1000, 0, 500}},
                    CapsCase{"AutomaticBoard", nullptr, Power(false, 12), 2, {100, 1, 1, 100, 500000}},
                    CapsCase{
                        "AutomaticShortBoardRecord", nullptr, Power(false, 8), 1, {100, 1, 1000, 0, 500}},
                    CapsCase{"AutomaticNoBoard", nullptr, Power(false, 0), 1, {100, 1, 1000, 0, 500}},
                    CapsCase{"ProbeByOption", "jlink-simple", Power(true, 12), 1, {100, 1, 1000, 0, 500}}),
    [](const testing::TestParamInfo<CapsCase>& info) { return info.param.name; });

// A source the probe lacks is refused with the source's text.
TEST_F(JLinkTrace, APowerSourceTheProbeLacksIsRefused)
{
    JLinkSim_SetPower(Power(false, 8));
    ConnectWith({"--jlink_power_sampling_source", "jlink"});
    uint32_t rate = 0;
    EXPECT_EQ(ErrorOf([&] { driver.GetPowerSamplingCaps(&rate, nullptr, nullptr, nullptr, nullptr); }),
              "Trace source is set to Hi Speed sampling but the probe does not support this");
    driver.Disconnect();
    JLinkSim_Reset();
    JLinkSim_SetPower(Power(false, 8));
    ConnectWith({"--jlink_power_sampling_source", "energy"});
    EXPECT_EQ(ErrorOf([&] { driver.GetPowerSamplingCaps(&rate, nullptr, nullptr, nullptr, nullptr); }),
              "Trace source is set to Energy Micro board sampling but the probe does not support this");
}

// High-speed sampling takes the highest rate an integer divider reaches without exceeding the
// request; the other sources clamp every rate to 100.
TEST_F(JLinkTrace, RatesFollowTheDividerRule)
{
    JLinkSim_SetPower(Power(true, 0)); // highest rate 100000 / 2 = 50000
    ConnectWith({"--jlink_power_sampling_source", "jlink"});
    struct
    {
        uint32_t requested;
        uint32_t used;
    } cases[] = {{30000, 25000}, {60000, 50000}, {50000, 50000}, {16000, 12500}, {1, 1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(driver.SetPowerSamplingRate(c.requested, 1), c.used) << c.requested;
        EXPECT_EQ(JLinkSim_PowerStatus().setup, (std::vector<uint32_t>{20, 1, c.used, 1, 0})) << c.requested;
    }

    uint32_t rate = 30000;
    uint32_t mask = 0xF;
    EXPECT_EQ(driver.SetupPowerChannels(&rate, &mask), 0);
    EXPECT_EQ(mask, 0x3u) << "only the probe's channels";
    EXPECT_EQ(rate, 25000u);
    EXPECT_EQ(JLinkSim_PowerStatus().setup, (std::vector<uint32_t>{20, 3, 25000, 1, 0}));

    // A rate of 0 has no divider: nothing is set up.
    JLinkSim_ClearCalls();
    EXPECT_EQ(driver.SetPowerSamplingRate(0, 1), 0u);
    for (const JLinkSimCall& call : JLinkSim_CallsTo("JLINK_POWERTRACE_Control"))
        EXPECT_NE(call.arguments.at(0), static_cast<uint64_t>(JLINK_POWER_SETUP));
    EXPECT_NE(ShownMessages::Instance().All().find("POWER: 3 channel(s) supported"), std::string::npos);
}

TEST_F(JLinkTrace, SlowSourcesClampTheRate)
{
    JLinkSim_SetPower(Power(false, 12));
    ConnectWith({"--jlink_power_sampling_source", "energy"});
    EXPECT_EQ(driver.SetPowerSamplingRate(5000, 1), 100u);
    EXPECT_EQ(driver.SetPowerSamplingRate(40, 1), 40u);
    EXPECT_TRUE(JLinkSim_CallsTo("JLINK_POWERTRACE_Control").empty());
}

// Samples come as the library delivers them, never more than the caller's room, and leave the
// probe once read; an empty poll is a count of 0.
TEST_F(JLinkTrace, PowerSamplesAreReadAndRemoved)
{
    JLinkSim_SetPower(Power(true, 0));
    ConnectWith({"--jlink_power_sampling_source", "jlink"});
    EXPECT_EQ(driver.StartPowerSampling(), 0);
    EXPECT_TRUE(JLinkSim_PowerStatus().running);
    JLinkSim_FeedPowerSamples({{0, 10}, {1, 11}, {0, 12}});
    JLinkPowerSample samples[2] = {};
    uint32_t count = 2;
    driver.ReadPowerSamples(samples, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(samples[0].value, 10u);
    EXPECT_EQ(samples[1].channel, 1u);
    EXPECT_EQ(JLinkSim_PowerStatus().samplesHeld, 1u);
    count = 2;
    driver.ReadPowerSamples(samples, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(samples[0].value, 12u);
    count = 2;
    driver.ReadPowerSamples(samples, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(driver.StopPowerSampling(), 0);
    EXPECT_FALSE(JLinkSim_PowerStatus().running);
}

// One value now: the board's reading in thousandths, the probe's own measurement, or none.
TEST_F(JLinkTrace, PowerValueOfEachSource)
{
    JLinkSim_SetPower(Power(false, 12));
    ConnectWith({"--jlink_power_sampling_source", "energy"});
    uint32_t value = 0;
    EXPECT_TRUE(driver.ReadPowerValue(&value));
    EXPECT_EQ(value, 12u);
    // A reading below zero is no value the driver can hand on.
    JLinkSimPower negative = Power(false, 12);
    negative.boardValue = -0.5F;
    JLinkSim_SetPower(negative);
    value = 77;
    EXPECT_FALSE(driver.ReadPowerValue(&value));
    EXPECT_EQ(value, 77u);
    driver.Disconnect();
    JLinkSim_Reset();

    JLinkSimPower probe = Power(false, 0);
    JLinkSim_SetPower(probe);
    ConnectWith({"--jlink_power_sampling_source", "jlink-simple"});
    EXPECT_TRUE(driver.ReadPowerValue(&value));
    EXPECT_EQ(value, 3300u);
    // A probe whose measurement is not valid (nor measuring the board's current).
    probe.probeValueValid = false;
    probe.boardCurrent = false;
    JLinkSim_SetPower(probe);
    EXPECT_FALSE(driver.ReadPowerValue(&value));
    driver.Disconnect();
    JLinkSim_Reset();

    JLinkSim_SetPower(Power(true, 0));
    ConnectWith({"--jlink_power_sampling_source", "jlink"});
    value = 77;
    EXPECT_FALSE(driver.ReadPowerValue(&value));
    EXPECT_EQ(value, 77u);
}

} // namespace
