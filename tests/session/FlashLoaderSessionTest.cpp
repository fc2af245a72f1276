// Programming flash through the board's flash loader in whole sessions: vesk's board with its
// flash controller on (as --board with --flash-board makes it), the board file of the board's
// loader given as --flash-board does, and `load` programming the firmware pass by pass.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "../common/ZelSpawn.h"
#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "target/SimDebugPort.h"
#include "target/SimImage.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct FlashDeliverable
{
    const char* name;
    const char* library;
    std::vector<std::string> options;
    // Whether the probe captures the core's SWO output, and its instruction trace (the ETM's).
    bool swo;
    bool trace;
};

const FlashDeliverable kFlashDeliverables[] = {
    {"Talvik", "libtalvik.so", {"--cpu", "Cortex-M4"}, false, false},
    {"Orbeck",
     "liborbeck.so",
     {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"},
     true,
     true},
};

std::string FlashHex(uint32_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

class FlashLoaderSession : public testing::TestWithParam<FlashDeliverable>
{
protected:
    void SetUp() override
    {
        JLinkSim_Reset();
        board = VeskAttachBoard(SimCoreType::CortexM4, true);
    }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }

    VeskSessionOutcome Run(const std::vector<std::string>& lines,
                           const std::function<void(const std::string&)>& seen = {},
                           const std::atomic<int>* interruption = nullptr,
                           const std::string& flashBoard = ZEL_FLASHLOADER_BOARD,
                           std::vector<std::pair<std::string, std::string>> variables = {})
    {
        VeskRunOptions run;
        run.library = VeskLibraryPath(GetParam().library);
        run.driverOptions = GetParam().options;
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        run.traceOn = traceOn;
        run.flashBoard = flashBoard;
        run.interruption = interruption;
        run.variables = std::move(variables);
        return RunVeskSession(std::move(run), lines, seen);
    }

    std::unique_ptr<SimBoard> board;
    // vesk's --trace: the session starts with the instruction trace on.
    bool traceOn = false;
};

// The firmware is programmed by the loader (its plain writes to flash would be ignored), reads
// back whole, and runs from flash after a reset: to its loop, and, where the probe captures SWO,
// printing its ITM text.
TEST_P(FlashLoaderSession, LoadProgramsTheFirmwareThroughTheLoaderAndTheFirmwareRunsFromFlash)
{
    ZEL_IN_OWN_PROCESS();
    const SimImage firmware = SimImage::FromElf(ZEL_FIRMWARE_ELF);
    size_t bytes = 0;
    for (const auto& segment : firmware.Segments())
        bytes += segment.bytes.size();
    const std::string printRequest = FlashHex(firmware.Symbol("g_printRequest").value_or(0));
    const VeskSessionOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "verify", "reset", "write " + printRequest + " 1 4", "break LoopBody",
             "go", "wait 60s", "go", "wait 60s", "read " + printRequest + " 4"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(
        Has(run.out, "programmed " ZEL_FIRMWARE_ELF " through " ZEL_FLASHLOADER_BOARD ": 1 pass(es)"));
    EXPECT_TRUE(Has(run.out, "verified " + std::to_string(bytes) + " bytes: the target holds the program"));
    // One page erased per page the firmware touches, every word of it programmed once.
    EXPECT_EQ(board->FlashPageErases(), (bytes + 2047) / 2048);
    EXPECT_GE(board->FlashWordsProgrammed(), bytes / 4);
    EXPECT_LE(board->FlashWordsProgrammed(), board->FlashPageErases() * 2048 / 4);
    EXPECT_TRUE(Has(run.out, "(LoopBody"));
    EXPECT_TRUE(Has(run.out, ": 00 00 00 00")) << "the firmware served the print request";
    if (GetParam().swo)
        EXPECT_TRUE(Has(run.out, "Hello, SWO!\n"));
    // The loader's stops at its breakpoint are its own: none is reported as the user's.
    EXPECT_FALSE(Has(run.out, "FlashBreak"));
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// A word the controller fails to program, saying nothing of it, is found by the loader's
// checksum of its record: the load fails with the mismatch, and so does the session.
TEST_P(FlashLoaderSession, AWordTheFlashDidNotTakeFailsTheLoadWithTheChecksumMismatch)
{
    ZEL_IN_OWN_PROCESS();
    board->FailFlashProgramAt(0x08000100);
    const VeskSessionOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "verify"});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.shown,
                    "the flash loader did not program " ZEL_FIRMWARE_ELF ": Flash checksum mismatch in 0x"));
    EXPECT_FALSE(Has(run.out, "verified"));
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// A file beside the board's loader.
std::string LoaderFile(const char* name)
{
    return std::filesystem::path(ZEL_FLASHLOADER_BOARD).replace_filename(name).string();
}

// Acts once the loader of SimBoardLoaderHold.board holds in the middle of its pass (its `held`
// flag, read through the debug port as the core runs), on a thread of its own; gives up when it is
// destroyed first, or after a bound only a hang reaches.
class FlashLoaderHoldWatch
{
public:
    FlashLoaderHoldWatch(SimBoard& board, std::function<void()> act)
        : hold_(SimImage::FromElf(LoaderFile("SimBoardLoaderHold.elf")).Symbol("zelLoaderHold").value_or(0)),
          thread_(
              [this, &board, act = std::move(act)]
              {
                  SimDebugPort port(board);
                  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                  uint32_t held = 0;
                  while (hold_ != 0 && !over_ && held == 0 && std::chrono::steady_clock::now() < bound)
                  {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      port.Read32(hold_ + 4, held);
                  }
                  if (held != 0)
                      act();
              })
    {
    }
    ~FlashLoaderHoldWatch()
    {
        over_ = true;
        thread_.join();
    }
    FlashLoaderHoldWatch(const FlashLoaderHoldWatch&) = delete;
    FlashLoaderHoldWatch& operator=(const FlashLoaderHoldWatch&) = delete;

private:
    const uint32_t hold_;
    std::atomic<bool> over_{false};
    std::thread thread_;
};

