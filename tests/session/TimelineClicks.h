#pragma once
// Double clicks on a timeline stripe in a whole session, at the zooms of the axis's menu: where a
// click falls (the pixel column of its time) and the entry the stripe is to pick there, read off a
// log whose times the session saved or printed. A column of the window holds the times from half a
// pixel before a whole multiple of a pixel's time to half a pixel after it (the view starts at
// whole steps of ten pixels, and the axis rounds a time to its nearest pixel).
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

struct TimelineClickZoom
{
    const char* entry; // the axis's entry in the window's menu
    uint64_t nsPerPixel;
};

// 1 ns, 10 ns, 1 us, 10 us and 1 ms a pixel: the entries 9005 to 9011 choose every third level
// of ten pixels from 10 ns on.
inline const TimelineClickZoom kTimelineClickZooms[] = {
    {"9005", 1}, {"9006", 10}, {"9008", 1'000}, {"9009", 10'000}, {"9011", 1'000'000}};

// At each zoom of the axis's menu, its entry and then a double click on `stripe` at each of the
// times `at` (as `timeline double` takes them), in the window `window` names ("realtime",
// "sampled", or empty for the timeline).
inline std::vector<std::string> TimelineClickCommands(const std::string& window, const std::string& stripe,
                                                      const std::vector<std::string>& at)
{
    const std::string timeline = window.empty() ? "timeline " : "timeline " + window + " ";
    std::vector<std::string> commands;
    for (const TimelineClickZoom& zoom : kTimelineClickZooms)
    {
        commands.push_back(timeline + "menu " + zoom.entry);
        for (const std::string& time : at)
            commands.push_back(timeline + "double " + time + " " + stripe);
    }
    return commands;
}

// The first and last times of the column a click at `time` falls in (no time lies before 0).
inline std::pair<uint64_t, uint64_t> TimelineClickColumn(uint64_t time, uint64_t nsPerPixel)
{
    const uint64_t middle = (time + nsPerPixel / 2) / nsPerPixel * nsPerPixel;
    return {middle > nsPerPixel / 2 ? middle - nsPerPixel / 2 : 0, middle + (nsPerPixel + 1) / 2 - 1};
}

// What a stripe is to pick among the entries of a log (in time order) whose times are known to
// `slack` nanoseconds: the index of the entry, nullopt when the click picks none, and -1 when the
// slack leaves it open (an entry that close to an edge of the column could lie either side).
using TimelineClickPick = std::optional<int>;

inline bool TimelineClickNear(uint64_t time, uint64_t edge, uint64_t slack)
{
    return time + slack >= edge && time <= edge + slack;
}

// In a row that shows, right of each entry, what the entry set (a level, a state): the last entry
// drawn in the column or left of it.
inline TimelineClickPick TimelineClickAtOrBefore(const std::vector<uint64_t>& times, uint64_t time,
                                                 uint64_t nsPerPixel, uint64_t slack)
{
    const uint64_t last = TimelineClickColumn(time, nsPerPixel).second;
    TimelineClickPick picked;
    for (size_t i = 0; i < times.size(); ++i)
    {
        if (slack != 0 && TimelineClickNear(times[i], last + 1, slack))
            return -1;
        if (times[i] <= last)
            picked = static_cast<int>(i);
    }
    return picked;
}

