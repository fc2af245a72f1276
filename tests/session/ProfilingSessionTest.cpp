// Function profiling and the instruction-count channels in whole sessions: the deliverables
// loaded by vesk's session runner in its automated-test mode, on the simulated boards that
// record what their cores execute. Talvik samples the PC over SWO on the Cortex-M4 and the
// profiling window lists the firmware's functions with their shares of the run; Orbeck counts
// the MTB trace of the Cortex-M0+ into the channels the host reads per address.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "SessionPrintedText.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{

class TalvikProfilingSession : public TalvikBoardSession
{
};

TEST_F(TalvikProfilingSession, SampledSharesOfTheFunctionsFollowWhatTheCoreExecuted)
{
    ZEL_IN_OWN_PROCESS();
    board->RecordExecutedPcs(true);
    VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.variables = {{"TESTING_PROFILING_MODE", "Sampling"}};
    const VeskSessionOutcome outcome =
        RunVeskSession(std::move(run), {"load " ZEL_FIRMWARE_ELF, "reset", "window open PROFILING2",
                                        "window menu PROFILING2 Enable", "window menu PROFILING2", "go",
                                        "until g_tickCount >= 2000 60s", "stop", "window print PROFILING2"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("Source: sampling (checked)"), std::string::npos);
    const std::vector<FlatProfileRow> rows =
        FlatProfileRows(CommandSection(outcome.out, "window print PROFILING2"));
    ASSERT_GE(rows.size(), 3u);

    uint64_t sampled = 0;
    for (const FlatProfileRow& row : rows)
        sampled += row.samples;
    ASSERT_GT(sampled, 50u);
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_FALSE(executed.empty());
    size_t checked = 0;
    for (const FlatProfileRow& row : rows)
    {
        const double share = 100.0 * static_cast<double>(row.samples) / static_cast<double>(sampled);
        if (share <= 5.0)
            continue;
        const auto inside = std::count_if(executed.begin(), executed.end(),
                                          [&](uint32_t pc) { return pc >= row.start && pc <= row.last; });
        const double boardShare = 100.0 * static_cast<double>(inside) / static_cast<double>(executed.size());
        EXPECT_NEAR(share, boardShare, 5.0) << row.name;
        ++checked;
    }
    EXPECT_GE(checked, 2u);
}

class OrbeckProfilingSession : public testing::Test
{
protected:
    void SetUp() override { JLinkSim_Reset(); }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }

    // A traced Cortex-M0+ session of an automated test run.
    static VeskRunOptions TracedRun(const std::string& elf)
    {
        VeskRunOptions run;
        run.debugFile = elf;
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = {"--cpu", "Cortex-M0+", "--drv_communication", "USB0", "--drv_interface", "SWD"};
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        run.traceOn = true;
        return run;
    }
};

// The profiling mode, whether the user chose it in the window or the project kept it, stays
// when the coverage or instruction-count channel is switched on: the window shows the flat
// profile the run filled, and the session keeps the mode for the next.
TEST_F(OrbeckProfilingSession, SwitchingAChannelOnKeepsTheProfilingMode)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        const char* how;
        std::vector<VeskHostSetting> kept;
        std::vector<std::string> choose;
    };
    const Case cases[] = {
        {"chosen in the window",
         {},
         {"window menu PROFILING2 Enable", "window menu PROFILING2 \"Source: trace (flat)\""}},
        {"kept by the project",
         {{"Debug", "DriverProfiling", "Mode", "2"}, {"Debug", "DriverProfiling", "Enabled", "1"}},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        VeskDetachBoard();
        JLinkSim_Reset();
        std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM0Plus);
        const std::string elf = VeskPrivateCopyOf(ZEL_FIRMWARE_M0PLUS_ELF);
        VeskRunOptions run = TracedRun(elf);
        run.hostSettings = c.kept;
        std::string settings;
        run.projectSettings = &settings;
        std::vector<std::string> lines = {"load " + elf, "reset"};
        lines.insert(lines.end(), c.choose.begin(), c.choose.end());
        lines.insert(lines.end(),
                     {"channel zel_code_coverage enable", "window menu PROFILING2", "break Accumulate", "go",
                      "wait 60s", "channel zel_instruction_profiling enable", "window menu PROFILING2",
                      "window print PROFILING2"});
        const VeskSessionOutcome outcome = RunVeskSession(std::move(run), lines);
        SCOPED_TRACE(outcome.out + outcome.shown);
        ASSERT_EQ(outcome.status, 0);
        for (const int occurrence : {0, 1})
        {
            const std::string menu = CommandSection(outcome.out, "window menu PROFILING2\n", occurrence);
            EXPECT_TRUE(Has(menu, "Enable (checked)")) << menu;
            EXPECT_TRUE(Has(menu, "Source: trace (flat) (checked)")) << menu;
            EXPECT_FALSE(Has(menu, "Source: trace (calls) (checked)")) << menu;
        }
        const std::vector<FlatProfileRow> rows =
            FlatProfileRows(CommandSection(outcome.out, "window print PROFILING2"));
        uint64_t counted = 0;
        for (const FlatProfileRow& row : rows)
            counted += row.samples;
        EXPECT_GT(counted, 0u) << "the flat profiler the window shows took the run in";

        UxPersistentStorage& kept = UxPersistentStorage::Open("Debug");
        EXPECT_TRUE(kept.ReplaceFromText(settings));
        uint32_t mode = 0;
        EXPECT_TRUE(kept.Load("DriverProfiling", "Mode", mode));
        EXPECT_EQ(mode, 2u) << "the flat profile of trace, for the next session";
        UxPersistentStorage::Close("Debug");
    }
}

