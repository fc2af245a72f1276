// The timeline window in whole sessions: the stripe kinds each deliverable's session offers, the
// run's span reaching the window (drawn into a PNG after a Talvik run on the simulated
// Cortex-M4 board), a span chosen on the timeline restricting the sampled profile, and what the
// commands refuse.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "TimelineClicks.h"

#include "firmware/ZelFirmwarePaths.h"
#include "gdi/GdiCairoSurface.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxColor.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

class TimelineSession : public TalvikBoardSession
{
protected:
    // A testing-mode Talvik session that captures SWO, as a project with SWO trace does.
    VeskSessionOutcome RunWithSwo(const std::vector<std::string>& lines,
                                  std::vector<std::pair<std::string, std::string>> variables = {})
    {
        VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        run.variables = std::move(variables);
        return RunVeskSession(std::move(run), lines);
    }

    // A new board in place of the one a session ran on: the next session runs the firmware from
    // the same start, the same way.
    void AttachFreshBoard()
    {
        StlinkSim_AttachBoard(nullptr);
        board = std::make_unique<SimBoard>();
        StlinkSim_AttachBoard(board.get());
    }
};

// The text a command printed: from its echo to the next command's.
std::string TimelineSessionSection(const std::string& out, const std::string& command, size_t from = 0)
{
    const size_t start = out.find("> " + command + "\n", from);
    if (start == std::string::npos)
        return {};
    const size_t body = start + command.size() + 3;
    const size_t end = out.find("\n> ", body - 1);
    return out.substr(body, end == std::string::npos ? std::string::npos : end + 1 - body);
}

std::vector<std::string> TimelineSessionKeys(const std::string& listing)
{
    std::vector<std::string> keys;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            keys.push_back(line.substr(0, line.find('\t')));
    return keys;
}

// The total of the PC-sample column of a printed profiling window.
uint64_t TimelineSessionSamples(const std::string& window)
{
    uint64_t total = 0;
    const std::regex row(R"(\[.\] .+?\| *([0-9]+) *\|)");
    for (auto match = std::sregex_iterator(window.begin(), window.end(), row);
         match != std::sregex_iterator(); ++match)
        total += std::stoull((*match)[1]);
    return total;
}

// A saved log's time cell in nanoseconds: elapsed time as "171.43 us", "2s 5.00 us" or
// "1m 5s 500000.00 us"; false for a cell that is not a time.
bool TimelineSessionTimeCell(const std::string& cell, uint64_t& nanoseconds)
{
    std::istringstream words(cell);
    std::string word;
    double total = 0;
    bool micros = false;
    while (words >> word)
    {
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        const std::string unit = end ? std::string(end) : std::string();
        if (end == word.c_str())
            return false;
        if (unit == "m")
            total += value * 60e9;
        else if (unit == "s")
            total += value * 1e9;
        else if (unit.empty() && words >> word && word == "us")
        {
            total += value * 1e3;
            micros = true;
        }
        else
            return false;
    }
    nanoseconds = static_cast<uint64_t>(total + 0.5);
    return micros;
}

// A saved log gives its times to 10 ns: an entry's own time lies within that of the time saved.
constexpr uint64_t kTimelineSessionSavedSlack = 10;

// The rows of a saved log whose first cell is a time: that time and the row's cells.
struct TimelineSessionLogRow
{
    uint64_t time = 0;
    std::vector<std::string> cells;
};

std::vector<TimelineSessionLogRow> TimelineSessionLogRows(const std::string& path)
{
    std::ifstream file(path);
    std::vector<TimelineSessionLogRow> rows;
    for (std::string line; std::getline(file, line);)
    {
        TimelineSessionLogRow row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            row.cells.push_back(cell);
        if (!row.cells.empty() && TimelineSessionTimeCell(row.cells[0], row.time))
            rows.push_back(std::move(row));
    }
    return rows;
}

// The first and last times of a saved log (every row after the clock and title lines).
std::pair<uint64_t, uint64_t> TimelineSessionLogSpan(const std::string& path)
{
    const std::vector<TimelineSessionLogRow> rows = TimelineSessionLogRows(path);
    if (rows.empty())
        return {0, 0};
    return {rows.front().time, rows.back().time};
}

// Each event of a saved event log: its time and the channel whose column holds its value.
struct TimelineSessionEvent
{
    uint64_t time = 0;
    int channel = -1;
};

std::vector<TimelineSessionEvent> TimelineSessionEvents(const std::string& path)
{
    std::vector<TimelineSessionEvent> events;
    for (const TimelineSessionLogRow& row : TimelineSessionLogRows(path))
    {
        if (row.cells.size() < 4)
            continue;
        TimelineSessionEvent event;
        event.time = row.time;
        // Time, status, PC, then the four channels' columns.
        for (size_t channel = 0; channel < 4 && 3 + channel < row.cells.size(); ++channel)
            if (!row.cells[3 + channel].empty())
                event.channel = static_cast<int>(channel);
        events.push_back(event);
    }
    return events;
}

// The time step of a division (ten pixels) when the axis fits a span into the plot: the first
// of 10, 20, 50, 100 ... ns whose divisions hold it.
uint64_t TimelineSessionFittedStep(uint64_t span, int plotWidth)
{
    const uint64_t plotSteps = static_cast<uint64_t>(plotWidth) / 10;
    uint64_t step = 10;
    for (int k = 0; step <= span / plotSteps; ++k)
        step = (k % 3 == 1 ? step / 2 * 5 : step * 2);
    return step;
}

// The run the event tests share: the event log on, the timeline's event kinds shown, and the
// firmware run until it has written 400 events; then `then`.
std::vector<std::string> TimelineSessionEventRun(const std::vector<std::string>& then = {})
{
    std::vector<std::string> lines = {"logs on event",
                                      "timeline menu 100",
                                      "timeline menu 101",
                                      "timeline menu 10001",
                                      "load " ZEL_FIRMWARE_ELF,
                                      "reset",
                                      "go",
                                      "until g_eventWrites >= 400 60s",
                                      "stop"};
    lines.insert(lines.end(), then.begin(), then.end());
    return lines;
}

// Where a 1920x1080 timeline PNG's axis lies: the axis line's row (the lowest row black at its
// right end and in the middle; -1 when there is none) and the plot's left edge, where the line
// starts.
struct TimelineSessionAxisLine
{
    int base = -1;
    int plotLeft = 0;
};

TimelineSessionAxisLine TimelineSessionFindAxisLine(const GdiPngImage& image)
{
    const GdiColor black = GdiRGB(0, 0, 0);
    TimelineSessionAxisLine line;
    for (int y = 1079; y > 1000 && line.base < 0; --y)
        if (image.PixelAt(1915, y) == black && image.PixelAt(960, y) == black)
            line.base = y;
    while (line.base >= 0 && line.plotLeft < 1920 && image.PixelAt(line.plotLeft, line.base) != black)
        ++line.plotLeft;
    return line;
}

// What a first session of the event run tells a second one, on a board that runs the firmware the
// same way, where to click: each event of the saved log, the first and last times of the data, and
// where the plot of a 1920x1080 window begins.
struct TimelineSessionEventFacts
{
    std::vector<TimelineSessionEvent> events;
    uint64_t dataFirst = 0;
    uint64_t dataLast = 0;
    int plotLeft = 0;

