// Breakpoints and the probe road in whole sessions of both deliverables: libtalvik.so and
// liborbeck.so loaded by the host's session runner, the firmware running on a fresh simulated
// board behind each probe library's stand-in. A breakpoint in code the start-up copies to RAM
// (after a reset, and on a board that ran the program before), breakpoints under the flash
// loader's runs, a breakpoint cleared while the firmware keeps meeting it, the kinds of
// breakpoint the physical window names, breakpoints the probe cannot place, a probe whose
// accesses hang, and a connect that fails after the probe's library opened.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "SessionPrintedText.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{

struct Deliverable
{
    const char* name;
    const char* library;
    std::vector<std::string> options;
};

const Deliverable kTalvik{"Talvik", "libtalvik.so", {"--cpu", "Cortex-M4"}};
const Deliverable kOrbeck{"Orbeck",
                          "liborbeck.so",
                          {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"}};
const Deliverable* const kBoth[] = {&kTalvik, &kOrbeck};

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string Hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Each session runs on a fresh board, held in reset with empty flash until the driver connects,
// as `vesk --board` gives one, unless a test runs the next session on the board the last one
// left.
class BreakpointRoad : public testing::Test
{
protected:
    void TearDown() override { Detach(); }

    VeskSessionOutcome Run(const Deliverable& deliverable, const std::vector<std::string>& lines,
                           std::vector<std::string> extraOptions = {},
                           const std::function<void(const std::string&)>& seen = {})
    {
        Detach();
        board = std::make_unique<SimBoard>();
        VeskRunOptions run;
        run.driverOptions = std::move(extraOptions);
        return RunOnBoard(deliverable, lines, std::move(run), seen);
    }

    // A session on `board` as the last session left it, through a probe library opened anew;
    // `run`'s driver options follow the deliverable's own.
    VeskSessionOutcome RunOnBoard(const Deliverable& deliverable, const std::vector<std::string>& lines,
                                  VeskRunOptions run,
                                  const std::function<void(const std::string&)>& seen = {})
    {
        DetachProbe();
        talvik = &deliverable == &kTalvik;
        if (talvik)
        {
            StlinkSim_SetProbes({StlinkSimProbe{}});
            StlinkSim_AttachBoard(board.get());
        }
        else
        {
            JLinkSim_Reset();
            JLinkSim_AttachBoard(board.get());
        }
        run.library = VeskLibraryPath(deliverable.library);
        run.driverOptions.insert(run.driverOptions.begin(), deliverable.options.begin(),
                                 deliverable.options.end());
        return RunVeskSession(std::move(run), lines, seen);
    }

    void DetachProbe()
    {
        if (!board)
            return;
        if (talvik)
            StlinkSim_AttachBoard(nullptr);
        else
            JLinkSim_Reset();
    }

    void Detach()
    {
        DetachProbe();
        board.reset();
    }

    std::unique_ptr<SimBoard> board;
    bool talvik = false;
};

uint32_t SymbolOf(const char* name, const char* elf = ZEL_FIRMWARE_ELF)
{
    const std::optional<uint32_t> address = SimImage::FromElf(elf).Symbol(name);
    EXPECT_TRUE(address.has_value()) << name;
    return address.value_or(0);
}

// The first four bytes of CountInRam as the start-up code copies them: the image loads the
// initialised data and the RAM code after the flash code, and the copy moves that segment to the
// start of RAM.
std::vector<uint8_t> CopiedBytesOf(uint32_t address)
{
    constexpr uint32_t kRamStart = 0x20000000;
    const SimImage image = SimImage::FromElf(ZEL_FIRMWARE_RAMCODE_ELF);
    const std::vector<uint8_t>& copied = image.Segments().back().bytes;
    const size_t offset = address - kRamStart;
    EXPECT_LE(offset + 4, copied.size());
    return std::vector<uint8_t>(copied.begin() + static_cast<std::ptrdiff_t>(offset),
                                copied.begin() + static_cast<std::ptrdiff_t>(offset + 4));
}

// As `read ADDRESS 4` prints the bytes.
std::string ReadLine(uint32_t address, const std::vector<uint8_t>& bytes)
{
    std::string line = Hex8(address) + ":";
    for (uint8_t byte : bytes)
    {
        char text[4];
        std::snprintf(text, sizeof text, " %02X", byte);
        line += text;
    }
    return line;
}

// A breakpoint placed right after download and reset (where the project's stored breakpoints
// go) lies in RAM that the start-up code has not filled yet. The first halt after the copy must
// leave the copied code as it is, and the breakpoint fires from the next run on; after the
// session the code is still the program's.
TEST_F(BreakpointRoad, ABreakpointInCodeTheStartUpCopiesToRamFiresAndLeavesTheCodeAsCopied)
{
    ZEL_IN_OWN_PROCESS();
    const uint32_t ramCode = SymbolOf("CountInRam", ZEL_FIRMWARE_RAMCODE_ELF);
    const std::vector<uint8_t> code = CopiedBytesOf(ramCode);
    const std::string read = "read " + Hex8(ramCode) + " 4";
    for (const Deliverable* deliverable : kBoth)
    {
        SCOPED_TRACE(deliverable->name);
        const VeskSessionOutcome run =
            Run(*deliverable, {"load " ZEL_FIRMWARE_RAMCODE_ELF, "reset", "ubreak main", "ubreak CountInRam",
                               "go", "wait 60s", read, "go", "wait 60s", read, "go", "wait 60s", "log"});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        std::smatch ids;
        ASSERT_TRUE(std::regex_search(
            run.out, ids,
            std::regex("user breakpoint ([0-9]+) at main\n[^]*user breakpoint ([0-9]+) at CountInRam")));
        EXPECT_TRUE(Has(run.out, ", user breakpoint " + ids[1].str() + ", PC " +
                                     Hex8(SymbolOf("main", ZEL_FIRMWARE_RAMCODE_ELF)) + " (main)"))
            << "the first run stops at main, after the copy";
        EXPECT_EQ(
            Count(run.out, ", user breakpoint " + ids[2].str() + ", PC " + Hex8(ramCode) + " (CountInRam)"),
            2u);
        EXPECT_EQ(Count(run.out, ReadLine(ramCode, code)), 2u)
            << "the program's code, before and after a hit";
        EXPECT_EQ(Count(run.out, "log: The program wrote over the software breakpoint at " + Hex8(ramCode) +
                                     " after it was placed"),
                  1u)
            << "the stop at main, after the copy, says once why the breakpoint did not fire in that run";
        uint32_t word = 0;
        ASSERT_TRUE(board->ReadMemory(ramCode, 4, word));
        EXPECT_EQ(word, static_cast<uint32_t>(code[0] | code[1] << 8 | code[2] << 16 | code[3] << 24))
            << "the session left the copied code";
    }
}

// The start-up code copies its RAM code again in every run from a reset, over the breakpoint's
// instruction, also where the code it copies is the very code that lay under the instruction. So
// each run from a reset passes the breakpoint: each is told once, and the next run stops there.
TEST_F(BreakpointRoad, EachRunWhoseStartUpWritesOverARamBreakpointIsToldOnceAndTheNextRunStopsThere)
{
    ZEL_IN_OWN_PROCESS();
    const std::string ramCode = Hex8(SymbolOf("CountInRam", ZEL_FIRMWARE_RAMCODE_ELF));
    // Runs until the firmware has called the RAM code many times after the copy; the counter the
    // last run left in RAM is cleared first.
    const std::vector<std::string> copyAndCount = {"write g_ramCalls 0 4", "go",
                                                   "until g_ramCalls >= 1000 60s", "stop"};
    std::vector<std::string> lines = {"load " ZEL_FIRMWARE_RAMCODE_ELF, "reset", "break CountInRam"};
    lines.insert(lines.end(), copyAndCount.begin(), copyAndCount.end());
    lines.insert(lines.end(), {"go", "wait 60s", "reset"});
    lines.insert(lines.end(), copyAndCount.begin(), copyAndCount.end());
    lines.insert(lines.end(), {"go", "wait 60s", "log"});
    for (const Deliverable* deliverable : kBoth)
    {
        SCOPED_TRACE(deliverable->name);
        const VeskSessionOutcome run = Run(*deliverable, lines);
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Count(run.out, "log: The program wrote over the software breakpoint at " + ramCode +
                                     " after it was placed"),
                  2u)
            << "the first run, and the run after the reset";
        // A halt may be printed before the `wait` that waits for it: the halts in their order are
        // what count. The `stop` that ends each run may land on the function's first instruction,
        // where the breakpoint stands again by then: that halt is at the breakpoint too. The go
        // after each stop ends at the breakpoint.
        const std::vector<std::string> halts = VeskHaltLines(run.out);
        ASSERT_EQ(halts.size(), 4u);
        const std::string atTheBreakpoint = "at host breakpoint 1, PC " + ramCode + " (CountInRam)";
        for (const size_t stop : {0u, 2u})
            EXPECT_TRUE(Has(halts[stop], "stopped on request") || Has(halts[stop], atTheBreakpoint))
                << halts[stop];
        for (const size_t next : {1u, 3u})
            EXPECT_TRUE(Has(halts[next], atTheBreakpoint)) << "the run after each of them: " << halts[next];
    }
}

// A go the driver resumes by itself goes on in a new run: a log breakpoint that the firmware
// passes after its start-up copied the code over a RAM breakpoint stops the core for a moment, at
// which the driver plants the breakpoint again; so the breakpoint, passed in the run that wrote
// over it, stops the firmware within the same go.
TEST_F(BreakpointRoad, ARamBreakpointPlantedAgainAtAStopTheDriverResumesFiresInTheSameGo)
{
    ZEL_IN_OWN_PROCESS();
    const std::string ramCode = Hex8(SymbolOf("CountInRam", ZEL_FIRMWARE_RAMCODE_ELF));
    const std::string line = SourceLineOf(ZEL_FIRMWARE_SOURCE_DIR, "main.c", "LoopBody();");
    ASSERT_FALSE(line.empty());
    const std::string set = VeskMacroFile(
        "logpass.mac", "__setLogBreak(\"" + line + "\", \"loop pass\", \"TEXT\", \"\", \"TRUE\");\n");
    for (const Deliverable* deliverable : kBoth)
    {
        SCOPED_TRACE(deliverable->name);
        const VeskSessionOutcome run =
            Run(*deliverable, {"load " ZEL_FIRMWARE_RAMCODE_ELF, "reset", "break CountInRam", "macro " + set,
                               "go", "wait 60s", "log"});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Count(run.out, "log: The program wrote over the software breakpoint at " + ramCode), 1u);
        const std::vector<std::string> halts = VeskHaltLines(run.out);
        ASSERT_EQ(halts.size(), 1u);
        EXPECT_TRUE(Has(halts[0], "at host breakpoint 1, PC " + ramCode + " (CountInRam)")) << halts[0];
    }
}

