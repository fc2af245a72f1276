// vesk's commands as a user meets them, through each deliverable on the simulated board (behind
// both probe libraries' stand-ins, as `vesk --board` puts it): data breakpoints and what their
// stops say, the reasons of other stops, registers written from a script, user breakpoints
// listed, enabled, disabled and deleted, places given as expressions, print's formats, the
// registers of cores with and without an FPU, and the host's own breakpoints cleared at the end.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "SessionPrintedText.h"

#include "abi/DkKernelFunctions.h"
#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "kernel/KernelSim.h"
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "vesk/VeskRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string HexWord(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

uint32_t CommandSymbol(const char* elf, const std::string& name)
{
    const std::optional<uint32_t> address = SimImage::FromElf(elf).Symbol(name);
    EXPECT_TRUE(address.has_value()) << name;
    return address.value_or(0);
}

struct Deliverable
{
    const char* name;
    const char* library;
    std::vector<std::string> options; // after --cpu
};

const Deliverable kTalvik{"Talvik", "libtalvik.so", {}};
const Deliverable kOrbeck{
    "Orbeck", "liborbeck.so", {"--drv_communication", "USB0", "--drv_interface", "SWD"}};

// The firmware loaded and run into main (its start-up code has cleared and set up its data).
const std::vector<std::string> kInMain = {
    "load " ZEL_FIRMWARE_ELF, "reset", "break main", "go", "wait 20s", "clear 1"};

std::vector<std::string> InMain(std::vector<std::string> more)
{
    std::vector<std::string> lines = kInMain;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// A board behind both probe libraries' stand-ins, as `vesk --board` sets it up.
class VeskCommandsSession : public testing::TestWithParam<Deliverable>
{
protected:
    void SetUp() override { Attach(SimBoardConfig{}); }
    void TearDown() override
    {
        StlinkSim_AttachBoard(nullptr);
        JLinkSim_Reset();
    }

    void Attach(const SimBoardConfig& config)
    {
        StlinkSim_AttachBoard(nullptr);
        JLinkSim_Reset();
        board = std::make_unique<SimBoard>(config);
        StlinkSim_SetProbes({StlinkSimProbe{}});
        StlinkSim_AttachBoard(board.get());
        JLinkSim_AttachBoard(board.get());
    }

    VeskSessionOutcome Run(const std::vector<std::string>& lines, std::vector<std::string> extra = {},
                           const std::string& cpu = "Cortex-M4")
    {
        VeskRunOptions run;
        run.library = VeskLibraryPath(GetParam().library);
        run.driverOptions = {"--cpu", cpu};
        run.driverOptions.insert(run.driverOptions.end(), GetParam().options.begin(),
                                 GetParam().options.end());
        run.driverOptions.insert(run.driverOptions.end(), extra.begin(), extra.end());
        return RunVeskSession(std::move(run), lines);
    }

    std::unique_ptr<SimBoard> board;
};

// A data breakpoint set through the driver's ARM data kind stops the firmware at the write it
// watches, and the stop names it and its access; with a value it stops only when that value is
// written. Deleted, it no longer stops the firmware.
TEST_P(VeskCommandsSession, AWatchpointStopsAtTheAccessItWatchesAndTheStopNamesIt)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run =
        Run(InMain({"watch g_watched", "go", "wait 20s", "print g_watched == g_counter", "udelete 256",
                    "watch g_counter write 3", "go", "wait 20s", "print g_counter", "ulist", "udelete 257",
                    "go", "until g_counter >= 20 60s", "stop"}));
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "user breakpoint 256 watches g_watched at " +
                                 HexWord(CommandSymbol(ZEL_FIRMWARE_ELF, "g_watched")) + " (write)"));
    EXPECT_TRUE(Has(run.out,
                    "target halted: DbTargetGo answered 2 (stopped for the user), user breakpoint 256 "
                    "(watchpoint on g_watched, write access), PC 0x"));
    // The board halts one instruction after the access: still in LoopBody, the value written.
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(write access\), PC 0x[0-9A-F]{8} \(LoopBody\+0x)")));
    EXPECT_TRUE(Has(run.out, "g_watched == g_counter = 1"));
    EXPECT_TRUE(Has(run.out, "user breakpoint 256 deleted"));
    EXPECT_TRUE(Has(run.out, "user breakpoint 257 watches g_counter at " +
                                 HexWord(CommandSymbol(ZEL_FIRMWARE_ELF, "g_counter")) + " (write of 0x3)"));
    EXPECT_TRUE(Has(run.out, "user breakpoint 257 (watchpoint on g_counter, write access)"));
    EXPECT_TRUE(Has(run.out, "g_counter = 3")) << "the value watched for stopped it, the ones before did not";
    EXPECT_TRUE(Has(run.out, "user breakpoint 257: enabled, ")) << "ulist names the kind and what it watches";
    // Deleted, the watchpoint no longer stops the firmware: the last halt is the stop request.
    const std::vector<std::string> halts = VeskHaltLines(run.out);
    ASSERT_EQ(halts.size(), 4u) << "one line for each halt";
    EXPECT_TRUE(Has(halts.back(), "stopped on request")) << halts.back();
}