// A folder of the test's own (removed with the object) for board files of the given passes (and
// ignore ranges), each pass through the board's own device, and a project's files.
class FlashBoardFolder
{
public:
    explicit FlashBoardFolder(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() /
                  ("zel_flash_boards_" + name + "_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
    }
    ~FlashBoardFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FlashBoardFolder(const FlashBoardFolder&) = delete;
    FlashBoardFolder& operator=(const FlashBoardFolder&) = delete;

    // `ranges` are the passes' ranges ("" for a pass without one).
    std::string Write(const std::vector<std::string>& ranges, const std::vector<std::string>& ignores = {})
    {
        std::string text = "<?xml version=\"1.0\"?>\n<flash_board>\n";
        for (const std::string& range : ranges)
            text += "  <pass><loader>" + LoaderFile("SimBoardLoader.flash") + "</loader>" +
                    (range.empty() ? "" : "<range>" + range + "</range>") + "</pass>\n";
        for (const std::string& ignore : ignores)
            text += "  <ignore>" + ignore + "</ignore>\n";
        text += "</flash_board>\n";
        const std::string path = (folder_ / ("board" + std::to_string(++boards_) + ".board")).string();
        std::ofstream(path) << text;
        return path;
    }

    // A file of the folder with the given text; its full path.
    std::string WriteFile(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path path = folder_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }

    // An ARM executable with one loadable segment per {address, size}, whose bytes differ from
    // their neighbours (a page programmed twice, or left erased, does not read as the program).
    std::string Program(const std::string& name,
                        const std::vector<std::pair<uint32_t, uint32_t>>& segments) const
    {
        Elf32_Ehdr header{};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS32;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_EXEC;
        header.e_machine = EM_ARM;
        header.e_version = EV_CURRENT;
        header.e_entry = segments.front().first;
        header.e_phoff = sizeof(Elf32_Ehdr);
        header.e_ehsize = sizeof(Elf32_Ehdr);
        header.e_phentsize = sizeof(Elf32_Phdr);
        header.e_phnum = static_cast<Elf32_Half>(segments.size());
        const std::string path = (folder_ / (name + ".elf")).string();
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(&header), sizeof header);
        uint32_t offset = static_cast<uint32_t>(sizeof(Elf32_Ehdr) + segments.size() * sizeof(Elf32_Phdr));
        for (const auto& [address, size] : segments)
        {
            Elf32_Phdr segment{};
            segment.p_type = PT_LOAD;
            segment.p_offset = offset;
            segment.p_vaddr = address;
            segment.p_paddr = address;
            segment.p_filesz = size;
            segment.p_memsz = size;
            segment.p_flags = PF_R | PF_X;
            file.write(reinterpret_cast<const char*>(&segment), sizeof segment);
            offset += size;
        }
        for (const auto& [address, size] : segments)
            for (uint32_t at = address; at < address + size; ++at)
                file.put(static_cast<char>(at * 7 + (at >> 8) * 13));
        return path;
    }

    const std::filesystem::path& Path() const { return folder_; }

private:
    std::filesystem::path folder_;
    int boards_ = 0;
};

// How the firmware's run ends before it is flashed again.
enum class RunEnds
{
    // At a breakpoint in the firmware's loop.
    AtItsLoop,
    // At a `stop`, once the core has run long enough for the firmware's SysTick to fire.
    AtAStop,
};

struct FlashAgainCase
{
    const char* name;
    std::vector<std::string> again;
    int status;
    std::vector<std::string> says;
};

const std::string kErasedAll = "erased every pass (1) of " ZEL_FLASHLOADER_BOARD;
const std::string kBlank = "pass 1: 0x40000 bytes of flash from 0x08000000 hold only 0xFF: blank";
const std::string kHolds = "the target holds the program";
const std::string kAtTheBreakpoint = "at host breakpoint";

// Build, flash, run, flash again: the firmware ran with its interrupts on and its vector table in
// the flash page the loader erases first. On a fresh board per case: load, reset, run (ending as
// `ends` says), the case's flash commands, then the program flashed again runs to its loop after
// a reset.
class FlashAgainSession : public FlashLoaderSession
{
protected:
    // Programming again as a user does it: the program loaded again, or the flash erased, checked
    // blank and loaded.
    static std::vector<FlashAgainCase> FlashingAgain()
    {
        return {{"load again", {"load " ZEL_FIRMWARE_ELF, "verify"}, 0, {kHolds}},
                {"erase and blank check, then load",
                 {"flash erase", "flash blankcheck", "load " ZEL_FIRMWARE_ELF, "verify"},
                 0,
                 {kErasedAll, kBlank, kHolds}}};
    }

    void FlashAgainAfterARun(RunEnds ends, const FlashAgainCase& c)
    {
        SCOPED_TRACE(c.name);
        VeskDetachBoard();
        board.reset();
        JLinkSim_Reset();
        board = VeskAttachBoard(SimCoreType::CortexM4, true);
        std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF, "reset"};
        if (ends == RunEnds::AtItsLoop)
            lines.insert(lines.end(), {"break LoopBody", "go", "wait 60s"});
        else
            lines.insert(lines.end(), {"go", "stop"});
        lines.insert(lines.end(), c.again.begin(), c.again.end());
        lines.insert(lines.end(), {"break LoopBody", "reset", "go", "wait 60s"});
        // The stop waits for the firmware to have run (its SysTick fires every 1000 cycles), however
        // slowly the machine runs the board; the erases so far are kept as each flash command begins.
        std::vector<uint64_t> erases;
        const auto seen = [&](const std::string& text)
        {
            if (text == "stop")
                board->WaitForInstructions(200000);
            if (text.rfind("flash ", 0) == 0)
                erases.push_back(board->FlashPageErases());
        };
        const VeskSessionOutcome outcome = Run(lines, seen);
        SCOPED_TRACE(outcome.out + outcome.shown);
        EXPECT_EQ(outcome.status, c.status);
        for (const std::string& expected : c.says)
            EXPECT_TRUE(Has(c.status == 0 ? outcome.out : outcome.shown, expected)) << expected;
        EXPECT_FALSE(Has(outcome.shown, "did not reach its breakpoint"));
        // A halt at the breakpoint says so; a stop on request may also land on the loop's first
        // instruction, which a run slice of the board is likely to end at.
        size_t halts = 0;
        for (size_t at = outcome.out.find(kAtTheBreakpoint); at != std::string::npos;
             at = outcome.out.find(kAtTheBreakpoint, at + 1))
            ++halts;
        const size_t expectedHalts = (ends == RunEnds::AtItsLoop ? 1 : 0) + (c.status == 0 ? 1 : 0);
        EXPECT_EQ(halts, expectedHalts) << "at the loop before the second flash and after it";
        if (c.status != 0)
            EXPECT_EQ(erases, std::vector<uint64_t>{board->FlashPageErases()})
                << "a blank check erases nothing";
        EXPECT_TRUE(Has(outcome.out, "DbDriverExit: 0"));
    }
};