    std::vector<uint64_t> ChannelTimes(int channel) const
    {
        std::vector<uint64_t> times;
        for (const TimelineSessionEvent& event : events)
            if (event.channel == channel)
                times.push_back(event.time);
        return times;
    }
};

// The first session's commands: the event run, its log saved to `log`, the window drawn into
// `picture` at 1920x1080, and all its data selected.
std::vector<std::string> TimelineSessionLearningRun(const std::string& log, const std::string& picture)
{
    return TimelineSessionEventRun(
        {"logs save event " + log, "timeline png " + picture + " 1920x1080", "timeline select 0 1000s"});
}

void TimelineSessionLearn(const VeskSessionOutcome& first, const std::string& log, const std::string& picture,
                          TimelineSessionEventFacts& facts)
{
    ASSERT_EQ(first.status, 0) << first.out + first.shown;
    std::smatch selected;
    const std::string answer = TimelineSessionSection(first.out, "timeline select 0 1000s");
    ASSERT_TRUE(std::regex_search(answer, selected, std::regex("selected ([0-9]+) to ([0-9]+) ns")));
    facts.dataFirst = std::stoull(selected[1]);
    facts.dataLast = std::stoull(selected[2]);
    GdiPngImage image;
    std::string error;
    ASSERT_TRUE(image.Load(picture, error)) << error;
    facts.plotLeft = TimelineSessionFindAxisLine(image).plotLeft;
    ASSERT_GT(facts.plotLeft, 0);
    facts.events = TimelineSessionEvents(log);
}

TEST_F(TimelineSession, TalvikOffersTheKindsOfItsSwoData)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome swo = RunWithSwo({"timeline stripes", "sleep 1ms"});
    SCOPED_TRACE(swo.out + swo.shown);
    ASSERT_EQ(swo.status, 0);
    EXPECT_EQ(TimelineSessionKeys(TimelineSessionSection(swo.out, "timeline stripes")),
              (std::vector<std::string>{"Data", "Interrupt", "Events"}));
}

TEST_F(TimelineSession, ASessionWithoutTraceOffersNoKindAndNoWindow)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome plain = Run({"timeline stripes", "timeline open"});
    SCOPED_TRACE(plain.out + plain.shown);
    EXPECT_NE(plain.status, 0);
    EXPECT_TRUE(TimelineSessionSection(plain.out, "timeline stripes").empty());
    EXPECT_NE(plain.shown.find("the session offers no timeline window"), std::string::npos);
}

TEST(OrbeckTimelineSession, ACortexM0PlusWithTraceOffersTheCallStack)
{
    ZEL_IN_OWN_PROCESS();
    JLinkSim_Reset();
    const std::unique_ptr<SimBoard> board = VeskAttachBoard(SimCoreType::CortexM0Plus);
    VeskRunOptions run;
    run.library = VeskLibraryPath("liborbeck.so");
    run.driverOptions = {"--cpu", "Cortex-M0+", "--drv_communication", "USB0", "--drv_interface", "SWD"};
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    const VeskSessionOutcome outcome =
        RunVeskSession(std::move(run), {"timeline stripes", "timeline menu", "sleep 1ms"});
    VeskDetachBoard();
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    // No SWO on this core and no power sampling: the instruction trace's call stack alone.
    EXPECT_EQ(TimelineSessionKeys(TimelineSessionSection(outcome.out, "timeline stripes")),
              (std::vector<std::string>{"CallStack"}));
    EXPECT_NE(TimelineSessionSection(outcome.out, "timeline menu").find("100\tCall Stack (checked)"),
              std::string::npos);
    JLinkSim_Reset();
}

// After a run whose SWO events the event log and its graph recorded (the Data and Interrupts kinds
// hidden, 100 and 101, so that the stripe whose Enabled 10001 chooses is the Events stripe), the
// timeline's data is the run's span at the CPU clock: selected whole and fitted into view, its two ends sit
// at the x the axis's step puts them, counted from the plot's first tick.
TEST_F(TimelineSession, APngAfterARunShowsTheRunsSpanOnTheAxis)
{
    ZEL_IN_OWN_PROCESS();
    const std::string directory = testing::TempDir() + "/timeline-session-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/timeline.png";
    const std::string log = directory + "/events.log";
    std::filesystem::remove(path);
    const VeskSessionOutcome run = RunWithSwo(TimelineSessionEventRun(
        {"logs save event " + log, "timeline png " + path + " 1920x1080", "timeline select 0 1000s",
         "timeline menu 1", "timeline png " + path + " 1920x1080", "timeline close"}));
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    std::smatch selected;
    const std::string answer = TimelineSessionSection(run.out, "timeline select 0 1000s");
    ASSERT_TRUE(std::regex_search(answer, selected, std::regex("selected ([0-9]+) to ([0-9]+) ns")));
    const uint64_t first = std::stoull(selected[1]);
    const uint64_t last = std::stoull(selected[2]);
    // The log's own times of its first and last events, at the session's CPU clock.
    const auto [logFirst, logLast] = TimelineSessionLogSpan(log);
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(logFirst), 10.0);
    EXPECT_NEAR(static_cast<double>(last), static_cast<double>(logLast), 10.0);
    ASSERT_GT(last, first);

    GdiPngImage image;
    std::string error;
    ASSERT_TRUE(image.Load(path, error)) << error;
    ASSERT_EQ(image.Width(), 1920);
    const GdiColor black = GdiRGB(0, 0, 0);
    const GdiColor cursor = GdiRGB(0, 0, 128);
    const auto [base, plotLeft] = TimelineSessionFindAxisLine(image);
    ASSERT_GT(base, 1000);
    ASSERT_GT(plotLeft, 0) << "the Events stripe's label column";
    EXPECT_EQ(image.PixelAt(plotLeft, base - 1), black) << "the first tick";
    EXPECT_EQ(image.PixelAt(960, base + 1), GdiRGB(225, 225, 225)) << "the line's shadow";
    // The stripe's row: its cursor lines are the selection's ends; the later one may lie just
    // past the right edge, as the fitted view starts at a whole step.
    std::vector<int> lines;
    const int row = base - 12;
    for (int x = plotLeft; x < 1920; ++x)
        if (image.PixelAt(x, row) == cursor)
            lines.push_back(x);
    ASSERT_GE(lines.size(), 1u) << "row " << row;
    ASSERT_LE(lines.size(), 2u) << "row " << row;
    const uint64_t step = TimelineSessionFittedStep(last - first, 1920 - plotLeft);
    // The first line sits where the axis puts the run's first time: its distance from the
    // plot's edge names an origin on the grid of whole steps, at or before that time.
    const double origin = static_cast<double>(first) - (lines[0] - plotLeft) * static_cast<double>(step) / 10;
    const double stepsIn = origin / static_cast<double>(step);
    EXPECT_GT(origin, -static_cast<double>(step) / 10);
    EXPECT_NEAR(stepsIn, std::round(stepsIn), 0.1) << "the origin is a whole number of steps";
    // The last time lies the span's pixels further on, inside the plot or just past its edge.
    const double lastX = lines[0] + static_cast<double>(last - first) * 10 / static_cast<double>(step);
    EXPECT_GT(lastX - lines[0], (1920 - plotLeft) * 2 / 5) << "fitted: the span fills the plot";
    // The row lies in the Events stripe's last channel row, whose background is the event
    // family's colour or its alternate; the owner's selection band shades it by 0.82.
    const GdiColor family = UxColor::GetEventLogFamilyColor();
    const GdiColor background = image.PixelAt(lines[0] - 2, row);
    EXPECT_TRUE(background == family || background == UxColor::AltStripe(family)) << "before the span";
    const auto shaded = [](GdiColor color)
    {
        const auto part = [](unsigned value) { return static_cast<unsigned>(value * 0.82); };
        return GdiRGB(part(GdiRed(color)), part(GdiGreen(color)), part(GdiBlue(color)));
    };
    const GdiColor band = shaded(background);
    if (lines.size() == 2)
    {
        EXPECT_NEAR(lines[1], lastX, 1.0);
        EXPECT_EQ(image.PixelAt(lines[1] - 2, row), band);
    }
    else
    {
        EXPECT_GE(lastX, 1919.0) << "the later end is past the edge";
        EXPECT_EQ(image.PixelAt(1919, row), band);
    }
    // Between them the band of the owner's selection.
    EXPECT_EQ(image.PixelAt(lines[0] + 2, row), band);
    std::filesystem::remove_all(directory);
}