// A code breakpoint asked for on a variable is refused with what the user likely meant.
TEST_P(VeskCommandsSession, AUserCodeBreakpointOnAVariableIsRefusedAsData)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "ubreak g_watched"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.shown, "-c 2: g_watched is data (in .bss), not code"));
    EXPECT_TRUE(Has(run.shown, "watch g_watched stops on its accesses"));
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// A register in a location expression stands for its value: LR where the function returns to.
// The host's breakpoints still set at the end are cleared before the driver is told it ends.
TEST_P(VeskCommandsSession, ABreakpointAtARegisterIsAtItsValueAndHostBreakpointsAreClearedAtTheEnd)
{
    ZEL_IN_OWN_PROCESS();
    for (const std::string kind : {"break", "ubreak"})
    {
        SCOPED_TRACE(kind);
        const VeskSessionOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "reset", "break Accumulate", "go",
                                            "wait 20s", "clear 1", kind + " LR", "go", "wait 20s"});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        const std::vector<std::string> halts = VeskHaltLines(run.out);
        ASSERT_EQ(halts.size(), 2u);
        EXPECT_TRUE(Has(halts[1], "(LoopBody+0x")) << "it stopped where Accumulate returns to: " << halts[1];
        EXPECT_FALSE(Has(run.shown, "memory zone 0"));
        if (kind == "break")
        {
            EXPECT_TRUE(std::regex_search(
                run.out, std::regex(R"(DbBreakSet LR \(0x[0-9A-F]{7}[02468ACE]\): 0, handle 2)")))
                << "at the value, without the Thumb bit";
            // The breakpoint at LR was left set: vesk clears it before DbDriverExit.
            const size_t cleared = run.out.find("DbBreakClear 2: 0");
            ASSERT_NE(cleared, std::string::npos);
            EXPECT_LT(cleared, run.out.find("DbDriverExit: 0"));
        }
        EXPECT_FALSE(Has(run.shown, "still set")) << "no breakpoint was left in the target";
    }
}

// Registers written from a script reach the core: the PC moved to Accumulate runs from there.
TEST_P(VeskCommandsSession, RegistersWrittenFromAScriptReachTheCore)
{
    ZEL_IN_OWN_PROCESS();
    const uint32_t accumulate = CommandSymbol(ZEL_FIRMWARE_ELF, "Accumulate") & ~1u;
    const VeskSessionOutcome run = Run(InMain({"write R0 0x10", "print R0", "write r7 4294967295",
                                               "registers", "write PC " + HexWord(accumulate), "step",
                                               "write PRIMASK 1", "print PRIMASK", "write xPSR 0 2"}));
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1) << "a register takes no size";
    for (const std::string& text :
         {std::string("wrote R0: R0 = 0x00000010"), std::string("R0 = 0x00000010"),
          std::string("R7    0xFFFFFFFF"), "wrote PC: PC = " + HexWord(accumulate),
          std::string("stepped 1 instruction(s): PC "), std::string("(Accumulate+0x2)"),
          std::string("wrote PRIMASK: PRIMASK = 0x00000001"), std::string("PRIMASK = 0x00000001")})
        EXPECT_TRUE(Has(run.out, text)) << text;
    EXPECT_TRUE(Has(run.shown, "-c 15: a register is written whole: write xPSR VALUE, without a size"));
}

