// A user's debug session from end to end: the host's session runner loads libtalvik.so by its
// path and drives it through the kernel stand-in; the driver reaches the simulated board through
// the ST-LINK library's stand-in and runs the test firmware on it.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace
{

using SessionOutcome = VeskSessionOutcome;

class WholeSession : public TalvikBoardSession
{
protected:
    // The firmware moved to addresses where the board has no memory: every segment's address
    // raised by 0x58000000 (flash to 0x60000000, RAM to 0x78000000).
    static std::string ProgramOutsideTheBoard()
    {
        std::ifstream in(ZEL_FIRMWARE_ELF, std::ios::binary);
        std::vector<char> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto word = [&elf](size_t at) -> uint32_t& { return *reinterpret_cast<uint32_t*>(elf.data() + at); };
        const uint32_t programHeaders = word(28);
        const uint16_t entrySize = *reinterpret_cast<uint16_t*>(elf.data() + 42);
        const uint16_t count = *reinterpret_cast<uint16_t*>(elf.data() + 44);
        constexpr uint32_t kLoad = 1;
        for (uint16_t i = 0; i < count; ++i)
        {
            const size_t header = programHeaders + size_t{i} * entrySize;
            if (word(header) != kLoad)
                continue;
            word(header + 8) += 0x58000000;  // virtual address
            word(header + 12) += 0x58000000; // physical address
        }
        const std::string path = testing::TempDir() + "outside.elf";
        std::ofstream(path, std::ios::binary).write(elf.data(), static_cast<std::streamsize>(elf.size()));
        return path;
    }
};

// Connect, download with verification, reset to the vector table, step, run, stop from the
// user-interface thread, variables and registers, a macro, and a clean end.
TEST_F(WholeSession, UserDebugsTheFirmwareFromConnectToEnd)
{
    ZEL_IN_OWN_PROCESS();
    const std::string macro =
        VeskMacroFile("probe.mac", "__probeType(\"ST-LINK\");\n__jtagCP15IsPresent();\n");
    const SessionOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "verify", "reset", "registers", "step 3", "go", "sleep 300ms", "stop",
             "print g_counter", "print g_calls", "read 0x20000000 16", "write 0x20000100 0x12345678 4",
             "read 0x20000100 4", "macro " + macro},
            {"--cpu", "Cortex-M4", "--drv_verify_download", "all"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    for (const char* expected : {"DbDriverInit: 0", "DbOptionsParse: 0", "DbSetupComplete: 0",
                                 "DbSessionStart: 0", "loaded ", "verified ", "the target holds the program",
                                 "DbTargetReset: 0", "stepped 3 instruction(s): PC 0x08", "target running",
                                 "target halted: DbTargetGo answered 0 (stopped)", "g_counter = ",
                                 "0x20000100: 78 56 34 12", "ran macro file", "DbDriverExit: 0"})
        EXPECT_TRUE(Has(run.out, expected)) << expected;
    EXPECT_FALSE(Has(run.shown, "Verification error")) << "the download verified without a difference";
    EXPECT_FALSE(Has(run.shown, "not available"));
}

// The driver's own verification compares the target with the image and names each difference.
TEST_F(WholeSession, VerificationNamesTheByteTheBoardHoldsWrongly)
{
    ZEL_IN_OWN_PROCESS();
    const SimImage image = SimImage::FromElf(ZEL_FIRMWARE_ELF);
    board->Load(image);
    board->PowerOn();
    // One byte of the code differs from the program: verification without download finds it.
    const uint32_t corrupted = board->Config().flashBase + 0x40;
    uint32_t word = 0;
    ASSERT_TRUE(board->ReadMemory(corrupted, 1, word));
    ASSERT_TRUE(board->WriteMemory(corrupted, 1, word ^ 0x5A));
    const SessionOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF},
            {"--cpu", "Cortex-M4", "--drv_suppress_download", "--drv_verify_download", "all"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_TRUE(Has(run.shown, "Verification error at address 0x08000040")) << run.shown;
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// A board that waits in reset for the probe leaves it as the ST-LINK attaches: the connect finds
// the core halted at once, instead of asking a core in reset to halt until its time limit.
TEST_F(WholeSession, TalvikConnectsToABoardWaitingInResetAtOnce)
{
    ZEL_IN_OWN_PROCESS();
    StlinkSim_ClearBlocks();
    const SessionOutcome run = Run({"registers"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(StlinkSim_BlockCount(), 400u)
        << "the session's requests to the probe, connect and end included";
}

// The host's own breakpoint through DbBreakSet: the firmware stops at it on the board each time
// it passes, and runs freely once it is cleared.
TEST_F(WholeSession, HostBreakpointStopsTheFirmwareUntilItIsCleared)
{
    ZEL_IN_OWN_PROCESS();
    const SessionOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "reset", "break Accumulate", "go", "wait 60s", "print g_calls", "go",
             "wait 60s", "print g_calls", "clear 1", "break LoopBody", "go", "wait 60s", "print g_calls"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    // The host learns its own breakpoint from the go's hit list, by its handle.
    for (const char* expected : {"DbBreakSet Accumulate (0x08", "): 0, handle 1", "g_calls = 0",
                                 "DbTargetGo answered 0 (stopped), at host breakpoint 1, PC", "g_calls = 1",
                                 "DbBreakClear 1: 0", "): 0, handle 2", "g_calls = 2", "DbDriverExit: 0"})
        EXPECT_TRUE(Has(run.out, expected)) << expected;
    size_t stopsInAccumulate = 0;
    for (size_t at = run.out.find("(Accumulate"); at != std::string::npos;
         at = run.out.find("(Accumulate", at + 1))
        ++stopsInAccumulate;
    // Cleared, the breakpoint lets the call pass: the next halt is at the next loop's start.
    EXPECT_EQ(stopsInAccumulate, 2u) << "two halts at the breakpoint, then one in LoopBody";
}

// The driver core's own macro functions from a setup macro file: the probe type, its speed, a
// hardware reset, a sleep, and a run to a hardware breakpoint on the board.
TEST_F(WholeSession, SystemMacrosWorkFromAMacroFile)
{
    ZEL_IN_OWN_PROCESS();
    const std::optional<uint32_t> accumulate = SimImage::FromElf(ZEL_FIRMWARE_ELF).Symbol("Accumulate");
    ASSERT_TRUE(accumulate.has_value());
    char runTo[96];
    std::snprintf(runTo, sizeof runTo, "__hwRunToBreakpoint(0x%X, 10000);\n", *accumulate & ~1u);
    const std::string macro = VeskMacroFile("setup.mac", std::string("__driverType(\"STLINK\");\n"
                                                                     "__driverType(\"jlink\");\n"
                                                                     "__emulatorSpeed(4000000);\n"
                                                                     "__hwReset(0);\n"
                                                                     "__sleep(20000);\n"
                                                                     "__getTracePortSize();\n"
                                                                     "__restoreSoftwareBreakpoints();\n") +
                                                             runTo);
    const SessionOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "macro " + macro, "registers"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    for (const char* expected : {"__driverType: status 0, result 1", "__driverType: status 0, result 0",
                                 "__emulatorSpeed: status 0, result ", "__hwReset: status 0, result 0",
                                 "__sleep: status 0, result 0", "__getTracePortSize: status 0, result 0",
                                 "__restoreSoftwareBreakpoints: status 0, result 0",
                                 "__hwRunToBreakpoint: status 0, result ", "ran macro file"})
        EXPECT_TRUE(Has(run.out, expected)) << expected;
    EXPECT_FALSE(Has(run.out, "__hwRunToBreakpoint: status 0, result -2")) << "the breakpoint was reached";
    char pc[32];
    std::snprintf(pc, sizeof pc, "PC    0x%08X", *accumulate & ~1u);
    EXPECT_TRUE(Has(run.out, pc)) << "the core halted at the breakpoint";
}

// __emulatorSpeed answers the speed the probe uses after the call, in Hz: the ST-LINK's fastest
// SWD clock not above the request, its slowest below every clock.
TEST_F(WholeSession, EmulatorSpeedAnswersTheSpeedInUseAfterTheCall)
{
    ZEL_IN_OWN_PROCESS();
    const std::string macro = VeskMacroFile("speed.mac", "__emulatorSpeed(500);\n"
                                                         "__emulatorSpeed(4000000);\n"
                                                         "__emulatorSpeed(1000000);\n");
    const SessionOutcome run = Run({"macro " + macro}, {"--cpu", "Cortex-M4", "--drv_interface", "SWD"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(VeskMacroCallLines(run.out, "__emulatorSpeed"),
              (std::vector<std::string>{"__emulatorSpeed: status 0, result 5000",
                                        "__emulatorSpeed: status 0, result 4000000",
                                        "__emulatorSpeed: status 0, result 950000"}));
}

struct BadInput
{
    const char* name;
    std::vector<std::string> lines;
    const char* shown;
};

class WholeSessionBadInput : public WholeSession, public testing::WithParamInterface<BadInput>
{
};

// Bad input ends in a clear error; the session still ends cleanly.
TEST_P(WholeSessionBadInput, IsRefusedClearlyAndTheSessionEndsCleanly)
{
    ZEL_IN_OWN_PROCESS();
    const BadInput& c = GetParam();
    std::vector<std::string> lines = c.lines;
    for (std::string& line : lines)
        if (line == "macro BAD")
            line = "macro " + VeskMacroFile("bad.mac", "__probeType();\n");
        else if (line == "load OUTSIDE")
            line = "load " + ProgramOutsideTheBoard();
    const SessionOutcome run = Run(lines);
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.shown, c.shown)) << c.shown;
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeSessionBadInput,
    testing::Values(BadInput{"MissingElf", {"load /no/such/app.elf"}, "cannot load '/no/such/app.elf'"},
                    BadInput{"ImageOutsideTheBoard",
                             {"load OUTSIDE"},
                             "The download could not write the image at 0x60000000"},
                    BadInput{"UnmappedRead",
                             {"load " ZEL_FIRMWARE_ELF, "read 0x60000000 16"},
                             "cannot read 16 bytes at 0x60000000"},
                    BadInput{"MacroWithWrongArguments", {"load " ZEL_FIRMWARE_ELF, "macro BAD"}, "bad.mac"}),
    [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

} // namespace