// The project's breakpoint in RAM code is set again in the next session, on a board whose RAM
// still holds the code an earlier run copied there: the start-up copies the same code over the
// instruction, so the session's first run passes it; it is told, and the next run stops there.
TEST_F(BreakpointRoad, AStoredRamBreakpointOnABoardThatRanTheProgramIsToldInTheSessionsFirstRun)
{
    ZEL_IN_OWN_PROCESS();
    const std::string ramCode = Hex8(SymbolOf("CountInRam", ZEL_FIRMWARE_RAMCODE_ELF));
    for (const Deliverable* deliverable : kBoth)
    {
        SCOPED_TRACE(deliverable->name);
        Detach();
        board = std::make_unique<SimBoard>();
        std::string settings;
        VeskRunOptions first;
        first.projectSettings = &settings;
        const VeskSessionOutcome ran =
            RunOnBoard(*deliverable,
                       {"load " ZEL_FIRMWARE_RAMCODE_ELF, "reset", "go", "until g_ramCalls >= 1000 60s",
                        "stop", "ubreak CountInRam"},
                       std::move(first));
        SCOPED_TRACE(ran.out + ran.shown);
        ASSERT_EQ(ran.status, 0);
        VeskRunOptions second;
        second.projectSettings = &settings;
        const VeskSessionOutcome run =
            RunOnBoard(*deliverable,
                       {"load " ZEL_FIRMWARE_RAMCODE_ELF, "reset", "write g_ramCalls 0 4", "go",
                        "until g_ramCalls >= 1000 60s", "stop", "go", "wait 60s", "log"},
                       std::move(second));
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Count(run.out, "log: The program wrote over the software breakpoint at " + ramCode +
                                     " after it was placed"),
                  1u);
        const std::vector<std::string> halts = VeskHaltLines(run.out);
        const std::regex atTheBreakpoint(", user breakpoint [0-9]+, PC " + ramCode + " \\(CountInRam\\)");
        EXPECT_TRUE(std::any_of(halts.begin(), halts.end(),
                                [&atTheBreakpoint](const std::string& halt)
                                { return std::regex_search(halt, atTheBreakpoint); }))
            << "the next run stops there";
    }
}

