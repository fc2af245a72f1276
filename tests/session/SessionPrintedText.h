#pragma once
// Reading what a whole session printed: a command's output, the values of a channel read and the
// rows of a printed flat or calls profile.
#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The lines that report a halt, in order. A halt may be reported before the `wait` that waits
// for it is echoed (the runner shows a halt as soon as it hears of it), so a test that asks where
// a run halted reads these rather than the `wait`'s own section.
inline std::vector<std::string> VeskHaltLines(const std::string& out)
{
    std::vector<std::string> halts;
    const std::regex halt(R"(target halted[^\n]*)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), halt); it != std::sregex_iterator(); ++it)
        halts.push_back(it->str());
    return halts;
}

// The text a command printed, from its command line up to the next command; `occurrence` counts
// the command's lines from 0.
inline std::string CommandSection(const std::string& out, const std::string& command, int occurrence = 0)
{
    size_t start = std::string::npos;
    for (int seen = 0; seen <= occurrence; ++seen)
    {
        start = out.find("> " + command, start == std::string::npos ? 0 : start + 1);
        if (start == std::string::npos)
            return {};
    }
    const size_t end = out.find("\n> ", start + 1);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// "0x00000130: 3" lines of a channel read.
inline std::map<uint32_t, uint32_t> ChannelValues(const std::string& text)
{
    std::map<uint32_t, uint32_t> values;
    const std::regex line(R"(0x([0-9a-f]{8}): ([0-9]+)\n)");
    for (auto match = std::sregex_iterator(text.begin(), text.end(), line); match != std::sregex_iterator();
         ++match)
        values[static_cast<uint32_t>(std::stoul((*match)[1], nullptr, 16))] =
            static_cast<uint32_t>(std::stoul((*match)[2]));
    return values;
}

// The rows of a printed window that `row` matches, each made by `make` from its match.
template <typename Row, typename Make>
std::vector<Row> PrintedRows(const std::string& window, const std::regex& row, Make make)
{
    std::vector<Row> rows;
    std::istringstream lines(window);
    std::string line;
    while (std::getline(lines, line))
    {
        std::smatch match;
        if (std::regex_search(line, match, row))
            rows.push_back(make(match));
    }
    return rows;
}

// A row of a printed flat profile: the names of the functions sharing the row's code range, the
// count and the range (its last address included).
struct FlatProfileRow
{
    std::string name;
    uint64_t samples = 0;
    uint32_t start = 0;
    uint32_t last = 0;
};

inline std::vector<FlatProfileRow> FlatProfileRows(const std::string& window)
{
    return PrintedRows<FlatProfileRow>(
        window, std::regex(R"(\[.\] (.+?) *\| *([0-9]+) *\|[^|]*\| *0x([0-9a-f]+)-0x([0-9a-f]+))"),
        [](const std::smatch& match) -> FlatProfileRow
        {
            return {match[1], std::stoull(match[2]), static_cast<uint32_t>(std::stoul(match[3], nullptr, 16)),
                    static_cast<uint32_t>(std::stoul(match[4], nullptr, 16))};
        });
}

// A row of a printed calls profile: the function, how often it was entered, and its flat and
// accumulated times.
struct CallsProfileRow
{
    std::string name;
    uint64_t calls = 0;
    uint64_t flatTime = 0;
    uint64_t accumulatedTime = 0;
};

inline std::vector<CallsProfileRow> CallsProfileRows(const std::string& window)
{
    return PrintedRows<CallsProfileRow>(
        window, std::regex(R"(^  [.+-] ([^|]+?) *\| *([0-9]+) *\| *([0-9]+) *\|[^|]*\| *([0-9]+) *\|)"),
        [](const std::smatch& match) -> CallsProfileRow {
            return {match[1], std::stoull(match[2]), std::stoull(match[3]), std::stoull(match[4])};
        });
}