// After a run the Events stripe has a row per channel, and each event of the saved event log
// is a bar in its channel's row at the x the axis gives its time; between two events further
// apart than a bar's width the row is empty. The axis's scale is read off the two cursor lines
// of a selection whose times the window printed.
TEST_F(TimelineSession, EachEventOfTheLogIsABarInItsChannelsRow)
{
    ZEL_IN_OWN_PROCESS();
    const std::string directory = testing::TempDir() + "/timeline-events-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/timeline.png";
    const std::string log = directory + "/events.log";
    const VeskSessionOutcome run = RunWithSwo(
        TimelineSessionEventRun({"logs save event " + log, "timeline select 0 1000s", "timeline menu 1",
                                 "timeline select 0 4ms", "timeline png " + path + " 1920x1080"}));
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    std::smatch selected;
    const std::string answer = TimelineSessionSection(run.out, "timeline select 0 4ms");
    ASSERT_TRUE(std::regex_search(answer, selected, std::regex("selected ([0-9]+) to ([0-9]+) ns")));
    const uint64_t first = std::stoull(selected[1]);
    const uint64_t last = std::stoull(selected[2]);
    ASSERT_EQ(last, 4000000u);
    const std::vector<TimelineSessionEvent> events = TimelineSessionEvents(log);
    ASSERT_GT(events.size(), 10u);
    ASSERT_EQ(events.front().time / 10, first / 10) << "the selection starts at the first event";

    GdiPngImage image;
    std::string error;
    ASSERT_TRUE(image.Load(path, error)) << error;
    const auto [base, plotLeft] = TimelineSessionFindAxisLine(image);
    ASSERT_GT(base, 1000);
    // The rows: the label cells' frames mark where each row begins.
    const GdiColor frame = GdiRGB(205, 201, 201);
    std::vector<int> edges;
    for (int y = 0; y < base; ++y)
        if (image.PixelAt(plotLeft / 2, y) == frame && image.PixelAt(plotLeft / 2 + 1, y) == frame)
            edges.push_back(y);
    ASSERT_EQ(edges.size(), 4u) << "four channel rows";
    std::vector<int> cursors;
    for (int x = plotLeft; x < 1920; ++x)
        if (image.PixelAt(x, edges[0] + 2) == GdiRGB(0, 0, 128))
            cursors.push_back(x);
    ASSERT_EQ(cursors.size(), 2u);
    const double pixelsPerNs = static_cast<double>(cursors[1] - cursors[0]) /
                               (static_cast<double>(last) - static_cast<double>(first));
    const auto xOf = [&](uint64_t time)
    { return cursors[0] + (static_cast<double>(time) - static_cast<double>(first)) * pixelsPerNs; };
    const GdiColor bar = GdiRGB(139, 95, 101);
    const auto barNear = [&](double x, int y)
    {
        for (int dx = -1; dx <= 2; ++dx)
            if (image.PixelAt(static_cast<int>(x) + dx, y) == bar)
                return true;
        return false;
    };
    int bars = 0;
    std::vector<double> previous(4, -1.0);
    for (const TimelineSessionEvent& event : events)
    {
        ASSERT_GE(event.channel, 0);
        const int y = edges[static_cast<size_t>(event.channel)] + 2;
        const double x = xOf(event.time);
        // A bar is two pixels wide: one that would not fit before the edge is not checked.
        if (x >= 1918)
            break;
        EXPECT_TRUE(barNear(x, y)) << "channel " << event.channel << " at " << event.time << " ns, x " << x;
        const double before = previous[static_cast<size_t>(event.channel)];
        if (before >= 0 && x - before > 8)
            EXPECT_FALSE(barNear((x + before) / 2 - 0.5, y))
                << "between two events of channel " << event.channel;
        previous[static_cast<size_t>(event.channel)] = x;
        ++bars;
    }
    EXPECT_GT(bars, 40);
    std::filesystem::remove_all(directory);
}

// At "100 ns" (10 ns a pixel) a tick of the event log's clock (13.9 ns at 72 MHz) is wider than a
// pixel: a double click exactly on an event's bar finds that event, as it does at the default
// zoom. The event is channel 0's second, which the firmware writes a round (about 135 us) after
// its first. A first session, on a board of its own, finds both events' exact times with clicks
// at the default zoom (a click there lands on the event nearest it); the board runs the firmware
// the same way each time, so the second clicks exactly on the second event at the fine zoom,
// after a click on the first has moved the cursor off it.
TEST_F(TimelineSession, ADoubleClickExactlyOnAnEventsBarFindsItAtTheFinestZoom)
{
    ZEL_IN_OWN_PROCESS();
    const std::string directory = testing::TempDir() + "/timeline-fine-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const std::string log = directory + "/events.log";
    const std::vector<std::string> run = TimelineSessionEventRun();
    const std::regex cursor("the cursor is at ([0-9]+) ns\n");
    const auto cursorsOf = [&cursor](const std::string& out)
    {
        std::vector<uint64_t> cursors;
        for (auto match = std::sregex_iterator(out.begin(), out.end(), cursor);
             match != std::sregex_iterator(); ++match)
            cursors.push_back(std::stoull((*match)[1].str()));
        return cursors;
    };

    std::vector<std::string> finding = run;
    finding.insert(finding.end(), {"logs save event " + log, "timeline double +135000ns Events 0",
                                   "timeline double +0ns Events 0"});
    const VeskSessionOutcome first = RunWithSwo(finding);
    ASSERT_EQ(first.status, 0) << first.out + first.shown;
    const std::vector<TimelineSessionEvent> events = TimelineSessionEvents(log);
    ASSERT_GT(events.size(), 4u);
    ASSERT_EQ(events[4].channel, 0);
    const std::vector<uint64_t> found = cursorsOf(first.out);
    ASSERT_EQ(found.size(), 2u) << first.out;
    // The saved log gives times to 10 ns; the cursor stands at the event's own tick.
    ASSERT_EQ(found[0] / 10, events[4].time / 10) << first.out;
    ASSERT_EQ(found[1] / 10, events[0].time / 10) << first.out;

    AttachFreshBoard();
    std::vector<std::string> clicking = run;
    clicking.insert(clicking.end(),
                    {"timeline double +0ns Events 0", "timeline menu 9006",
                     "timeline double +" + std::to_string(found[0] - found[1]) + "ns Events 0"});
    // At the coarser zooms of the axis's menu a click on that event picks the channel's event drawn
    // in its column nearest the time the click stands for (the column's middle): that one, or
    // another the column holds too.
    const size_t zoomed = clicking.size();
    std::vector<TimelineClick> clicks;
    for (const TimelineClickZoom& zoom : kTimelineClickZooms)
        if (zoom.nsPerPixel > kTimelineSessionSavedSlack)
        {
            clicking.push_back(std::string("timeline menu ") + zoom.entry);
            clicking.push_back("timeline double " + std::to_string(found[0]) + "ns Events 0");
            clicks.push_back({found[0], zoom.nsPerPixel});
        }
    const VeskSessionOutcome second = RunWithSwo(clicking);
    SCOPED_TRACE(second.out + second.shown);
    ASSERT_EQ(second.status, 0);
    const std::vector<uint64_t> cursors = cursorsOf(second.out);
    ASSERT_EQ(cursors.size(), 2 + clicks.size());
    ASSERT_EQ(cursors[0], found[1]) << "the board ran the firmware as in the first session";
    EXPECT_EQ(cursors[1], found[0]) << "the click at the fine zoom found the event under it";
    std::vector<uint64_t> channel0;
    for (const TimelineSessionEvent& event : events)
        if (event.channel == 0)
            channel0.push_back(event.time);
    TimelineClickCheck(second.out.substr(second.out.find("> " + clicking[zoomed] + "\n")), channel0, clicks,
                       kTimelineSessionSavedSlack, TimelineClickNearest);
    std::filesystem::remove_all(directory);
}

