// Code coverage in whole Orbeck sessions: liborbeck.so loaded by its path into the host's
// session runner, a board behind a J-Link that reaches its instruction trace. A run to a
// breakpoint with trace on is covered from the trace the provider holds, and `coverage save`
// writes exactly the merged ranges of what the board executed in that traced window;
// `coverage load` reads a session file back in the coverage's place, also after a traced run.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace
{

// The text of a session file of the ranges the addresses make: each run of consecutive
// addresses one range.
std::string CoverageFileOf(const std::vector<uint32_t>& addresses)
{
    const std::set<uint32_t> distinct(addresses.begin(), addresses.end());
    std::map<uint64_t, uint64_t> ranges;
    for (const uint32_t address : distinct)
    {
        if (!ranges.empty() && std::prev(ranges.end())->second + 1 == address)
            std::prev(ranges.end())->second = address;
        else
            ranges[address] = address;
    }
    std::string text;
    char line[48];
    for (const auto& [first, last] : ranges)
    {
        std::snprintf(line, sizeof line, "%" PRIx64 " %" PRIx64 "\n", first, last);
        text += line;
    }
    return text + "0 0\n";
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios_base::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class OrbeckCoverageSession : public testing::Test
{
protected:
    void SetUp() override { JLinkSim_Reset(); }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }

    // The board of the core, as vesk's --board puts it behind the probes, recording what its
    // core executes; answers the session's private copy of the firmware.
    std::string AttachBoard(SimCoreType core, const char* firmware)
    {
        board = VeskAttachBoard(core);
        board->RecordExecutedPcs(true);
        return VeskPrivateCopyOf(firmware);
    }

    // A session with trace switched on from vesk's command line.
    static VeskSessionOutcome Run(const std::string& library, const std::string& cpu, const std::string& elf,
                                  const std::vector<std::string>& lines)
    {
        VeskRunOptions run;
        run.debugFile = elf;
        run.library = VeskLibraryPath(library);
        run.driverOptions = {"--cpu", cpu};
        if (library == "liborbeck.so")
            run.driverOptions.insert(run.driverOptions.end(),
                                     {"--drv_communication", "USB0", "--drv_interface", "SWD"});
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        run.traceOn = true;
        return RunVeskSession(run, lines);
    }

    // Runs the firmware from reset to `Accumulate`, prints the trace window and saves the
    // coverage; answers the window's instruction rows, checked against the board's record
    // (`fromEnd`: the trace holds the run's last instructions, else its first ones).
    std::vector<uint32_t> RunAndSave(const std::string& cpu, const std::string& elf, const std::string& saved,
                                     bool fromEnd)
    {
        const VeskSessionOutcome run = Run("liborbeck.so", cpu, elf,
                                           {"load " + elf, "reset", "break Accumulate", "go", "wait 60s",
                                            "trace print Driver-Trace", "coverage save " + saved});
        SCOPED_TRACE(run.out + run.shown);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("saved code coverage to " + saved), std::string::npos);
        const size_t printed = run.out.rfind("> trace print");
        EXPECT_NE(printed, std::string::npos);
        const std::vector<uint32_t> listed = VeskTraceAddresses(run.out.substr(printed));
        const std::vector<uint32_t> executed = board->TakeExecutedPcs();
        EXPECT_GT(listed.size(), 100u);
        EXPECT_LE(listed.size(), executed.size());
        if (listed.size() > executed.size())
            return {};
        const size_t offset = fromEnd ? executed.size() - listed.size() : 0;
        const std::vector<uint32_t> window(executed.begin() + static_cast<ptrdiff_t>(offset),
                                           executed.begin() + static_cast<ptrdiff_t>(offset + listed.size()));
        EXPECT_EQ(listed, window) << "the trace window lists what the board executed";
        return window;
    }

    std::unique_ptr<SimBoard> board;
};

// MTB on the Cortex-M0+: the trace RAM holds the run's last instructions.
TEST_F(OrbeckCoverageSession, TheMtbTracedRunIsSavedAsItsMergedRanges)
{
    ZEL_IN_OWN_PROCESS();
    const std::string elf = AttachBoard(SimCoreType::CortexM0Plus, ZEL_FIRMWARE_M0PLUS_ELF);
    const std::string saved = (std::filesystem::path(elf).parent_path() / "mtb-coverage.dat").string();
    const std::vector<uint32_t> window = RunAndSave("Cortex-M0+", elf, saved, true);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(ReadText(saved), CoverageFileOf(window));

    // A later session reads the file back in its coverage's place and saves the same ranges; a
    // file that is not a session file is refused, naming it, and the coverage stays as it was.
    const std::string again = (std::filesystem::path(elf).parent_path() / "again.dat").string();
    const std::string bad = (std::filesystem::path(elf).parent_path() / "bad.dat").string();
    std::ofstream(bad) << "8000 80zz\n0 0\n";
    const VeskSessionOutcome run =
        Run("liborbeck.so", "Cortex-M0+", elf,
            {"load " + elf, "coverage load " + saved, "coverage save " + again, "coverage load " + bad});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("loaded code coverage from " + saved), std::string::npos);
    EXPECT_EQ(ReadText(again), ReadText(saved));
    EXPECT_NE(run.shown.find("cannot read " + bad), std::string::npos);
    EXPECT_NE(run.shown.find("bad.dat"), std::string::npos);
}