// Programming flash through the board's flash loader runs no program of the user's and passes no
// breakpoint: nothing is said of breakpoints written over, neither of the code breakpoints in
// flash (placed in comparators, over code the loader erases and programs again) nor of one in
// RAM that the loader's own runs write (the top of the loader's stack). The breakpoint in flash
// then stops the firmware as before.
TEST_F(BreakpointRoad, FlashOperationsSayNothingOfBreakpointsWrittenOver)
{
    ZEL_IN_OWN_PROCESS();
    const uint32_t loaderStack = SymbolOf("_loaderStackTop", ZEL_FLASHLOADER_ELF) - 4;
    for (const Deliverable* deliverable : kBoth)
    {
        SCOPED_TRACE(deliverable->name);
        Detach();
        SimBoardConfig config;
        config.flashController = true;
        board = std::make_unique<SimBoard>(config);
        VeskRunOptions options;
        options.flashBoard = ZEL_FLASHLOADER_BOARD;
        const VeskSessionOutcome run = RunOnBoard(
            *deliverable,
            {"load " ZEL_FIRMWARE_ELF, "reset", "break LoopBody", "break Accumulate",
             "break " + Hex8(loaderStack), "flash erase", "load " ZEL_FIRMWARE_ELF, "go", "wait 60s", "log"},
            std::move(options));
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(Has(run.out, "log: Flash erased"));
        EXPECT_FALSE(Has(run.out, "wrote over the software breakpoint"));
        EXPECT_TRUE(Has(run.out, "at host breakpoint 2, PC " + Hex8(SymbolOf("LoopBody")) + " (LoopBody)"));
    }
}