// A double click at a time drawn in the column at the window's width, right of the last one its
// plot draws, scrolls the time into view as a click at any later time does, and selects the
// Events row's event drawn in that column. At 1 us a pixel, once a click on the data's first time
// has scrolled the view to it, the column at the width of a window W pixels wide whose plot
// starts at x L draws the view's start plus W - L us: the first session gives the data and L, and
// the second is as wide as puts an event of the row there.
TEST_F(TimelineSession, ADoubleClickInTheColumnPastThePlotsRightEdgeScrollsToItsTime)
{
    ZEL_IN_OWN_PROCESS();
    const std::string directory = testing::TempDir() + "/timeline-edge-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const std::string log = directory + "/events.log";
    const std::string picture = directory + "/plot.png";
    const std::vector<std::string> run = TimelineSessionEventRun();
    TimelineSessionEventFacts facts;
    ASSERT_NO_FATAL_FAILURE(
        TimelineSessionLearn(RunWithSwo(TimelineSessionLearningRun(log, picture)), log, picture, facts));
    const uint64_t dataFirst = facts.dataFirst;
    const uint64_t dataLast = facts.dataLast;
    const int plotLeft = facts.plotLeft;
    const std::vector<uint64_t> channel0 = facts.ChannelTimes(0);

    // The axis's entry 9008: 1 us a pixel, the view starting at whole steps of ten pixels; a view
    // scrolled to a time puts the time in its middle.
    constexpr uint64_t kPixel = 1000;
    constexpr uint64_t kStep = 10 * kPixel;
    int width = 0;
    uint64_t edge = 0;
    TimelineClickPick picked;
    for (int candidate = 1920; candidate > 4 * plotLeft && width == 0; --candidate)
    {
        const uint64_t page = static_cast<uint64_t>(candidate - plotLeft + 1) * kPixel;
        const uint64_t origin = dataFirst > page / 2 ? (dataFirst - page / 2) / kStep * kStep : 0;
        edge = origin + static_cast<uint64_t>(candidate - plotLeft) * kPixel;
        picked = TimelineClickNearest(channel0, edge, kPixel, kTimelineSessionSavedSlack);
        // The click on the data's middle leaves a view that does not show the first time.
        if (picked && *picked >= 0 && edge < dataLast && page < (dataLast - dataFirst) / 2)
            width = candidate;
    }
    ASSERT_NE(width, 0) << "no width puts an event in the column at the window's width";

    AttachFreshBoard();
    const std::string click = "timeline double " + std::to_string(edge) + "ns Events 0";
    std::vector<std::string> clicking = run;
    clicking.insert(clicking.end(),
                    {"timeline png " + picture + " " + std::to_string(width) + "x1080", "timeline menu 9008",
                     "timeline double +" + std::to_string((dataLast - dataFirst) / 2) + "ns Events 0",
                     "timeline double +0ns Events 0", click, click});
    const VeskSessionOutcome second = RunWithSwo(clicking);
    SCOPED_TRACE(second.out + second.shown);
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(second.shown.find("out of the window's view"), std::string::npos);
    const std::vector<std::optional<uint64_t>> cursors = TimelineClickCursors(second.out);
    ASSERT_EQ(cursors.size(), 4u);
    ASSERT_TRUE(cursors[1].has_value());
    ASSERT_LE(std::max(*cursors[1], channel0.front()) - std::min(*cursors[1], channel0.front()),
              kTimelineSessionSavedSlack)
        << "the board ran the firmware as in the first session";
    ASSERT_TRUE(cursors[2].has_value());
    const uint64_t event = channel0[static_cast<size_t>(*picked)];
    EXPECT_LE(std::max(*cursors[2], event) - std::min(*cursors[2], event), kTimelineSessionSavedSlack)
        << "the click at " << edge << " ns is on the event at " << event << " ns";
    EXPECT_EQ(cursors[3], cursors[2]) << "a click at the time, now in the view's middle, selects the same";
    std::filesystem::remove_all(directory);
}

