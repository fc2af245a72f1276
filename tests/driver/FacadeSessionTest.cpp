// The facade's session work: connecting and checking the core, choosing the trace engines and
// driving them through a run, ending the session, the facade's options and settings, the device
// reset sequence and the detection breakpoint.
#include "FacadeTestSupport.h"
#include "FakeTraceEngines.h"

#include "../common/ZelOwnProcess.h"
#include "driver/TdDetectionBreakpoint.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdDriverTexts.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "norfra/UxArgVarExpander.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/DbuMessages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// CPUID words for the fake board; kCpuIdM3r2 carries revision 2, which `JtagCoreRevision` reports
// later.
constexpr uint32_t kCpuIdM4 = 0x410FC241;
constexpr uint32_t kCpuIdM3r2 = 0x412FC231;
constexpr uint32_t kCpuIdM0Plus = 0x410CC601;
// Default ROM table base where `Board` puts the peripheral ids.
constexpr uint32_t kRomTable = 0xE00FF000;

// Session tests with helpers that lay out a fake board in probe memory and capture raised errors.
class FacadeSession : public FacadeTest
{
protected:
    // The trace provider and the "Debug" storage are released so no test's engines or stored
    // settings reach the next.
    void TearDown() override
    {
        SetTraceEngineProvider(nullptr);
        UxPersistentStorage::Close("Debug");
        FacadeTest::TearDown();
    }