// User breakpoints from a script: listed with their state, disabled (the firmware runs past),
// enabled again (it stops), deleted.
TEST_P(VeskCommandsSession, UserBreakpointsAreListedEnabledDisabledAndDeleted)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run =
        Run(InMain({"ubreak Accumulate", "ulist", "udisable 256", "ulist", "go", "until g_calls >= 10 60s",
                    "stop", "uenable 256", "go", "wait 20s", "udelete 256", "ulist", "uenable 256"}));
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1) << "a deleted breakpoint cannot be enabled";
    const std::regex listed(R"(user breakpoint 256: enabled, [^,\n]+, [^\n]*Accumulate)");
    EXPECT_TRUE(std::regex_search(run.out, listed));
    EXPECT_TRUE(Has(run.out, "user breakpoint 256 disabled"));
    EXPECT_TRUE(Has(run.out, "user breakpoint 256: disabled"));
    const std::vector<std::string> halts = VeskHaltLines(run.out);
    ASSERT_EQ(halts.size(), 3u);
    EXPECT_TRUE(Has(halts[1], "stopped on request")) << "disabled, the breakpoint let the firmware run";
    EXPECT_TRUE(Has(run.out, "user breakpoint 256 enabled"));
    EXPECT_TRUE(Has(run.out, "(stopped for the user), user breakpoint 256, PC"));
    EXPECT_TRUE(Has(run.out, "user breakpoint 256 deleted\n> ulist\nno user breakpoints"));
    EXPECT_TRUE(Has(run.shown, "-c 19: there is no user breakpoint 256 (ulist lists them)"));
}

// Places as expressions in read and write, print's formats, registers in hexadecimal and a
// character array as its string.
TEST_P(VeskCommandsSession, PlacesAreExpressionsAndValuesPrintInTheFormatsAsked)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run = Run(
        InMain({"read &g_sample 4", "read g_sample.name 8", "write &g_array[2] 0xA5 1",
                "read \"&g_array[2]\" 1", "print g_array[2]", "print/x g_halfValue", "print /d g_byteValue",
                "print/t g_byteValue", "print/o g_byteValue", "print/c g_sample.name[0]", "print g_sample",
                "print PC", "print/d SP == SP", "read SP 4", "read g_nothing 4"}));
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    for (const std::string& text :
         {HexWord(CommandSymbol(ZEL_FIRMWARE_ELF, "g_sample")) + ": 07 00 00 00",
          std::string(": 73 61 6D 70 6C 65 72 00"),
          HexWord(CommandSymbol(ZEL_FIRMWARE_ELF, "g_array") + 8) + ": A5", std::string("g_array[2] = 165"),
          std::string("g_halfValue = 0x1234"), std::string("g_byteValue = 90"),
          std::string("g_byteValue = 0b01011010"), std::string("g_byteValue = 0132"),
          std::string("g_sample.name[0] = 's'"),
          std::string("g_sample = {id = 7, level = -3, flags = 1 '\\x01', name = \"sampler\"}"),
          "PC = " + HexWord(CommandSymbol(ZEL_FIRMWARE_ELF, "main") & ~1u), std::string("SP == SP = 1")})
        EXPECT_TRUE(Has(run.out, text)) << text;
    EXPECT_TRUE(Has(run.out, "> read SP 4\n0x2000")) << "a register's value is the place";
    EXPECT_TRUE(Has(run.shown, "-c 21: cannot read at g_nothing: unknown symbol 'g_nothing'"));
}