// A file loaded after a traced run stands in the run's coverage's place: a save right after the
// load writes the file's ranges, not their union with what the run covered.
TEST_F(OrbeckCoverageSession, ALoadAfterATracedRunTakesTheCoveragesPlace)
{
    ZEL_IN_OWN_PROCESS();
    const std::string elf = AttachBoard(SimCoreType::CortexM0Plus, ZEL_FIRMWARE_M0PLUS_ELF);
    const std::string folder = std::filesystem::path(elf).parent_path().string();
    const std::string loaded = folder + "/loaded.dat";
    const std::string saved = folder + "/saved.dat";
    std::ofstream(loaded) << "8000100 8000101\n0 0\n";
    const VeskSessionOutcome run = Run("liborbeck.so", "Cortex-M0+", elf,
                                       {"load " + elf, "reset", "break Accumulate", "go", "wait 60s",
                                        "coverage load " + loaded, "coverage save " + saved});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ReadText(saved), "8000100 8000101\n0 0\n");
}

// A file loaded after a traced run stands in place of everything covered before it, and the
// runs after it add to it: the save after the next run holds the file's ranges and what that run
// traced, none of the first run's (its reset handler), though the provider still holds that
// run's trace. MTB on the Cortex-M0+ (whose trace RAM holds the second run's last instructions)
// and ETMv3 on the Cortex-M4.
TEST_F(OrbeckCoverageSession, ALoadStandsInPlaceOfWhatCameBeforeAndLaterRunsAddToIt)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        SimCoreType core;
        const char* firmware;
        const char* cpu;
    };
    for (const Case& c : {Case{SimCoreType::CortexM0Plus, ZEL_FIRMWARE_M0PLUS_ELF, "Cortex-M0+"},
                          Case{SimCoreType::CortexM4, ZEL_FIRMWARE_ELF, "Cortex-M4"}})
    {
        SCOPED_TRACE(c.cpu);
        const std::string elf = AttachBoard(c.core, c.firmware);
        const std::string folder = std::filesystem::path(elf).parent_path().string();
        const std::string loaded = folder + "/in.dat";
        const std::string saved = folder + "/s2.dat";
        std::ofstream(loaded) << "9000000 9000003\n0 0\n";
        // The second run ends after an exact number of instructions; the board's record of it
        // is taken as it starts and as the save begins.
        std::vector<uint32_t> second;
        int goes = 0;
        std::string line;
        const auto seen = [&](const std::string& text)
        {
            for (const char ch : text)
            {
                if (ch != '\n')
                {
                    line += ch;
                    continue;
                }
                if (line == "> go" && ++goes == 2)
                {
                    board->TakeExecutedPcs();
                    board->HaltAfterInstructions(5000);
                }
                if (line.rfind("> coverage save", 0) == 0)
                    second = board->TakeExecutedPcs();
                line.clear();
            }
        };
        VeskRunOptions options;
        options.debugFile = elf;
        options.library = VeskLibraryPath("liborbeck.so");
        options.driverOptions = {"--cpu", c.cpu, "--drv_communication", "USB0", "--drv_interface", "SWD"};
        options.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        options.traceOn = true;
        const VeskSessionOutcome run =
            RunVeskSession(options,
                           {"load " + elf, "reset", "break LoopBody", "go", "wait 60s",
                            "trace print Driver-Trace", "coverage load " + loaded, "clear 1", "go",
                            "wait 60s", "trace print Driver-Trace", "coverage save " + saved},
                           seen);
        SCOPED_TRACE(run.out + run.shown);
        ASSERT_EQ(run.status, 0);
        board.reset();
        VeskDetachBoard();

        // The rows the second run added to the trace window are the last ones it executed.
        const size_t before = VeskTraceAddresses(run.out.substr(run.out.find("> trace print"),
                                                                run.out.find("> coverage load") -
                                                                    run.out.find("> trace print")))
                                  .size();
        const std::vector<uint32_t> all = VeskTraceAddresses(run.out.substr(run.out.rfind("> trace print")));
        ASSERT_GT(before, 100u);
        ASSERT_GT(all.size(), before + 100);
        const std::vector<uint32_t> traced(all.begin() + static_cast<ptrdiff_t>(before), all.end());
        ASSERT_LE(traced.size(), second.size());
        ASSERT_TRUE(
            std::equal(traced.begin(), traced.end(), second.end() - static_cast<ptrdiff_t>(traced.size())));

        std::vector<uint32_t> expected = traced;
        expected.insert(expected.end(), {0x9000000, 0x9000001, 0x9000002, 0x9000003});
        EXPECT_EQ(ReadText(saved), CoverageFileOf(expected)) << "the file's ranges and the second run's";
    }
}

// ETMv3 on the Cortex-M4: the capture holds the run from its first instruction.
TEST_F(OrbeckCoverageSession, TheEtm3TracedRunIsSavedAsItsMergedRanges)
{
    ZEL_IN_OWN_PROCESS();
    const std::string elf = AttachBoard(SimCoreType::CortexM4, ZEL_FIRMWARE_ELF);
    const std::string saved = (std::filesystem::path(elf).parent_path() / "etm3-coverage.dat").string();
    const std::vector<uint32_t> window = RunAndSave("Cortex-M4", elf, saved, false);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(ReadText(saved), CoverageFileOf(window));
}

// Without instruction trace (the ST-LINK reaches none) a session keeps no coverage, and says so.
TEST_F(OrbeckCoverageSession, ASessionWithoutInstructionTraceKeepsNoCoverage)
{
    ZEL_IN_OWN_PROCESS();
    const std::string elf = AttachBoard(SimCoreType::CortexM4, ZEL_FIRMWARE_ELF);
    const std::string saved = (std::filesystem::path(elf).parent_path() / "none.dat").string();
    const VeskSessionOutcome run =
        Run("libtalvik.so", "Cortex-M4", elf, {"load " + elf, "coverage save " + saved});
    SCOPED_TRACE(run.out + run.shown);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.shown.find("keeps no code coverage"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(saved));
}

} // namespace