// With the restore location after the copy, the breakpoint the start-up code wrote over fires in
// the run that copied it, and nothing is said of a breakpoint passed.
TEST_F(BreakpointRoad, ARestoreLocationAfterTheCopyMakesTheRamBreakpointFireInTheSameRun)
{
    ZEL_IN_OWN_PROCESS();
    const std::string ramCode = Hex8(SymbolOf("CountInRam", ZEL_FIRMWARE_RAMCODE_ELF));
    for (const Deliverable* deliverable : kBoth)
    {
        SCOPED_TRACE(deliverable->name);
        const VeskSessionOutcome run =
            Run(*deliverable,
                {"load " ZEL_FIRMWARE_RAMCODE_ELF, "reset", "ubreak CountInRam", "go", "wait 60s", "log"},
                {"--drv_restore_breakpoints", "main"});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(Has(run.out, "PC " + ramCode + " (CountInRam)")) << "the first stop is the breakpoint";
        EXPECT_FALSE(Has(run.out, "wrote over the software breakpoint"));
        EXPECT_TRUE(Has(run.out, "log: Software breakpoints restored."));
    }
}

// No code runs in the core's system region nor in its device regions: a code breakpoint there is
// refused as one in memory that is not there, and no breakpoint instruction is written over the
// register (the vector table offset, the DWT's control). The firmware then runs as it would.
TEST_F(BreakpointRoad, ACodeBreakpointOnARegisterIsRefusedAndNothingIsWritten)
{
    ZEL_IN_OWN_PROCESS();
    constexpr uint32_t kVtor = 0xE000ED08;
    constexpr uint32_t kDwtCtrl = 0xE0001000;
    const std::string talvikWhy = "the memory there cannot be read.";
    const std::string orbeckWhy =
        "no hardware breakpoint is free or reaches that address, and the J-Link cannot "
        "write a breakpoint instruction into the memory there.";
    const struct
    {
        const char* set;
        uint32_t address;
    } cases[] = {{"break", kVtor},
                 {"break", kDwtCtrl},
                 {"ubreak", kVtor},
                 {"break", 0x40000000u},
                 {"break", 0xA0000000u}};
    for (const Deliverable* deliverable : kBoth)
        for (const auto& c : cases)
        {
            const std::string set = std::string(c.set) + " " + Hex8(c.address);
            SCOPED_TRACE(std::string(deliverable->name) + ": " + set);
            const VeskSessionOutcome run =
                Run(*deliverable, {"load " ZEL_FIRMWARE_ELF, "reset", "break LoopBody", "go", "wait 60s", set,
                                   "go", "wait 60s"});
            SCOPED_TRACE(run.out + run.shown);
            EXPECT_EQ(run.status, 1) << "the breakpoint was not set";
            EXPECT_EQ(Count(run.shown, "No breakpoint can be set at " + Hex8(c.address) + ": " +
                                           (deliverable == &kTalvik ? talvikWhy : orbeckWhy) + "\n"),
                      1u);
            uint32_t vtor = 0;
            uint32_t dwtCtrl = 0;
            ASSERT_TRUE(board->ReadMemory(kVtor, 4, vtor));
            ASSERT_TRUE(board->ReadMemory(kDwtCtrl, 4, dwtCtrl));
            EXPECT_EQ(vtor, 0u) << "the vector table stays where the firmware has it";
            EXPECT_NE(dwtCtrl & 0xFFFF, 0xBE00u) << "no breakpoint instruction in the DWT's control";
        }
}