    // Always stores little endian, whatever the target: 0x20010410 becomes 10 04 01 20.
    void Word(uint32_t address, uint32_t value)
    {
        driver.Fill(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
    }
    // A core with this CPUID and a ROM table with these peripheral ids 1 and 2.
    void Board(uint32_t cpuId, uint32_t pid1 = 0xB4, uint32_t pid2 = 0x0B, uint32_t romTable = kRomTable)
    {
        // CPUID at 0xE000ED00; peripheral ids 1 and 2 at offsets 0xFE4 and 0xFE8 of the ROM table.
        Word(0xE000ED00, cpuId);
        Word(romTable + 0xFE4, pid1);
        Word(romTable + 0xFE8, pid2);
    }
    // The text of the error the call raised, or "" when it raised none.
    std::string ErrorOf(const std::function<void()>& call)
    {
        // Cleared so `All` holds only what this call showed.
        ShownMessages::Instance().Clear();
        try
        {
            call();
        }
        catch (const DbuErrorException&)
        {
            // Only `DbuErrorException` is caught; any other exception still leaves the test.
            return ShownMessages::Instance().All();
        }
        return "";
    }
    // True when any logged read ("r32", "r16" and similar) started exactly at the address; "bytes"
    // accesses start with 'b' and do not count.
    bool Read(uint32_t address)
    {
        for (const RecordingProbeDriver::Call& call : driver.log)
            if (call.address == address && call.op[0] == 'r')
                return true;
        return false;
    }
};

// The selected core must match the core the CPUID names; cores the check does not know, such as
// Cortex-M33, pass.
TEST_F(FacadeSession, CoreCheckComparesTheSelectedCoreWithTheCpuId)
{
    struct Case
    {
        const char* cpu;
        uint32_t cpuId;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        {"Cortex-M4", kCpuIdM4, nullptr},
        {"Cortex-M3", kCpuIdM4, "Selected core (Cortex-M3) is not same as the target core (Cortex-M4)"},
        {"Cortex-M0+", kCpuIdM0Plus, nullptr},
        {"Cortex-M0", kCpuIdM0Plus, "Selected core (Cortex-M0) is not same as the target core (Cortex-M0+)"},
        {"SC000", 0x410CC200, nullptr},
        {"Cortex-M0+", 0x410CC200, "Selected core (Cortex-M0P) is not same as the target core (Cortex-M0)"},
        {"Cortex-M7", 0x410FC990,
         "Selected core (Cortex-M7) is not same as the target core (Cortex-Unknown)"},
        {"Cortex-M23", 0x410FD200, nullptr},
        {"Cortex-M1", kCpuIdM4, "Selected core (Cortex-M1) is not same as the target core (Cortex-M4)"},
        {"Cortex-M33", kCpuIdM4, nullptr}, // not compared
    };
    // Memory is cleared each round so no earlier board's words remain.
    for (const Case& c : cases)
    {
        UseTarget({"--cpu", c.cpu});
        driver.memory.clear();
        Board(c.cpuId);
        const std::string error = ErrorOf([] { JtagCheckTargetCore(); });
        const std::string expected = c.error ? c.error : "";
        // `find("")` is always 0, so for accepted cases only the emptiness check does the work.
        EXPECT_EQ(error.empty(), expected.empty()) << c.cpu << ": " << error;
        EXPECT_NE(error.find(expected), std::string::npos) << c.cpu << ": " << error;
    }
}

// A CPUID from another implementer only shows a warning, since the call is not wrapped in
// `ErrorOf`; the core's revision is kept.
TEST_F(FacadeSession, CoreCheckKeepsTheRevisionAndWarnsOfAnotherImplementer)
{
    Board(0x430FC241);
    JtagCheckTargetCore();
    EXPECT_NE(ShownMessages::Instance().All().find(LoadStr(TdText::CoreImplementerNotArm)),
              std::string::npos);
    UseTarget({"--cpu", "Cortex-M3"});
    Board(kCpuIdM3r2);
    JtagCheckTargetCore();
    EXPECT_EQ(JtagCoreRevision(), 2u);
}

// A core outside the M profile is not checked, so no probe access is logged.
TEST_F(FacadeSession, CoreCheckIsForMProfileCoresOnly)
{
    UseTarget({"--cpu", "ARM7TDMI"});
    JtagCheckTargetCore();
    EXPECT_TRUE(driver.log.empty());
}

// For the listed STM32 devices the JEP106 code from the ROM table's peripheral ids must match;
// other devices pass.
TEST_F(FacadeSession, DeviceCheckAcceptsTheIdentityCodesOfTheSelectedDeviceOnly)
{
    struct Case
    {
        const char* device;
        uint32_t pid1;
        uint32_t pid2;
        bool accepted;
    };
    const Case cases[] = {
        {"STM32F407VG", 0xB4, 0x0B, true},  // code 0x3B
        {"stm32l152", 0x04, 0x0A, true},    // code 0x20
        {"STM32F103RB", 0x54, 0x0B, false}, // code 0x35
        {"STM32F103RB", 0xB4, 0x03, false}, // no JEP106 code: 0
        {"LM3S6965", 0x54, 0x0B, true},     // other devices are not checked
    };
    for (const Case& c : cases)
    {
        UseTarget({"--cpu", "Cortex-M4", "--device", c.device});
        Board(kCpuIdM4, c.pid1, c.pid2);
        const std::string error = ErrorOf([] { JtagCheckTargetCore(); });
        // Only the device mismatch text is looked for, so other messages do not decide the case.
        EXPECT_EQ(error.find("The selected device does not match the target device") != std::string::npos,
                  !c.accepted)
            << c.device << " " << c.pid1 << " " << c.pid2 << ": " << error;
    }
}

// Where the ROM table is looked for depends on the core, and the components it lists are probed
// too.
TEST_F(FacadeSession, RomTableIsFoundWhereTheCoreHasIt)
{
    // A Cortex-M3 of revision 1 has no ROM table: even a device that would not match connects.
    UseTarget({"--cpu", "Cortex-M3", "--device", "STM32F103RB"});
    Board(0x411FC231, 0x54, 0x0B);
    EXPECT_EQ(ErrorOf([] { JtagCheckTargetCore(); }), "");
    // The table is not read, so the device check cannot run.
    EXPECT_FALSE(Read(kRomTable + 0xFE4));

    UseTarget({"--cpu", "Cortex-M7", "--device", "STM32F767ZI"});
    driver.memory.clear();
    driver.log.clear();
    // This Cortex-M7 has its table at 0xE00FE000, and the check reads the ids there.
    Board(0x411FC270, 0xB4, 0x0B, 0xE00FE000);
    EXPECT_EQ(ErrorOf([] { JtagCheckTargetCore(); }), "");
    EXPECT_TRUE(Read(0xE00FEFE4));

    // The components the table names are read as well (their ids are not used).
    UseTarget({"--cpu", "Cortex-M4"});
    driver.log.clear();
    Board(kCpuIdM4);
    // The first entry points at the SCS, whose id block at 0xE000EFD0 is then read.
    Word(kRomTable, 0xFFF0F003);     // the SCS at 0xE000E000
    Word(kRomTable + 4, 0xFFF02002); // not present
    JtagCheckTargetCore();
    EXPECT_TRUE(Read(0xE000EFD0));
    // The second entry is marked absent, so the id block at 0xE0001FD0 is not read.
    EXPECT_FALSE(Read(0xE0001FD0));
}

// Connect reads the stored step setting, connects the probe, then checks the core and lets the
// probe handle breakpoints.
TEST_F(FacadeSession, ConnectReadsTheStepSettingConnectsChecksAndHandsBreakpointsToTheProbe)
{
    // Settings stored here must not reach other tests.
    ZEL_IN_OWN_PROCESS();
    UxPersistentStorage::Open("Debug").Store("StLinkDriver", "CStepIntDis", int32_t{1});
    Board(kCpuIdM4);
    // Runs inside the probe's connect: the CPUID is not yet read, showing the check comes
    // afterwards.
    driver.onConnect = [this]
    { EXPECT_TRUE(Read(0xE000ED00) == false) << "the core is checked after connecting"; };
    EXPECT_FALSE(ProbeHandlesBreakpoints());
    EXPECT_EQ(JtagConnect(), 0);
    EXPECT_EQ(driver.connects, 1);
    EXPECT_TRUE(Read(0xE000ED00));
    EXPECT_EQ(JtagGetCStepIntDis(), 1);
    EXPECT_TRUE(ProbeHandlesBreakpoints());
}

// Whatever stops the connect, the probe's session it opened is closed again before the failure
// goes on: a library left open would outlive the session with the driver's handlers.
TEST_F(FacadeSession, ConnectStopsAtAProbeFailureOrAWrongCoreAndClosesTheProbeSession)
{
    // Three ways the connect fails: a probe result, an error raised during the connect, and a
    // wrong core; each adds one disconnect.
    driver.connectResult = 5;
    EXPECT_EQ(JtagConnect(), 5);
    EXPECT_FALSE(Read(0xE000ED00)) << "no core check on a probe that did not connect";
    EXPECT_EQ(driver.disconnects, 1);

    driver.connectResult = 0;
    driver.onConnect = [] { ThrowError("The probe lost the target."); };
    EXPECT_NE(ErrorOf([] { JtagConnect(); }).find("lost the target"), std::string::npos);
    EXPECT_EQ(driver.disconnects, 2);

    driver.onConnect = nullptr;
    UseTarget({"--cpu", "Cortex-M3"});
    Board(kCpuIdM4);
    EXPECT_NE(ErrorOf([] { JtagConnect(); }).find("Selected core (Cortex-M3)"), std::string::npos);
    EXPECT_EQ(driver.disconnects, 3);
}

// An old STM32 revision shows a message box whose category holds the project name, so the user can
// silence it per project.
TEST_F(FacadeSession, OldStm32RevisionIsAWarningTheUserMaySilence)
{
    // Answers only $PROJ_FNAME$; its value shows that only the last extension is dropped in the
    // category key.
    struct ProjectName : UxArgVarExpander
    {
        bool Expand(std::string& text) override
        {
            if (text != "$PROJ_FNAME$")
                return false;
            text = "blinky.v2.ewp";
            return true;
        }
    };
    UxSetUsingMode(UxUsingMode::IDE);
    UseTarget({"--cpu", "Cortex-M3", "--device", "STM32F103RB"});
    Board(kCpuIdM3r2);
    // The revision word at 0xE0042000 that brings the warning.
    Word(0xE0042000, 0x20010410);
    const size_t before = UxRecordedMessageBoxes().size();
    {
        // The expander lives only for this connect; the third connect has no project name.
        ProjectName project;
        EXPECT_EQ(JtagConnect(), 0);
    }
    const auto boxes = UxRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), before + 1);
    ASSERT_TRUE(boxes.back().category.has_value());
    EXPECT_EQ(boxes.back().category->Key(), "STM32RevBZ_blinky.v2");
    EXPECT_NE(boxes.back().text.find("Revision B and Z of STM32 medium density devices"), std::string::npos);

    // This value raises no box, so the count stays where it was.
    Word(0xE0042000, 0x10010410); // a later revision
    EXPECT_EQ(JtagConnect(), 0);
    EXPECT_EQ(UxRecordedMessageBoxes().size(), before + 1);

    Word(0xE0042000, 0x20000410);
    // Again a value that warns, but with no project name the connect fails.
    EXPECT_NE(ErrorOf([] { JtagConnect(); }).find(LoadStr(TdText::ProjectNameUnknown)), std::string::npos)
        << "without a project name the warning cannot be given";
}