// The FPU's and the special registers are known on the cores that have them.
TEST_P(VeskCommandsSession, FpuAndSpecialRegistersAreKnownOnTheCoresThatHaveThem)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome m4 =
        Run({"load " ZEL_FIRMWARE_FPU_ELF, "reset", "write S3 0x3FC00000", "print S3", "print/x S3",
             "print FPSCR", "print PRIMASK", "print BASEPRI", "print FAULTMASK", "print CONTROL",
             "write PRIMASK 1", "print PRIMASK", "registers"},
            {"--fpu", "VFPv4_sp"});
    SCOPED_TRACE(m4.out + m4.shown);
    EXPECT_EQ(m4.status, 0);
    for (const char* text :
         {"S3 = 1.5", "S3 = 0x3FC00000", "FPSCR = 0x", "PRIMASK = 0x00000000", "BASEPRI = 0x",
          "FAULTMASK = 0x", "CONTROL = 0x", "wrote PRIMASK: PRIMASK = 0x00000001", "PRIMASK = 0x00000001"})
        EXPECT_TRUE(Has(m4.out, text)) << text;
    // The register list holds them too: the special registers a byte wide, the FPU's singles,
    // their double-word view and its status register.
    const std::string listed = m4.out.substr(m4.out.rfind("> registers"));
    for (const char* text : {"\nMSP   0x", "\nPSP   0x", "\nPRIMASK 0x01\n", "\nBASEPRI 0x", "\nFAULTMASK 0x",
                             "\nCONTROL 0x", "\nS0    0x", "\nS3    0x3FC00000\n", "\nS31   0x",
                             "\nD1    0x3FC00000", "\nD15   0x", "\nFPSCR 0x"})
        EXPECT_TRUE(Has(listed, text)) << text;
    EXPECT_TRUE(std::regex_search(listed, std::regex("\nD0    0x[0-9A-F]{16}\n"))) << "a double is 64 bits";

    // Without an FPU, and on an ARMv6-M core, the registers it lacks are unknown, and not listed.
    const VeskSessionOutcome noFpu = Run({"load " ZEL_FIRMWARE_ELF, "registers", "print S0"});
    EXPECT_TRUE(Has(noFpu.shown, "cannot print S0: unknown symbol 'S0'")) << noFpu.shown;
    EXPECT_TRUE(Has(noFpu.out, "\nFAULTMASK 0x")) << noFpu.out;
    EXPECT_FALSE(Has(noFpu.out, "\nS0 ")) << noFpu.out;
    EXPECT_FALSE(Has(noFpu.out, "\nFPSCR ")) << noFpu.out;
    SimBoardConfig m0plus;
    m0plus.core = SimCoreType::CortexM0Plus;
    m0plus.dpIdcode = 0x0BC11477;
    Attach(m0plus);
    const VeskSessionOutcome baseline = Run({"load " ZEL_FIRMWARE_M0PLUS_ELF, "reset", "registers",
                                             "print PRIMASK", "print CONTROL", "print BASEPRI"},
                                            {}, "Cortex-M0+");
    SCOPED_TRACE(baseline.out + baseline.shown);
    EXPECT_TRUE(Has(baseline.out, "PRIMASK = 0x"));
    EXPECT_TRUE(Has(baseline.out, "CONTROL = 0x"));
    EXPECT_TRUE(Has(baseline.shown, "cannot print BASEPRI: unknown symbol 'BASEPRI'"));
    EXPECT_TRUE(Has(baseline.out, "\nPRIMASK 0x") && Has(baseline.out, "\nCONTROL 0x"));
    EXPECT_FALSE(Has(baseline.out, "\nBASEPRI ") || Has(baseline.out, "\nFAULTMASK "));
}