// A double click in the first or the last column of the plot picks an Events row's event only
// within a bar's reach (2 pixels) of the column the event is drawn in, wherever that is: an event
// a hundred pixels beyond either edge is not picked, however much nearer the click it lies than
// the row's other events, and one drawn within reach of the edge is. At 10 ns a pixel a click at a
// time the window does not draw scrolls the view so that its first column draws the time half a
// page (the plot's columns) before it, rounded down to a step of ten pixels: each case scrolls the
// view so with a click away from the row's events, then clicks at an edge. A first session, on a
// board of its own, gives the events, the data and the plot's left edge.
TEST_F(TimelineSession, ADoubleClickAtThePlotsEdgesPicksOnlyAnEventDrawnWithinReach)
{
    ZEL_IN_OWN_PROCESS();
    const std::string directory = testing::TempDir() + "/timeline-edges-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const std::string log = directory + "/events.log";
    const std::string picture = directory + "/plot.png";
    TimelineSessionEventFacts facts;
    ASSERT_NO_FATAL_FAILURE(
        TimelineSessionLearn(RunWithSwo(TimelineSessionLearningRun(log, picture)), log, picture, facts));
    const std::vector<uint64_t> channel0 = facts.ChannelTimes(0);
    ASSERT_GE(channel0.size(), 90u);

    // The axis's entry 9006: 10 ns a pixel, the view starting at whole steps of ten pixels. The
    // last column the plot draws lies `lastColumn` after the first.
    constexpr int kWidth = 1920;
    constexpr uint64_t kPixel = 10;
    constexpr uint64_t kStep = 10 * kPixel;
    const uint64_t page = static_cast<uint64_t>(kWidth - facts.plotLeft + 1) * kPixel;
    const uint64_t lastColumn = static_cast<uint64_t>(kWidth - 1 - facts.plotLeft) * kPixel;
    struct EdgeClick
    {
        const char* what;
        int row;
        uint64_t origin;               // the view's first time
        uint64_t at;                   // the click's time, in the first or the last column
        std::optional<uint64_t> picks; // the event's saved time, or none
    };
    std::vector<EdgeClick> cases;
    // The cases lie in the middle of the data, rounds apart, so that each scroll moves the view.
    const size_t middle = channel0.size() / 2;
    const uint64_t left = channel0[middle - 20];
    cases.push_back({"an event 90 to 100 pixels left of the plot", 0, left / kStep * kStep + 1000, 0, {}});
    cases.back().at = cases.back().origin;
    const uint64_t right = channel0[middle - 10];
    cases.push_back({"an event 100 to 110 pixels right of the plot",
                     0,
                     (right - 1000 - lastColumn) / kStep * kStep,
                     0,
                     {}});
    cases.back().at = cases.back().origin + lastColumn;
    // A saved time is the event's own to 10 ns: one saved 10 to 14 ns inside an edge column's
    // time is drawn in that column or in one of the two next to it inside the plot.
    const auto within = [](uint64_t distance) { return distance % kStep >= 10 && distance % kStep <= 14; };
    const auto firstAfter = [&facts](uint64_t from, const auto& fits) -> const TimelineSessionEvent*
    {
        for (const TimelineSessionEvent& event : facts.events)
            if (event.time >= from && event.channel >= 0 && fits(event.time))
                return &event;
        return nullptr;
    };
    const TimelineSessionEvent* first =
        firstAfter(channel0[middle], [&within](uint64_t time) { return within(time); });
    ASSERT_NE(first, nullptr) << "no event is saved 10 to 14 ns after a step";
    cases.push_back({"an event drawn within reach of the first column", first->channel,
                     first->time / kStep * kStep, first->time / kStep * kStep, first->time});
    const TimelineSessionEvent* last =
        firstAfter(first->time + 10 * (channel0[1] - channel0[0]), [&within, lastColumn](uint64_t time)
                   { return within(lastColumn % kStep + kStep - time % kStep); });
    ASSERT_NE(last, nullptr) << "no event is saved 10 to 14 ns before the last column of a view";
    const uint64_t lastAt = last->time + (lastColumn % kStep + kStep - last->time % kStep) % kStep;
    cases.push_back({"an event drawn within reach of the last column", last->channel, lastAt - lastColumn,
                     lastAt, last->time});

    std::vector<std::string> clicking = TimelineSessionEventRun(
        {"timeline png " + picture + " " + std::to_string(kWidth) + "x1080", "timeline menu 9006"});
    const size_t firstClick = clicking.size();
    for (const EdgeClick& edge : cases)
    {
        SCOPED_TRACE(edge.what);
        ASSERT_EQ(edge.origin % kStep, 0u);
        ASSERT_LT(edge.origin + page, facts.dataLast - page) << "the data's end does not hold the view back";
        // The click that scrolls lies in the view's middle, away from every event of the row.
        const uint64_t scroll = edge.origin + page / 2 + kStep / 2;
        for (const TimelineSessionEvent& event : facts.events)
            if (event.channel == edge.row)
                ASSERT_GT(std::max(event.time, scroll) - std::min(event.time, scroll), 10 * kPixel);
        const std::string row = " Events " + std::to_string(edge.row);
        clicking.push_back("timeline double " + std::to_string(scroll) + "ns" + row);
        clicking.push_back("timeline double " + std::to_string(edge.at) + "ns" + row);
    }
    AttachFreshBoard();
    const VeskSessionOutcome second = RunWithSwo(clicking);
    SCOPED_TRACE(second.out + second.shown);
    ASSERT_EQ(second.status, 0);
    const std::vector<std::optional<uint64_t>> cursors =
        TimelineClickCursors(second.out.substr(second.out.find("> " + clicking[firstClick] + "\n")));
    ASSERT_EQ(cursors.size(), 2 * cases.size());
    std::optional<uint64_t> before;
    for (size_t index = 0; index < cases.size(); ++index)
    {
        const EdgeClick& edge = cases[index];
        EXPECT_EQ(cursors[2 * index], before)
            << "the click that scrolled for " << edge.what << " picked nothing";
        const std::optional<uint64_t> cursor = cursors[2 * index + 1];
        if (edge.picks)
        {
            ASSERT_TRUE(cursor.has_value()) << edge.what;
            EXPECT_LE(std::max(*cursor, *edge.picks) - std::min(*cursor, *edge.picks),
                      kTimelineSessionSavedSlack)
                << "the click at " << edge.at << " ns picks " << edge.what;
        }
        else
            EXPECT_EQ(cursor, before)
                << "the click at " << edge.at << " ns leaves the cursor where it was: " << edge.what
                << " is not picked";
        before = cursor;
    }
    std::filesystem::remove_all(directory);
}

// Each stay of SysTick in a saved interrupt log: the times of its entry and of its leave.
std::vector<std::pair<uint64_t, uint64_t>> TimelineSessionStays(const std::string& path)
{
    std::vector<std::pair<uint64_t, uint64_t>> stays;
    bool entered = false;
    uint64_t enter = 0;
    for (const TimelineSessionLogRow& row : TimelineSessionLogRows(path))
    {
        if (row.cells.size() < 4 || row.cells[2] != "SysTick")
            continue;
        if (row.cells[3] == "Enter")
        {
            entered = true;
            enter = row.time;
        }
        else if (row.cells[3] == "Leave" && entered)
        {
            stays.emplace_back(enter, row.time);
            entered = false;
        }
    }
    return stays;
}

// The time of each entry and each leave of a saved interrupt log, of every interrupt, in order.
std::vector<uint64_t> TimelineSessionInterruptTimes(const std::string& path)
{
    std::vector<uint64_t> times;
    for (const TimelineSessionLogRow& row : TimelineSessionLogRows(path))
        if (row.cells.size() >= 4 && (row.cells[3] == "Enter" || row.cells[3] == "Leave"))
            times.push_back(row.time);
    return times;
}

// Double clicks at each zoom of the axis's menu on a row whose entries (`times`, as saved) set
// what is drawn right of them: at the finest zooms, where a column is finer than the log's
// rounding, 30 ns either side of each of the `near` entries; else on each of them. Each click is
// one of the commands, each zoom's clicks after its menu entry; `clicks` receives each click's
// time and the zoom's time of a pixel.
std::vector<std::string> TimelineSessionClicksAtZooms(const std::string& row,
                                                      const std::vector<uint64_t>& near,
                                                      std::vector<TimelineClick>& clicks)
{
    std::vector<std::string> commands;
    for (const TimelineClickZoom& zoom : kTimelineClickZooms)
    {
        commands.push_back(std::string("timeline menu ") + zoom.entry);
        std::vector<uint64_t> times;
        for (const uint64_t time : near)
            if (zoom.nsPerPixel > kTimelineSessionSavedSlack)
                times.push_back(time);
            else
                times.insert(times.end(), {time - 30, time + 30});
        for (const uint64_t time : times)
        {
            commands.push_back("timeline double " + std::to_string(time) + "ns " + row);
            clicks.push_back({time, zoom.nsPerPixel});
        }
    }
    return commands;
}

