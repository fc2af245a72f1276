// The session script language: what each line reads as, and the message for each mistake.
#include "vesk/VeskScript.h"
#include "norfra/UxUsingMode.h"
#include "vesk/VeskUntil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// Parses one line that must succeed and returns what was read. "t:1" is the place the parser puts
// at the front of any error. On failure the message shows the line and the parser's error. The
// second check makes sure the line did not count as empty, as a blank or comment-only line would.
// The command is returned even when a check fails, so the caller's own checks still run.
VeskCommand ParseOne(const std::string& line)
{
    VeskCommand command;
    // Starts as true, so the later check can only pass if the parser really cleared it for a line
    // that holds a command.
    bool empty = true;
    std::string error;
    EXPECT_TRUE(VeskParseLine(line, "t:1", command, empty, error)) << line << ": " << error;
    EXPECT_FALSE(empty) << line;
    return command;
}

TEST(VeskScript, EachCommandReadsItsWords)
{
    // The quotes keep the space inside the path. The run of spaces and the '#' comment are
    // dropped, so text holds the line as written up to the comment, with no trailing blanks.
    VeskCommand c = ParseOne("load \"/tmp/my app.elf\"  # the program");
    EXPECT_EQ(c.kind, VeskCommandKind::Load);
    EXPECT_EQ(c.path, "/tmp/my app.elf");
    EXPECT_EQ(c.text, "load \"/tmp/my app.elf\"");

    // Numbers may be hex with 0x or decimal; 0x20000000 is stored as it stands in address.
    c = ParseOne("read 0x20000000 16");
    EXPECT_EQ(c.kind, VeskCommandKind::Read);
    EXPECT_EQ(c.address, 0x20000000u);
    EXPECT_EQ(c.count, 16u);

    c = ParseOne("write 0x20000010 0xBEEF 2");
    EXPECT_EQ(c.kind, VeskCommandKind::Write);
    EXPECT_EQ(c.value, 0xBEEFu);
    EXPECT_EQ(c.size, 2u);
    // With no size word, a write is four bytes. 4294967295 is the largest value four bytes hold,
    // and 4096 shows a plain decimal address.
    EXPECT_EQ(ParseOne("write 4096 4294967295").size, 4u) << "four bytes unless said";

    // A bare step steps once; a count word replaces that.
    EXPECT_EQ(ParseOne("step").count, 1u);
    EXPECT_EQ(ParseOne("step 25").count, 25u);
    // Limits are kept in milliseconds, so "2s" becomes 2000ms.
    EXPECT_EQ(ParseOne("wait 1500ms").limit, 1500ms);
    EXPECT_EQ(ParseOne("wait 2s").limit, 2000ms);
    // Everything after the command word becomes the expression, spaces and operators included.
    EXPECT_EQ(ParseOne("print g_sample.name[0] * (2 + R0)").expression, "g_sample.name[0] * (2 + R0)");
    EXPECT_EQ(ParseOne("macro setup.mac").path, "setup.mac");
    EXPECT_EQ(ParseOne("break main").kind, VeskCommandKind::Break);
    EXPECT_EQ(ParseOne("break &g_array[2]").expression, "&g_array[2]");
    // The handle is read as a number, so 0x3 gives 3.
    EXPECT_EQ(ParseOne("clear 0x3").value, 3u);
    // With no id, menu lists; with an id, it invokes that id, and 0xDE20 gives 56864.
    EXPECT_EQ(ParseOne("menu").operation, "list");
    c = ParseOne("menu 0xDE20");
    EXPECT_EQ(c.operation, "invoke");
    EXPECT_EQ(c.value, 56864u);
    EXPECT_EQ(ParseOne("ubreak main").kind, VeskCommandKind::UserBreak);
    EXPECT_EQ(ParseOne("ubreak main.c:128").expression, "main.c:128");
    EXPECT_EQ(ParseOne("ucopy 257").value, 257u);
    EXPECT_EQ(ParseOne("logs list").operation, "list");
    // The log's name goes in window, the same field the timeline and trace commands use for their
    // window.
    c = ParseOne("logs off event");
    EXPECT_EQ(c.kind, VeskCommandKind::Logs);
    EXPECT_EQ(c.operation, "off");
    EXPECT_EQ(c.window, "event");
    c = ParseOne("logs summary event out/sum.log");
    EXPECT_EQ(c.operation, "summary");
    EXPECT_EQ(c.window, "event");
    EXPECT_EQ(c.path, "out/sum.log");
    // WIDTHxHEIGHT splits into count (1920) and value (1080). An empty window means the main
    // timeline.
    c = ParseOne("timeline png out.png 1920x1080");
    EXPECT_EQ(c.kind, VeskCommandKind::Timeline);
    EXPECT_EQ(c.operation, "png");
    EXPECT_EQ(c.path, "out.png");
    EXPECT_EQ(c.count, 1920u);
    EXPECT_EQ(c.value, 1080u);
    EXPECT_EQ(c.window, "") << "the timeline window";
    // With no size given, the image is 1280 by 720.
    c = ParseOne("timeline png out.png");
    EXPECT_EQ(c.count, 1280u) << "the size when none is given";
    EXPECT_EQ(c.value, 720u);
    // The real-time and sampled-time windows take the same commands after their word.
    c = ParseOne("timeline realtime png rt.png 640x240");
    // The word "realtime" picks this window name; the words after it are read as for the main
    // timeline.
    EXPECT_EQ(c.window, "DRIVER_REALTIMELINE_GRAPH");
    EXPECT_EQ(c.operation, "png");
    EXPECT_EQ(c.path, "rt.png");
    EXPECT_EQ(c.count, 640u);
    // "sampled" picks the other graph window, and menu's id lands in value as before.
    c = ParseOne("timeline sampled menu 100");
    EXPECT_EQ(c.window, "DRIVER_WALLTIMELINE_GRAPH");
    EXPECT_EQ(c.value, 100u);
    EXPECT_EQ(ParseOne("timeline close").operation, "close");
    EXPECT_EQ(ParseOne("timeline stripes").operation, "stripes");
    c = ParseOne("timeline menu");
    EXPECT_EQ(c.operation, "menu");
    // valueGiven tells a listing ("menu") from "menu 0", since value alone would be 0 in both.
    EXPECT_FALSE(c.valueGiven) << "a listing";
    c = ParseOne("timeline menu 10001");
    EXPECT_TRUE(c.valueGiven);
    EXPECT_EQ(c.value, 10001u);
    // The span's times in nanoseconds, each with its own unit.
    c = ParseOne("timeline select 1500us 2ms");
    // Each time has its own unit and is turned into nanoseconds: 1500us gives 1,500,000 in
    // address, and 2ms gives 2,000,000 in value.
    EXPECT_EQ(c.operation, "select");
    EXPECT_EQ(c.address, 1'500'000u);
    EXPECT_EQ(c.value, 2'000'000u);
    c = ParseOne("timeline select 7 3s");
    // A time with no unit is taken as nanoseconds, so 7 stays 7, while 3s gives 3,000,000,000.
    EXPECT_EQ(c.address, 7u);
    EXPECT_EQ(c.value, 3'000'000'000u);
    EXPECT_EQ(c.window, "") << "the timeline window";
    // A double click's time, absolute or after the data's first time, its stripe and row.
    c = ParseOne("timeline double 2ms Events 3");
    EXPECT_EQ(c.operation, "double");
    EXPECT_EQ(c.address, 2'000'000u);
    EXPECT_FALSE(c.valueGiven);
    EXPECT_EQ(c.arguments, std::vector<std::string>{"Events"});
    EXPECT_EQ(c.value, 3u);
    // A leading '+' makes the time count from the data's first time and sets valueGiven. With no
    // row word, the row is 0.
    c = ParseOne("timeline sampled double +500ns Power");
    EXPECT_EQ(c.address, 500u);
    EXPECT_TRUE(c.valueGiven) << "from the data's first time";
    EXPECT_EQ(c.value, 0u);
    EXPECT_EQ(c.window, "DRIVER_WALLTIMELINE_GRAPH");
    // The graph windows beside the timeline, by their word.
    c = ParseOne("timeline sampled png s.png 800x200");
    EXPECT_EQ(c.window, "DRIVER_WALLTIMELINE_GRAPH");
    EXPECT_EQ(c.operation, "png");
    EXPECT_EQ(c.count, 800u);
    EXPECT_EQ(ParseOne("timeline realtime open").window, "DRIVER_REALTIMELINE_GRAPH");
    // flash board takes one file name; quotes let it hold a space.
    c = ParseOne("flash board \"my boards/sim.board\"");
    EXPECT_EQ(c.kind, VeskCommandKind::Flash);
    EXPECT_EQ(c.operation, "board");
    EXPECT_EQ(c.path, "my boards/sim.board");
    c = ParseOne("flash selftest");
    EXPECT_EQ(c.operation, "selftest");
    // With no count, selftest runs no random devices.
    EXPECT_EQ(c.count, 0u) << "no random devices when no count is given";
    EXPECT_EQ(ParseOne("flash selftest 1000").count, 1000u);
    // The passes to erase as the library takes them (decimal), none for every pass.
    EXPECT_EQ(ParseOne("flash erase").arguments, std::vector<std::string>{});
    EXPECT_EQ(ParseOne("flash erase 2 0x3").arguments, (std::vector<std::string>{"2", "3"}));
    // Trial and blank check: pass 1 and erased flash's 0xFF unless told.
    c = ParseOne("flash trial");
    EXPECT_EQ(c.operation, "trial");
    // trial defaults to pass 1.
    EXPECT_EQ(c.count, 1u);
    c = ParseOne("flash blankcheck");
    EXPECT_EQ(c.count, 1u);
    // blankcheck defaults to pass 1 and checks for 0xFF.
    EXPECT_EQ(c.value, 0xFFu);
    c = ParseOne("flash blankcheck 2 0");
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(c.value, 0u);
    EXPECT_EQ(ParseOne("load \"a \\\"quoted\\\" \\\\name\"").path, "a \"quoted\" \\name");
    // A dialog's actions, one a line, as the person at the dialog takes them.
    c = ParseOne("dialog 56367=on 0xDE4F=1000 \"56359=/tmp/my log.txt\" ok");
    EXPECT_EQ(c.kind, VeskCommandKind::Dialog);
    EXPECT_EQ(c.path, "56367=on\n0xDE4F=1000\n56359=/tmp/my log.txt\nok\n");
    EXPECT_EQ(ParseOne("dialog cancel").path, "cancel\n");
    // Commands with no words leave path empty.
    for (const char* bare : {"verify", "reset", "go", "stop", "registers"})
        EXPECT_TRUE(ParseOne(bare).path.empty()) << bare;
}

TEST(VeskScript, PlacesFormatsWatchpointsAndUserBreakpointCommandsReadTheirWords)
{
    // A place that does not begin like a number is an expression the session evaluates.
    VeskCommand c = ParseOne("read &g_sample 16");
    EXPECT_EQ(c.expression, "&g_sample");
    EXPECT_EQ(c.count, 16u);
    // Quoting a place keeps its inner spaces as typed.
    c = ParseOne("read \"&g_array[ 2 ]\" 4");
    EXPECT_EQ(c.expression, "&g_array[ 2 ]");
    EXPECT_TRUE(ParseOne("read 0x20000000 4").expression.empty());
    c = ParseOne("write R0 0x10");
    EXPECT_EQ(c.expression, "R0");
    EXPECT_EQ(c.value, 0x10u);
    // sizeGiven records whether a size word was written, so later code can tell the four-byte
    // default from an explicit 4.
    EXPECT_FALSE(c.sizeGiven);
    EXPECT_TRUE(ParseOne("write g_byteValue 7 1").sizeGiven);

    // A print line, the format letter expected (0 when none is given), and the expression left
    // after it.
    struct Format
    {
        const char* line;
        char format;
        const char* expression;
    };
    // The /LETTER may touch the word print or follow after spaces, and the spaces before the
    // expression are dropped.
    for (const Format& f :
         {Format{"print g_counter", 0, "g_counter"}, Format{"print/x g_counter", 'x', "g_counter"},
          Format{"print /t  g_byteValue + 1", 't', "g_byteValue + 1"},
          Format{"print/c g_sample.name[0]", 'c', "g_sample.name[0]"}})
    {
        c = ParseOne(f.line);
        EXPECT_EQ(c.kind, VeskCommandKind::Print) << f.line;
        EXPECT_EQ(c.format, f.format) << f.line;
        EXPECT_EQ(c.expression, f.expression) << f.line;
    }

    c = ParseOne("watch g_watched");
    EXPECT_EQ(c.kind, VeskCommandKind::Watch);
    EXPECT_EQ(c.expression, "g_watched");
    // With no kind word, a watch is for writes and carries no value.
    EXPECT_EQ(c.operation, "write") << "a write unless said";
    EXPECT_FALSE(c.valueGiven);
    // A kind word, then a value; the value is read as a number and marks valueGiven.
    c = ParseOne("watch g_counter access 0x3");
    EXPECT_EQ(c.operation, "access");
    EXPECT_TRUE(c.valueGiven);
    EXPECT_EQ(c.value, 3u);
    // A value with no kind word still defaults to a write watch.
    c = ParseOne("watch \"g_sample.level\" 7");
    EXPECT_EQ(c.expression, "g_sample.level");
    EXPECT_EQ(c.operation, "write");
    EXPECT_EQ(c.value, 7u);

    EXPECT_EQ(ParseOne("ulist").kind, VeskCommandKind::UserList);
    EXPECT_EQ(ParseOne("uenable 2").kind, VeskCommandKind::UserEnable);
    EXPECT_EQ(ParseOne("udisable 2").kind, VeskCommandKind::UserDisable);
    // Ids are read as numbers, so 0x10 gives 16.
    c = ParseOne("udelete 0x10");
    EXPECT_EQ(c.kind, VeskCommandKind::UserDelete);
    EXPECT_EQ(c.value, 16u);
}

// Every bad line must fail, its error must hold the expected text, and the error must begin with
// the place "t:1: ".
TEST(VeskScript, MistakesNameTheLineAndWhatIsWrong)
{
    struct Case
    {
        const char* line;
        const char* says;
    };
    // Each entry is matched as a substring, so an entry can check just the start of a longer
    // message. The ranges shown include these: read passes 0xFFFFFFFF, so "read 0xFFFFFFFF 2"
    // fails on its count. A four-byte write at 0xFFFFFFFE would reach past the end. A read count
    // runs from 1 to 65536. Every limit runs from 1ms to 86400s, and zero is refused in wait,
    // sleep, serve and both until forms.
    const Case cases[] = {
        {"run", "t:1: unknown command 'run' (vesk --help lists the commands)"},
        {"Go", "unknown command 'Go'"},
        {"read 0x2000000G 4", "bad address '0x2000000G': give a decimal number or one in hex with 0x"},
        {"read -1 4", "bad address '-1'"},
        {"read 0x100000000 4", "bad address '0x100000000': it must be at most 4294967295 (0xFFFFFFFF)"},
        {"read 0xFFFFFFFF 2", "bad count '2': read 1 byte or more, and not past 0xFFFFFFFF"},
        {"read 0 0", "bad count '0'"},
        {"read 0 65537", "bad count '65537': it must be at most 65536"},
        {"read 0", "read takes 2 words: read ADDRESS COUNT"},
        {"write 0 256 1", "bad value '256': it must be at most 255"},
        {"write 0 1 3", "bad size '3': give 1, 2 or 4"},
        {"write 0xFFFFFFFE 1", "the value would reach past 0xFFFFFFFF"},
        {"step 0", "bad count '0': step at least one instruction"},
        {"step 1 2", "step takes 0 to 1 words: step [COUNT]"},
        {"step 99999999999999999999999", "bad count"},
        {"wait 5", "bad time limit '5': give a whole number with its unit, as in 500ms or 5s"},
        {"wait 1.5s", "bad time limit '1.5s'"},
        {"wait 90000s", "from 1ms to 86400s (24 hours)"},
        // No wait can be kept to a limit of nothing.
        {"wait 0s", "bad time limit '0s': give a whole number with its unit, as in 500ms or 5s, from 1ms to "
                    "86400s (24 hours)"},
        {"wait 0ms", "bad time limit '0ms'"},
        {"sleep 00ms", "bad time limit '00ms'"},
        {"serve 0s", "bad time limit '0s'"},
        {"until g_ready 0ms", "bad time limit '0ms'"},
        {"until log power 6 0s", "bad time limit '0s'"},
        {"wait", "wait takes 1 word: wait LIMIT"},
        {"go now", "go takes nothing: go"},
        {"load", "load takes 1 word: load PATH"},
        {"load \"\"", "load needs a file name"},
        {"load \"unclosed", "a double quote is not closed"},
        {"load a\"b\"", "a double quote may only begin a word"},
        {"print   # nothing", "print needs an expression: print EXPRESSION"},
        {"break", "break needs an expression: break EXPRESSION"},
        {"clear", "clear takes 1 word: clear HANDLE"},
        {"clear one", "bad handle 'one'"},
        {"menu 1 2", "menu takes 0 to 1 words: menu [COMMAND-ID]"},
        {"menu watch", "bad command id 'watch'"},
        {"ubreak", "ubreak needs an expression: ubreak EXPRESSION"},
        {"ucopy", "ucopy takes 1 word: ucopy ID"},
        {"ucopy 1 2", "ucopy takes 1 word: ucopy ID"},
        {"print/q g_counter", "bad format '/q': give /x, /d, /u, /o, /t or /c"},
        {"print/xx g_counter", "bad format '/xx'"},
        {"print /x", "print needs an expression"},
        {"prints/x g", "unknown command 'prints/x'"},
        {"watch", "watch takes 1 to 3 words"},
        {"watch g_counter sometimes", "bad watch word 'sometimes'"},
        {"watch g_counter read write", "bad watch word 'write'"},
        {"watch g_counter 1 read", "bad watch word 'read'"},
        {"watch g_counter 0x100000000", "bad value"},
        {"ulist all", "ulist takes nothing"},
        {"udelete", "udelete takes 1 word: udelete ID"},
        {"uenable one", "bad id 'one'"},
        {"write R0", "write takes 2 to 3 words"},
        {"logs", "logs takes 'list', 'on LOG', 'off LOG', 'save LOG PATH' or 'summary LOG PATH'"},
        {"logs on", "logs takes 'list', 'on LOG', 'off LOG', 'save LOG PATH' or 'summary LOG PATH'"},
        {"logs list event", "logs takes 'list', 'on LOG', 'off LOG', 'save LOG PATH' or 'summary LOG PATH'"},
        {"logs save event", "logs takes 'list', 'on LOG', 'off LOG', 'save LOG PATH' or 'summary LOG PATH'"},
        {"logs save event \"\"",
         "logs takes 'list', 'on LOG', 'off LOG', 'save LOG PATH' or 'summary LOG PATH'"},
        {"coverage", "coverage takes 2 words: coverage save|load PATH"},
        {"coverage save", "coverage takes 2 words"},
        {"coverage show x.dat", "unknown coverage operation 'show': give save or load"},
        {"coverage load \"\"", "coverage load needs a file name"},
        {"timeline",
         "timeline takes 'open', 'close', 'stripes', 'menu [ID]', 'select T0 T1', 'double T STRIPE"},
        {"timeline open now", "timeline takes 'open', 'close', 'stripes'"},
        {"timeline realtime", "timeline takes 'open', 'close', 'stripes'"},
        {"timeline realtime sampled open", "timeline takes 'open', 'close', 'stripes'"},
        {"timeline png", "timeline takes 'open', 'close', 'stripes'"},
        {"timeline sampled", "timeline takes 'open', 'close', 'stripes'"},
        {"timeline stripes all", "timeline takes 'open', 'close', 'stripes'"},
        {"timeline menu 1 2", "timeline takes 'open', 'close', 'stripes'"},
        {"timeline menu -1", "bad menu command id '-1'"},
        {"timeline select 1ms", "timeline takes 'open', 'close', 'stripes'"},
        {"timeline select 1ms 2h", "bad time '2h'"},
        {"timeline select 1.5ms 2ms", "bad time '1.5ms'"},
        {"timeline select 99999999999s 1s", "bad time '99999999999s'"},
        {"timeline double 1ms", "timeline takes 'open', 'close', 'stripes'"},
        {"timeline double 1ms Events 0 1", "timeline takes 'open', 'close', 'stripes'"},
        {"timeline double 1h Events", "bad time '1h'"},
        {"timeline double 1ms Events -1", "bad row '-1'"},
        {"timeline png a.png 0x0", "bad image size '0x0'"},
        {"timeline png a.png 1920", "bad image size '1920'"},
        {"timeline png a.png 20000x10", "bad image size '20000x10'"},
        {"timeline png a.png 10x-5", "bad image size '10x-5'"},
        {"flash", "flash needs an operation"},
        {"flash wipe", "unknown flash operation 'wipe': give board, selftest, erase, trial or blankcheck"},
        {"flash erase 0", "bad pass '0': passes are numbered from 1"},
        {"flash erase 1 two", "bad pass 'two'"},
        {"flash erase 0x10000", "bad pass '0x10000'"},
        {"flash trial 0", "bad pass '0': passes are numbered from 1"},
        {"flash trial 1 2", "flash trial takes at most a pass"},
        {"flash blankcheck -1", "bad pass '-1'"},
        {"flash blankcheck 1 0x100", "bad fill byte '0x100'"},
        {"flash blankcheck 1 0xFF 3", "flash blankcheck takes at most a pass and a fill byte"},
        {"flash board", "flash board needs one file name"},
        {"flash board a b", "flash board needs one file name"},
        {"flash selftest 1001", "bad count '1001'"},
        {"flash selftest -1", "bad count '-1'"},
        {"flash selftest 1 2", "takes at most a count"},
        {"dialog", "dialog takes CONTROL=VALUE words and ends with ok or cancel"},
        {"dialog 56367=on", "dialog takes CONTROL=VALUE words and ends with ok or cancel"},
        {"dialog 56367 ok", "bad dialog action '56367'"},
        {"dialog box=on ok", "bad dialog action 'box=on'"},
        {"dialog 0=on ok", "bad dialog action '0=on'"},
        {"dialog 70000=on ok", "bad dialog action '70000=on'"},
        {"until", "until takes EXPRESSION LIMIT, log LOG COUNT LIMIT, rows WINDOW COUNT LIMIT or terminal "
                  "COUNT LIMIT"},
        {"until 60s", "until takes EXPRESSION LIMIT"},
        {"until \"\" 60s", "until takes EXPRESSION LIMIT"},
        {"until g_ready", "until takes EXPRESSION LIMIT"},
        {"until g_ready now", "bad time limit 'now'"},
        {"until g_ready 5", "bad time limit '5'"},
        {"until log power many 60s", "bad count of entries 'many'"},
        {"until rows PROFILING2 -1 60s", "bad count of rows '-1'"},
    };
    // Some lines show that a format belongs only to print ("prints/x" is an unknown command), and
    // that a quote may only open a word.
    for (const Case& c : cases)
    {
        VeskCommand command;
        // Only the result and the error are checked here, so empty's start value does not matter.
        bool empty = false;
        std::string error;
        EXPECT_FALSE(VeskParseLine(c.line, "t:1", command, empty, error)) << c.line;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.line << " gave: " << error;
        // rfind with position 0 matches only at the start, so this checks that the error begins
        // with the place.
        EXPECT_EQ(error.rfind("t:1: ", 0), 0u) << error;
    }
}

TEST(VeskScript, AScriptIsReadWholeBeforeAnythingIsKept)
{
    std::vector<VeskCommand> commands;
    std::string error;
    ASSERT_TRUE(VeskParseScript("# session\r\n\nload app.elf\n  go  \nwait 5s # long enough\n", "s.vsk",
                                commands, error))
        << error;
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].where, "s.vsk:3");
    EXPECT_EQ(commands[1].where, "s.vsk:4");
    // As with a single line, the comment after wait is not part of text.
    EXPECT_EQ(commands[2].text, "wait 5s");

    // A mistake on a later line keeps none of the script's commands.
    std::vector<VeskCommand> kept = commands;
    EXPECT_FALSE(VeskParseScript("reset\ngo\nrun 3\n", "s.vsk", kept, error));
    EXPECT_EQ(error, "s.vsk:3: unknown command 'run' (vesk --help lists the commands)");
    EXPECT_EQ(kept.size(), 3u);
}