// The loader runs with the core's interrupts masked: at the firmware's breakpoint, the second load
// (byte-exact), or an erase and its blank check, succeed as the first time.
TEST_P(FlashAgainSession, FlashingAgainAtTheFirmwaresBreakpointSucceeds)
{
    ZEL_IN_OWN_PROCESS();
    for (const FlashAgainCase& c : FlashingAgain())
        FlashAgainAfterARun(RunEnds::AtItsLoop, c);
}

// The same after a stop wherever the firmware was; a blank check of the programmed flash ends with
// its verdict.
TEST_P(FlashAgainSession, FlashingAgainAfterAStopSucceeds)
{
    ZEL_IN_OWN_PROCESS();
    std::vector<FlashAgainCase> cases = FlashingAgain();
    cases.push_back(
        {"blank check",
         {"flash blankcheck"},
         1,
         {"-c 5: pass 1: 0x40000 bytes of flash from 0x08000000 are not all 0xFF (or could not be "
          "read): not blank"}});
    for (const FlashAgainCase& c : cases)
        FlashAgainAfterARun(RunEnds::AtAStop, c);
}

// A loader whose init locks the core up never comes back to its breakpoint: the load fails with
// the call limit's message once the limit has passed, the core is stopped, and the session ends.
// The instruction trace is on where the probe reaches it: the loader's runs are not the program's,
// so they capture no trace (20 seconds of a loader's trace would take minutes to decode in a
// sanitizer build, keeping the driver from its exit).
TEST_P(FlashLoaderSession, ALoaderThatLocksTheCoreUpFailsTheLoadAtTheCallLimit)
{
    ZEL_IN_OWN_PROCESS();
    traceOn = GetParam().trace;
    const std::string load = "load " ZEL_FIRMWARE_ELF;
    // The probe's calls from the load on: the call limit's stop comes last, well within those kept.
    const auto seen = [&load](const std::string& text)
    {
        if (text == load)
            JLinkSim_ClearCalls();
    };
    const VeskSessionOutcome run =
        Run({load, "flash trial"}, seen, nullptr, LoaderFile("SimBoardLoaderLockup.board"));
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_RAWTRACE_Control").empty()) << "a loader's run captured trace";
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.shown, "-c 1: the flash loader did not program " ZEL_FIRMWARE_ELF
                               ": The flash loader did not reach its breakpoint within 20 seconds of "
                               "running on the target; the target was stopped"));
    EXPECT_FALSE(Has(run.out, "> flash trial"));
    EXPECT_TRUE(board->IsHalted());
    // The halt ended the lockup (S_LOCKUP reads 0 again); the PC still stands at the lockup
    // address.
    SimDebugPort port(*board);
    uint32_t pc = 0;
    port.Write32(0xE000EDF4, 15); // DCRSR: read the PC
    port.Read32(0xE000EDF8, pc);
    EXPECT_EQ(pc, 0xFFFFFFFEu) << "the core was locked up";
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// A host too busy to give the board's core thread any time holds back the halt a stop asks for,
// however promptly the driver asks it: the core halts within cycles of the request once its thread
// runs. Ctrl-C while a loader spins in its init, with the core's thread held back (here: by the
// test) for longer than a stop's confirmation may take, ends as the user's abort, never as a stop
// the target did not confirm, and the session ends in order.
TEST_P(FlashLoaderSession, AStopTheHostCarriesOutLateIsNotTakenForAStopNeverConfirmed)
{
    ZEL_IN_OWN_PROCESS();
    using namespace std::chrono_literals;
    // Longer than the stop's 5 seconds.
    constexpr auto kStarvedFor = 6s;
    std::atomic<bool> loaderTried{false};
    std::atomic<bool> over{false};
    std::atomic<int> interruption{0};
    // Once the loader runs, the host gives the core no time and the user presses Ctrl-C.
    std::thread host(
        [&]
        {
            const auto bound = std::chrono::steady_clock::now() + 5min;
            while (!over && !(loaderTried && !board->IsHalted()) && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(1ms);
            if (over)
                return;
            board->StarveCore(true);
            interruption = SIGINT;
            UxPostToUiThread([] {});
            std::this_thread::sleep_for(kStarvedFor);
            board->StarveCore(false);
        });
    // vesk names the board file as it tries the pass, before the loader runs.
    const std::string spinning = LoaderFile("SimBoardLoaderSpin.board");
    const auto seen = [&](const std::string& text)
    {
        if (Has(text, spinning))
            loaderTried = true;
    };
    const VeskSessionOutcome run = Run({"flash trial"}, seen, &interruption, spinning);
    over = true;
    host.join();
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_NE(interruption.load(), 0) << "the loader never ran";
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.shown, "-c 1: the flash loader did not try the pass: The flash loader was aborted by "
                               "the user"));
    EXPECT_FALSE(Has(run.shown, "after the flash loader was stopped"));
    EXPECT_TRUE(board->IsHalted());
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// A loader whose init only names the device that programs the board, by a key of the toolkit's
// dictionary: the load reads the dictionary, gives up the first loader and starts the pass again
// with the device named, which programs the firmware (the flash trace, switched on in the project
// folder, shows the restart). Without the dictionary the key is unknown and the load says so.
TEST_P(FlashLoaderSession, ALoaderThatNamesAnotherDeviceHasTheDictionarysDeviceProgramTheBoard)
{
    ZEL_IN_OWN_PROCESS();
    FlashBoardFolder project("override");
    const std::filesystem::path trace =
        std::filesystem::path(project.Write({})).parent_path() / "flash0.trace";
    std::ofstream(trace).flush();
    const std::string board = LoaderFile("SimBoardLoaderOverride.board");
    const std::string toolkit = LoaderFile("toolkit");
    const VeskSessionOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "verify"}, {}, nullptr, board,
            {{"TOOLKIT_DIR", toolkit}, {"PROJ_DIR", trace.parent_path().string()}});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "programmed " ZEL_FIRMWARE_ELF " through " + board + ": 1 pass(es)"));
    EXPECT_TRUE(Has(run.out, "the target holds the program"));
    std::ifstream file(trace);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t first = text.find("Flash loader: " + LoaderFile("SimBoardLoaderOverride.elf"));
    const size_t named = text.find("Device override: key = SimBoard, file = ");
    const size_t second = text.find("Flash loader: " + LoaderFile("SimBoardLoader.elf"));
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_LT(first, named) << text;
    EXPECT_NE(named, std::string::npos) << text;
    EXPECT_LT(named, second) << text;
    EXPECT_NE(second, std::string::npos) << text;

    const VeskSessionOutcome unknown = Run({"load " ZEL_FIRMWARE_ELF}, {}, nullptr, board);
    SCOPED_TRACE(unknown.out + unknown.shown);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(Has(unknown.shown, "-c 1: the flash loader did not program " ZEL_FIRMWARE_ELF
                                   ": The flash loader asked for the unknown device SimBoard"));
}