// The one row of a timeline PNG whose label cells have the colour `label`: its top and bottom.
std::pair<int, int> TimelineSessionRowOf(const GdiPngImage& image, int labelX, GdiColor label)
{
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.Height(); ++y)
        if (image.PixelAt(labelX, y) == label)
        {
            if (top < 0)
                top = y;
            bottom = y;
        }
    return {top, bottom};
}

// After a run with the exception trace the Interrupts stripe has SysTick's row, a binary graph
// high while SysTick runs: over a span of several stays (each well under a pixel) the row is high
// at the x of each entry and low midway between two; zoomed in until a stay spans many pixels, the
// box of the log's first stay and of its second runs from the x of the entry to the x of the leave
// (to the log's resolution of 10 ns). The axis's scale is read off the two cursor lines of the selection
// whose times the window printed.
TEST_F(TimelineSession, SysTicksRowIsHighAtEachEntryOfTheInterruptLogAndADoubleClickOnAnEntrySelectsIt)
{
    ZEL_IN_OWN_PROCESS();
    const std::string directory = testing::TempDir() + "/timeline-interrupts-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const std::string wide = directory + "/wide.png";
    const std::string first = directory + "/first.png";
    const std::string second = directory + "/second.png";
    const std::string log = directory + "/interrupts.log";
    // The log is switched on after the first stop, once the run has a time; the Data and Events
    // kinds are hidden (100, 102), so that the stripe there is the Interrupts stripe, whose
    // Enabled (10001) switches its graph on.
    const std::vector<std::string> prefix = {"load " ZEL_FIRMWARE_ELF,
                                             "reset",
                                             "break LoopBody",
                                             "go",
                                             "wait 20s",
                                             "clear 1",
                                             "write 0xE000E014 19999",
                                             "write 0xE000E018 0",
                                             "logs on interrupt",
                                             "timeline menu 100",
                                             "timeline menu 102",
                                             "timeline menu 10001",
                                             "go",
                                             "until g_tickCount >= 10 60s",
                                             "stop"};
    std::vector<std::string> drawing(prefix);
    drawing.insert(drawing.end(),
                   {"logs save interrupt " + log, "timeline select 0 1000s", "timeline menu 1",
                    "timeline select 0 600us", "timeline menu 1", "timeline select 0 600us",
                    "timeline png " + wide + " 1920x1080", "timeline select 0 1000s", "timeline menu 1",
                    "timeline select 0 10us", "timeline menu 1", "timeline select 0 10us",
                    "timeline png " + first + " 1920x1080", "timeline select 279us 285us", "timeline menu 1",
                    "timeline select 279us 285us", "timeline png " + second + " 1920x1080"});
    const VeskSessionOutcome run = RunWithSwo(drawing);
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::pair<uint64_t, uint64_t>> stays = TimelineSessionStays(log);
    ASSERT_GT(stays.size(), 3u);
    const GdiColor label = GdiRGB(155, 205, 155);
    const GdiColor pen = GdiRGB(0, 0, 0);
    const GdiColor cursor = GdiRGB(0, 0, 128);

    // Where each picture puts a time, from the printed selection and its cursor lines.
    struct Picture
    {
        GdiPngImage image;
        int probe = 0;
        double firstX = 0;
        uint64_t first = 0;
        double pixelsPerNs = 0;
        int right = 0;
        int top = 0;
        int bottom = 0;
        double XOf(uint64_t time) const
        {
            return firstX + (static_cast<double>(time) - static_cast<double>(first)) * pixelsPerNs;
        }
        bool High(int x) const
        {
            const GdiColor color = image.PixelAt(x, probe);
            return color == pen || color == GdiRGB(155, 205, 155);
        }
        // A stay narrower than a pixel is a line at its entry's pixel, which rounding may put
        // one pixel either side of the exact x.
        bool HighNear(double x) const
        {
            const int at = static_cast<int>(std::lround(x));
            return High(at - 1) || High(at) || High(at + 1);
        }
    };
    // The selection's answer is the `nth` of the command's (counted from 0).
    const auto open = [&](const std::string& path, const std::string& command, size_t nth, Picture& picture)
    {
        std::string error;
        ASSERT_TRUE(picture.image.Load(path, error)) << error;
        std::smatch selected;
        size_t at = 0;
        for (size_t seen = 0; seen <= nth; ++seen)
            at = run.out.find("> " + command + "\n", at) + 1;
        const std::string answer = TimelineSessionSection(run.out, command, at - 1);
        ASSERT_TRUE(std::regex_search(answer, selected, std::regex("selected ([0-9]+) to ([0-9]+) ns")));
        picture.first = std::stoull(selected[1]);
        const uint64_t last = std::stoull(selected[2]);
        const auto [base, plotLeft] = TimelineSessionFindAxisLine(picture.image);
        ASSERT_GT(base, 1000);
        const auto [top, bottom] = TimelineSessionRowOf(picture.image, plotLeft / 2, label);
        ASSERT_GT(top, 0) << "SysTick's row";
        // Above the low line in the row's middle, inside the box of a high stretch.
        picture.probe = (top + bottom) / 2 - 2;
        std::vector<int> lines;
        for (int x = plotLeft; x < 1920; ++x)
            if (picture.image.PixelAt(x, top + 1) == cursor)
                lines.push_back(x);
        ASSERT_EQ(lines.size(), 2u);
        picture.firstX = lines[0];
        picture.pixelsPerNs = static_cast<double>(lines[1] - lines[0]) /
                              (static_cast<double>(last) - static_cast<double>(picture.first));
        picture.right = lines[1];
        picture.top = top;
        picture.bottom = bottom;
    };

    Picture wideView;
    open(wide, "timeline select 0 600us", 1, wideView);
    int checked = 0;
    // The log's first stay starts at the data's first time, on the selection's left cursor line.
    for (size_t i = 1; i < stays.size(); ++i)
    {
        const double x = wideView.XOf(stays[i].first);
        if (x >= wideView.right - 2)
            break;
        EXPECT_TRUE(wideView.HighNear(x)) << "entry at " << stays[i].first << " ns";
        if (i + 1 < stays.size())
        {
            const double next = wideView.XOf(stays[i + 1].first);
            if (next < wideView.right)
                EXPECT_FALSE(wideView.High(static_cast<int>((x + next) / 2)))
                    << "between the stays at " << stays[i].first << " and " << stays[i + 1].first;
        }
        ++checked;
    }
    EXPECT_GE(checked, 1);

    // A stay wide enough to be a box: its upper edge (the pen, from the entry's x to the leave's)
    // and the low line after it, each end where the log puts it: the log's times are rounded to
    // 10 ns, which with a pixel's rounding is the slack. Inside the selection the box's fill is
    // shaded, so the pen's lines alone tell high from low.
    const auto exactStay =
        [&](const Picture& picture, const std::pair<uint64_t, uint64_t>& stay, bool lowBefore)
    {
        const int enter = static_cast<int>(std::lround(picture.XOf(stay.first)));
        const int leave = static_cast<int>(std::lround(picture.XOf(stay.second)));
        const int slack = 1 + static_cast<int>(std::ceil(5 * picture.pixelsPerNs));
        ASSERT_GT(leave - enter, 2 * slack + 3) << "the stay spans many pixels";
        const auto penAt = [&](int x, int y) { return picture.image.PixelAt(x, y) == pen; };
        const auto firstPen = [&](int x)
        {
            for (int y = picture.top; y <= picture.bottom; ++y)
                if (penAt(x, y))
                    return y;
            return -1;
        };
        const int high = firstPen((enter + leave) / 2);
        const int low = firstPen(leave + 8);
        ASSERT_GT(high, 0);
        ASSERT_GT(low, high + 2) << "the low line lies below the box's upper edge";
        // The box's left and right edges are the pen from top to bottom: inside lies between them.
        for (int x = enter + slack; x < leave - slack; ++x)
        {
            EXPECT_TRUE(penAt(x, high))
                << "the box's upper edge at x " << x << ", stay " << enter << "-" << leave;
            EXPECT_FALSE(penAt(x, low)) << "inside the box at x " << x << ", stay " << enter << "-" << leave;
        }
        for (int x = leave + slack; x < leave + slack + 4; ++x)
        {
            EXPECT_FALSE(penAt(x, high)) << "after the leave at x " << x;
            EXPECT_TRUE(penAt(x, low)) << "the low line after the leave at x " << x;
        }
        if (lowBefore)
            for (int x = enter - slack - 3; x <= enter - slack; ++x)
            {
                EXPECT_FALSE(penAt(x, high)) << "before the entry at x " << x;
                EXPECT_TRUE(penAt(x, low)) << "the low line before the entry at x " << x;
            }
    };
    // The log's first stay begins its data: there is no low line before it.
    Picture firstView;
    open(first, "timeline select 0 10us", 1, firstView);
    exactStay(firstView, stays[0], false);
    Picture secondView;
    open(second, "timeline select 279us 285us", 1, secondView);
    ASSERT_GT(secondView.XOf(stays[1].first), secondView.firstX) << "the second stay lies in the selection";
    exactStay(secondView, stays[1], true);

    // A double click inside a stay, 20 ns after its entry, at the finest zoom (10 ns per ten
    // pixels) puts the cursor on the entry and selects it in the log's window, not the leave before
    // it. Then at each zoom of the axis's menu a click picks the entry drawn in its column or, when
    // none is, the last one left of it: of the stays' entries that a column wider than a stay
    // holds with its leave, the leave. The board runs the firmware the same way in a session of
    // its own.
    AttachFreshBoard();
    std::vector<std::string> clicking(prefix);
    const std::string click = "timeline double " + std::to_string(stays[1].first + 20) + "ns Interrupt 0";
    clicking.insert(clicking.end(), {"window open DRIVER_INTERRUPT_LOG", "timeline menu 9005", click,
                                     "window print DRIVER_INTERRUPT_LOG"});
    std::vector<uint64_t> entries;
    for (size_t i = 1; i < std::min<size_t>(stays.size(), 8); ++i)
        entries.push_back(stays[i].first);
    std::vector<TimelineClick> clicks;
    const std::vector<std::string> zoomed = TimelineSessionClicksAtZooms("Interrupt 0", entries, clicks);
    clicking.insert(clicking.end(), zoomed.begin(), zoomed.end());
    const VeskSessionOutcome clicked = RunWithSwo(clicking);
    SCOPED_TRACE(clicked.out + clicked.shown);
    ASSERT_EQ(clicked.status, 0);
    std::smatch at;
    const std::string answer = TimelineSessionSection(clicked.out, click);
    ASSERT_TRUE(std::regex_search(answer, at, std::regex("the cursor is at ([0-9]+) ns"))) << answer;
    EXPECT_LE(std::llabs(std::stoll(at[1]) - static_cast<long long>(stays[1].first)), 5);
    // The selected row starts with "> " as the commands' echoes do: the print is the last command.
    const std::string window = clicked.out.substr(clicked.out.find("> window print DRIVER_INTERRUPT_LOG\n"));
    const std::regex row(R"(\n(> |  )[^\n]*\|[^\n]*\| +(Enter|Leave) )");
    std::vector<std::string> rows;
    for (auto match = std::sregex_iterator(window.begin(), window.end(), row);
         match != std::sregex_iterator(); ++match)
        rows.push_back((*match)[1].str() + (*match)[2].str());
    ASSERT_GT(rows.size(), 3u) << window;
    EXPECT_EQ(rows[2], "> Enter") << "the second stay's entry is selected";
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& text) { return text[0] == '>'; }),
              1);
    const size_t undecided = TimelineClickCheck(
        clicked.out.substr(clicked.out.find("> " + zoomed.front() + "\n", clicked.out.find("> " + click))),
        TimelineSessionInterruptTimes(log), clicks, kTimelineSessionSavedSlack, TimelineClickAtOrBefore);
    EXPECT_LE(undecided, clicks.size() / 4) << "the log's rounding leaves few clicks open";

    std::filesystem::remove_all(directory);
}

