// Connecting the ST-LINK probe driver to the simulated board: options, debug entry, the
// interface clock, the connect line, reset styles and strategies, and what persists in the
// host's storage.
#include "STLinkDriverFixture.h"

#include "norfra/UxMessageBox.h"
#include "stlink/FILELog.h"

#include <fstream>
#include <sstream>

namespace
{
// AIRCR values the driver writes. 0x05FA in the upper half is the key the core requires before a
// write takes effect, and bit 2 (SYSRESETREQ) requests a system reset.
constexpr uint32_t kAircrSysReset = 0x05FA0004;
// Bit 0 (VECTRESET) resets only the core. The tests tell the two resets apart by comparing each
// recorded AIRCR word against these constants.
constexpr uint32_t kAircrVectReset = 0x05FA0001;

// The storage section the driver keeps its persisted keys under. Tests read and seed the Debug
// storage through it, so they use the same section name the driver does.
std::string Section()
{
    return TdTargetInfo::DriverKeyName(TdDriverType::StLink);
}
} // namespace

using STLinkConnect = STLinkDriverFixture;

// A plain connect without attach. Afterwards the probe reports mode 2, the core is halted at the
// reset handler, and the recorded blocks hold exactly two system-reset AIRCR writes.
TEST_F(STLinkConnect, ConnectEntersDebugModeResetsAndHaltsOnTheResetVector)
{
    Attach();
    Options({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    ASSERT_EQ(ErrorOf([&] { m_driver->Connect(); }), "");
    EXPECT_TRUE(m_driver->IsConnected());
    EXPECT_EQ(StlinkSim_Mode(0), 2);
    EXPECT_TRUE(m_board->IsHalted());
    EXPECT_EQ(Pc(), Sym("ResetHandler"));
    EXPECT_TRUE(m_driver->IsHalted());
    // Debug entry resets by SYSRESETREQ, and the reset after connecting does it once more.
    EXPECT_EQ(AircrWrites(), (std::vector<uint32_t>{kAircrSysReset, kAircrSysReset}));
    // The connect line combines probe type, interface and clock, firmware and serial. 1800 kHz is
    // the clock debug entry leaves when no speed is given, as the auto rows of the clock table
    // also show.
    EXPECT_TRUE(HostLog::Instance().Contains(
        "Connected to ST-Link/V2-1 [SWD mode 1800 kHz] Firmware V2.J37.S26 (Probe no: 43123456)"));
    EXPECT_TRUE(HostLog::Instance().Contains(LoadStr(31895)));
    // The name reported to the host is the probe serial alone.
    EXPECT_EQ(m_driver->GetProbeName(), "43123456");
}

// SetAttach(true) on the target information makes Connect skip every reset. No AIRCR write is
// recorded, and WaitForInstructions shows that the core kept executing.
TEST_F(STLinkConnect, AttachingLeavesTheCoreRunningWithoutAReset)
{
    Attach();
    Options({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    m_info->SetAttach(true);
    ASSERT_EQ(ErrorOf([&] { m_driver->Connect(); }), "");
    EXPECT_TRUE(AircrWrites().empty());
    EXPECT_TRUE(m_board->WaitForInstructions(1000));
    EXPECT_FALSE(m_driver->IsHalted());
    // The message the normal connect logs must be absent here, which ties it to the reset-and-halt
    // path.
    EXPECT_FALSE(HostLog::Instance().Contains(LoadStr(31895)));
}

// Each row connects afresh and checks which divider the probe was sent. The divider of the
// interface not in use must stay unset (nullopt).
TEST_F(STLinkConnect, TheClockTableSetsTheDividerAndTheReportedClock)
{
    struct Case
    {
        const char* interface;
        const char* speed;
        std::optional<uint16_t> swdDivider;
        std::optional<uint16_t> jtagDivider;
        const char* line;
    };
    // Speeds map to fixed probe dividers, e.g. SWD 950 kHz to divider 3 and JTAG 140 kHz to 256.
    // The connect line echoes the requested speed when the probe has it.
    const Case cases[] = {
        {"swd", "4000", 0, std::nullopt, "[SWD mode 4000 kHz]"},
        {"swd", "950", 3, std::nullopt, "[SWD mode 950 kHz]"},
        {"swd", "5", 798, std::nullopt, "[SWD mode 5 kHz]"},
        {"jtag", "9000", std::nullopt, 4, "[JTAG mode 9000 kHz]"},
        {"jtag", "140", std::nullopt, 256, "[JTAG mode 140 kHz]"},
        // Auto keeps the clock debug entry set from the default index and reports 1800 kHz.
        {"swd", "auto", 1, std::nullopt, "[SWD mode 1800 kHz]"},
        {"jtag", "auto", std::nullopt, 32, "[JTAG mode 1800 kHz]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.interface) + " " + c.speed);
        // Attach rebuilds the board and the driver per row, so no divider or log line carries over
        // from the previous case.
        Attach();
        Options({"--cpu", "Cortex-M4", "--drv_interface", c.interface, "--drv_interface_speed", c.speed});
        ASSERT_EQ(ErrorOf([&] { m_driver->Connect(); }), "");
        EXPECT_EQ(StlinkSim_SwdDivider(0), c.swdDivider);
        EXPECT_EQ(StlinkSim_JtagDivider(0), c.jtagDivider);
        EXPECT_TRUE(HostLog::Instance().Contains(c.line)) << HostLog::Instance().All();
    }
}

// 300 kHz is not an SWD clock the probe has. SetSpeed would lower it to 240, but Connect refuses
// it with the formatted message. Adaptive clocking is refused with a message of its own.
TEST_F(STLinkConnect, ClocksTheProbeCannotGiveAreRefused)
{
    Attach();
    Options({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--drv_interface_speed", "300"});
    EXPECT_NE(ErrorOf([&] { m_driver->Connect(); }).find((ResFormat(32662) % 300).Str()), std::string::npos);
    // Each refusal is checked on a fresh board and driver.
    Attach();
    Options({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--drv_interface_speed", "adaptive"});
    EXPECT_NE(ErrorOf([&] { m_driver->Connect(); }).find(LoadStr(31891)), std::string::npos);
}

TEST_F(STLinkConnect, OldFirmwareWarnsWithItsDontAskCategory)
{
    struct Case
    {
        uint8_t j;
        const char* speed;
        std::vector<std::string> categories;
    };
    // J19 and J21 have no clock selection (J22 on); J19's SWO does not work either, whatever
    // the clock.
    const Case cases[] = {
        {19, "950", {"ST-Link_not_222_FW_43123456", "ST-Link_219_FW_43123456"}},
        {19, "auto", {"ST-Link_219_FW_43123456"}},
        {21, "950", {"ST-Link_not_222_FW_43123456"}},
        {22, "950", {}},
    };
    // IDE mode makes the warnings show up as recorded message boxes for this test. The fixture's
    // TearDown switches back to Batch mode.
    UxSetUsingMode(UxUsingMode::IDE);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.j));
        StlinkSimProbe probe;
        // Rows differ only in the J part of the firmware version; the rest of the probe keeps the
        // simulator's defaults.
        probe.j = c.j;
        Attach({probe});
        Options({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--drv_interface_speed", c.speed});
        // Only boxes raised by this connect count, so the number already recorded is remembered
        // first. Their dont-ask keys carry the probe serial.
        const size_t before = UxRecordedMessageBoxes().size();
        ASSERT_EQ(ErrorOf([&] { m_driver->Connect(); }), "");
        std::vector<std::string> categories;
        const auto boxes = UxRecordedMessageBoxes();
        for (size_t i = before; i < boxes.size(); ++i)
            if (boxes[i].category)
                categories.push_back(boxes[i].category->Key());
        EXPECT_EQ(categories, c.categories);
        // Without clock selection the clock stays where debug entry put it, and the connect
        // line says so.
        const bool kept = !c.categories.empty() || std::string(c.speed) == "auto";
        const std::string line = kept ? "[SWD mode 1800 kHz]" : "[SWD mode 950 kHz]";
        EXPECT_TRUE(HostLog::Instance().Contains(line)) << HostLog::Instance().All();
    }
}

// Parsing only, with no connect. A strategy is "number,delay" with both parts required. Accepted
// values are stored as number plus one, so "3,10000" gives 4 with delay 10000, and "0,0" gives 1.
TEST_F(STLinkConnect, ResetStrategyOptionIsCheckedAndStored)
{
    Attach();
    struct Case
    {
        const char* value;
        uint32_t error; // 0: accepted
        uint32_t stored;
        uint32_t delay;
    };
    // A delay of 10001 fails with its own message while 10000 passes. A missing delay, an empty
    // value or a non-number all fail with the common message.
    const Case cases[] = {
        {"2,10001", 31849, 0, 0}, {"2", 31848, 0, 0},       {"", 31848, 0, 0},
        {"x,1", 31848, 0, 0},     {"3,10000", 0, 4, 10000}, {"0,0", 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        const std::string error = ErrorOf(
            [&] {
                Options({"--cpu", "Cortex-M4", "--stlink_reset_strategy", c.value});
            });
        if (c.error)
        {
            EXPECT_NE(error.find(LoadStr(c.error)), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(m_driver->GetResetStrategy(), c.stored);
        EXPECT_EQ(m_driver->GetStrategyDelay(), c.delay);
    }
    // --drv_debug_ap must be numeric; the failed parse does not stop the next one from succeeding.
    EXPECT_NE(ErrorOf([&] { Options({"--drv_debug_ap", "one"}); }).find(LoadStr(31854)), std::string::npos);
    ASSERT_EQ(ErrorOf([&] { Options({"--drv_debug_ap", "0", "--stlink_silent_CPU_status_check"}); }), "");
    EXPECT_TRUE(m_driver->IsSilent());
    // Parsing again without the strategy or silent options puts both back to their defaults, so
    // options do not accumulate across ParseOptions calls.
    ASSERT_EQ(ErrorOf([&] { Options({"--cpu", "Cortex-M4"}); }), "");
    EXPECT_EQ(m_driver->GetResetStrategy(), 0u);
    EXPECT_FALSE(m_driver->IsSilent());
}

// Strategy 2 drives the reset pin around debug entry: the first recorded pin action is 0 and the
// next is 1. Even so, the core ends halted at the reset handler.
TEST_F(STLinkConnect, StrategyTwoConnectsUnderResetAndSkipsTheResetAfter)
{
    Attach();
    Options({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--stlink_reset_strategy", "2,0"});
    ASSERT_EQ(ErrorOf([&] { m_driver->Connect(); }), "");
    const std::vector<uint8_t> pin = HardResetActions();
    // This is ASSERT rather than EXPECT so that the index reads below stay in range.
    ASSERT_GE(pin.size(), 2u);
    EXPECT_EQ(pin[0], 0); // held in reset while debug mode is entered
    EXPECT_EQ(pin[1], 1);
    // Only debug entry's own reset sequence ran: no reset request after connecting.
    EXPECT_TRUE(AircrWrites().empty());
    EXPECT_TRUE(m_board->IsHalted());
    EXPECT_EQ(Pc(), Sym("ResetHandler"));
}

// Each row runs the core, stops it, clears the blocks and then resets with one style, so only that
// reset's AIRCR writes and pin actions are compared. The software style writes no AIRCR, drives no
// pin and halts away from the reset handler.
TEST_F(STLinkConnect, EveryResetStyleResetsAndHaltsTheCore)
{
    struct Case
    {
        uint32_t style;
        std::vector<uint32_t> aircr;
        std::vector<uint8_t> pin;
        bool atResetVector;
    };
    const Case cases[] = {
        {TdSTLinkDriver::StyleSystem, {kAircrSysReset}, {}, true},
        {TdSTLinkDriver::StyleCore, {kAircrVectReset}, {}, true},
        {TdSTLinkDriver::StyleSoftware, {}, {}, false},
        {TdSTLinkDriver::StyleHardwarePin, {}, {2}, true},
        {2, {kAircrSysReset}, {}, true}, // any other style resets the system
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.style);
        Attach();
        Connected();
        ASSERT_EQ(m_driver->Go(false), 0);
        // Running 20000 instructions moves the PC off the reset handler, which makes the
        // atResetVector check meaningful.
        ASSERT_TRUE(m_board->WaitForInstructions(20000));
        ASSERT_EQ(m_driver->Stop(), 0);
        StlinkSim_ClearBlocks();
        ASSERT_EQ(m_driver->SelectResetStyle(c.style), 0);
        ASSERT_EQ(ErrorOf([&] { m_driver->Reset(); }), "");
        EXPECT_EQ(AircrWrites(), c.aircr);
        EXPECT_EQ(HardResetActions(), c.pin);
        EXPECT_TRUE(m_board->IsHalted());
        EXPECT_EQ(Pc() == Sym("ResetHandler"), c.atResetVector);
        // The log line carries the number of the style used.
        EXPECT_TRUE(HostLog::Instance().Contains((ResFormat(31903) % c.style).Str()));
    }
}

// ResetWithStrategy picks the reset from the strategy number. 0 and 2 write a system reset, 1
// sends pin action 2, 3 writes a core reset, and 4 does neither.
TEST_F(STLinkConnect, ResetStrategiesPickTheResetOfTheirNumber)
{
    struct Case
    {
        const char* option;
        std::vector<uint32_t> aircr;
        std::vector<uint8_t> pin;
    };
    const Case cases[] = {
        {"0,0", {kAircrSysReset}, {}},  {"1,0", {}, {2}}, {"2,0", {kAircrSysReset}, {}},
        {"3,0", {kAircrVectReset}, {}}, {"4,0", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.option);
        Attach();
        // Connected clears the recorded blocks after connecting, so the resets done by the connect
        // itself are not counted.
        Connected({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--stlink_reset_strategy", c.option});
        ASSERT_EQ(ErrorOf([&] { m_driver->ResetWithStrategy(); }), "");
        EXPECT_EQ(AircrWrites(), c.aircr);
        EXPECT_EQ(HardResetActions(), c.pin);
        EXPECT_TRUE(m_board->IsHalted());
    }
}

// A V1 probe has no reset-pin command. The hardware-pin reset therefore throws DbuErrorException
// at level 2 and logs its message, and falling through past Reset fails the test.
TEST_F(STLinkConnect, AResetPinTheProbeCannotDriveIsReported)
{
    Attach({V1Probe()});
    Connected({"--cpu", "Cortex-M3", "--drv_interface", "swd"});
    // Selecting the style is not checked; the failure is expected from Reset.
    m_driver->SelectResetStyle(TdSTLinkDriver::StyleHardwarePin);
    try
    {
        m_driver->Reset();
        ADD_FAILURE() << "no error";
    }
    catch (const DbuErrorException& error)
    {
        EXPECT_EQ(error.level, 2);
    }
    EXPECT_TRUE(HostLog::Instance().Contains(LoadStr(32486)));
}

// GetResetStyles fills at most the given count of rows and returns how many it filled. It gives 4
// on Cortex-M4, capped to 2 or 0 by the count, and 3 on Cortex-M0+, where Core drops out and
// Software moves to row 1.
TEST_F(STLinkConnect, ResetStyleListOmitsCoreResetOnM0Cores)
{
    Attach();
    Options({"--cpu", "Cortex-M4"});
    m_driver->SelectResetStyle(TdSTLinkDriver::StyleSoftware);
    TdResetStyleRecord rows[8] = {};
    ASSERT_EQ(m_driver->GetResetStyles(8, rows), 4);
    const std::vector<std::string> names = {rows[0].name, rows[1].name, rows[2].name, rows[3].name};
    EXPECT_EQ(names, (std::vector<std::string>{"System", "Core", "Software", "Hardware reset pin"}));
    EXPECT_EQ(std::string(rows[3].description), "Hardware reset using reset pin");
    EXPECT_EQ(rows[2].selected, 1);
    // Exactly one row is flagged: the style selected just before.
    EXPECT_EQ(rows[0].selected + rows[1].selected + rows[3].selected, 0);
    EXPECT_EQ(m_driver->GetResetStyles(2, rows), 2);
    EXPECT_EQ(m_driver->GetResetStyles(0, rows), 0);

    Options({"--cpu", "Cortex-M0+"});
    ASSERT_EQ(m_driver->GetResetStyles(8, rows), 3);
    EXPECT_EQ(rows[1].id, TdSTLinkDriver::StyleSoftware);
}

// The serial is stored at connect, while the style and the stored strategy (number plus one) are
// stored at disconnect.
TEST_F(STLinkConnect, ProbeChoiceAndResetStylePersistInTheHostsStorage)
{
    UxPersistentStorage& debug = UxPersistentStorage::Open("Debug");
    Attach();
    Connected({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--stlink_reset_strategy", "0,0"});
    // The serial starts as "none", so a Load that left it untouched would fail the comparison.
    std::string serial = "none";
    EXPECT_TRUE(debug.Load(Section(), "stlinkserialNo", serial));
    EXPECT_EQ(serial, "43123456");
    m_driver->SelectResetStyle(TdSTLinkDriver::StyleCore);
    m_driver->Disconnect();
    uint32_t style = 0;
    uint32_t strategy = 0;
    ASSERT_TRUE(debug.Load(Section(), "stlinkResetStyle", style));
    ASSERT_TRUE(debug.Load(Section(), "stlinkResetStrategy", strategy));
    EXPECT_EQ(style, 3u);
    EXPECT_EQ(strategy, 1u); // the stored form: strategy 0 + 1

    // The next session takes the style back for the same strategy only.
    Attach();
    Connected({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--stlink_reset_strategy", "0,0"});
    EXPECT_EQ(m_driver->GetResetStyle(), 3u);
    m_driver->Disconnect();
    // Without the strategy option, the style stored for strategy 0 is not taken back, and the
    // style is 0, the system reset.
    Attach();
    Connected({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    EXPECT_EQ(m_driver->GetResetStyle(), 0u);
    m_driver->Disconnect();

    // A core without a core-only reset gets the software reset instead.
    debug.Store(Section(), "stlinkResetStyle", "3");
    debug.Store(Section(), "stlinkResetStrategy", "0");
    Attach();
    Connected({"--cpu", "Cortex-M0+", "--drv_interface", "swd"});
    EXPECT_EQ(m_driver->GetResetStyle(), TdSTLinkDriver::StyleSoftware);
}

// The Debug storage is not opened before Disconnect here, and opening it afterwards shows no style
// key.
TEST_F(STLinkConnect, WithoutTheHostsStorageNothingIsStored)
{
    Attach();
    Connected();
    m_driver->SelectResetStyle(TdSTLinkDriver::StyleCore);
    m_driver->Disconnect();
    UxPersistentStorage& debug = UxPersistentStorage::Open("Debug");
    std::string value;
    EXPECT_FALSE(debug.Load(Section(), "stlinkResetStyle", value));
}

// The log file is removed first so lines from an earlier run cannot satisfy the checks. The driver
// closes the log at Disconnect, as CommLogActive shows.
TEST_F(STLinkConnect, CommunicationLogHoldsOneLinePerOperation)
{
    const std::string path = ::testing::TempDir() + "stlink-comm.log";
    std::remove(path.c_str());
    Attach();
    Connected({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--drv_communication_log", path.c_str()});
    // Bytes 78 56 34 12 read as the word 0x12345678 on this little-endian target, which is the
    // Data value the WriteTarget32 line shows.
    uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    const DkLocation ram{0, 0, 0x20000100};
    ASSERT_EQ(m_driver->Write32(&ram, 4, bytes), 0);
    ASSERT_EQ(m_driver->Read8(&ram, 4, bytes), 0);
    m_driver->Disconnect();
    EXPECT_FALSE(CommLogActive());

    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string log = text.str();
    for (const char* line :
         {"DEBUG2 : \t\tSTLinkOpen\n", "\t\tReset\n", "\t\tStop\n",
          "\t\tWriteTarget32 Address=0x20000100 Data=0x12345678\n", "\t\tReadTarget8\n", "\t\tShutdown\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

// Only words 2 to 4 of the five-word SWO record are checked. The breakpoint kind depends on the
// address: 0x20000000 and 0x9FFFFFFF give 2, while 0x08000000 and 0x40000000 give 1.
TEST_F(STLinkConnect, ProbeLevelAnswers)
{
    Attach();
    Connected();
    uint32_t record[5] = {};
    ASSERT_EQ(m_driver->GetSwoSpeedInfo(record), 0);
    EXPECT_EQ(record[2], 2000000u);
    EXPECT_EQ(record[3], 1u);
    EXPECT_EQ(record[4], 100u);
    EXPECT_TRUE(m_driver->CheckSwoSupport());
    EXPECT_TRUE(m_driver->CanAccessMemoryWhileRunning());
    EXPECT_EQ(m_driver->GetBreakpointKindAt(0, 0x20000000, 0), 2u);
    EXPECT_EQ(m_driver->GetBreakpointKindAt(0, 0x9FFFFFFF, 0), 2u);
    EXPECT_EQ(m_driver->GetBreakpointKindAt(0, 0x08000000, 0), 1u);
    EXPECT_EQ(m_driver->GetBreakpointKindAt(0, 0x40000000, 0), 1u);
    // SetProperty answers -1 for leave_target_running with no value.
    EXPECT_EQ(m_driver->SetProperty("leave_target_running", 0, nullptr), -1);
    EXPECT_FALSE(m_driver->IsCp15Present());
}

TEST_F(STLinkConnect, SetSpeedChangesTheClockAndAnswersTheSpeedInUse)
{
    Attach();
    Connected();
    struct Case
    {
        uint32_t requested;
        int16_t answer;
        std::optional<uint16_t> divider; // the probe's SWD divider afterwards
    };
    const Case cases[] = {
        {950, 950, 3},     {300, 240, 15},    // the fastest clock the probe has that is not above the request
        {1, 5, 798},                          // below every clock: the slowest
        {100000, 4000, 0}, {0xFFFF, 4000, 0}, // adaptive is not possible: the clock stays
        {0, 4000, 0},                         // the probe's default: nothing changes
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        // Rows depend on their order. E.g. 300 falls to 240 kHz with divider 15, and 100000,
        // 0xFFFF and 0 all leave the 4000 kHz set two rows earlier. GetClockKhz always agrees with
        // the answer.
        EXPECT_EQ(m_driver->SetSpeed(c.requested), c.answer);
        EXPECT_EQ(StlinkSim_SwdDivider(0), c.divider);
        EXPECT_EQ(m_driver->GetClockKhz(), static_cast<uint32_t>(c.answer));
    }
    // The adaptive refusal logs the same message Connect raised for adaptive.
    EXPECT_TRUE(HostLog::Instance().Contains(LoadStr(31891)));
}

// J21 firmware has no clock selection. SetSpeed sends no JTAG divider, answers the 1800 kHz debug
// entry set, and logs a message formatted with the requested speed.
TEST_F(STLinkConnect, SetSpeedOnFirmwareWithoutClockSelectionKeepsTheClock)
{
    StlinkSimProbe probe;
    probe.j = 21;
    Attach({probe});
    Connected({"--cpu", "Cortex-M4", "--drv_interface", "jtag"});
    EXPECT_EQ(m_driver->SetSpeed(2250), 1800);
    EXPECT_FALSE(StlinkSim_JtagDivider(0).has_value());
    EXPECT_TRUE(HostLog::Instance().Contains((ResFormat(31901) % 2250).Str())) << HostLog::Instance().All();
}

TEST_F(STLinkConnect, OnlyAFailedResetOfTheChosenStyleTakesTheStyleBack)
{
    UxPersistentStorage& debug = UxPersistentStorage::Open("Debug");
    auto storedStyle = [&]
    {
        // Starts at 99, so a missing key is told apart from a stored 0.
        uint32_t style = 99;
        debug.Load(Section(), "stlinkResetStyle", style);
        return style;
    };

    // An error of something else pending at the end of the session leaves the style alone.
    Attach();
    Connected();
    m_driver->SelectResetStyle(TdSTLinkDriver::StyleCore);
    // SetDriverErrorCode(false) leaves an unrelated error pending across Disconnect, and Core (3)
    // is still stored.
    SetDriverErrorCode(false);
    m_driver->Disconnect();
    EXPECT_EQ(storedStyle(), 3u);
    ResetDriverErrorCode();

    // A reset with the chosen style that failed: the next session starts from the system reset.
    Attach({V1Probe()});
    // The V1 probe cannot drive the pin, so Reset fails. With an error pending at disconnect, the
    // stored style falls back to 0.
    Connected({"--cpu", "Cortex-M3", "--drv_interface", "swd"});
    m_driver->SelectResetStyle(TdSTLinkDriver::StyleHardwarePin);
    EXPECT_NE(ErrorOf([&] { m_driver->Reset(); }), "");
    SetDriverErrorCode(false);
    m_driver->Disconnect();
    EXPECT_EQ(storedStyle(), 0u);
}

// A refused probe must leave nothing open: no connect line is logged, Disconnect returns 0 and
// StlinkSim_OpenCount shows the device closed.
TEST_F(STLinkConnect, AProbeThatRefusesIsReportedAndNothingIsClaimedConnected)
{
    struct Case
    {
        const char* what;
        StlinkSimProbe probe;
        uint32_t text;
    };
    StlinkSimProbe inUse;
    inUse.usedByAnother = true;
    StlinkSimProbe stuck; // a probe that will not leave its current mode
    stuck.mode = 0;
    stuck.modeExtra = 2;
    const Case cases[] = {{"in use by another program", inUse, 32487},
                          {"stuck in another mode", stuck, 32476}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Attach({c.probe});
        Options({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
        const std::string error = ErrorOf([&] { m_driver->Connect(); });
        EXPECT_NE(error.find(LoadStr(c.text)), std::string::npos) << error;
        EXPECT_FALSE(HostLog::Instance().Contains("Connected to"));
        EXPECT_FALSE(m_driver->IsConnected());
        EXPECT_EQ(m_driver->Disconnect(), 0);
        EXPECT_EQ(StlinkSim_OpenCount(), 0u);
    }
}

// The forced count of 65535 exceeds the buffer, so ReadSwo must cap at the count passed in and
// answer 16. Every ReadSwoData block sent asks for 16 bytes at most.
TEST_F(STLinkConnect, SwoReadsNeverRunPastTheCallersBuffer)
{
    Attach();
    Connected();
    ASSERT_EQ(m_driver->StartSwo(2000000), 0);
    // The probe claims more than the buffer holds.
    StlinkSim_ForceSwoCount(65535);
    std::vector<uint8_t> buffer(16);
    uint32_t count = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(m_driver->ReadSwo(buffer.data(), &count), 0);
    EXPECT_EQ(count, 16u);
    for (const auto& block : BlocksOf(DbgCommandId::ReadSwoData))
        EXPECT_LE(block.dataLength, 16u);
    // Nothing there: no bytes and a failure, as the capture expects.
    StlinkSim_ForceSwoCount(0);
    // ReadSwo writes the count back, so it is set to the buffer size again before the next call.
    count = 16;
    EXPECT_EQ(m_driver->ReadSwo(buffer.data(), &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(m_driver->StopSwo(), 0);
}