// In a row whose entries stand for the period that ends at them: the first entry drawn in the
// column or right of it.
inline TimelineClickPick TimelineClickAtOrAfter(const std::vector<uint64_t>& times, uint64_t time,
                                                uint64_t nsPerPixel, uint64_t slack)
{
    const uint64_t first = TimelineClickColumn(time, nsPerPixel).first;
    for (size_t i = 0; i < times.size(); ++i)
    {
        if (slack != 0 && TimelineClickNear(times[i], first, slack))
            return -1;
        if (times[i] >= first)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

// The times of "the cursor is at N ns" in the answers of the double clicks, in order; nullopt for a
// click that left no cursor.
inline std::vector<std::optional<uint64_t>> TimelineClickCursors(const std::string& out)
{
    std::vector<std::optional<uint64_t>> cursors;
    const std::regex answer("the cursor is at ([0-9]+) ns\n|the window has no cursor\n");
    for (auto match = std::sregex_iterator(out.begin(), out.end(), answer); match != std::sregex_iterator();
         ++match)
        cursors.push_back((*match)[1].matched ? std::optional<uint64_t>(std::stoull((*match)[1].str()))
                                              : std::nullopt);
    return cursors;
}

// In a row of bars (an entry drawn as a tick at its time): of the entries drawn in the column,
// the one nearest the time the click stands for (the column's middle); nullopt when the column
// holds none.
inline TimelineClickPick TimelineClickNearest(const std::vector<uint64_t>& times, uint64_t time,
                                              uint64_t nsPerPixel, uint64_t slack)
{
    const auto [first, last] = TimelineClickColumn(time, nsPerPixel);
    const uint64_t middle = (time + nsPerPixel / 2) / nsPerPixel * nsPerPixel;
    std::vector<std::pair<uint64_t, int>> drawn;
    for (size_t i = 0; i < times.size(); ++i)
    {
        if (slack != 0 &&
            (TimelineClickNear(times[i], first, slack) || TimelineClickNear(times[i], last + 1, slack)))
            return -1;
        if (times[i] >= first && times[i] <= last)
            drawn.emplace_back(times[i] > middle ? times[i] - middle : middle - times[i],
                               static_cast<int>(i));
    }
    if (drawn.empty())
        return std::nullopt;
    std::sort(drawn.begin(), drawn.end());
    // Two entries about as near as the slack cannot tell apart.
    if (drawn.size() > 1 && drawn[1].first <= drawn[0].first + 2 * slack)
        return -1;
    return drawn[0].second;
}

// A click: its time and the zoom's time of a pixel.
struct TimelineClick
{
    uint64_t time;
    uint64_t nsPerPixel;
};

// The clicks TimelineClickCommands makes: each of `times` at each zoom, in its order.
inline std::vector<TimelineClick> TimelineClicksAtZooms(const std::vector<uint64_t>& times)
{
    std::vector<TimelineClick> clicks;
    for (const TimelineClickZoom& zoom : kTimelineClickZooms)
        for (const uint64_t time : times)
            clicks.push_back({time, zoom.nsPerPixel});
    return clicks;
}

using TimelineClickPicker = TimelineClickPick (*)(const std::vector<uint64_t>&, uint64_t, uint64_t, uint64_t);

// Each click's cursor, in the answers of `out` in order, is on the entry `pick` names among
// `times` (within `slack`). Answers how many clicks the slack left open.
inline size_t TimelineClickCheck(const std::string& out, const std::vector<uint64_t>& times,
                                 const std::vector<TimelineClick>& clicks, uint64_t slack,
                                 TimelineClickPicker pick)
{
    const std::vector<std::optional<uint64_t>> cursors = TimelineClickCursors(out);
    EXPECT_EQ(cursors.size(), clicks.size());
    size_t open = 0;
    for (size_t i = 0; i < clicks.size() && i < cursors.size(); ++i)
    {
        const TimelineClick& click = clicks[i];
        const TimelineClickPick picked = pick(times, click.time, click.nsPerPixel, slack);
        if (picked == -1)
        {
            ++open;
            continue;
        }
        EXPECT_TRUE(picked.has_value()) << "a click at " << click.time << " ns picks nothing";
        EXPECT_TRUE(cursors[i].has_value()) << "a click at " << click.time << " ns leaves no cursor";
        if (!picked || !cursors[i])
            continue;
        const uint64_t wanted = times[static_cast<size_t>(*picked)];
        EXPECT_LE(std::max(*cursors[i], wanted) - std::min(*cursors[i], wanted), slack)
            << "a click at " << click.time << " ns, " << click.nsPerPixel
            << " ns a pixel, is on the entry at " << wanted << " ns, not at " << *cursors[i];
    }
    return open;
}