// The board loader's other operations, on one deliverable: they run through the same host commands
// in both.
using FlashLoaderOperations = FlashLoaderSession;

// A trial initialises the loader and programs nothing; an erase erases every page of the board's
// flash, after which a blank check passes; once a program is loaded again it fails.
TEST_P(FlashLoaderOperations, EraseBlankCheckAndTrialReachTheBoardsFlashThroughItsLoader)
{
    ZEL_IN_OWN_PROCESS();
    // The controller's counts as each command begins.
    std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> counts;
    const auto seen = [&](const std::string& text)
    {
        if (text.rfind("> ", 0) == 0)
            counts.push_back({text, {board->FlashPageErases(), board->FlashWordsProgrammed()}});
    };
    const VeskSessionOutcome run =
        Run({"flash trial", "load " ZEL_FIRMWARE_ELF, "flash erase", "flash blankcheck",
             "load " ZEL_FIRMWARE_ELF, "flash blankcheck 1 0xFF"},
            seen);
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1) << "the last blank check finds the program";
    EXPECT_TRUE(Has(run.out, "pass 1 of " ZEL_FLASHLOADER_BOARD " tried: its loader's init reports\n"
                             "  flash base 0x08000000, page size 2048 bytes\n"
                             "  blocks 0x08000000 - 0x0803FFFF: 128 of 0x800 bytes\n"));
    ASSERT_EQ(counts.size(), 6u);
    EXPECT_EQ(counts[1].second, (std::pair<uint64_t, uint64_t>{0, 0})) << "the trial programmed nothing";
    const uint64_t programErases = counts[2].second.first;
    EXPECT_GT(programErases, 0u);
    EXPECT_EQ(counts[3].second.first, programErases + 128) << "every page of the board's flash erased";
    EXPECT_EQ(counts[3].second.second, counts[2].second.second) << "an erase programs nothing";
    EXPECT_TRUE(Has(run.out, "erased every pass (1) of " ZEL_FLASHLOADER_BOARD "\n"));
    EXPECT_TRUE(Has(run.log, "Flash erased"));
    EXPECT_TRUE(Has(run.out, "pass 1: 0x40000 bytes of flash from 0x08000000 hold only 0xFF: blank\n"));
    EXPECT_GT(board->FlashWordsProgrammed(), counts[4].second.second) << "the erased flash took the program";
    EXPECT_TRUE(Has(run.shown,
                    "-c 6: pass 1: 0x40000 bytes of flash from 0x08000000 are not all 0xFF (or could "
                    "not be read): not blank"));
    // The loader's stops at its breakpoint are its own: none is reported as the user's.
    EXPECT_FALSE(Has(run.out, "FlashBreak"));
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// Ctrl-C as a flash command begins (here the session's interruption set as vesk announces the
// command, before the loader starts): the loader is aborted with the user-abort message, nothing
// reports success, the target is stopped and the session ends there.
TEST_P(FlashLoaderOperations, ASignalWhileTheLoaderRunsAbortsIt)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        std::string line;
        std::string says;
        std::string success;
    };
    const Case cases[] = {
        {"flash erase", "-c 1: the flash loader did not erase: The flash loader was aborted by the user",
         "erased"},
        {"load " ZEL_FIRMWARE_ELF,
         "-c 1: the flash loader did not program " ZEL_FIRMWARE_ELF
         ": The flash loader was aborted by the user",
         "programmed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::atomic<int> interruption{0};
        const auto seen = [&](const std::string& text)
        {
            if (text == c.line)
                interruption = SIGINT;
        };
        const VeskSessionOutcome run = Run({c.line, "flash trial"}, seen, &interruption);
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Has(run.shown, c.says));
        EXPECT_TRUE(Has(run.shown, "vesk: interrupted by SIGINT: the session ends"));
        EXPECT_FALSE(Has(run.out, c.success));
        EXPECT_FALSE(Has(run.log, "Flash erased"));
        EXPECT_FALSE(Has(run.log, "Flash programmed"));
        EXPECT_FALSE(Has(run.out, "> flash trial"));
        EXPECT_TRUE(board->IsHalted());
        EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
    }
}

// A load the board's passes cannot place is refused before any loader runs, with what the user
// needs to mend the board file: where the application lies when no pass takes any of it, the
// range placed twice when passes (or an ignore range and a pass) overlap, and the range left out
// (the warning the loader logged) when a pass takes only part of it. The flash is untouched.
TEST_P(FlashLoaderOperations, ARefusedLoadSaysWhyAndWhere)
{
    ZEL_IN_OWN_PROCESS();
    FlashBoardFolder boards("load");
    const std::string failed = "-c 1: the flash loader did not program " ZEL_FIRMWARE_ELF ": ";
    const std::string application = "CODE:[0x08000000,0x08000287], CODE:[0x08000288,0x080002AF]";
    struct Case
    {
        const char* name;
        std::string board;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"a board without passes",
         boards.Write({}),
         {failed + "None of the application (" + application +
          ") lies in a flash pass of the board (0 pass(es)); nothing was programmed"}},
        {"a pass over RAM only",
         boards.Write({"CODE 0x20000000 0x2000FFFF"}),
         {failed + "None of the application (" + application +
          ") lies in a flash pass of the board (1 pass(es))"}},
        {"a range that ends below its start",
         boards.Write({"CODE 0x0803FFFF 0x08000000"}),
         {failed + "None of the application"}},
        {"two passes over the same flash",
         boards.Write({"CODE 0x08000000 0x0801FFFF", "CODE 0x08000200 0x0803FFFF"}),
         {failed + "CODE:[0x08000200,0x08000287] lies in more than one flash pass\n"
                   "CODE:[0x08000288,0x080002AF] lies in more than one flash pass\n",
          "warning: Flash placement: CODE:[0x08000200,0x08000287] lies in more than one flash pass"}},
        {"an ignore range inside the pass",
         boards.Write({"CODE 0x08000000 0x0803FFFF"}, {"CODE 0x08000280 0x0800028F"}),
         {failed + "CODE:[0x08000280,0x08000287] lies in more than one flash pass\n"
                   "CODE:[0x08000288,0x0800028F] lies in more than one flash pass\n"}},
        {"a segment past the pass's end",
         boards.Write({"CODE 0x08000000 0x08000287"}),
         {failed +
          "Part of the application lies outside every flash pass; nothing was programmed\n"
          "warning: Flash placement: 40 of 40 bytes of CODE:[0x08000288,0x080002AF] lie in no flash pass\n"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const VeskSessionOutcome run = Run({"load " ZEL_FIRMWARE_ELF}, {}, nullptr, c.board);
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 1);
        for (const std::string& expected : c.says)
            EXPECT_TRUE(Has(run.shown, expected)) << expected;
        EXPECT_FALSE(Has(run.shown, "Part of the application lies outside every flash pass") &&
                     Has(run.shown, "more than one flash pass"))
            << "bytes placed twice are not called bytes left out";
        EXPECT_FALSE(Has(run.shown, "failed with -1"));
        EXPECT_EQ(board->FlashPageErases(), 0u) << "nothing was programmed";
    }
    // The board's own description says so too.
    const VeskSessionOutcome described = Run(
        {"flash board " + boards.Write({}), "flash board " + boards.Write({"CODE 0x0803FFFF 0x08000000"})});
    SCOPED_TRACE(described.out + described.shown);
    EXPECT_EQ(described.status, 0);
    EXPECT_TRUE(Has(described.out, ": 0 pass(es)\nno pass: nothing can be programmed through this board\n"));
    EXPECT_TRUE(Has(described.out,
                    "  the range ends below its start: nothing can be programmed through this pass\n"));
}