// One row: the core, what the probe offers, the mode, the engine lines expected from the provider,
// and which engines end up chosen.
struct EngineCase
{
    const char* cpu;
    bool tracePresent;
    bool swoSupported;
    UxUsingMode mode;
    std::vector<std::string> initialised;
    bool traceChosen;
    bool swoChosen;
    // Lets gtest print a readable row when a case fails.
    friend void PrintTo(const EngineCase& c, std::ostream* out)
    {
        *out << c.cpu << (c.tracePresent ? " trace" : "") << (c.swoSupported ? " swo" : "") << " mode "
             << static_cast<int>(c.mode);
    }
};

class FacadeEngines : public FacadeSession, public testing::WithParamInterface<EngineCase>
{
};

TEST_P(FacadeEngines, ConnectChoosesTheEnginesOfTheCoreAndStartsTheirSessions)
{
    const EngineCase& c = GetParam();
    FakeTraceEngineProvider provider;
    SetTraceEngineProvider(&provider);
    UxSetUsingMode(c.mode);
    UseTarget({"--cpu", c.cpu});
    // Each core gets a matching CPUID so the core check passes.
    Board(c.cpu == std::string("Cortex-M0+")  ? kCpuIdM0Plus
          : c.cpu == std::string("Cortex-M3") ? kCpuIdM3r2
                                              : kCpuIdM4);
    driver.tracePresent = c.tracePresent;
    driver.swoSupported = c.swoSupported;
    EXPECT_EQ(JtagConnect(), 0);
    EXPECT_EQ(provider.log.lines, c.initialised);
    EXPECT_EQ(JtagTraceEngineChosen(), c.traceChosen);
    EXPECT_EQ(JtagSwoEngineChosen(), c.swoChosen);
    EXPECT_EQ(JtagEndSession(), 0);
}

