// The memory usage log in whole Talvik sessions on the simulated Cortex-M4 board: a project that
// defines $MEMORY_USAGE$ (vesk's --var) gets the log, sampled every 100 ms of the session while
// the target sits halted; its list window lists the samples, the real-time window draws them, and
// a second session of the same process samples again.
#include "../common/VeskSessionFixture.h"
#include "TimelineClicks.h"

#include "gdi/GdiCairoSurface.h"
#include "norfra/UxUsingMode.h"
#include "win/WinProcessMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <unistd.h>
#include <vector>

namespace
{

struct MemUsageSessionSample
{
    uint64_t ms = 0;
    uint64_t kilobytes = 0;
};

// The rows of the saved memory usage window: "  100.0 ms | 123456".
std::vector<MemUsageSessionSample> MemUsageSessionRows(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    static const std::regex row(R"(^\s+(\d+)\.\d ms\s*\|\s*(\d+)\s*$)");
    std::vector<MemUsageSessionSample> rows;
    std::string line;
    while (std::getline(text, line))
    {
        std::smatch match;
        if (std::regex_match(line, match, row))
            rows.push_back({std::stoull(match[1].str()), std::stoull(match[2].str())});
    }
    return rows;
}

class MemUsageSession : public TalvikBoardSession
{
protected:
    // `resident` takes the process's resident set as the runner announces the window's save:
    // the figure the last sample read, a tenth of a second at most before; `savedAfterMs` the
    // milliseconds from just before the session to that announcement.
    VeskSessionOutcome RunWithMemoryUsage(const std::vector<std::string>& lines, uint64_t* resident = nullptr,
                                          uint64_t* savedAfterMs = nullptr)
    {
        VeskRunOptions run = TalvikRun();
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        run.variables = {{"MEMORY_USAGE", "1"}};
        std::string written;
        bool saving = false;
        const auto started = std::chrono::steady_clock::now();
        return RunVeskSession(std::move(run), lines,
                              [&](const std::string& text)
                              {
                                  if (saving)
                                      return;
                                  written += text;
                                  if (written.find("> window save") == std::string::npos)
                                      return;
                                  saving = true;
                                  if (resident)
                                      WinGetProcessResidentBytes(*resident);
                                  if (savedAfterMs)
                                      *savedAfterMs = static_cast<uint64_t>(
                                          std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - started)
                                              .count());
                              });
    }
};

TEST_F(MemUsageSession, TheLogSamplesEveryTenthOfASecondInEachSessionAndTheRealTimeWindowDrawsIt)
{
    // A folder of this run's own: runs of this program side by side must not share it.
    const std::string directory = testing::TempDir() + "/memusage-session-" + std::to_string(::getpid());
    std::filesystem::create_directories(directory);
    const std::string listing = directory + "/window.txt";
    const std::string picture = directory + "/realtime.png";
    uint64_t resident = 0;
    uint64_t savedAfterMs = 0;
    std::vector<std::string> lines = {"window menu MEMORY_USAGE_SAMPLE Enabled",
                                      "timeline realtime menu 10001",
                                      "until log memusage 6 60s",
                                      "window save MEMORY_USAGE_SAMPLE " + listing,
                                      "timeline realtime stripes",
                                      "timeline realtime png " + picture + " 640x240"};
    // At each zoom of the axis's menu a double click on the first sample, on its own tick of the
    // log's clock, and one 99.6 ms after it: less than half a tick before the second sample where
    // the sampler stamped that one 100 ms after the first.
    const size_t firstClick = lines.size();
    const std::vector<std::string> clicking =
        TimelineClickCommands("realtime", "\"Memory Usage\"", {"+0ns", "+99600us"});
    lines.insert(lines.end(), clicking.begin(), clicking.end());
    const VeskSessionOutcome first = RunWithMemoryUsage(lines, &resident, &savedAfterMs);
    ASSERT_EQ(first.status, VeskExitOk) << first.out << first.shown;
    ASSERT_GT(resident, 0u);

    const std::vector<MemUsageSessionSample> rows = MemUsageSessionRows(listing);
    ASSERT_GE(rows.size(), 5u) << first.out;
    // One sample per 100 ms from the session's start, at most one in each period of the grid
    // (a sampler the machine held back takes one sample and goes on on the grid; it makes up no
    // missed periods, so their number is at most one more than the periods they cover).
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_GT(rows[i].ms, rows[i - 1].ms) << "row " << i;
    // The first sample is due as sampling starts (the sampler's own tests check that on a clock
    // of their own); a busy machine may hold the sampler's thread back for any time. But the
    // stamps count from the session's start, and the first sample was in the log before the save
    // began, so it is stamped no later than the session had run by then.
    EXPECT_LE(rows.front().ms, savedAfterMs) << "the first sample is stamped from the session's start";
    const double periods = static_cast<double>(rows.back().ms - rows.front().ms) / 100.0;
    EXPECT_LE(static_cast<double>(rows.size()), periods + 2);
    // The figure is the process's resident set, in thousands of bytes, as the host reads it.
    const double own = static_cast<double>(resident) / 1000.0;
    EXPECT_NEAR(static_cast<double>(rows.back().kilobytes), own, own * 0.1);
    EXPECT_NE(first.out.find("Memory Usage\tMemory Usage"), std::string::npos) << "the real-time kind";

    // The stripe's label column and its graph right of it, in the stripe's colours.
    GdiPngImage image;
    std::string error;
    ASSERT_TRUE(image.Load(picture, error)) << error;
    const GdiColor label = GdiRGB(205, 133, 63);
    const GdiColor line = GdiRGB(139, 69, 19);
    int labelRight = -1;
    int graphPixels = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
        {
            const GdiColor pixel = image.PixelAt(x, y);
            if (pixel == label)
                labelRight = std::max(labelRight, x);
            else if (pixel == line && labelRight >= 0 && x > labelRight)
                ++graphPixels;
        }
    EXPECT_GT(labelRight, 0) << "the Memory Usage stripe's label";
    EXPECT_GT(graphPixels, 0) << "the memory graph";

    // Each click picks the first sample drawn in its column or right of it, however near the time
    // the click stands for (the column's middle) it lies, the plot's first column included: the
    // first sample at every zoom (a lookup of the first sample after the pointer's tick takes the
    // second), and for the other click the sample the listing puts there, however late the machine
    // let the sampler take it.
    std::vector<uint64_t> times;
    for (const MemUsageSessionSample& row : rows)
        times.push_back(row.ms * 1'000'000);
    TimelineClickCheck(first.out.substr(first.out.find("> " + lines[firstClick] + "\n")), times,
                       TimelineClicksAtZooms({times.front(), times.front() + 99'600'000}), 0,
                       TimelineClickAtOrAfter);

    // The same process's next session has a log of its own, sampled from its own start.
    const VeskSessionOutcome second =
        RunWithMemoryUsage({"window menu MEMORY_USAGE_SAMPLE Enabled", "until log memusage 2 60s",
                            "window save MEMORY_USAGE_SAMPLE " + listing});
    ASSERT_EQ(second.status, VeskExitOk) << second.out << second.shown;
    EXPECT_GE(MemUsageSessionRows(listing).size(), 2u) << second.out;
    std::filesystem::remove_all(directory);
}

} // namespace