// Each stop says why in words, on one line: the firmware's breakpoint instruction, a vector
// catch and the exception it caught, a stop the user asked for, the host's own breakpoint.
TEST_P(VeskCommandsSession, EachStopSaysWhyOnOneLine)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run =
        Run(InMain({"write g_bkptRequest 1", "go", "wait 20s", "go", "sleep 100ms", "stop", "break LoopBody",
                    "go", "wait 20s", "clear 2", "write g_faultRequest 1", "go", "wait 20s"}),
            {"--drv_catch_exceptions", "0x400"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> halts = VeskHaltLines(run.out);
    ASSERT_EQ(halts.size(), 5u) << "one line for each of the five halts";
    const auto at = [](const char* function) { return " (" + std::string(function) + ") at "; };
    EXPECT_TRUE(Has(halts[0], "at host breakpoint 1, PC 0x") && Has(halts[0], at("main"))) << halts[0];
    EXPECT_TRUE(Has(halts[1], "at the firmware's breakpoint instruction (BKPT 0x42), PC 0x") &&
                Has(halts[1], at("HitBreakpointInstruction")))
        << halts[1];
    EXPECT_TRUE(Has(halts[2], "(stopped), stopped on request, PC")) << halts[2];
    EXPECT_TRUE(Has(halts[3], "at host breakpoint 2, PC 0x") && Has(halts[3], at("LoopBody"))) << halts[3];
    EXPECT_TRUE(Has(halts[4], "vector catch: HardFault, PC 0x") && Has(halts[4], at("HardFaultHandler")))
        << halts[4];
}

// A second program loaded in the session, as a user loads the firmware rebuilt, is a new
// application: the reset after its download, and the user's, start it from its own vector table,
// not at the first program's entry. Its symbols are the ones the script then uses, and a user
// breakpoint set on the first program is placed where its expression points in the second.
TEST_P(VeskCommandsSession, ASecondProgramLoadedStartsFromItsOwnStart)
{
    ZEL_IN_OWN_PROCESS();
    const uint32_t firstStart = CommandSymbol(ZEL_FIRMWARE_ELF, "ResetHandler") & ~1u;
    const uint32_t secondStart = CommandSymbol(ZEL_FIRMWARE_O0_ELF, "ResetHandler") & ~1u;
    const uint32_t secondMain = CommandSymbol(ZEL_FIRMWARE_O0_ELF, "main") & ~1u;
    const uint32_t firstAccumulate = CommandSymbol(ZEL_FIRMWARE_ELF, "Accumulate") & ~1u;
    const uint32_t secondAccumulate = CommandSymbol(ZEL_FIRMWARE_O0_ELF, "Accumulate") & ~1u;
    ASSERT_NE(firstStart, secondStart) << "the two programs start at different places";
    ASSERT_NE(firstAccumulate, secondAccumulate);
    const VeskSessionOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "ubreak Accumulate", "load " ZEL_FIRMWARE_O0_ELF, "print PC", "reset",
             "print PC", "break main", "go", "wait 20s", "go", "wait 20s"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(Has(run.shown, "No vector table")) << "the reset found the second program's start";
    EXPECT_EQ(VeskOccurrences(run.out, "PC = " + HexWord(secondStart) + "\n"), 2u)
        << "after the download's reset and after the user's";
    EXPECT_TRUE(Has(run.out, "DbBreakSet main (" + HexWord(secondMain) + "): 0"));
    const std::vector<std::string> halts = VeskHaltLines(run.out);
    ASSERT_EQ(halts.size(), 2u);
    EXPECT_TRUE(Has(halts[0], "at host breakpoint 1, PC " + HexWord(secondMain))) << halts[0];
    EXPECT_TRUE(Has(halts[1], "user breakpoint 256, PC " + HexWord(secondAccumulate) + " (Accumulate)"))
        << halts[1];
}

// clear takes the handle of a host breakpoint that is set: one never given, or already cleared,
// is no breakpoint, and the driver is not asked to clear it. ucopy takes a user breakpoint's id
// the same way.
TEST_P(VeskCommandsSession, ClearingOrCopyingABreakpointThatIsNotThereSaysThereIsNone)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        std::vector<std::string> lines;
        const char* says;
        size_t cleared; // DbBreakClear calls: the breakpoints that were set, cleared once each
    };
    const Case cases[] = {
        {{"break main", "clear 77"},
         "-c 4: there is no breakpoint 77 (break prints the handles of those it sets)\n",
         1},
        {{"break main", "clear 1", "clear 1"},
         "-c 5: there is no breakpoint 1 (no host breakpoint is set)\n",
         1},
        {{"ucopy 77"}, "-c 3: there is no user breakpoint 77 (ulist lists them)\n", 0},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF, "reset"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        const VeskSessionOutcome run = Run(lines);
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, VeskExitFailed);
        EXPECT_TRUE(Has(run.shown, c.says));
        EXPECT_EQ(VeskOccurrences(run.out, "DbBreakClear"), c.cleared);
        EXPECT_FALSE(Has(run.shown, "failed with"));
        EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
    }
}

// A user breakpoint takes a source position, as the breakpoint dialog does: the firmware stops on
// the line's code. A position the program has no code at is refused with the reason.
TEST_P(VeskCommandsSession, AUserBreakpointTakesASourcePosition)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "reset", "ubreak main.c:87", "go",
                                        "wait 20s", "ulist", "ubreak nosuch.c:12"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, VeskExitFailed);
    EXPECT_TRUE(Has(run.out, "user breakpoint 256 at main.c:87\n"));
    const std::vector<std::string> halts = VeskHaltLines(run.out);
    ASSERT_EQ(halts.size(), 1u);
    EXPECT_TRUE(Has(halts[0], "user breakpoint 256, PC") && Has(halts[0], "(LoopBody+0x")) << halts[0];
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(user breakpoint 256: enabled, [^\n]*main\.c:87)")));
    EXPECT_TRUE(Has(run.shown, "-c 7: cannot break at nosuch.c:12: the program has no code there"));
}