// Batch mode starts no engine; ARM7TDMI gets ETM but no SWO even when supported; without trace
// present only SWO starts.
INSTANTIATE_TEST_SUITE_P(
    Cores, FacadeEngines,
    testing::Values(
        EngineCase{
            "Cortex-M4", true, true, UxUsingMode::Testing, {"ETM3 Initialize", "SWO Initialize"}, true, true},
        EngineCase{"Cortex-M3", true, false, UxUsingMode::IDE, {"ETM3 Initialize"}, true, false},
        EngineCase{"Cortex-M0+", true, false, UxUsingMode::Testing, {"MTB Initialize"}, true, false},
        EngineCase{"ARM7TDMI", true, true, UxUsingMode::Testing, {"ETM Initialize"}, true, false},
        EngineCase{"Cortex-M4", true, true, UxUsingMode::Batch, {}, false, false},
        EngineCase{"Cortex-M4", false, true, UxUsingMode::Testing, {"SWO Initialize"}, false, true}),
    [](const testing::TestParamInfo<EngineCase>& info) { return "case" + std::to_string(info.index); });

// No provider is set, so no engine is chosen and every hook is a no-op; even with SWO available
// nothing is read.
TEST_F(FacadeSession, WithoutTraceEnginesTheHooksDoNothing)
{
    driver.tracePresent = true;
    driver.swoSupported = true;
    driver.swoAvailable = true;
    Board(kCpuIdM4);
    EXPECT_EQ(JtagConnect(), 0);
    EXPECT_FALSE(JtagTraceEngineChosen());
    EXPECT_FALSE(JtagSwoEngineChosen());
    JtagTraceConfigure();
    JtagTraceStart();
    JtagTraceStop();
    EXPECT_EQ(JtagTraceFetch(1, 1), 0);
    JtagTraceResetBuffer();
    EXPECT_FALSE(JtagTraceIsExceptionEntry(0x8000000));
    EXPECT_EQ(JtagTraceClearResources(), 0);
    EXPECT_FALSE(JtagPollSwo(false));
    EXPECT_EQ(driver.swoReads, 0);
    EXPECT_EQ(JtagEndSession(), 0);
}