// Each write of g_counter in a saved data log: its time and the value written.
std::vector<std::pair<uint64_t, int32_t>> TimelineSessionWrites(const std::string& path)
{
    std::vector<std::pair<uint64_t, int32_t>> writes;
    for (const TimelineSessionLogRow& row : TimelineSessionLogRows(path))
        if (row.cells.size() >= 6 && row.cells[3] == "g_counter" && row.cells[4] == "W")
            writes.emplace_back(row.time, static_cast<int32_t>(std::stoul(row.cells[5], nullptr, 16)));
    return writes;
}

// The data row follows g_counter: after a run that stops before each pass of the firmware's loop
// (so that the SWO line sends every report; the interrupt log stays off, as both together
// overflow it), the Data stripe's line holds each written value from the x of its write to the
// x of the next, one level higher for each pass. The axis's scale is read off the cursor lines of
// the selection whose times the window printed.
TEST_F(TimelineSession, TheDataRowHoldsEachWriteOfTheLogFromItsTimeOnOneLevelHigherEachPass)
{
    ZEL_IN_OWN_PROCESS();
    const std::string directory = testing::TempDir() + "/timeline-data-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/data.png";
    const std::string log = directory + "/data.log";
    // The Interrupts and Events kinds are hidden (101, 102), so that the stripe there is the Data
    // stripe, whose Enabled (10001) switches its graph on and whose Large (10008) gives its row
    // room for each pass's level.
    std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF,
                                      "reset",
                                      "break LoopBody",
                                      "go",
                                      "wait 20s",
                                      "datalog g_counter",
                                      "logs on data",
                                      "timeline menu 101",
                                      "timeline menu 102",
                                      "timeline menu 10001"};
    constexpr int kPasses = 7;
    for (int pass = 0; pass < kPasses; ++pass)
    {
        lines.push_back("go");
        lines.push_back("wait 20s");
    }
    for (const std::string& line :
         {"logs save data " + log, std::string("timeline menu 10008"), std::string("timeline select 0 1000s"),
          "timeline png " + path + " 1920x1080"})
        lines.push_back(line);
    // Then a double click on the first write at each zoom of the axis's menu.
    const size_t firstClick = lines.size();
    const std::vector<std::string> clicking = TimelineClickCommands("", "Data 0", {"+0ns"});
    lines.insert(lines.end(), clicking.begin(), clicking.end());
    const VeskSessionOutcome run = RunWithSwo(lines);
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    const std::vector<std::pair<uint64_t, int32_t>> writes = TimelineSessionWrites(log);
    ASSERT_EQ(writes.size(), static_cast<size_t>(kPasses)) << "one write each pass";
    for (size_t i = 1; i < writes.size(); ++i)
        ASSERT_EQ(writes[i].second, writes[i - 1].second + 1);
    std::smatch selected;
    const std::string answer = TimelineSessionSection(run.out, "timeline select 0 1000s");
    ASSERT_TRUE(std::regex_search(answer, selected, std::regex("selected ([0-9]+) to ([0-9]+) ns")));
    const uint64_t first = std::stoull(selected[1]);
    const uint64_t last = std::stoull(selected[2]);
    EXPECT_NEAR(static_cast<double>(last), static_cast<double>(writes.back().first), 10.0);

    GdiPngImage image;
    std::string error;
    ASSERT_TRUE(image.Load(path, error)) << error;
    const auto [base, plotLeft] = TimelineSessionFindAxisLine(image);
    ASSERT_GT(base, 1000);
    const auto [rowTop, rowBottom] = TimelineSessionRowOf(image, plotLeft / 2, GdiRGB(108, 166, 205));
    const int top = rowTop;
    const int bottom = rowBottom;
    ASSERT_GT(top, 0) << "g_counter's row";
    std::vector<int> cursors;
    for (int x = plotLeft; x < 1920; ++x)
        if (image.PixelAt(x, top + 1) == GdiRGB(0, 0, 128))
            cursors.push_back(x);
    ASSERT_EQ(cursors.size(), 2u);
    const double pixelsPerNs = static_cast<double>(cursors[1] - cursors[0]) /
                               (static_cast<double>(last) - static_cast<double>(first));
    const auto xOf = [&](uint64_t time)
    { return static_cast<int>(std::lround(cursors[0] + (static_cast<double>(time) - first) * pixelsPerNs)); };
    // The line's level in a column: its one pixel of the line's colour inside the row (below the
    // row's top separator); -1 when there is none.
    const GdiColor pen = GdiRGB(65, 105, 225);
    const auto levelAt = [&](int x)
    {
        int found = -1;
        for (int y = top + 2; y < bottom; ++y)
            if (image.PixelAt(x, y) == pen)
            {
                if (found >= 0)
                    return -1;
                found = y;
            }
        return found;
    };
    std::vector<int> levels;
    for (size_t i = 0; i + 1 < writes.size(); ++i)
    {
        // Just after the write and just before the next one the line holds the same level.
        const int from = xOf(writes[i].first);
        const int to = xOf(writes[i + 1].first);
        ASSERT_GT(to - from, 12) << "the passes lie apart in the picture";
        const int after = levelAt(from + 3);
        EXPECT_GE(after, 0) << "write " << i << " at x " << from;
        EXPECT_EQ(levelAt(to - 3), after) << "write " << i << " holds its value to the next";
        levels.push_back(after);
    }
    // One level higher each pass, by the same step (within a pixel's rounding).
    ASSERT_GE(levels.size(), 2u);
    const double step =
        static_cast<double>(levels.front() - levels.back()) / static_cast<double>(levels.size() - 1);
    EXPECT_GE(step, 2.0) << "the row is large enough to tell the passes apart";
    for (size_t i = 1; i < levels.size(); ++i)
    {
        EXPECT_LT(levels[i], levels[i - 1]) << "pass " << i << " rises";
        EXPECT_NEAR(levels[i - 1] - levels[i], step, 1.0) << "pass " << i;
    }

    // Each click picks the last access drawn in the column of the first write or left of it:
    // that write, or a later one the column holds too.
    std::vector<uint64_t> accesses;
    for (const TimelineSessionLogRow& row : TimelineSessionLogRows(log))
        if (row.cells.size() >= 4 && row.cells[3] == "g_counter")
            accesses.push_back(row.time);
    TimelineClickCheck(run.out.substr(run.out.find("> " + lines[firstClick] + "\n")), accesses,
                       TimelineClicksAtZooms({first}), kTimelineSessionSavedSlack, TimelineClickAtOrBefore);
    std::filesystem::remove_all(directory);
}