// A log breakpoint, and a code breakpoint whose condition never holds, keep the core stopping and
// going on by itself. Cleared while the firmware runs (often while the core stands on it, before
// the run's wait has seen that, or while the run thread hands the hit to the breakpoint), the
// firmware runs on until the user stops it.
TEST_F(BreakpointRoad, ClearingABreakpointTheFirmwareKeepsMeetingLetsItRunOn)
{
    ZEL_IN_OWN_PROCESS();
    const std::string line = SourceLineOf(ZEL_FIRMWARE_SOURCE_DIR, "main.c", "LoopBody();");
    ASSERT_FALSE(line.empty());
    // The id the first breakpoint of a session gets.
    const std::string clear = VeskMacroFile("clear.mac", "__clearBreak(256);\n");
    const struct
    {
        const char* kind;
        std::string set;
    } cases[] = {
        {"log", "__setLogBreak(\"" + line + "\", \"loop pass\", \"TEXT\", \"\", \"TRUE\");\n"},
        {"condition never holds",
         "__setCodeBreak(\"" + line + "\", 0, \"g_counter < -1000\", \"TRUE\", \"\");\n"},
    };
    for (const Deliverable* deliverable : kBoth)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(deliverable->name) + ", " + c.kind);
            const std::string set = VeskMacroFile("set.mac", c.set);
            const VeskSessionOutcome run =
                Run(*deliverable,
                    {"load " ZEL_FIRMWARE_ELF, "reset", "macro " + set, "go", "until g_counter >= 10 60s",
                     "macro " + clear, "until g_counter >= 100 60s", "stop"});
            SCOPED_TRACE(run.out + run.shown);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(Has(run.out, ": status 0, result 256\n")) << "the breakpoint cleared is the one set";
            EXPECT_TRUE(Has(run.out, "__clearBreak: status 0"));
            EXPECT_FALSE(Has(run.out, "answered 2")) << "nothing stopped the firmware for the user";
            EXPECT_TRUE(Has(run.out, "target halted: DbTargetGo answered 0 (stopped)"));
        }
}