// A source position names its file in full, as the breakpoint dialog's picker gives it, also
// through "..", or by its name alone, or through a symbolic link to the source tree (in full or
// from the working folder); either way it stops the firmware on that line, whether the program
// names its sources in full or relative to the folder the compiler ran in, and the editor's marks
// of all of them are in the file however the editor names it. A full path of another folder is
// another file, which the refusal names.
TEST_P(VeskCommandsSession, AUserBreakpointFindsItsFileHoweverTheProgramNamesIt)
{
    ZEL_IN_OWN_PROCESS();
    const std::string folder = ZEL_FIRMWARE_SOURCE_DIR;
    const std::string line = SourceLineOf(folder, "main.c", "int32_t next = g_counter + 1;");
    ASSERT_FALSE(line.empty());
    const std::string number = line.substr(line.find(':'));
    const std::string elsewhere = "/elsewhere" + folder + "/main.c";
    const std::filesystem::path links =
        std::filesystem::path(testing::TempDir()) / ("vesk-links-" + std::to_string(getpid()));
    std::filesystem::remove_all(links);
    std::filesystem::create_directories(links);
    std::filesystem::create_directory_symlink(
        (std::filesystem::path(folder) / ".." / "..").lexically_normal(), links / "L");
    const std::filesystem::path throughLink = links / "L" / "tests" / "firmware" / "main.c";
    const std::string fromHere = throughLink.lexically_relative(std::filesystem::current_path()).string();
    for (const char* elf : {ZEL_FIRMWARE_ELF, ZEL_FIRMWARE_RELATIVE_ELF})
    {
        SCOPED_TRACE(elf);
        const VeskSessionOutcome run =
            Run({std::string("load ") + elf, "reset", "ubreak " + folder + "/main.c" + number,
                 "ubreak " + folder + "/../firmware/main.c" + number, "ubreak " + line,
                 "ubreak " + throughLink.string() + number, "ubreak " + fromHere + number, "ulist", "go",
                 "wait 20s", "source insert " + folder + "/main.c 10 3", "ubreak " + elsewhere + number});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, VeskExitFailed);
        for (const std::string id : {"256", "257", "258", "259", "260"})
            EXPECT_TRUE(Has(run.out, "user breakpoint " + id + ": enabled, ")) << id;
        const std::vector<std::string> halts = VeskHaltLines(run.out);
        ASSERT_EQ(halts.size(), 1u);
        EXPECT_TRUE(Has(halts[0], "(LoopBody+0x") && Has(halts[0], "at " + line)) << halts[0];
        EXPECT_TRUE(Has(run.out, "(5 breakpoint marks in the file)"));
        EXPECT_TRUE(Has(run.shown, "-c 12: cannot break at " + elsewhere + number +
                                       ": the program has no code there (" + elsewhere +
                                       " is none of its sources)"));
    }
    std::filesystem::remove_all(links);
}

// A program compiled in a folder reached through a symbolic link ("other/blink", which leads to
// "real/build") names its sources from there with "..", which after the link climbs from the
// folder the link leads to: a source position in "real/src/main.c" stops the firmware on that
// line, while "other/src/main.c" is none of the program's sources, whether nothing is there or a
// copy of the program's main.c.
TEST_P(VeskCommandsSession, AUserBreakpointFindsTheFileAProgramCompiledThroughALinkNames)
{
    ZEL_IN_OWN_PROCESS();
    for (const std::string root : {ZEL_FIRMWARE_CLIMBING_ROOT, ZEL_FIRMWARE_CLIMBING_DECOY_ROOT})
    {
        SCOPED_TRACE(root);
        const std::string line = SourceLineOf(root + "/real/src", "main.c", "int32_t next = g_counter + 1;");
        ASSERT_FALSE(line.empty());
        const std::string number = line.substr(line.find(':'));
        const std::string real = root + "/real/src/main.c";
        const std::string beside = root + "/other/src/main.c";
        const std::string program =
            VeskPrivateCopyOf((root + "/real/build/zel_firmware_climbing.elf").c_str());
        const VeskSessionOutcome run = Run({"load " + program, "reset", "ubreak " + real + number, "go",
                                            "wait 20s", "ubreak " + beside + number});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, VeskExitFailed);
        EXPECT_TRUE(Has(run.out, "user breakpoint 256 at " + real + number + "\n"));
        const std::vector<std::string> halts = VeskHaltLines(run.out);
        ASSERT_EQ(halts.size(), 1u);
        EXPECT_TRUE(Has(halts[0], "user breakpoint 256, PC") && Has(halts[0], "(LoopBody+0x") &&
                    Has(halts[0], "at " + line))
            << halts[0];
        EXPECT_TRUE(Has(run.shown, "-c 6: cannot break at " + beside + number +
                                       ": the program has no code there (" + beside +
                                       " is none of its sources)"));
    }
}