// Configure, start and stop run SWO first then ETM3; power starts after both; shutdown runs ETM3,
// SWO, power in that order.
TEST_F(FacadeSession, HooksDriveTheActiveEnginesInOrderUnlessTraceIsSuspended)
{
    FakeTraceEngineProvider provider;
    provider.powerSwitchedOn = true;
    SetTraceEngineProvider(&provider);
    driver.tracePresent = true;
    driver.swoSupported = true;
    driver.swoAvailable = true;
    driver.hiSpeedPower = true;
    Board(kCpuIdM4);
    ASSERT_EQ(JtagConnect(), 0);
    EXPECT_EQ(provider.log.lines, (std::vector<std::string>{"ETM3 Initialize", "SWO Initialize with power"}));

    provider.log.lines.clear();
    // ETM3's fetch runs last and its 7 is what `JtagTraceFetch` returns.
    provider.etm3.fetchResult = 7;
    JtagTraceConfigure();
    JtagTraceStart();
    JtagTraceStop();
    EXPECT_EQ(JtagTraceFetch(1, 0), 7) << "the last engine asked answers";
    EXPECT_EQ(provider.log.lines,
              (std::vector<std::string>{"SWO RunConfigureMacro", "ETM3 RunConfigureMacro", "SWO Start",
                                        "ETM3 Start", "Power Start", "SWO Stop", "ETM3 Stop",
                                        "SWO FetchAfterStop", "ETM3 FetchAfterStop 1 0"}));
    EXPECT_EQ(driver.calls, std::vector<std::string>{"StopPowerSampling"})
        << "power sampled on the probe's clock stops with the target";

    provider.log.lines.clear();
    // While suspended no hook reaches an engine and the fetch answers 0.
    JtagSetTraceSuspended(true);
    JtagTraceConfigure();
    JtagTraceStart();
    JtagTraceStop();
    EXPECT_EQ(JtagTraceFetch(1, 0), 0);
    JtagTraceResetBuffer();
    EXPECT_TRUE(provider.log.lines.empty());
    JtagSetTraceSuspended(false);

    // Filter resources reach ETM3; the comparator call logs nothing.
    JtagTraceAddFilterResource(3, 1, true);
    JtagTraceSetAddressComparator(0, 0x100, 1, 4);
    EXPECT_EQ(provider.log.lines, std::vector<std::string>{"ETM3 AddEnable 3 1 pair"})
        << "address comparators are the ETM engine's alone";

    provider.log.lines.clear();
    EXPECT_EQ(JtagEndSession(), 0);
    EXPECT_EQ(provider.log.lines,
              (std::vector<std::string>{"ETM3 Shutdown", "SWO Shutdown", "Power Shutdown", "Power deleted"}));
    // Shutdown deletes the power engine and clears SWO's pointer to it.
    EXPECT_EQ(provider.swo.power, nullptr);
    EXPECT_EQ(driver.disconnects, 1);
}