// The physical breakpoint window names how the J-Link placed each code breakpoint: a comparator
// for main in flash, a breakpoint instruction in RAM for the copied code, and with software
// breakpoints asked for, one the library wrote into flash.
TEST_F(BreakpointRoad, ThePhysicalWindowNamesHowTheJLinkPlacedEachBreakpoint)
{
    ZEL_IN_OWN_PROCESS();
    const std::vector<std::string> lines = {"load " ZEL_FIRMWARE_RAMCODE_ELF,
                                            "reset",
                                            "ubreak main",
                                            "ubreak CountInRam",
                                            "breakpoints open physical",
                                            "breakpoints print physical"};
    const std::string main = Hex8(SymbolOf("main", ZEL_FIRMWARE_RAMCODE_ELF));
    const std::string ramCode = Hex8(SymbolOf("CountInRam", ZEL_FIRMWARE_RAMCODE_ELF));
    // The window's row of a breakpoint, by its address.
    auto rowOf = [](const std::string& text, const std::string& address)
    {
        std::smatch row;
        return std::regex_search(text, row, std::regex("[^\n]*" + address + "[^\n]*")) ? row.str() : "";
    };

    const VeskSessionOutcome any = Run(kOrbeck, lines);
    SCOPED_TRACE(any.out + any.shown);
    EXPECT_EQ(any.status, 0);
    EXPECT_TRUE(Has(rowOf(any.out, main), "2-byte breakpoint (hardware)")) << rowOf(any.out, main);
    EXPECT_TRUE(Has(rowOf(any.out, ramCode), "2-byte breakpoint (software) in RAM"))
        << rowOf(any.out, ramCode);

    const VeskSessionOutcome software = Run(kOrbeck, lines, {"--drv_default_breakpoint", "2"});
    SCOPED_TRACE(software.out + software.shown);
    EXPECT_EQ(software.status, 0);
    EXPECT_TRUE(Has(rowOf(software.out, main), "2-byte breakpoint (flash) in ROM"))
        << rowOf(software.out, main);
}

// A breakpoint the probe cannot place fails the command, and one line says why.
TEST_F(BreakpointRoad, ABreakpointTheProbeCannotPlaceIsRefusedWithOneLineThatSaysWhy)
{
    ZEL_IN_OWN_PROCESS();
    const std::vector<std::string> start = {"load " ZEL_FIRMWARE_ELF, "reset"};
    auto with = [&start](std::vector<std::string> more)
    {
        more.insert(more.begin(), start.begin(), start.end());
        return more;
    };
    const struct
    {
        const Deliverable* deliverable;
        std::vector<std::string> lines;
        std::string why;
    } cases[] = {
        // The core's FPB has six code comparators; flash takes no breakpoint instruction.
        {&kTalvik,
         with({"ubreak main", "ubreak LoopBody", "ubreak Accumulate", "ubreak ItmPrint",
               "ubreak SysTickHandler", "ubreak PendSvHandler", "ubreak HitBreakpointInstruction"}),
         "No breakpoint can be set at " + Hex8(SymbolOf("HitBreakpointInstruction")) +
             ": all 6 breakpoint comparators of the core are in use."},
        {&kTalvik, with({"ubreak 0x70000000"}),
         "No breakpoint can be set at 0x70000000: the memory there cannot be read."},
        {&kOrbeck, with({"ubreak 0x70000000"}),
         "No breakpoint can be set at 0x70000000: no hardware breakpoint is free or reaches that address, "
         "and "
         "the J-Link cannot write a breakpoint instruction into the memory there."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.deliverable->name) + ": " + c.lines.back());
        const VeskSessionOutcome run = Run(*c.deliverable, c.lines);
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 1) << "the breakpoint was not set";
        EXPECT_EQ(Count(run.shown, c.why + "\n"), 1u);
    }
}

