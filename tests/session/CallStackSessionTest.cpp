// The call-stack log and its timeline stripe as a user reaches them from vesk alone: liborbeck.so
// on the simulated Cortex-M0+ board in the host's automated-test mode, the project's trace
// switched on as --trace does, the log switched on from the stripe's menu; the test installs
// nothing. The firmware runs from reset until its first SysTick interrupt ends. The saved
// "CallGraph.log" is checked against the calls the board executed, and the timeline's picture
// against the file, through the time axis.
#include "../common/VeskProgramListing.h"
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "gdi/GdiCairoSurface.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// One line of the saved call-stack file: its tick count, its depth (two blanks a level), the
// function it names, and whether it carries a duration (a call that returned).
struct CallGraphLine
{
    uint64_t ticks = 0;
    int level = 0;
    std::string name;
    bool timed = false;
    bool discontiguity = false;
};

std::vector<CallGraphLine> ReadCallGraph(const std::string& path, std::string& header)
{
    std::vector<CallGraphLine> lines;
    std::ifstream file(path);
    std::getline(file, header);
    std::string text;
    while (std::getline(file, text))
    {
        std::vector<std::string> cells;
        std::istringstream split(text);
        for (std::string cell; std::getline(split, cell, '\t');)
            cells.push_back(cell);
        if (cells.size() < 3)
            continue;
        CallGraphLine& line = lines.emplace_back();
        line.ticks = std::stoull(cells[1]);
        line.discontiguity = cells[2] == "Discontiguity";
        const size_t indent = cells[2].find_first_not_of(' ');
        line.level = static_cast<int>(indent == std::string::npos ? 0 : indent / 2);
        line.name = cells[2].substr(indent == std::string::npos ? 0 : indent);
        line.timed = cells.size() >= 5 && !cells[3].empty();
    }
    return lines;
}

GdiColor Shaded(GdiColor color, double factor)
{
    const auto part = [factor](unsigned value)
    { return std::min(255u, static_cast<unsigned>(value * factor)); };
    return GdiRGB(part(GdiRed(color)), part(GdiGreen(color)), part(GdiBlue(color)));
}

class CallStackRoad : public testing::Test
{
protected:
    void SetUp() override { JLinkSim_Reset(); }
    void TearDown() override
    {
        VeskDetachBoard();
        JLinkSim_Reset();
    }
};