// In Sampling mode a span chosen on the timeline and given to profiling (the menu's command 8)
// leaves in the profile the samples of that span only.
TEST_F(TimelineSession, ASelectedSpanRestrictsTheSampledProfile)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome run = RunWithSwo(
        {"logs on event", "timeline menu 100", "timeline menu 101", "timeline menu 10001",
         "load " ZEL_FIRMWARE_ELF, "reset", "window open PROFILING2", "window menu PROFILING2 Enable", "go",
         "until g_eventWrites >= 400 && g_tickCount >= 2000 60s", "stop", "window print PROFILING2",
         "timeline menu", "timeline select 0 5ms", "timeline menu 8", "window print PROFILING2",
         "timeline select 0 1000s", "timeline menu 8", "window print PROFILING2"},
        {{"TESTING_PROFILING_MODE", "Sampling"}});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(TimelineSessionSection(run.out, "timeline menu").find("8\tProfile the selection (disabled)"),
              std::string::npos)
        << "without a span";
    const size_t whole = run.out.find("> window print PROFILING2");
    const size_t part = run.out.find("> window print PROFILING2", whole + 1);
    const size_t data = run.out.find("> window print PROFILING2", part + 1);
    ASSERT_NE(data, std::string::npos);
    const uint64_t all =
        TimelineSessionSamples(TimelineSessionSection(run.out, "window print PROFILING2", whole));
    const uint64_t ofPart =
        TimelineSessionSamples(TimelineSessionSection(run.out, "window print PROFILING2", part));
    const uint64_t ofData =
        TimelineSessionSamples(TimelineSessionSection(run.out, "window print PROFILING2", data));
    EXPECT_GT(ofPart, 0u);
    EXPECT_LT(ofPart, ofData) << "the first 5 ms hold fewer samples than the events' whole span";
    EXPECT_LT(ofData, all) << "the run sampled on after its last event";
}

TEST_F(TimelineSession, TimelineCommandsReportWhatTheyCannotDo)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome closed = RunWithSwo({"timeline close"});
    EXPECT_NE(closed.status, 0);
    EXPECT_NE(closed.shown.find("the timeline window is not open"), std::string::npos) << closed.shown;
    const VeskSessionOutcome unwritable =
        RunWithSwo({"timeline open", "timeline png " + testing::TempDir() + "/no/such/folder/t.png 64x64"});
    EXPECT_NE(unwritable.status, 0);
    EXPECT_NE(unwritable.shown.find("cannot write"), std::string::npos) << unwritable.shown;
    // Before a run no stripe has data to select; an id no entry has is refused.
    const VeskSessionOutcome noData = RunWithSwo({"timeline select 1ms 2ms"});
    EXPECT_NE(noData.status, 0);
    EXPECT_NE(noData.shown.find("no stripe of the window has data"), std::string::npos) << noData.shown;
    const VeskSessionOutcome noEntry = RunWithSwo({"timeline menu 9999"});
    EXPECT_NE(noEntry.status, 0);
    EXPECT_NE(noEntry.shown.find("no enabled entry 9999"), std::string::npos) << noEntry.shown;
}

} // namespace