// A user breakpoint the driver does not enable is refused with what the host can tell of why: a
// name the program does not have, an address in a part of the core's memory map that no code can
// run from; elsewhere the driver's warning has said why. A source position where the program has
// no code is refused before the driver is asked, with which it lacks: the file, or a statement on
// that line of it; without a program, that none is loaded.
TEST_P(VeskCommandsSession, AUserBreakpointThatCannotBeSetSaysWhy)
{
    ZEL_IN_OWN_PROCESS();
    const struct
    {
        const char* at;
        const char* why;
        bool noCode = false; // refused before the driver is asked, as a place without code
    } cases[] = {
        {"no_such_function", "unknown symbol 'no_such_function'"},
        {"no_such_function + 2", "unknown symbol 'no_such_function'"},
        {"0xE000ED08", "no code can run there (0xE000ED08 lies in the core's system region"},
        {"0x40000000", "no code can run there (0x40000000 lies in the core's peripheral region)"},
        {"0xA0000000", "no code can run there (0xA0000000 lies in the core's device region)"},
        {"0x70000000", "the driver did not place it"},
        {"nosuchfile.c:84", "(nosuchfile.c is none of its sources)", true},
        {"main.c:2", "(no statement of main.c is on line 2)", true},
        {"main.c:84:99", "(no statement of main.c is at line 84, column 99)", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.at);
        const VeskSessionOutcome run = Run({"load " ZEL_FIRMWARE_ELF, std::string("ubreak ") + c.at});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, VeskExitFailed);
        const std::string at = c.at;
        EXPECT_TRUE(
            Has(run.shown, "-c 2: " +
                               (c.noCode ? "cannot break at " + at + ": the program has no code there "
                                         : "the breakpoint at " + at + " cannot be set: ") +
                               c.why));
    }
    const VeskSessionOutcome bare = Run({"ubreak main.c:84"});
    SCOPED_TRACE(bare.out + bare.shown);
    EXPECT_EQ(bare.status, VeskExitFailed);
    EXPECT_TRUE(Has(bare.shown, "-c 1: cannot break at main.c:84: no program is loaded"));
}

// Before any program is loaded the core's registers are the only names there are: a command that
// names a symbol says that no program is loaded, not that the symbol is unknown.
TEST_P(VeskCommandsSession, ASymbolNamedBeforeAnyLoadIsRefusedAsNoProgramLoaded)
{
    ZEL_IN_OWN_PROCESS();
    const struct
    {
        const char* line;
        const char* says;
    } cases[] = {
        {"ubreak LoopBody", "the breakpoint at LoopBody cannot be set: no program is loaded"},
        {"break LoopBody", "cannot break at LoopBody: no program is loaded"},
        {"print g_calls + 1", "cannot print g_calls + 1: no program is loaded"},
        {"until g_calls > 3 60s", "cannot wait for g_calls > 3: no program is loaded"},
        {"watch g_calls", "cannot watch g_calls: no program is loaded"},
        {"datalog g_calls", "cannot log g_calls: no program is loaded"},
        {"read g_calls 4", "cannot read at g_calls: no program is loaded"},
        {"write g_calls 1", "cannot write at g_calls: no program is loaded"},
        // A cast to a type only a program names.
        {"print (uint32_t)g_calls", "cannot print (uint32_t)g_calls: no program is loaded"},
        {"print (uint32_t *)&g_calls", "cannot print (uint32_t *)&g_calls: no program is loaded"},
        {"print (struct record *)0x20000000",
         "cannot print (struct record *)0x20000000: no program is loaded"},
        {"until (uint32_t)(g_calls) > 3 60s",
         "cannot wait for (uint32_t)(g_calls) > 3: no program is loaded"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        const VeskSessionOutcome run = Run({c.line});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, VeskExitFailed);
        EXPECT_TRUE(Has(run.shown, std::string("-c 1: ") + c.says));
        EXPECT_FALSE(Has(run.shown, "unknown symbol"));
        EXPECT_FALSE(Has(run.shown, "syntax error"));
        EXPECT_FALSE(Has(run.shown, "unknown type"));
    }
    // A register has its name without a program.
    const VeskSessionOutcome registers = Run({"print PC == PC"});
    SCOPED_TRACE(registers.out + registers.shown);
    EXPECT_EQ(registers.status, VeskExitOk);
    EXPECT_TRUE(Has(registers.out, "PC == PC = 1"));
}