TEST_F(OrbeckProfilingSession, TheChannelsHoldTheCountsOfTheTracedWindow)
{
    ZEL_IN_OWN_PROCESS();
    std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM0Plus);
    board->RecordExecutedPcs(true);
    const std::string elf = VeskPrivateCopyOf(ZEL_FIRMWARE_M0PLUS_ELF);
    VeskRunOptions run;
    run.debugFile = elf;
    run.library = VeskLibraryPath("liborbeck.so");
    run.driverOptions = {"--cpu", "Cortex-M0+", "--drv_communication", "USB0", "--drv_interface", "SWD"};
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.traceOn = true;
    // The firmware's code, read whole through each channel.
    const SimImage image = SimImage::FromElf(elf);
    ASSERT_FALSE(image.Segments().empty());
    const SimImage::Segment& code = image.Segments().front();
    ASSERT_LE(code.bytes.size(), 65536u);
    const std::string range = std::to_string(code.address) + " " + std::to_string(code.bytes.size());
    const VeskSessionOutcome outcome =
        RunVeskSession(run, {"load " + elf, "reset", "channel zel_instruction_profiling enable",
                             "channel zel_code_coverage enable", "break Accumulate", "go", "wait 60s",
                             "trace print Driver-Trace", "channel zel_instruction_profiling read " + range,
                             "channel zel_code_coverage read " + range, "channel zel_code_coverage clear",
                             "channel zel_instruction_profiling read " + range,
                             "channel zel_code_coverage read 0xFFFFFFF0 65536"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    EXPECT_EQ(outcome.status, 1) << "the last read runs past the code";
    EXPECT_NE(outcome.shown.find("cannot be read there"), std::string::npos);
    const std::vector<uint32_t> listed =
        VeskTraceAddresses(CommandSection(outcome.out, "trace print Driver-Trace"));
    ASSERT_GT(listed.size(), 100u);
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_GE(executed.size(), listed.size());
    EXPECT_TRUE(
        std::equal(listed.begin(), listed.end(), executed.end() - static_cast<ptrdiff_t>(listed.size())))
        << "the trace holds the run's last instructions";
    std::map<uint32_t, uint32_t> counts;
    std::map<uint32_t, uint32_t> flags;
    for (const uint32_t pc : listed)
    {
        ++counts[pc];
        flags[pc] = 1;
    }
    EXPECT_EQ(ChannelValues(CommandSection(outcome.out, "channel zel_instruction_profiling read")), counts);
    EXPECT_EQ(ChannelValues(CommandSection(outcome.out, "channel zel_code_coverage read")), flags);
    const size_t cleared = outcome.out.rfind("> channel zel_instruction_profiling read");
    EXPECT_NE(outcome.out.find("channel zel_instruction_profiling: 0 addresses", cleared), std::string::npos);
}

} // namespace
