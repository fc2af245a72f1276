// vesk's window and channel commands and its --var option, as a script and the command line
// write them.
#include "vesk/VeskWindows.h"
#include "vesk/VeskScript.h"

#include <gtest/gtest.h>

namespace
{

// Wraps VeskParseLine with the fixed source label "t:1", which is why every error in
// MistakesSayWhatIsWrong must start with "t:1: ". The empty flag it reports is dropped, because
// every line given here holds a command.
bool Parse(const std::string& line, VeskCommand& command, std::string& error)
{
    bool empty = false;
    return VeskParseLine(line, "t:1", command, empty, error);
}

// Each line must parse. The operation, the window name and the leftover words are then compared as
// parsed. A quoted argument arrives as one word without its quotes, so "Source: trace (flat)"
// stays whole. For answer, the button becomes the operation and the window stays empty.
TEST(VeskWindows, WindowAndChannelCommandsKeepTheirWords)
{
    struct Case
    {
        const char* line;
        const char* operation;
        const char* window;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"window list", "list", "", {}},
        {"window print PROFILING2", "print", "PROFILING2", {}},
        {"window menu PROFILING2", "menu", "PROFILING2", {}},
        {"window menu PROFILING2 \"Source: trace (flat)\"", "menu", "PROFILING2", {"Source: trace (flat)"}},
        {"window save Driver-Trace out.txt", "save", "Driver-Trace", {"out.txt"}},
        {"window edit DRIVER_DATA_SAMPLE_SETUP 0 0 \"g_sample.level\"",
         "edit",
         "DRIVER_DATA_SAMPLE_SETUP",
         {"0", "0", "g_sample.level"}},
        {"channel zel_code_coverage enable", "enable", "zel_code_coverage", {}},
        {"channel zel_code_coverage clear", "clear", "zel_code_coverage", {}},
        {"answer no", "no", "", {}},
        {"answer ok", "ok", "", {}},
        {"answer abort", "abort", "", {}},
        {"answer retry", "retry", "", {}},
        {"answer ignore", "ignore", "", {}},
    };
    for (const Case& c : cases)
    {
        VeskCommand command;
        std::string error;
        ASSERT_TRUE(Parse(c.line, command, error)) << c.line << ": " << error;
        EXPECT_EQ(command.operation, c.operation) << c.line;
        EXPECT_EQ(command.window, c.window) << c.line;
        EXPECT_EQ(command.arguments, c.arguments) << c.line;
    }
    // A channel read and a window edit also carry numbers. These land in the address and count
    // fields, not only in the words. The read parsed here is checked at the end of the test.
    VeskCommand read;
    std::string error;
    ASSERT_TRUE(Parse("channel zel_instruction_profiling read 0x08000000 65536", read, error)) << error;
    VeskCommand edit;
    // The column "0x3" is read as hexadecimal and gives 3. Decimal "2" is accepted as well.
    ASSERT_TRUE(Parse("window edit DRIVER_DATA_SAMPLE_SETUP 2 0x3 25", edit, error)) << error;
    EXPECT_EQ(edit.address, 2u) << "the row";
    EXPECT_EQ(edit.count, 3u) << "the column";
    // A row to select, a row to double-click in its first column unless another is named.
    const struct
    {
        const char* line;
        uint64_t row;
        uint64_t column;
    } clicks[] = {{"window select DRIVER_EVENT_LOG 7", 7, 0},
                  {"window double DRIVER_EVENT_LOG 0x10", 16, 0},
                  {"window double DRIVER_POWER_LOG 3 2", 3, 2}};
    // Hexadecimal works for rows too: "0x10" gives row 16. A double-click that names no column
    // leaves count at 0.
    for (const auto& c : clicks)
    {
        VeskCommand click;
        ASSERT_TRUE(Parse(c.line, click, error)) << c.line << ": " << error;
        EXPECT_EQ(click.address, c.row) << c.line;
        EXPECT_EQ(click.count, c.column) << c.line;
    }
    // The channel read has kind Channel, address 0x08000000 and count 65536. The error cases show
    // that 65536 is the largest count taken, since "65537" is refused.
    EXPECT_EQ(read.kind, VeskCommandKind::Channel);
    EXPECT_EQ(read.address, 0x08000000u);
    EXPECT_EQ(read.count, 65536u);
}