// The wait feeds SWO data to the engine as it comes, marks only the first data of a wait, then
// drains and writes an end marker after the stop.
TEST_F(FacadeSession, WaitFeedsSwoDataToTheEngineAndDrainsItAfterTheStop)
{
    // The probe's record is made at the first poll of the load.
    ZEL_IN_OWN_PROCESS();
    FakeTraceEngineProvider provider;
    SetTraceEngineProvider(&provider);
    driver.swoSupported = true;
    Board(kCpuIdM4);
    ASSERT_EQ(JtagConnect(), 0);
    provider.log.lines.clear();

    driver.halted = false;
    // The core halts after two polls; the empty chunk feeds nothing, so three feeds carry 1..5.
    driver.haltAfterPolls = 2;
    driver.swoChunks = {{1, 2}, {}, {3}, {4, 5}};
    EXPECT_EQ(JtagWaitForStop(nullptr, true), 0);
    EXPECT_EQ(provider.swo.fed, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(provider.swo.firstPolls, (std::vector<bool>{true, false, false}))
        << "only the first data of a wait";
    EXPECT_EQ(provider.log.lines, std::vector<std::string>{"SWO end marker"});
    EXPECT_NE(provider.swo.probeBuffer, nullptr) << "the probe's record was handed to the engine";

    // Data that never stops coming is read for five seconds after the stop, then left. The
    // drain reads without sleeping: here each look at the clock takes a millisecond.
    WinSetTickSource([] { return FakeTime::now += 1; });
    driver.halted = false;
    driver.isHaltedCalls = 0;
    driver.swoEndless = {0x55};
    provider.swo.fed.clear();
    EXPECT_EQ(JtagWaitForStop(nullptr, true), 0);
    EXPECT_NE(ShownMessages::Instance().All().find(LoadStr(TdText::SwoDrainTimeout)), std::string::npos);
    EXPECT_EQ(provider.log.lines.back(), "SWO end marker");

    // While trace is suspended the wait reads no SWO.
    driver.halted = false;
    driver.isHaltedCalls = 0;
    const int reads = driver.swoReads;
    JtagSetTraceSuspended(true);
    EXPECT_EQ(JtagWaitForStop(nullptr, true), 0);
    EXPECT_EQ(driver.swoReads, reads);
    JtagSetTraceSuspended(false);
    EXPECT_EQ(JtagEndSession(), 0);
}

// Ending a connected session stores both settings; without a connection nothing is stored, but the
// probe is disconnected each time.
TEST_F(FacadeSession, EndSessionStoresTheSettingsAndAlwaysDisconnects)
{
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    JtagSetCStepIntDis(1);
    EXPECT_EQ(JtagEndSession(), 0);
    int32_t stored = 0;
    EXPECT_TRUE(storage.Load("StLinkDriver", "CStepIntDis", stored));
    EXPECT_EQ(stored, 1);
    EXPECT_TRUE(storage.Load("StLinkDriver", "LeaveTargetRunning", stored));
    EXPECT_EQ(driver.disconnects, 1);

    storage.DeleteSection("StLinkDriver");
    // Marks the probe as not connected, so nothing is stored.
    driver.connected = false;
    EXPECT_EQ(JtagEndSession(), 0);
    EXPECT_FALSE(storage.HasKey("StLinkDriver", "CStepIntDis")) << "nothing stored without a connection";
    EXPECT_EQ(driver.disconnects, 2);
    // The step setting goes back to off for later tests.
    JtagSetCStepIntDis(0);
}

// An engine whose shutdown raises: the error reaches the caller, yet the probe disconnects and the
// engines are forgotten.
TEST_F(FacadeSession, EndSessionDisconnectsWhenAnEngineFailsAndPassesTheErrorOn)
{
    struct FailingProvider : FakeTraceEngineProvider
    {
        struct FailingEtm3 : FakeInstructionEngine
        {
            using FakeInstructionEngine::FakeInstructionEngine;
            void Shutdown() override { ThrowError("The trace settings could not be saved."); }
        };
        FailingEtm3 failing{"ETM3", log};
        TdTraceEngine* Etm3Engine() override { return &failing; }
    };
    FailingProvider provider;
    SetTraceEngineProvider(&provider);
    driver.tracePresent = true;
    Board(kCpuIdM4);
    ASSERT_EQ(JtagConnect(), 0);
    EXPECT_THROW(JtagEndSession(), DbuErrorException);
    EXPECT_EQ(driver.disconnects, 1);
    provider.log.lines.clear();
    JtagTraceStart();
    EXPECT_TRUE(provider.log.lines.empty()) << "the ended session's engines are forgotten";
}

// Parsing hands the options to the probe, turns a stored 5 into 1, and sets the probe property as
// a 4-byte little-endian 1.
TEST_F(FacadeSession, OptionsReadTheProbesOptionsAndTheLeaveRunningSetting)
{
    ZEL_IN_OWN_PROCESS();
    UxPersistentStorage::Open("Debug").Store("StLinkDriver", "LeaveTargetRunning", int32_t{5});
    const char* argv[] = {"--cpu", "Cortex-M4", "--jlink_no_sleep"};
    EXPECT_EQ(JtagParseOptions(3, argv), 0);
    EXPECT_EQ(driver.optionsParsed, 1);
    EXPECT_EQ(JtagGetLeaveTargetRunning(), 1) << "any non-zero value is on";
    const std::vector<uint8_t> one = {1, 0, 0, 0};
    EXPECT_EQ(driver.properties["leave_target_running"], one);

    // Without sleeping the wait polls on at once.
    std::vector<uint32_t> sleeps;
    // The hook lambda captures nothing and reaches the vector through this static pointer.
    static std::vector<uint32_t>* recorded;
    recorded = &sleeps;
    WinSetSleepHook([](uint32_t milliseconds) { recorded->push_back(milliseconds); });
    driver.halted = false;
    driver.haltAfterPolls = 3;
    EXPECT_EQ(JtagWaitForStop(nullptr, true), 0);
    // With --jlink_no_sleep the three polls run with no sleep recorded.
    EXPECT_TRUE(sleeps.empty());
}

// Only an LM3 device with strategy 0 and a matching class word runs its own reset sequence instead
// of the probe's reset.
TEST_F(FacadeSession, ResetOfAnLm3DeviceRunsItsOwnSequence)
{
    struct Case
    {
        const char* device;
        uint32_t strategy;
        uint32_t deviceClass;
        bool sequence;   // the device's own sequence replaces the probe's reset
        bool clockReset; // 1 written to the clock reset register
    };
    // Rows 1 and 2 run the sequence; the class word 0x10040202 gets the clock reset write but the
    // probe's reset; strategy 1 and a non-LM3 device get neither.
    const Case cases[] = {
        {"LM3S6965", 0, 0x10040203, true, true},   {"lm3s811", 0, 0x10060002, true, true},
        {"LM3S6965", 0, 0x10040202, false, true},  {"LM3S6965", 0, 0x10050000, false, false},
        {"LM3S6965", 1, 0x10040203, false, false}, {"STM32F103RB", 0, 0x10040203, false, false},
    };
    for (const Case& c : cases)
    {
        UseTarget({"--cpu", "Cortex-M3", "--device", c.device});
        driver.memory.clear();
        driver.log.clear();
        driver.hwResets = 0;
        Word(0x400FE800, c.deviceClass);
        EXPECT_EQ(JtagHwReset(0, c.strategy), 0);
        EXPECT_EQ(driver.hwResets, c.sequence ? 0 : 1) << c.device << " " << c.deviceClass;
        // The low byte 1 at 0xE000ED0C is the system reset request the sequence writes.
        EXPECT_EQ(driver.At(0xE000ED0C) == 0x01, c.sequence) << c.device << ": system reset requested";
        EXPECT_EQ(driver.At(0x400FE0F0) == 1, c.clockReset) << c.device;
    }
}

// With the flash controller word at 0x400FD008 stuck at 1, the sequence raises
// DeviceResetSequenceStuck before requesting a reset.
TEST_F(FacadeSession, Lm3SequenceGivesUpOnAFlashControllerThatStaysBusy)
{
    UseTarget({"--cpu", "Cortex-M3", "--device", "LM3S6965"});
    Word(0x400FE800, 0x10040203);
    Word(0x400FD008, 0x1);
    driver.onIsHalted = nullptr;
    const std::string error = ErrorOf([] { JtagHwReset(0, 0); });
    EXPECT_NE(error.find(LoadStr(TdText::DeviceResetSequenceStuck)), std::string::npos) << error;
    EXPECT_EQ(driver.At(0xE000ED0C), 0) << "the sequence ended before the reset request";
}

// Tests the software-breakpoint detection breakpoint through a replaceable maker and a simulated
// kernel whose log receives warnings.
class DetectionBreakpoint : public FacadeSession
{
protected:
    // Each live instance is tracked in `alive` by address and removed when destroyed, showing
    // which breakpoints exist.
    struct Made : TdDetectionBreakpoint
    {
        explicit Made(const DkLocation& at) { alive.push_back(at.address); }
        ~Made() override { alive.erase(std::find(alive.begin(), alive.end(), address)); }
        uint64_t address = 0;
        static inline std::vector<uint64_t> alive;
    };
    // Records the name each breakpoint was made with and stamps its address.
    static std::unique_ptr<TdDetectionBreakpoint> Make(const DkLocation& at, const std::string& name)
    {
        names.push_back(name);
        auto made = std::make_unique<Made>(at);
        made->address = at.address;
        return made;
    }
    static inline std::vector<std::string> names;

    // The static records are cleared so each test sees only its own breakpoints.
    void SetUp() override
    {
        FacadeSession::SetUp();
        ASSERT_EQ(BindKernel(kernel.Table()), 0);
        Made::alive.clear();
        names.clear();
    }
    // Deletes any breakpoint left and drops the maker before the base teardown.
    void TearDown() override
    {
        JtagDeleteDetectionBreakpoint();
        SetDetectionBreakpointMaker(nullptr);
        FacadeSession::TearDown();
    }
    // Passes the location through --drv_restore_breakpoints and places the breakpoint from it.
    void Place(const char* location)
    {
        UseTarget({"--cpu", "Cortex-M4", "--drv_restore_breakpoints", location});
        JtagSetupSoftwareBreakpointDetection();
    }
    // Joins the kernel's log lines so a test can search all warnings at once.
    std::string KernelLog()
    {
        std::string all;
        for (const KsLogLine& line : kernel.Model().LogLines())
            all += line.text + "\n";
        return all;
    }
    KernelSim kernel;
};

// The odd address 0x8000121 is placed at 0x8000120; placing again deletes the previous breakpoint
// first.
TEST_F(DetectionBreakpoint, IsPlacedAtTheEvenAddressAndReplacedByTheNextOne)
{
    SetDetectionBreakpointMaker(&Make);
    Place("0x8000121");
    EXPECT_EQ(Made::alive, std::vector<uint64_t>{0x8000120});
    EXPECT_EQ(names, std::vector<std::string>{"Update software breakpoints trigger"});
    Place("0x8000200");
    EXPECT_EQ(Made::alive, std::vector<uint64_t>{0x8000200}) << "the old one is deleted";
    JtagDeleteDetectionBreakpoint();
    EXPECT_TRUE(Made::alive.empty());
}

// An unknown symbol or a breakpoint that cannot be made is logged as a warning; with no option
// nothing is placed.
TEST_F(DetectionBreakpoint, LocationsThatCannotBeUsedAreWarnings)
{
    SetDetectionBreakpointMaker(&Make);
    Place("no_such_symbol");
    EXPECT_NE(KernelLog().find("no_such_symbol given to --drv_restore_breakpoints was not found"),
              std::string::npos)
        << KernelLog();
    EXPECT_TRUE(Made::alive.empty());

    SetDetectionBreakpointMaker(nullptr); // the breakpoint cannot be made or set
    Place("0x8000120");
    EXPECT_NE(KernelLog().find("could not be set at 0x8000120"), std::string::npos) << KernelLog();

    UseTarget({"--cpu", "Cortex-M4"});
    JtagSetupSoftwareBreakpointDetection();
    EXPECT_TRUE(Made::alive.empty()) << "nothing without the option";
}

} // namespace
