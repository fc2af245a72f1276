// The probe's own options: defaults, values, and the message each bad value raises.
#include "JLinkFixture.h"

#include "jlink/JLinkTexts.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

namespace
{

// The fixture adds nothing; each test parses options into the driver that JLinkTest provides.
class JLinkOptions : public JLinkTest
{
};

TEST_F(JLinkOptions, DefaultsWithoutOptions)
{
    // An empty option list leaves the defaults: speed 32, DCC timeout 100, device position and IR
    // pre-length -1, and the rest zero, false or empty.
    ParseDriverOptions({});
    EXPECT_TRUE(driver.CommandList().empty());
    EXPECT_FALSE(driver.ResetPullsTrst());
    EXPECT_FALSE(driver.NoFlashLoader());
    EXPECT_EQ(driver.ResetStrategy(), 0u);
    EXPECT_EQ(driver.ResetDelay(), 0u);
    EXPECT_EQ(driver.InitialSpeed(), 32u);
    EXPECT_EQ(driver.DevicePosition(), -1);
    EXPECT_EQ(driver.IrPreLength(), -1);
    EXPECT_EQ(driver.ScriptFile(), "");
    EXPECT_EQ(driver.DeviceName(), "");
    EXPECT_FALSE(driver.NoDcc());
    EXPECT_EQ(driver.DccTimeout(), 100u);
    EXPECT_EQ(driver.PowerSamplingSource(), 0u);
    EXPECT_EQ(driver.TraceSourceOption(), 0u);
    EXPECT_FALSE(driver.SilentStatusCheck());
}

TEST_F(JLinkOptions, ValuesSetTheirFields)
{
    // Every option is given once, with a value inside its accepted range, and each is then read
    // back through its accessor.
    ParseDriverOptions({"--jlink_exec_command",
                        "SetFoo = 1",
                        "--jlink_reset_pulls_trst",
                        "--jlink_no_jlinkflashloader",
                        "--jlink_reset_strategy",
                        "2,0",
                        "--jlink_initial_speed",
                        "25000",
                        "--jlink_device_select",
                        "2",
                        "--jlink_ir_length",
                        "1000",
                        "--jlink_power_sampling_source",
                        "ENERGY",
                        "--jlink_trace_source",
                        "etb",
                        "--jlink_script_file",
                        "/p/board.jlinkscript",
                        "--jlink_device_name",
                        "ZX32F103",
                        "--jlink_no_dcc",
                        "--jlink_dcc_timeout",
                        "5000",
                        "--jlink_silent_CPU_status_check"});
    EXPECT_EQ(driver.CommandList(), std::list<std::string>{"SetFoo = 1"});
    EXPECT_TRUE(driver.ResetPullsTrst());
    EXPECT_TRUE(driver.NoFlashLoader());
    // The stored strategy is one more than the number given: "2,0" gives 3, and "0,10000" below
    // gives 1, leaving 0 for no strategy set. The number after the comma becomes the reset delay.
    EXPECT_EQ(driver.ResetStrategy(), 3u);
    EXPECT_EQ(driver.ResetDelay(), 0u);
    EXPECT_EQ(driver.InitialSpeed(), 25000u);
    EXPECT_EQ(driver.DevicePosition(), 2);
    EXPECT_EQ(driver.IrPreLength(), 1000);
    // ENERGY in capitals selects PowerBoard, and "etb" selects the ETB trace source.
    EXPECT_EQ(driver.PowerSamplingSource(), static_cast<uint32_t>(TdJLinkDriver::PowerBoard));
    EXPECT_EQ(driver.TraceSourceOption(), static_cast<uint32_t>(TdJLinkDriver::TraceEtb));
    EXPECT_EQ(driver.ScriptFile(), "/p/board.jlinkscript");
    EXPECT_EQ(driver.DeviceName(), "ZX32F103");
    EXPECT_TRUE(driver.NoDcc());
    EXPECT_EQ(driver.DccTimeout(), 5000u);
    EXPECT_TRUE(driver.SilentStatusCheck());
}

TEST_F(JLinkOptions, SpellingsOfTheSources)
{
    const struct
    {
        const char* value;
        uint32_t power;
    } cases[] = {
        {"jlink-simple", TdJLinkDriver::PowerProbe}, {"JLINK-SIMPLE", TdJLinkDriver::PowerProbe},
        {"jlink", TdJLinkDriver::PowerHighSpeed},    {"JLINK", TdJLinkDriver::PowerHighSpeed},
        {"energy", TdJLinkDriver::PowerBoard},       {"Energy", TdJLinkDriver::PowerAutomatic},
        {"", TdJLinkDriver::PowerAutomatic},
    };
    // Only all-lowercase and all-capitals spellings match. "Energy", in mixed case, falls to
    // PowerAutomatic just as the empty value does.
    for (const auto& c : cases)
    {
        ParseDriverOptions({"--jlink_power_sampling_source", c.value});
        EXPECT_EQ(driver.PowerSamplingSource(), c.power) << c.value;
    }
    // "NONE" is accepted in capitals, and "0" turns the TRST option off. By contrast, "Etm" below
    // is refused.
    ParseDriverOptions({"--jlink_trace_source", "NONE", "--jlink_reset_pulls_trst", "0"});
    EXPECT_EQ(driver.TraceSourceOption(), static_cast<uint32_t>(TdJLinkDriver::TraceNone));
    EXPECT_FALSE(driver.ResetPullsTrst());
}

TEST_F(JLinkOptions, CommandsAddUpOverParses)
{
    ParseDriverOptions({"--jlink_exec_command", "First = 1"});
    // The second parse appends to the command list rather than replacing it, so commands from
    // earlier parses stay.
    ParseDriverOptions({"--jlink_exec_command", "Second = 2"});
    EXPECT_EQ(driver.CommandList(), (std::list<std::string>{"First = 1", "Second = 2"}));
}

TEST_F(JLinkOptions, BadValuesRaiseTheirMessages)
{
    // Limits traced from these cases and from BoundariesThatAreAccepted: speed 1 to 25000, DCC
    // timeout 5 to 5000, IR length up to 1000, reset delay up to 10000. A lone "2" is refused
    // because the strategy needs both numbers.
    const struct
    {
        Words options;
        std::string expected;
    } cases[] = {
        {{"--jlink_exec_command"}, Text(JLinkText::ExecCommandEmpty)},
        {{"--jlink_reset_pulls_trst", "yes"}, Text(JLinkText::ResetPullsTrstBad)},
        {{"--jlink_reset_strategy", "2"}, Text(JLinkText::ResetStrategyBad)},
        {{"--jlink_reset_strategy"}, Text(JLinkText::ResetStrategyBad)},
        {{"--jlink_reset_strategy", "2,10001"}, Text(JLinkText::ResetDelayTooLong)},
        {{"--jlink_initial_speed", "fast"},
         (ResFormat(JLinkText::InitialSpeedBad) % "--jlink_initial_speed").Str()},
        {{"--jlink_initial_speed", "0"}, (ResFormat(JLinkText::InitialSpeedRange) % 0).Str()},
        {{"--jlink_initial_speed", "25001"}, (ResFormat(JLinkText::InitialSpeedRange) % 25001).Str()},
        {{"--jlink_device_select", "first"}, Text(JLinkText::DeviceSelectBad)},
        {{"--jlink_ir_length"}, Text(JLinkText::IrLengthEmpty)},
        {{"--jlink_ir_length", "long"}, (ResFormat(JLinkText::IrLengthBad) % "long").Str()},
        {{"--jlink_ir_length", "1001"}, (ResFormat(JLinkText::IrLengthBad) % 1001).Str()},
        {{"--jlink_trace_source"}, Text(JLinkText::TraceSourceEmpty)},
        {{"--jlink_trace_source", "Etm"}, Text(JLinkText::TraceSourceBad)},
        {{"--jlink_script_file"}, Text(JLinkText::ScriptFileEmpty)},
        {{"--jlink_device_name"}, "Device name parameter missing"},
        {{"--jlink_dcc_timeout", "4"}, Text(JLinkText::DccTimeoutBad)},
        {{"--jlink_dcc_timeout", "5001"}, Text(JLinkText::DccTimeoutBad)},
        {{"--jlink_dcc_timeout", "soon"}, Text(JLinkText::DccTimeoutBad)},
    };
    for (const auto& c : cases)
    {
        // ParseOptions is called directly, and ErrorOf returns the message raised, which is
        // compared whole. The device-name case is checked against literal text instead of a
        // JLinkText entry.
        const std::string shown = ErrorOf([&] { driver.ParseOptions(c.options.argc(), c.options.argv()); });
        EXPECT_EQ(shown, c.expected) << c.options.words.front();
    }
}

TEST_F(JLinkOptions, BoundariesThatAreAccepted)
{
    // Each value sits exactly on its limit, and all are accepted; "0,10000" also shows strategy 0
    // stored as 1.
    ParseDriverOptions(
        {"--jlink_dcc_timeout", "5", "--jlink_initial_speed", "1", "--jlink_reset_strategy", "0,10000"});
    EXPECT_EQ(driver.DccTimeout(), 5u);
    EXPECT_EQ(driver.InitialSpeed(), 1u);
    EXPECT_EQ(driver.ResetStrategy(), 1u);
    EXPECT_EQ(driver.ResetDelay(), 10000u);
}

TEST_F(JLinkOptions, ProbeMacrosAreOfferedInTheirOrder)
{
    // A lambda with no captures can still reach a static local, so added is static. It is cleared
    // because it outlives a single run of the test.
    static std::vector<std::string> added;
    added.clear();
    driver.SetMacroAdder([](const char* name, const char*, uint32_t, DkMacroFunction)
                         { added.emplace_back(name); });
    // Parsing offers each probe macro to the adder in row order, the same order MacrosTest finds
    // registered.
    ParseDriverOptions({});
    const std::vector<std::string> expected = {"__probeType",
                                               "__jtagCommand",
                                               "__jtagData",
                                               "__jtagRawWrite",
                                               "__jtagRawSync",
                                               "__jtagRawRead",
                                               "__hasDAPRegs",
                                               "__readAPReg",
                                               "__writeAPReg",
                                               "__readDPReg",
                                               "__writeDPReg",
                                               "__jtagCP15IsPresent",
                                               "__jtagCP15ReadReg",
                                               "__jtagCP15WriteReg",
                                               "__jtagResetTRST",
                                               "__jlinkExecCommand",
                                               "__emulatorStatusCheckOnRead"};
    EXPECT_EQ(added, expected);
    // The host's table keeps what it was given: options read again add nothing twice.
    ParseDriverOptions({});
    EXPECT_EQ(added, expected);
}

} // namespace