TEST_F(CallStackRoad, TheTimelineDrawsAndSavesTheCallsTheFirmwareMade)
{
    ZEL_IN_OWN_PROCESS();
    const Disassembly program = Disassemble(ZEL_FIRMWARE_M0PLUS_ELF);
    const uint32_t handlerReturn = FirstReturnOf(program, "SysTickHandler");
    ASSERT_NE(handlerReturn, 0u) << "arm-none-eabi-objdump read nothing of the firmware";

    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM0Plus);
    board->RecordExecutedPcs(true);
    const std::string elf = VeskPrivateCopyOf(ZEL_FIRMWARE_M0PLUS_ELF);
    const std::string folder = std::filesystem::path(elf).parent_path().string();
    const std::string saved = folder + "/CallGraph.log";
    const std::string picture = folder + "/timeline.png";
    VeskRunOptions run;
    run.library = VeskLibraryPath("liborbeck.so");
    run.driverOptions = {"--cpu", "Cortex-M0+", "--drv_communication", "USB0", "--drv_interface", "SWD"};
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.traceOn = true;
    run.variables = {{"CALL_GRAPH_SAVE_NAME", saved}};
    char breakAt[32];
    std::snprintf(breakAt, sizeof breakAt, "break 0x%08X", handlerReturn);
    const VeskSessionOutcome outcome =
        RunVeskSession(run, {"timeline menu 10001", "load " + elf, "reset", breakAt, "go", "wait 60s",
                             "timeline menu", "timeline menu 10004", "timeline select 0 1000s",
                             "timeline menu 1", "timeline png " + picture + " 1920x1080"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    ASSERT_GT(executed.size(), 1000u);
    const std::string menu = outcome.out.substr(outcome.out.find("> timeline menu\n"));
    EXPECT_NE(menu.find("10001\tEnabled (checked)"), std::string::npos);
    EXPECT_NE(menu.find("10004\tSave log..."), std::string::npos);

    // What the firmware called: every entry of one of its functions after the first instruction
    // (the reset handler, where the trace begins), each a call or an interrupt.
    std::vector<std::string> called;
    for (size_t index = 1; index < executed.size(); ++index)
        if (const auto function = program.functions.find(executed[index]);
            function != program.functions.end())
            called.push_back(function->second);
    ASSERT_GE(std::count(called.begin(), called.end(), "LoopBody"), 2);
    ASSERT_EQ(called.back(), "SysTickHandler");

    // The file: a call's line is one level deeper than the line before it (a return's line names
    // the function returned into, at its level); the trace has no discontinuity but its start.
    std::string header;
    const std::vector<CallGraphLine> lines = ReadCallGraph(saved, header);
    EXPECT_EQ(header, "Time\tCycles\tFunction\tDuration\tDuration (cycles)");
    ASSERT_GT(lines.size(), 2u);
    ASSERT_TRUE(lines.front().discontiguity);
    std::vector<std::string> logged;
    std::vector<size_t> calls;
    int low = 0;
    int high = -32768;
    for (size_t index = 1; index < lines.size(); ++index)
    {
        const CallGraphLine& line = lines[index];
        EXPECT_FALSE(line.discontiguity) << index;
        EXPECT_GE(line.ticks, lines[index - 1].ticks) << index;
        low = std::min(low, line.level);
        high = std::max(high, line.level);
        if (index == 1 || line.level > lines[index - 1].level)
        {
            logged.push_back(line.name);
            calls.push_back(index);
        }
    }
    EXPECT_EQ(logged, called);

    // The picture, zoomed to the selected whole log: the time axis at the bottom, the lanes
    // numbered in the label column from lane 0 at the bottom.
    std::smatch selected;
    ASSERT_TRUE(std::regex_search(outcome.out, selected, std::regex("selected ([0-9]+) to ([0-9]+) ns")));
    const uint64_t first = std::stoull(selected[1]);
    const uint64_t last = std::stoull(selected[2]);
    ASSERT_GT(last, first);
    const uint64_t firstTicks = lines.front().ticks;
    const uint64_t lastTicks = lines.back().ticks;
    ASSERT_GT(lastTicks, firstTicks);
    const auto nanoseconds = [&](uint64_t ticks)
    {
        return static_cast<double>(first) + static_cast<double>(ticks - firstTicks) *
                                                static_cast<double>(last - first) /
                                                static_cast<double>(lastTicks - firstTicks);
    };
    GdiPngImage image;
    std::string error;
    ASSERT_TRUE(image.Load(picture, error)) << error;
    const GdiColor black = GdiRGB(0, 0, 0);
    int base = -1;
    for (int y = 1079; y > 1000 && base < 0; --y)
        if (image.PixelAt(1915, y) == black && image.PixelAt(960, y) == black)
            base = y;
    ASSERT_GT(base, 1000);
    int plotLeft = 0;
    while (plotLeft < 1920 && image.PixelAt(plotLeft, base) != black)
        ++plotLeft;
    ASSERT_GT(plotLeft, 0);
    const GdiColor labelFill = GdiRGB(128, 196, 128);
    std::vector<std::pair<int, int>> lanes; // the label cells' inner rows, lane 0 first
    for (int y = base; y > 0; --y)
        if (image.PixelAt(2, y) == labelFill)
        {
            if (lanes.empty() || lanes.back().first != y + 1)
                lanes.push_back({y, y});
            else
                lanes.back().first = y;
        }
    ASSERT_EQ(static_cast<int>(lanes.size()), high - low);
    // The selection's cursor lines lie where the axis puts the log's first and last times; every
    // other time lies between them in proportion.
    const int middleRow = (lanes[0].first + lanes[0].second) / 2;
    std::vector<int> cursors;
    for (int x = plotLeft; x < 1920; ++x)
        if (image.PixelAt(x, middleRow) == GdiRGB(0, 0, 128))
            cursors.push_back(x);
    ASSERT_EQ(cursors.size(), 2u) << "row " << middleRow;
    ASSERT_GT(cursors[1] - cursors[0], 400) << "the view is fitted to the log";
    const auto xOf = [&](uint64_t ticks)
    {
        return cursors[0] + (nanoseconds(ticks) - static_cast<double>(first)) * (cursors[1] - cursors[0]) /
                                static_cast<double>(last - first);
    };

    // Each call that returned is a box in the lane of its depth, from its call to its return;
    // beside it, where its caller ran on, the lane is a gap. The whole view is selected, so
    // every colour is the selection's shade of its own.
    const std::vector<GdiColor> callFills = {
        Shaded(GdiRGB(200, 255, 200), 0.8), Shaded(GdiRGB(235, 255, 235), 0.8),
        Shaded(GdiRGB(245, 255, 128), 0.8), Shaded(GdiRGB(245, 255, 220), 0.8)};
    const GdiColor gapFill = Shaded(GdiRGB(245, 245, 255), 0.8);
    size_t boxesSeen = 0;
    for (const size_t index : calls)
    {
        const CallGraphLine& call = lines[index];
        if (!call.timed)
            continue;
        // The return: the next line back at the caller's level.
        size_t back = index + 1;
        while (back < lines.size() && lines[back].level >= call.level)
            ++back;
        ASSERT_LT(back, lines.size()) << call.name;
        const int lane = call.level - low - 1;
        ASSERT_GE(lane, 0);
        ASSERT_LT(lane, static_cast<int>(lanes.size()));
        const int row = lanes[static_cast<size_t>(lane)].first; // just below the box's top border
        const double left = xOf(call.ticks);
        const double right = xOf(lines[back].ticks);
        SCOPED_TRACE(call.name + " at " + std::to_string(call.ticks) + ", lane " + std::to_string(lane) +
                     ", x " + std::to_string(left) + " to " + std::to_string(right));
        if (right - left >= 8)
        {
            ++boxesSeen;
            int inside = 0;
            int filled = 0;
            for (int x = static_cast<int>(left) + 2; x <= static_cast<int>(right) - 2; ++x, ++inside)
                if (std::find(callFills.begin(), callFills.end(), image.PixelAt(x, row)) != callFills.end())
                    ++filled;
            EXPECT_GE(filled * 5, inside * 4) << "the box's colour, beside its text";
        }
        // The next call at the same depth, if any, begins after a gap.
        size_t next = back + 1;
        while (next < lines.size() &&
               !(lines[next].level == call.level && lines[next - 1].level < call.level))
            ++next;
        const double nextLeft = next < lines.size() ? xOf(lines[next].ticks) : xOf(lastTicks);
        if (nextLeft - right >= 8)
            EXPECT_EQ(image.PixelAt(static_cast<int>(right) + 3, row), gapFill) << "after its return";
    }
    EXPECT_GE(boxesSeen, 3u);
}

} // namespace