TEST(VeskScript, HelpListsEveryCommandWithItsUsage)
{
    // For each spec in kVeskCommands, the help must hold two spaces, the name, and then a space
    // and the usage when the usage is not empty.
    const std::string help = VeskScriptHelp();
    for (const VeskCommandSpec& spec : kVeskCommands)
        EXPECT_NE(help.find("  " + std::string(spec.name) +
                            (spec.usage.empty() ? "" : " " + std::string(spec.usage))),
                  std::string::npos)
            << spec.name;
    // The help also explains how a time limit is written.
    EXPECT_NE(help.find("500ms or 5s"), std::string::npos);
}

} // namespace

namespace
{

TEST(VeskScript, TraceCommandsReadTheirOperationWindowAndWords)
{
    // windows takes no window name.
    VeskCommand c = ParseOne("trace windows");
    EXPECT_EQ(c.kind, VeskCommandKind::Trace);
    EXPECT_EQ(c.operation, "windows");
    // The window name is kept as written, hyphens included.
    c = ParseOne("trace print Driver-Trace");
    EXPECT_EQ(c.operation, "print");
    EXPECT_EQ(c.window, "Driver-Trace");
    c = ParseOne("trace find Driver-Trace \"f(\" word column 1 range 0x1000 0x2000");
    EXPECT_EQ(c.window, "Driver-Trace");
    // The words after the window go into arguments as strings, with quotes removed; find's options
    // and their numbers, such as 0x1000, are not converted.
    EXPECT_EQ(c.arguments,
              (std::vector<std::string>{"f(", "word", "column", "1", "range", "0x1000", "0x2000"}));
    c = ParseOne("trace save Function-Trace \"/tmp/func trace.txt\"");
    // save's path lands in arguments rather than path.
    EXPECT_EQ(c.arguments, std::vector<std::string>{"/tmp/func trace.txt"});

    struct Case
    {
        const char* line;
        const char* says;
    };
    // range with one number, column with a word that is not a number, and an unknown option word
    // are all refused.
    const Case cases[] = {
        {"trace", "trace needs an operation"},
        {"trace show X", "unknown trace operation 'show'"},
        {"trace print", "trace print takes a window's name"},
        {"trace save X", "trace save takes a window's name"},
        {"trace find X", "trace find takes a window's name"},
        {"trace find X y range 1", "bad find option 'range'"},
        {"trace find X y column x", "column"},
        {"trace find X y sideways", "bad find option 'sideways'"},
    };
    for (const Case& c : cases)
    {
        VeskCommand command;
        bool empty = false;
        std::string error;
        // Unlike the earlier table, this loop does not check that the error begins with the place.
        EXPECT_FALSE(VeskParseLine(c.line, "t:1", command, empty, error)) << c.line;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.line << ": " << error;
    }
}

} // namespace