// Each byte of the application lies in exactly one pass or ignore range. A byte in two and a
// byte in none are each refused with their own text and range, also where the bytes taken twice
// make up for the bytes taken by none in the record's count, and nothing is programmed.
TEST_P(FlashLoaderOperations, EachByteOfTheApplicationLiesInExactlyOnePassOrIgnoreRange)
{
    ZEL_IN_OWN_PROCESS();
    FlashBoardFolder boards("once");
    const std::string program = boards.Program("whole_flash", {{0x08000000, 0x40000}});
    const std::string failed = "-c 1: the flash loader did not program " + program + ": ";
    const std::string outside =
        "Part of the application lies outside every flash pass; nothing was programmed\n";
    const std::string upperHalfInNone = "warning: Flash placement: 131072 of 262144 bytes of "
                                        "CODE:[0x08000000,0x0803FFFF] lie in no flash pass: "
                                        "CODE:[0x08020000,0x0803FFFF]";
    struct Case
    {
        const char* name;
        std::string board;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"two passes over the first half",
         boards.Write({"CODE 0x08000000 0x0801FFFF", "CODE 0x08000000 0x0801FFFF"}),
         {failed + "CODE:[0x08000000,0x0801FFFF] lies in more than one flash pass\n" + outside,
          upperHalfInNone}},
        {"a pass and an ignore range over the first half",
         boards.Write({"CODE 0x08000000 0x0801FFFF"}, {"CODE 0x08000000 0x0801FFFF"}),
         {failed + "CODE:[0x08000000,0x0801FFFF] lies in more than one flash pass\n" + outside,
          upperHalfInNone}},
        {"passes that overlap as much as they leave out",
         boards.Write({"CODE 0x08000000 0x0801FFFF", "CODE 0x08010000 0x0802FFFF"}),
         {failed + "CODE:[0x08010000,0x0801FFFF] lies in more than one flash pass\n" + outside,
          "warning: Flash placement: 65536 of 262144 bytes of CODE:[0x08000000,0x0803FFFF] lie in no flash "
          "pass: CODE:[0x08030000,0x0803FFFF]"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const VeskSessionOutcome run = Run({"load " + program, "verify"}, {}, nullptr, c.board);
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 1);
        for (const std::string& expected : c.says)
            EXPECT_TRUE(Has(run.shown, expected)) << expected;
        EXPECT_FALSE(Has(run.out, "programmed"));
        EXPECT_FALSE(Has(run.out, "> verify"));
        EXPECT_EQ(board->FlashPageErases(), 0u) << "nothing was programmed";
        EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
    }
}

// Two passes whose ranges reach one flash block would each erase it: the later one wipes what the
// earlier one programmed there. A board whose passes share a block is refused as it is read, by
// the load and by 'flash board', naming both passes and the block; where only the application
// shows it (ranges that overlap where the application has no bytes), the later pass is refused
// before it erases anything, and the load fails.
TEST_P(FlashLoaderOperations, PassesThatShareAFlashBlockAreRefusedBeforeOneWipesTheOther)
{
    ZEL_IN_OWN_PROCESS();
    FlashBoardFolder boards("shared");
    const std::string shared = boards.Write({"CODE 0x08000000 0x08000143", "CODE 0x08000144 0x0803FFFF"});
    const std::string refused = "Passes 1 and 2 of " + shared +
                                " both reach the flash block 0x08000000 - 0x080007FF: the later pass would "
                                "erase it again and wipe what the earlier one programmed";
    const VeskSessionOutcome load = Run({"load " ZEL_FIRMWARE_ELF, "verify"}, {}, nullptr, shared);
    SCOPED_TRACE(load.out + load.shown);
    EXPECT_EQ(load.status, 1);
    EXPECT_TRUE(Has(load.shown, "-c 1: the flash loader did not program " ZEL_FIRMWARE_ELF ": " + refused));
    EXPECT_EQ(board->FlashPageErases(), 0u) << "nothing was programmed";

    const VeskSessionOutcome described = Run({"flash board " + shared});
    SCOPED_TRACE(described.out + described.shown);
    EXPECT_EQ(described.status, 1);
    EXPECT_TRUE(Has(described.shown, "-c 1: " + refused));

    const std::string holes = boards.Program("holes", {{0x08000000, 0x100}, {0x08000400, 0x100}});
    const VeskSessionOutcome overlapping =
        Run({"load " + holes}, {}, nullptr,
            boards.Write({"CODE 0x08000000 0x080002FF", "CODE 0x08000200 0x0803FFFF"}));
    SCOPED_TRACE(overlapping.out + overlapping.shown);
    EXPECT_EQ(overlapping.status, 1);
    EXPECT_TRUE(Has(overlapping.shown, "-c 1: the flash loader did not program " + holes +
                                           ": Pass 2 would erase the flash block 0x08000000 - 0x080007FF "
                                           "again, which pass 1 programmed"));
    EXPECT_FALSE(Has(overlapping.out, "programmed " + holes));
    EXPECT_EQ(board->FlashPageErases(), 1u) << "the first pass's block, erased once";
}