// Ctrl-C as a macro file begins (here the session's interruption set as vesk announces the
// command): the file of many calls, each quick, stops before its next call, says how far it got,
// and the session ends in order.
TEST_P(VeskCommandsSession, ASignalStopsAMacroFileBeforeItsNextCall)
{
    constexpr int kCalls = 100000;
    std::string calls;
    for (int i = 0; i < kCalls; ++i)
        calls += "__sleep(0);\n";
    const std::string file = VeskMacroFile("many.mac", calls);
    std::atomic<int> interruption{0};
    VeskRunOptions run;
    run.library = VeskLibraryPath(GetParam().library);
    run.driverOptions = {"--cpu", "Cortex-M4"};
    run.driverOptions.insert(run.driverOptions.end(), GetParam().options.begin(), GetParam().options.end());
    run.interruption = &interruption;
    const auto seen = [&](const std::string& text)
    {
        if (text == "macro " + file)
            interruption = SIGINT;
    };
    const VeskSessionOutcome outcome = RunVeskSession(std::move(run), {"macro " + file, "print 1"}, seen);
    std::remove(file.c_str());
    SCOPED_TRACE(outcome.shown);
    EXPECT_EQ(outcome.status, VeskExitFailed);
    EXPECT_TRUE(Has(outcome.shown, "-c 1: macro file " + file +
                                       ": line 1: interrupted before this call (0 of " +
                                       std::to_string(kCalls) + " calls made)"));
    EXPECT_FALSE(Has(outcome.out, "__sleep: status"));
    EXPECT_FALSE(Has(outcome.out, "ran macro file"));
    EXPECT_TRUE(Has(outcome.shown, "vesk: interrupted by SIGINT: the session ends"));
    EXPECT_FALSE(Has(outcome.out, "> print 1"));
    EXPECT_TRUE(Has(outcome.out, "DbDriverExit: 0"));
}

// Ctrl-C while a macro call waits inside the driver (a sleep, a run to a breakpoint the core
// never reaches, each two minutes long): the call ends, fails and says so, a run leaves the core
// halted, and the session ends in order. The signal comes once the driver has read the call's
// arguments (the kernel's record of its calls shows it), so the call itself has begun.
TEST_P(VeskCommandsSession, ASignalEndsAMacroCallThatWaitsInsideTheDriver)
{
    const struct
    {
        const char* function;
        const char* call;
    } cases[] = {{"__sleep", "__sleep(120000000);\n"},
                 {"__hwRunToBreakpoint", "__hwRunToBreakpoint(0x08070000, 120000);\n"}};
    for (const auto& [function, call] : cases)
    {
        SCOPED_TRACE(function);
        const std::string file = VeskMacroFile("wait.mac", std::string(call) + "__sleep(0);\n");
        std::atomic<int> interruption{0};
        VeskRunOptions run;
        run.library = VeskLibraryPath(GetParam().library);
        run.driverOptions = {"--cpu", "Cortex-M4"};
        run.driverOptions.insert(run.driverOptions.end(), GetParam().options.begin(),
                                 GetParam().options.end());
        run.interruption = &interruption;
        std::thread signal;
        const auto seen = [&](const std::string& text)
        {
            if (text != "macro " + file)
                return;
            KsRecorder& calls = KernelSim::Find()->Recorder();
            calls.SetKeeping(true);
            signal = std::thread(
                [&calls, &interruption]
                {
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (calls.CountOf(DkKop_Value_GetInteger) == 0 &&
                           std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    interruption = SIGINT;
                });
        };
        const VeskSessionOutcome outcome = RunVeskSession(std::move(run), {"print 1", "macro " + file}, seen);
        if (signal.joinable())
            signal.join();
        std::remove(file.c_str());
        SCOPED_TRACE(outcome.out + outcome.shown);
        EXPECT_EQ(outcome.status, VeskExitFailed);
        EXPECT_TRUE(
            Has(outcome.shown, "The macro function " + std::string(function) + " was asked to stop after "));
        EXPECT_TRUE(
            Has(outcome.shown, "-c 2: macro file " + file + ": line 1: " + function + " failed with status"));
        EXPECT_FALSE(Has(outcome.out, std::string(function) + ": status 0"));
        EXPECT_TRUE(Has(outcome.shown, "vesk: interrupted by SIGINT: the session ends"));
        EXPECT_TRUE(Has(outcome.out, "DbDriverExit: 0"));
        EXPECT_TRUE(board->IsHalted());
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, VeskCommandsSession, testing::Values(kTalvik, kOrbeck),
                         [](const testing::TestParamInfo<Deliverable>& info) { return info.param.name; });

} // namespace
