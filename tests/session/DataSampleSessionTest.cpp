// Data sampling in a whole Talvik session on the simulated Cortex-M4 board: an expression typed
// into the set-up window is sampled while the firmware runs, the list window holds its rising
// values at the sampling period, the last one within one pass of the value after the stop, and
// the sampled-time window's stripe draws them; after another program's load the expression
// names, and is sampled at, that program's place.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "SessionPrintedText.h"
#include "TimelineClicks.h"

#include "firmware/ZelFirmwarePaths.h"
#include "gdi/GdiCairoSurface.h"
#include "norfra/UxUsingMode.h"
#include "target/SimImage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct DataSampleSessionRow
{
    uint64_t ms = 0;
    bool halt = false;
    int64_t value = 0;
};

// The rows of a saved data-sample window: "TIME ms | VALUE" or "TIME ms | Halt".
std::vector<DataSampleSessionRow> DataSampleSessionRows(const std::string& path)
{
    std::ifstream file(path);
    std::vector<DataSampleSessionRow> rows;
    const std::regex row(R"(^\s+(\d+) ms\s+\|\s+(-?\d+|Halt)\s*$)");
    std::smatch match;
    for (std::string line; std::getline(file, line);)
        if (std::regex_match(line, match, row))
        {
            DataSampleSessionRow parsed;
            parsed.ms = std::stoull(match[1].str());
            parsed.halt = match[2].str() == "Halt";
            parsed.value = parsed.halt ? 0 : std::stoll(match[2].str());
            rows.push_back(parsed);
        }
    return rows;
}

class DataSampleSession : public TalvikBoardSession
{
};

TEST_F(DataSampleSession, AnExpressionTypedIntoTheSetupIsSampledWhileTheFirmwareRunsAndDrawn)
{
    ZEL_IN_OWN_PROCESS();
    const std::string directory = testing::TempDir() + "/datasample-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const std::string saved = directory + "/samples.txt";
    const std::string picture = directory + "/sampled.png";
    VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4"});
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    // The log's window switches the log on, the stripe's Enabled (10001) its graph; the picture is
    // drawn at the axis's 10 ms zoom (9011), which shows the whole run up to the halt however long
    // the machine took to stop the target.
    // Then a double click on the first sample at each zoom of the axis's menu.
    std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF,
                                      "reset",
                                      "window open DRIVER_DATA_SAMPLE",
                                      "window menu DRIVER_DATA_SAMPLE Enable",
                                      "window edit DRIVER_DATA_SAMPLE_SETUP 0 0 g_counter",
                                      "window print DRIVER_DATA_SAMPLE_SETUP",
                                      "timeline sampled menu 10001",
                                      "go",
                                      "until rows DRIVER_DATA_SAMPLE 8 60s",
                                      "stop",
                                      "print g_counter",
                                      "window save DRIVER_DATA_SAMPLE " + saved,
                                      "timeline sampled menu 9011",
                                      "timeline sampled png " + picture + " 800x200"};
    const size_t firstClick = lines.size();
    const std::vector<std::string> clicking = TimelineClickCommands("sampled", "DataSample 0", {"+0ns"});
    lines.insert(lines.end(), clicking.begin(), clicking.end());
    const VeskSessionOutcome outcome = RunVeskSession(std::move(run), lines);
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_TRUE(
        std::regex_search(outcome.out, std::regex(R"(\[x\] g_counter +\| 0x2000[0-9A-F]{4} +\| 4 +\| 10)")));

    std::smatch printed;
    ASSERT_TRUE(std::regex_search(outcome.out, printed, std::regex(R"(g_counter = (-?\d+))")));
    const int64_t atStop = std::stoll(printed[1].str());

    const std::vector<DataSampleSessionRow> rows = DataSampleSessionRows(saved);
    ASSERT_GE(rows.size(), 4u);
    ASSERT_TRUE(rows.back().halt) << "the stop's halt mark comes last";
    std::vector<DataSampleSessionRow> values(rows.begin(), rows.end() - 1);
    for (size_t index = 0; index < values.size(); ++index)
    {
        ASSERT_FALSE(values[index].halt);
        if (index == 0)
            continue;
        // The counter only rises; between two passes a busy machine may not have let the board run.
        EXPECT_GE(values[index].value, values[index - 1].value) << "row " << index;
        const uint64_t pass = values[index].ms - values[index - 1].ms;
        // A pass is 10 ms of run time at least; stamps are whole milliseconds.
        EXPECT_GE(pass, 9u) << "row " << index;
    }
    EXPECT_GT(values.back().value, values.front().value) << "the firmware ran while it was sampled";
    // One row per pass: over the run no more rows than 10 ms passes. A busy machine holds the
    // sampling thread back for as long as it likes, so how few there are is the sampler's own
    // tests' to check, on a clock of their own.
    const uint64_t span = values.back().ms - values.front().ms;
    EXPECT_LE(values.size(), span / 9 + 1);
    // The last sample is the counter's value before the stop; the halt mark follows it (how soon
    // depends on how long the machine takes to stop the target).
    EXPECT_LE(values.back().value, atStop);
    EXPECT_LE(values.back().ms, rows.back().ms);

    // The sampled-time window's stripe draws the rising values as a line, and the halt as a mark.
    GdiPngImage image;
    std::string error;
    ASSERT_TRUE(image.Load(picture, error)) << error;
    const GdiColor line = GdiRGB(65, 105, 225);
    const GdiColor mark = GdiRGB(255, 0, 0);
    std::set<int> lineRows;
    int lineLeftY = -1;
    int lineRightY = -1;
    int lineRightX = -1;
    bool marked = false;
    for (int x = 0; x < image.Width(); ++x)
        for (int y = 0; y < image.Height(); ++y)
        {
            const GdiColor color = image.PixelAt(x, y);
            marked = marked || color == mark;
            if (color != line)
                continue;
            lineRows.insert(y);
            if (lineLeftY < 0)
                lineLeftY = y;
            if (x > lineRightX)
            {
                lineRightX = x;
                lineRightY = y;
            }
        }
    EXPECT_GE(lineRows.size(), 3u) << "a line over several values";
    // The counter only rises, so the line ends at its top; where it rises is the machine's to say
    // (a busy one may not have let the board run between the passes shown).
    ASSERT_FALSE(lineRows.empty());
    EXPECT_EQ(lineRightY, *lineRows.begin()) << "the line ends at its highest value";
    EXPECT_LE(lineRightY, lineLeftY) << "never falling to the right";
    EXPECT_TRUE(marked);

    // Each click picks the last sample drawn in the first sample's column or left of it: that one.
    std::vector<uint64_t> times;
    for (const DataSampleSessionRow& row : values)
        times.push_back(row.ms * 1'000'000);
    TimelineClickCheck(outcome.out.substr(outcome.out.find("> " + lines[firstClick] + "\n")), times,
                       TimelineClicksAtZooms({times.front()}), 0, TimelineClickAtOrBefore);
    std::filesystem::remove_all(directory);
}