// The board stops answering the debug accesses of one read: the read fails, and the user reads
// why. The J-Link library's own text of the failure is a line of its own.
TEST_F(BreakpointRoad, AReadTheTargetNeverAnswersFailsWithAMessage)
{
    ZEL_IN_OWN_PROCESS();
    const struct
    {
        const Deliverable* deliverable;
        std::string why;
    } cases[] = {
        {&kTalvik, "The ST-LINK probe reported that the target did not answer."},
        {&kOrbeck, "The target did not answer in time."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.deliverable->name);
        // The board hangs from the end of the read command's announcement until the runner says
        // anything more: the read's accesses, and nothing else, find it hanging.
        enum
        {
            Before,
            Announcing,
            Hanging,
            After
        } stage = Before;
        auto seen = [this, &stage](const std::string& text)
        {
            if (stage == Before && Has(text, "read 0x20000000 4"))
                stage = Announcing;
            else if (stage == Announcing && Has(text, "\n"))
            {
                board->Faults().SetAccessesHang(true);
                stage = Hanging;
            }
            else if (stage == Hanging)
            {
                board->Faults().SetAccessesHang(false);
                stage = After;
            }
        };
        const VeskSessionOutcome run =
            Run(*c.deliverable, {"load " ZEL_FIRMWARE_ELF, "reset", "read 0x20000000 4"}, {}, seen);
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(Has(run.out, "0x20000000: ")) << "nothing was read";
        EXPECT_TRUE(Has(run.shown, c.why + "\n"));
        EXPECT_FALSE(std::regex_search(
            run.shown, std::regex(std::regex_replace(c.why, std::regex("\\."), "\\.") + "[^\n]")))
            << "no text runs on after it on its line";
    }
}

// A connect that fails after the J-Link library opened (here the core check: the board's core is
// not the one selected) closes the library again. A library left open kept the unloaded
// driver's handlers and called one whenever it had something to say (a host died of it at exit
// now and then): here it says something after every session.
TEST_F(BreakpointRoad, AFailedOrbeckConnectClosesTheLibraryItOpened)
{
    ZEL_IN_OWN_PROCESS();
    Deliverable wrongCore = kOrbeck;
    wrongCore.options[1] = "Cortex-M3";
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE(attempt);
        const VeskSessionOutcome run = Run(wrongCore, {"load " ZEL_FIRMWARE_ELF});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Has(run.shown, "Selected core (Cortex-M3)"));
        EXPECT_TRUE(Has(run.shown, "DbSessionStart failed"));
        EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
        EXPECT_FALSE(JLinkSim_CallsTo("JLINKARM_Close").empty());
        const JLinkSimStatus status = JLinkSim_Status();
        EXPECT_FALSE(status.open);
        EXPECT_FALSE(status.logHandler || status.warnHandler || status.errorHandler)
            << "the library keeps no handler of the driver";
        JLinkSim_ReportLog("said after the driver was unloaded");
        JLinkSim_ReportError("an error after the driver was unloaded");
        JLinkSim_FlushOutput();
    }
}

} // namespace