// Each bad line must fail. Its error must contain the phrase only as a substring, so a longer
// message such as the full "window takes list, open NAME..." still matches.
TEST(VeskWindows, MistakesSayWhatIsWrong)
{
    struct Case
    {
        const char* line;
        const char* says;
    };
    // Counts 0 and 65537 are both refused, so a read count runs from 1 to 65536. Negative or
    // non-numeric rows, columns and addresses are reported with the offending word quoted.
    const Case cases[] = {
        {"window", "window takes list, open NAME"},
        {"window show X", "window takes list, open NAME"},
        {"window print", "window print takes a window's name"},
        {"window list X", "window list takes nothing more"},
        {"window save X", "window save takes a window's name"},
        {"window edit X 0 0", "window edit takes a window's name"},
        {"window edit X -1 0 text", "bad row '-1'"},
        {"window edit X 0 column text", "bad column 'column'"},
        {"window select X", "window select takes a window's name"},
        {"window select X 1 2", "window select takes a window's name"},
        {"window select X first", "bad row 'first'"},
        {"window double X", "window double takes a window's name"},
        {"window double X -2", "bad row '-2'"},
        {"window double X 0 -1", "bad column '-1'"},
        {"channel", "channel takes NAME enable"},
        {"channel zel_code_coverage", "channel takes NAME enable"},
        {"channel zel_code_coverage disable", "channel takes NAME enable"},
        {"channel zel_code_coverage enable now", "channel enable takes nothing more"},
        {"channel zel_code_coverage read 0x100", "channel read takes an ADDRESS and a COUNT"},
        {"channel zel_code_coverage read 0x100 0", "bad count '0'"},
        {"channel zel_code_coverage read 0x100 65537", "bad count '65537'"},
        {"channel zel_code_coverage read 0x1G 4", "bad address '0x1G'"},
        {"channel zel_code_coverage read -1 4", "bad address '-1'"},
        {"answer", "answer takes one button: ok, cancel, yes, no, abort, retry or ignore"},
        {"answer maybe", "answer takes one button"},
        {"answer yes no", "answer takes one button"},
    };
    for (const Case& c : cases)
    {
        VeskCommand command;
        std::string error;
        EXPECT_FALSE(Parse(c.line, command, error)) << c.line;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.line << " gave: " << error;
        // rfind with position 0 tests a prefix: the error must begin with the source label.
        EXPECT_EQ(error.rfind("t:1: ", 0), 0u) << error;
    }
}

// The name runs up to the first '='. The value keeps any later '=' and may be empty.
TEST(VeskWindows, VariablesAreNameEqualsValue)
{
    std::string name;
    std::string value;
    std::string error;
    ASSERT_TRUE(VeskParseVariable("TESTING_PROFILING_MODE=Sampling", name, value, error));
    EXPECT_EQ(name, "TESTING_PROFILING_MODE");
    EXPECT_EQ(value, "Sampling");
    ASSERT_TRUE(VeskParseVariable("EMPTY=", name, value, error));
    EXPECT_EQ(value, "");
    ASSERT_TRUE(VeskParseVariable("A=b=c", name, value, error));
    EXPECT_EQ(value, "b=c");
    // No '=', an empty name, and names holding '$' or a space are all refused with the same hint.
    for (const char* bad : {"NOVALUE", "=x", "$A$=x", "A B=x"})
    {
        // Cleared so that only this call's message can satisfy the find below.
        error.clear();
        EXPECT_FALSE(VeskParseVariable(bad, name, value, error)) << bad;
        EXPECT_NE(error.find("give NAME=VALUE"), std::string::npos) << bad;
    }
}

// The section keeps any earlier '/' and the key is the last part of the name: "A/B/C=x=y" gives
// section "A/B", key "C" and value "x=y". An empty value is allowed.
TEST(VeskWindows, SettingsAreSectionSlashKeyEqualsValue)
{
    struct Case
    {
        const char* text;
        const char* section;
        const char* key;
        const char* value;
    };
    const Case good[] = {{"PowerProbe/ProbeSetup0=2 1 1 2 45 3", "PowerProbe", "ProbeSetup0", "2 1 1 2 45 3"},
                         {"A/B/C=x=y", "A/B", "C", "x=y"},
                         {"S/K=", "S", "K", ""}};
    for (const Case& c : good)
    {
        std::string section;
        std::string key;
        std::string value;
        std::string error;
        ASSERT_TRUE(VeskParseSetting(c.text, section, key, value, error)) << c.text;
        EXPECT_EQ(section, c.section);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(value, c.value);
    }
    // A missing '/', an empty section, an empty key or a missing '=' each fail with the same hint.
    for (const char* bad : {"PowerProbe=1", "/Key=1", "Section/=1", "Section/Key"})
    {
        std::string section;
        std::string key;
        std::string value;
        std::string error;
        EXPECT_FALSE(VeskParseSetting(bad, section, key, value, error)) << bad;
        EXPECT_NE(error.find("give SECTION/KEY=VALUE"), std::string::npos) << bad;
    }
}

} // namespace