// A dictionary whose key leads a loader's device override back to a device the pass already ran
// would restart the pass without end: the pass ends at once with the cycle, in a load and in a
// trial.
TEST_P(FlashLoaderOperations, ADeviceOverrideThatLeadsBackEndsThePassWithTheCycle)
{
    ZEL_IN_OWN_PROCESS();
    FlashBoardFolder toolkit("cycle");
    const std::string device = LoaderFile("SimBoardLoaderOverride.flash");
    toolkit.WriteFile("config/flashloader/cycle.flashdict",
                      "<?xml version=\"1.0\"?><loaders><loader><key>SimBoard</key><path>" + device +
                          "</path></loader></loaders>");
    const std::string cycle = "The flash loader's device overrides lead back to a device this pass already "
                              "ran, without end: " +
                              device + " -> key SimBoard -> " + device;
    for (const std::string& line : {std::string("load " ZEL_FIRMWARE_ELF), std::string("flash trial")})
    {
        SCOPED_TRACE(line);
        const VeskSessionOutcome run = Run({line}, {}, nullptr, LoaderFile("SimBoardLoaderOverride.board"),
                                           {{"TOOLKIT_DIR", toolkit.Path().string()}});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Has(run.shown, cycle));
        EXPECT_EQ(board->FlashPageErases(), 0u);
        EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
    }
}

// Ctrl-C or SIGTERM in the middle of a pass (here while the board's loader waits in a multi-erase,
// which the test then releases, so that the signal lands at a known point of the pass) stops the
// loader at its next call: the erase in progress finishes, nothing after it is erased or written,
// and the load fails as aborted by the user well before any limit only a hang reaches.
TEST_P(FlashLoaderOperations, ASignalInTheMiddleOfAPassStopsTheLoaderAtItsNextCall)
{
    ZEL_IN_OWN_PROCESS();
    FlashBoardFolder folder("abort");
    const std::string program = folder.Program("whole_flash", {{0x08000000, 0x40000}});
    const uint32_t hold =
        SimImage::FromElf(LoaderFile("SimBoardLoaderHold.elf")).Symbol("zelLoaderHold").value_or(0);
    ASSERT_NE(hold, 0u);
    // The loader holds in its fourth multi-erase of four pages, after three transactions.
    constexpr uint64_t kErasedBefore = 12;
    constexpr uint64_t kPagesPerErase = 4;
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        VeskDetachBoard();
        board.reset();
        board = VeskAttachBoard(SimCoreType::CortexM4, true);
        std::atomic<int> interruption{0};
        std::atomic<bool> over{false};
        uint64_t erasedAtSignal = 0;
        uint64_t wordsAtSignal = 0;
        std::chrono::steady_clock::time_point signalled;
        std::thread user(
            [&]
            {
                SimDebugPort port(*board);
                const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                uint32_t held = 0;
                while (!over && held == 0 && std::chrono::steady_clock::now() < bound)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    port.Read32(hold + 4, held);
                }
                if (held == 0)
                    return;
                erasedAtSignal = board->FlashPageErases();
                wordsAtSignal = board->FlashWordsProgrammed();
                signalled = std::chrono::steady_clock::now();
                interruption = signal;
                UxPostToUiThread([] {});
                port.Write32(hold + 8, 1);
            });
        // When the load's failure is told. The abort's own work takes a fraction of a second even
        // on a busy machine, where the session's end after it (the driver's exit under the
        // sanitizers) may take many seconds: only the former is held against the call limit.
        std::mutex heardMutex;
        std::string heard;
        std::optional<std::chrono::steady_clock::time_point> failed;
        const auto seen = [&](const std::string& text)
        {
            const std::lock_guard<std::mutex> lock(heardMutex);
            heard += text;
            if (!failed && Has(heard, "the flash loader did not program"))
                failed = std::chrono::steady_clock::now();
        };
        const VeskSessionOutcome run =
            Run({"load " + program, "verify"}, seen, &interruption, LoaderFile("SimBoardLoaderHold.board"));
        over = true;
        user.join();
        SCOPED_TRACE(run.out + run.shown);
        ASSERT_NE(interruption.load(), 0) << "the loader was held in the middle of the pass";
        EXPECT_EQ(erasedAtSignal, kErasedBefore);
        EXPECT_EQ(wordsAtSignal, kErasedBefore * 2048 / 4);
        EXPECT_LE(board->FlashPageErases(), erasedAtSignal + kPagesPerErase) << "no erase after the held one";
        EXPECT_EQ(board->FlashWordsProgrammed(), wordsAtSignal) << "nothing written after the signal";
        ASSERT_TRUE(failed.has_value()) << "the load never failed";
        EXPECT_LT(*failed - signalled, std::chrono::seconds(20)) << "the abort waited for the call limit";
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Has(run.shown, "-c 1: the flash loader did not program " + program +
                                       ": The flash loader was aborted by the user"));
        EXPECT_TRUE(Has(run.shown, signal == SIGINT ? "vesk: interrupted by SIGINT: the session ends"
                                                    : "vesk: interrupted by SIGTERM: the session ends"));
        EXPECT_FALSE(Has(run.out, "programmed " + program));
        EXPECT_TRUE(board->IsHalted());
        EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
    }
}