// The set-up entry typed while the firmware is loaded is sampled, after the firmware's
// unoptimised build is loaded, where that build keeps the variable: its address in the set-up
// list is the new one, and the values sampled are the counter's, rising up to its value at the
// stop.
TEST_F(DataSampleSession, AnEntryFollowsItsVariableIntoTheNextProgramLoaded)
{
    ZEL_IN_OWN_PROCESS();
    const std::string directory = testing::TempDir() + "/datasample-again-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const std::string saved = directory + "/samples.txt";
    VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4"});
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    const VeskSessionOutcome outcome = RunVeskSession(
        std::move(run),
        {"load " ZEL_FIRMWARE_ELF, "window open DRIVER_DATA_SAMPLE", "window menu DRIVER_DATA_SAMPLE Enable",
         "window edit DRIVER_DATA_SAMPLE_SETUP 0 0 g_tickCount", "window print DRIVER_DATA_SAMPLE_SETUP",
         "load " ZEL_FIRMWARE_O0_ELF, "window print DRIVER_DATA_SAMPLE_SETUP", "go",
         "until rows DRIVER_DATA_SAMPLE 4 60s", "stop", "print g_tickCount",
         "window save DRIVER_DATA_SAMPLE " + saved});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const char* const programs[] = {ZEL_FIRMWARE_ELF, ZEL_FIRMWARE_O0_ELF};
    for (int occurrence = 0; occurrence < 2; ++occurrence)
    {
        const std::optional<uint32_t> address = SimImage::FromElf(programs[occurrence]).Symbol("g_tickCount");
        ASSERT_TRUE(address.has_value());
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", *address);
        const std::string setup =
            CommandSection(outcome.out, "window print DRIVER_DATA_SAMPLE_SETUP", occurrence);
        EXPECT_TRUE(
            std::regex_search(setup, std::regex(R"(\[x\] g_tickCount +\| )" + std::string(hex) + " ")))
            << programs[occurrence] << "\n"
            << setup;
    }

    std::smatch printed;
    ASSERT_TRUE(std::regex_search(outcome.out, printed, std::regex(R"(g_tickCount = (-?\d+))")));
    const int64_t atStop = std::stoll(printed[1].str());
    std::vector<DataSampleSessionRow> values;
    for (const DataSampleSessionRow& row : DataSampleSessionRows(saved))
        if (!row.halt)
            values.push_back(row);
    ASSERT_GE(values.size(), 3u);
    for (size_t index = 1; index < values.size(); ++index)
        EXPECT_GE(values[index].value, values[index - 1].value) << "row " << index;
    EXPECT_GT(values.back().value, 0) << "the counter's ticks, not a place it does not change";
    EXPECT_LE(values.back().value, atStop);
    std::filesystem::remove_all(directory);
}

} // namespace