namespace
{

TEST(VeskScript, CoverageCommandsReadTheirOperationAndPath)
{
    // Quotes keep the space in the coverage path.
    VeskCommand c = ParseOne("coverage save \"/tmp/a session.dat\"");
    EXPECT_EQ(c.kind, VeskCommandKind::Coverage);
    EXPECT_EQ(c.operation, "save");
    EXPECT_EQ(c.path, "/tmp/a session.dat");
    c = ParseOne("coverage load CodeCoverageSession.dat");
    EXPECT_EQ(c.operation, "load");
}

} // namespace

namespace
{

// until: a C expression (the words up to the limit, quoted or not), a log's entries, a window's
// rows or the terminal's lines; the limit last, in every form.
TEST(VeskScript, UntilReadsAnExpressionOrACountOfEntriesOrRowsAndItsLimit)
{
    // All words before the last become the expression, rejoined with single spaces; the last word
    // is always the limit.
    VeskCommand c = ParseOne("until g_tickCount >= 400 60s");
    EXPECT_EQ(c.kind, VeskCommandKind::Until);
    EXPECT_EQ(c.operation, "expression");
    EXPECT_EQ(c.expression, "g_tickCount >= 400");
    EXPECT_EQ(c.limit, 60s);
    EXPECT_EQ(ParseOne("until \"g_tickCount >= 400\" 500ms").expression, "g_tickCount >= 400");
    EXPECT_EQ(ParseOne("until g_ready 5s").expression, "g_ready");
    // "log", "rows" and "terminal" pick their forms only when followed by the words those forms
    // take. Otherwise, as in "log > 5", the line is an expression about a variable of that name.
    EXPECT_EQ(ParseOne("until log > 5 5s").expression, "log > 5") << "a variable named log";
    c = ParseOne("until log power 6 60s");
    EXPECT_EQ(c.operation, "log");
    EXPECT_EQ(c.window, "power");
    EXPECT_EQ(c.count, 6u);
    // The row count may be hex, so 0x10 gives 16, and 2s is kept as 2000ms.
    c = ParseOne("until rows DRIVER_DATA_SAMPLE 0x10 2s");
    EXPECT_EQ(c.operation, "rows");
    EXPECT_EQ(c.window, "DRIVER_DATA_SAMPLE");
    EXPECT_EQ(c.count, 16u);
    EXPECT_EQ(c.limit, 2000ms);
    // terminal takes a count of lines and then the limit.
    c = ParseOne("until terminal 2 60s");
    EXPECT_EQ(c.operation, "terminal");
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(ParseOne("until terminal >2 60s").expression, "terminal >2") << "a variable named terminal";
}

// A wait for terminal text that cannot come says why: the host mode shows none, or the driver's
// debug interface carries no SWO.
TEST(VeskScript, AWaitForTerminalTextNamesWhyNoneCanCome)
{
    // The message when the mode shows no terminal text.
    const std::string noMode =
        "the driver reads the target's ITM text only with --testing, --ide or --frontend";
    // The message when the driver interface is not SWD.
    const std::string noSwo =
        "the driver reads the target's ITM text over SWO, which needs the driver option --drv_interface SWD";
    struct Case
    {
        UxUsingMode mode;
        std::vector<std::string> options;
        std::string says;
    };
    // Batch and Interactive give noMode even with SWD set. In the other modes SWD is needed, given
    // as "--drv_interface X" or "--drv_interface=X". Case does not matter, and the last such
    // option wins: SWD then =JTAG fails, JTAG then Swd passes. An empty string means text can
    // come.
    const Case cases[] = {
        {UxUsingMode::Batch, {"--cpu", "Cortex-M4", "--drv_interface", "SWD"}, noMode},
        {UxUsingMode::Interactive, {"--drv_interface=SWD"}, noMode},
        {UxUsingMode::Testing, {"--cpu", "Cortex-M4"}, noSwo},
        {UxUsingMode::Testing, {"--drv_interface", "JTAG"}, noSwo},
        {UxUsingMode::IDE, {"--drv_interface", "SWD", "--drv_interface=JTAG"}, noSwo},
        {UxUsingMode::Testing, {"--drv_interface", "swd"}, ""},
        {UxUsingMode::IDE, {"--drv_interface=SWD"}, ""},
        {UxUsingMode::Eclipse, {"--drv_interface", "JTAG", "--drv_interface", "Swd"}, ""},
    };
    // The mode is passed as an int32_t. A failure shows the mode's number and the last option
    // given.
    for (const Case& c : cases)
        EXPECT_EQ(VeskWhyNoTerminalText(static_cast<int32_t>(c.mode), c.options), c.says)
            << static_cast<int>(c.mode) << " " << c.options.back();
}

} // namespace