// A load of the whole flash ends with the loader's checksum of its one 256 KiB record, a single
// call on the target that takes well under the call limit in a sanitizer build on a busy machine:
// the load is programmed and verified, and when the flash did not take the record's last word the
// next load fails with the checksum mismatch, not with the call limit.
TEST_P(FlashLoaderOperations, AWholeFlashLoadIsChecksummedWellWithinTheCallLimit)
{
    ZEL_IN_OWN_PROCESS();
    FlashBoardFolder folder("whole");
    const std::string program = folder.Program("whole_flash", {{0x08000000, 0x40000}});
    const auto seen = [&](const std::string& text)
    {
        if (text == "verify")
            board->FailFlashProgramAt(0x0803FFFC);
    };
    const VeskSessionOutcome run = Run({"load " + program, "verify", "load " + program}, seen);
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.out, "verified 262144 bytes: the target holds the program"));
    EXPECT_TRUE(Has(run.shown, "-c 3: the flash loader did not program " + program +
                                   ": Flash checksum mismatch in 0x8000000 - 0x803FFFF"));
    EXPECT_FALSE(Has(run.shown, "did not reach its breakpoint"));
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// Ctrl-C while the loader runs on a core that ignores halt requests: the stop the abort asks for
// is never confirmed, and the command says so, with the advice to reset the target, rather than
// that the loader was aborted (the core still runs it). Once the core takes halt requests again,
// the session ends in order.
TEST_P(FlashLoaderOperations, AnAbortWhoseStopTheCoreNeverConfirmsSaysSo)
{
    ZEL_IN_OWN_PROCESS();
    FlashBoardFolder folder("unconfirmed");
    const std::string program = folder.Program("whole_flash", {{0x08000000, 0x40000}});
    const std::string unconfirmed = "The target did not halt within 5 seconds of the driver's halt request "
                                    "after the flash loader was stopped; reset the target before going on";
    std::atomic<int> interruption{0};
    std::optional<FlashLoaderHoldWatch> user(std::in_place, *board,
                                             [&]
                                             {
                                                 board->Faults().SetRefusesHalt(true);
                                                 interruption = SIGINT;
                                                 UxPostToUiThread([] {});
                                             });
    // The user resets the target as told: the core takes halt requests again.
    const auto seen = [&](const std::string& text)
    {
        if (Has(text, "after the flash loader was stopped"))
            board->Faults().SetRefusesHalt(false);
    };
    const VeskSessionOutcome run =
        Run({"load " + program, "verify"}, seen, &interruption, LoaderFile("SimBoardLoaderHold.board"));
    user.reset();
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_NE(interruption.load(), 0) << "the loader was held in the middle of the pass";
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.shown, "-c 1: the flash loader did not program " + program + ": " + unconfirmed));
    EXPECT_FALSE(Has(run.shown, "aborted by the user"));
    EXPECT_FALSE(Has(run.out, "programmed " + program));
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// A loader leaves the core in its own code, on its own stack, with its interrupts masked. After a
// trial, an erase or a blank check the target is reset as after a download: the registers are the
// reset's, and a go runs the program from its start to its loop.
TEST_P(FlashLoaderOperations, AfterALoaderRunTheTargetIsResetAsAfterADownload)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        size_t resets;
        bool runsToItsLoop;
    };
    const Case cases[] = {
        {"trial",
         {"load " ZEL_FIRMWARE_ELF, "flash trial", "registers", "break LoopBody", "go", "wait 60s"},
         1,
         true},
        {"erase and blank check",
         {"load " ZEL_FIRMWARE_ELF, "flash erase", "flash blankcheck", "registers"},
         2,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const VeskSessionOutcome run = Run(c.lines);
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        size_t resets = 0;
        for (size_t at = run.out.find("reset after the flash loader: DbTargetReset: 0");
             at != std::string::npos;
             at = run.out.find("reset after the flash loader: DbTargetReset: 0", at + 1))
            ++resets;
        EXPECT_EQ(resets, c.resets);
        std::smatch pc;
        ASSERT_TRUE(std::regex_search(run.out, pc, std::regex("\nPC +0x([0-9A-F]{8})\n")));
        const uint32_t at = static_cast<uint32_t>(std::stoul(pc[1], nullptr, 16));
        EXPECT_FALSE(at >= 0x20004000 && at < 0x20008000) << "the PC is not in the loader's RAM";
        EXPECT_TRUE(Has(run.out, "\nCFBP  0x00000000\n")) << "interrupts are not masked";
        if (c.runsToItsLoop)
            EXPECT_TRUE(Has(run.out, "(LoopBody)"));
        EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
    }
}

// A loader built for a larger core than the board's (ARMv7E-M code on a Cortex-M0+, with the flash
// empty) faults at its first call and the core locks up: the load fails at the call limit with the
// core stopped, and the session ends in order.
TEST_P(FlashLoaderOperations, ALoaderThatCannotRunOnItsCoreFailsTheLoadAndTheSessionEndsInOrder)
{
    ZEL_IN_OWN_PROCESS();
    VeskDetachBoard();
    board.reset();
    board = VeskAttachBoard(SimCoreType::CortexM0Plus, true);
    VeskRunOptions options;
    options.library = VeskLibraryPath(GetParam().library);
    options.driverOptions = {"--cpu", "Cortex-M0+"};
    options.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    options.flashBoard = ZEL_FLASHLOADER_BOARD;
    const VeskSessionOutcome run = RunVeskSession(std::move(options), {"load " ZEL_FIRMWARE_M0PLUS_ELF});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.shown, "-c 1: the flash loader did not program " ZEL_FIRMWARE_M0PLUS_ELF
                               ": The flash loader did not reach its breakpoint within 20 seconds of "
                               "running on the target; the target was stopped"));
    EXPECT_FALSE(Has(run.shown, "leaves with the driver still running"));
    EXPECT_TRUE(board->IsHalted());
    EXPECT_TRUE(Has(run.out, "DbDriverExit: 0"));
}

// A device file whose loader program is missing: the message names the program, not the device
// file that names it.
TEST_P(FlashLoaderOperations, AMissingLoaderProgramIsNamed)
{
    ZEL_IN_OWN_PROCESS();
    FlashBoardFolder folder("noprogram");
    std::ifstream original(LoaderFile("SimBoardLoader.flash"));
    const std::string device =
        folder.WriteFile("SimBoardLoader.flash", std::string((std::istreambuf_iterator<char>(original)),
                                                             std::istreambuf_iterator<char>()));
    const std::string boardFile = folder.Write({});
    folder.WriteFile(std::filesystem::path(boardFile).filename().string(),
                     "<flash_board><pass><loader>SimBoardLoader.flash</loader><range>CODE 0x08000000 "
                     "0x0803FFFF</range></pass></flash_board>");
    const std::string missing = "The flash loader program " +
                                (folder.Path() / "SimBoardLoader.elf").string() + " named by " + device +
                                " does not exist";
    for (const std::string& line : {std::string("load " ZEL_FIRMWARE_ELF), std::string("flash trial")})
    {
        SCOPED_TRACE(line);
        const VeskSessionOutcome run = Run({line}, {}, nullptr, boardFile);
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Has(run.shown, missing));
    }
}

// A relative path in a board, device or dictionary file is taken from the folder of the file that
// names it as the system takes it: a ".." after a folder that is a link climbs out of the folder
// the link leads to, not back to the folder that holds the link. Files where the text alone would
// lead (a device whose loader program is missing among them) are never read.
TEST_P(FlashLoaderOperations, RelativePathsInDescriptionFilesClimbOutOfALinkedFolderAsTheSystemDoes)
{
    ZEL_IN_OWN_PROCESS();
    FlashBoardFolder folder("climb");
    const std::filesystem::path root = folder.Path();
    std::ifstream original(LoaderFile("SimBoardLoader.flash"));
    const std::string device((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
    const std::string range = "<range>CODE 0x08000000 0x0803FFFF</range>";
    // The board's device and its loader program where the paths lead.
    folder.WriteFile("boards/loaders/SimBoardLoader.flash", device);
    std::filesystem::create_symlink(LoaderFile("SimBoardLoader.elf"),
                                    root / "boards/loaders/SimBoardLoader.elf");
    folder.WriteFile("devices/SimBoardLoader.flash", device);
    std::filesystem::create_symlink(LoaderFile("SimBoardLoader.elf"), root / "devices/SimBoardLoader.elf");
    folder.WriteFile("devices/inner/dev.flash", std::regex_replace(device, std::regex("<exe>[^<]*</exe>"),
                                                                   "<exe>../SimBoardLoader.elf</exe>"));
    // other/b/.. is boards; d/.. is devices.
    std::filesystem::create_directories(root / "other");
    std::filesystem::create_directory_symlink("../boards/real", root / "other/b");
    std::filesystem::create_directory_symlink("devices/inner", root / "d");
    // Where the text alone would lead: a device whose loader program is missing.
    folder.WriteFile("other/loaders/SimBoardLoader.flash",
                     std::regex_replace(device, std::regex("<exe>[^<]*</exe>"), "<exe>Decoy.elf</exe>"));

    folder.WriteFile("boards/real/my.board",
                     "<flash_board><pass><loader>../loaders/SimBoardLoader.flash</loader>" + range +
                         "</pass></flash_board>");
    folder.WriteFile("direct.board",
                     "<flash_board><pass><loader>d/dev.flash</loader>" + range + "</pass></flash_board>");
    folder.WriteFile("toolkit/config/flashloader/climb.flashdict",
                     "<?xml version=\"1.0\"?><loaders><loader><key>SimBoard</key>"
                     "<path>../../../d/../SimBoardLoader.flash</path></loader></loaders>");
    folder.WriteFile("devices/tk/config/flashloader/linked.flashdict",
                     "<?xml version=\"1.0\"?><loaders><loader><key>SimBoard</key><path>" +
                         LoaderFile("SimBoardLoader.flash") + "</path></loader></loaders>");
    struct Case
    {
        const char* name;
        std::string board;
        std::vector<std::pair<std::string, std::string>> variables;
    };
    const Case cases[] = {
        {"a board in a linked folder names its device by ..", (root / "other/b/my.board").string(), {}},
        {"a device in a linked folder names its loader program by ..", (root / "direct.board").string(), {}},
        {"a dictionary names a device by .. after a link",
         LoaderFile("SimBoardLoaderOverride.board"),
         {{"TOOLKIT_DIR", (root / "toolkit").string()}}},
        {"the toolkit's folder is named by .. after a link",
         LoaderFile("SimBoardLoaderOverride.board"),
         {{"TOOLKIT_DIR", (root / "d/../tk").string()}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const VeskSessionOutcome run =
            Run({"load " ZEL_FIRMWARE_ELF, "verify"}, {}, nullptr, c.board, c.variables);
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(Has(run.out, "programmed " ZEL_FIRMWARE_ELF " through " + c.board + ": 1 pass(es)"));
        EXPECT_TRUE(Has(run.out, "the target holds the program"));
    }
}

// A host that does not run for seconds at a time (a busy machine's scheduler; here vesk held
// stopped again and again, each time for longer than a stop's confirmation may take) gives the
// driver no time to halt the core either. Ctrl-C while a loader spins in its init, on a probe with
// the trace on, asks the core to stop, and the core halts once vesk runs again: the command fails
// as aborted by the user, not with a stop never confirmed, and the session ends in order.
TEST(FlashLoaderOnAStallingHost, AStopOfASpinningLoaderIsNotTakenForAStopNeverConfirmed)
{
    using namespace std::chrono_literals;
    // vesk runs for a moment, then is held for longer than the stop's 5 seconds.
    constexpr auto kRunsFor = 100ms;
    constexpr auto kHeldFor = 6s;
    std::vector<std::string> arguments = {ZEL_VESK_PROGRAM,
                                          "--board",
                                          "Cortex-M4",
                                          "--flash-board",
                                          LoaderFile("SimBoardLoaderSpin.board"),
                                          "--testing",
                                          "--trace",
                                          "-c",
                                          "flash trial",
                                          VeskLibraryPath("liborbeck.so"),
                                          "--cpu",
                                          "Cortex-M4",
                                          "--drv_communication",
                                          "USB0",
                                          "--drv_interface",
                                          "SWD"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t vesk = 0;
    int output = -1;
    ASSERT_EQ(ZelSpawn::StartReading(argv.data(), environ, true, vesk, output), 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::string printed;
    bool ended = false;
    std::thread reader(
        [&]
        {
            char buffer[4096];
            for (ssize_t got = 0; (got = read(output, buffer, sizeof buffer)) > 0;)
            {
                const std::lock_guard lock(mutex);
                printed.append(buffer, static_cast<size_t>(got));
                changed.notify_all();
            }
            const std::lock_guard lock(mutex);
            ended = true;
            changed.notify_all();
        });
    const auto heard = [&](const std::string& part)
    {
        const std::lock_guard lock(mutex);
        return ended || printed.find(part) != std::string::npos;
    };
    // The loader runs once vesk says it tries the pass; the user presses Ctrl-C, and vesk is held
    // until the command's verdict.
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ended || printed.find("trying through") != std::string::npos; });
    }
    kill(vesk, SIGINT);
    while (!heard("vesk: -c 1:"))
    {
        std::this_thread::sleep_for(kRunsFor);
        kill(vesk, SIGSTOP);
        std::this_thread::sleep_for(kHeldFor);
        kill(vesk, SIGCONT);
    }
    reader.join();
    close(output);
    int status = 0;
    waitpid(vesk, &status, 0);
    SCOPED_TRACE(printed);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
    EXPECT_TRUE(Has(printed,
                    "-c 1: the flash loader did not try the pass: The flash loader was aborted by the user"));
    EXPECT_FALSE(Has(printed, "after the flash loader was stopped"));
    EXPECT_TRUE(Has(printed, "DbDriverExit: 0"));
}

INSTANTIATE_TEST_SUITE_P(Deliverables, FlashLoaderOperations, testing::Values(kFlashDeliverables[0]),
                         [](const testing::TestParamInfo<FlashDeliverable>& info)
                         { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Deliverables, FlashAgainSession, testing::ValuesIn(kFlashDeliverables),
                         [](const testing::TestParamInfo<FlashDeliverable>& info)
                         { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Deliverables, FlashLoaderSession, testing::ValuesIn(kFlashDeliverables),
                         [](const testing::TestParamInfo<FlashDeliverable>& info)
                         { return info.param.name; });

} // namespace
