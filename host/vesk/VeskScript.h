#pragma once
// The command language of vesk's session scripts: one command per line, words separated by
// blanks, a word with blanks in double quotes, and `#` outside quotes starting a comment.
// Numbers are decimal or hexadecimal with 0x; time limits carry their unit (500ms, 5s). A whole
// script is read before anything runs, so a mistake on its last line stops it before the target
// is touched.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

enum class VeskCommandKind
{
    Load,
    Verify,
    Reset,
    Go,
    Wait,
    Sleep,
    Stop,
    Step,
    Read,
    Write,
    Registers,
    Print,
    Macro,
    Trace,
    Break,
    Clear,
    Menu,
    BreakpointWindow,
    UserBreak,
    CopyBreak,
    HostLog,
    Watch,
    DataLog,
    UserList,
    UserEnable,
    UserDisable,
    UserDelete,
    Logs,
    Coverage,
    Window,
    Channel,
    Timeline,
    Answer,
    Flash,
    Serve,
    Dialog,
    Until,
    Source,
};

struct VeskCommand
{
    VeskCommandKind kind = VeskCommandKind::Go;
    std::string where; // "script.vsk:3" or "-c 2", for messages
    std::string text;  // the command as written, without its comment
    std::string path;  // load, macro, coverage
    // print, break, ubreak, watch: the expression; read, write: the place when it is not a
    // number (a variable, &g_sample, a register).
    std::string expression;
    uint64_t address = 0;
    uint64_t count = 1; // read: bytes; step: instructions
    uint64_t value = 0;
    bool valueGiven = false; // watch: a data value to match
    uint32_t size = 4;       // write: bytes
    bool sizeGiven = false;
    // print: the format letter after a slash (x, d, u, o, t, c), or 0 for the value's own form.
    char format = 0;
    std::chrono::milliseconds limit{0};
    // trace: the operation, the window's name, and the operation's words after it; menu:
    // "list", or "invoke" with the command id in value; watch: the access (read, write or
    // access); logs: "list", "on" or "off", and the log's name in window; timeline: "open", "close",
    // "stripes", "menu" (an id to choose in value when valueGiven), "select" (the span's times in
    // nanoseconds in address and value) or "png", for png the file in path and the image's width and
    // height in count and value, and the graph window's docking name in window (empty: the timeline).
    std::string operation;
    std::string window;
    std::vector<std::string> arguments;
};

// One row per command: its name, the words after it, and what it does. The parser and the
// help text both read this table.
struct VeskCommandSpec
{
    std::string_view name;
    VeskCommandKind kind;
    std::string_view usage;
    std::string_view summary;
};

inline constexpr VeskCommandSpec kVeskCommands[] = {
    {"load", VeskCommandKind::Load, "PATH", "load an ELF program: its symbols, and its code into the target"},
    {"verify", VeskCommandKind::Verify, "", "compare the target's memory with the loaded program's code"},
    {"reset", VeskCommandKind::Reset, "", "reset the target"},
    {"go", VeskCommandKind::Go, "", "start the target and go on at once (see wait and stop)"},
    {"wait", VeskCommandKind::Wait, "LIMIT", "wait until the target halts; fails when LIMIT passes first"},
    {"sleep", VeskCommandKind::Sleep, "LIMIT", "let LIMIT pass; a running target runs on"},
    {"until", VeskCommandKind::Until,
     "EXPRESSION LIMIT|log LOG COUNT LIMIT|rows WINDOW COUNT LIMIT|terminal COUNT LIMIT",
     "wait, the target running on, until the C expression is true (not 0; read through the driver every "
     "10 ms, as in 'until g_tickCount >= 400 60s'), until the log LOG holds COUNT entries or more (as 'logs "
     "list' counts them), until the open list window WINDOW lists COUNT rows or more, or until the target's "
     "terminal output has shown COUNT lines or more; fails when LIMIT passes first, or when the target halts "
     "before the expression holds"},
    {"stop", VeskCommandKind::Stop, "", "stop the running target and wait until it halts"},
    {"step", VeskCommandKind::Step, "[COUNT]", "execute COUNT instructions (1 when not given)"},
    {"read", VeskCommandKind::Read, "ADDRESS COUNT",
     "print COUNT bytes of memory (1 to 65536) from ADDRESS: a number, or an expression for a place (a "
     "variable where it lies, &g_sample, a pointer, a register's value)"},
    {"write", VeskCommandKind::Write, "ADDRESS VALUE [SIZE]",
     "write VALUE as SIZE bytes, least significant first (SIZE 1, 2 or 4; 4 when not given) at ADDRESS, "
     "given as for read; a register's name as ADDRESS (write R0 0x10) writes that register"},
    {"registers", VeskCommandKind::Registers, "", "print the core's registers"},
    {"print", VeskCommandKind::Print, "[/FORMAT] EXPRESSION",
     "print the value of a C expression (variables, registers); print/x, /d, /u, /o, /t or /c shows it in "
     "hexadecimal, decimal, unsigned, octal, binary or as characters"},
    {"macro", VeskCommandKind::Macro, "PATH", "run a macro file (calls of the driver's macro functions)"},
    {"trace", VeskCommandKind::Trace, "OPERATION [WINDOW ...]",
     "the driver's trace windows: 'trace windows' lists them; 'trace open WINDOW', 'trace print WINDOW' and "
     "'trace close WINDOW'; 'trace find WINDOW TEXT [case] [word] [column N] [range START END]' finds TEXT "
     "(\"\" for none) in the window's lines, the range in hexadecimal code addresses, and lists the items "
     "found in its find-result window; 'trace save WINDOW PATH' saves its lines as text"},
    {"break", VeskCommandKind::Break, "EXPRESSION",
     "set a breakpoint of the host's own where the expression points (a function, a label, an address)"},
    {"clear", VeskCommandKind::Clear, "HANDLE",
     "clear the host's breakpoint that break answered with HANDLE"},
    {"menu", VeskCommandKind::Menu, "[COMMAND-ID]",
     "the driver's menus: without an id, list them with each entry's command id and state; with one, run "
     "that entry's command (it must be shown and enabled)"},
    {"breakpoints", VeskCommandKind::BreakpointWindow, "open|print|close user|physical",
     "the driver's breakpoint windows: 'user' lists the user breakpoints, 'physical' what is placed in the "
     "target and who shares it"},
    {"ubreak", VeskCommandKind::UserBreak, "EXPRESSION",
     "set a user code breakpoint where the expression points, as the editor's toggle does; it is stored "
     "with the project's settings when the session ends"},
    {"ucopy", VeskCommandKind::CopyBreak, "ID",
     "copy the user breakpoint ID through its text form (DbBreakToString, then DbBreakFromString)"},
    {"ulist", VeskCommandKind::UserList, "", "list the user breakpoints: id, state, kind and where"},
    {"uenable", VeskCommandKind::UserEnable, "ID", "enable the user breakpoint ID"},
    {"udisable", VeskCommandKind::UserDisable, "ID", "disable the user breakpoint ID (it stays, unplaced)"},
    {"udelete", VeskCommandKind::UserDelete, "ID", "delete the user breakpoint ID"},
    {"watch", VeskCommandKind::Watch, "EXPRESSION [read|write|access] [VALUE]",
     "set a data breakpoint (a user breakpoint of the driver's ARM data kind) on the variable or place "
     "the expression names: it stops the target on a write (when not said), a read, or any access, and "
     "with VALUE only when that value is written or read; prints its id"},
    {"datalog", VeskCommandKind::DataLog, "EXPRESSION [read|write|access]",
     "set a data-log breakpoint (a user breakpoint of the driver's ARM data-log kind) on the variable the "
     "expression names: the target runs on, and each write (when not said), read or access goes over SWO "
     "into the data log 'data'; prints its id"},
    {"log", VeskCommandKind::HostLog, "", "print the host's log so far, one line per entry"},
    {"logs", VeskCommandKind::Logs, "list|on LOG|off LOG|save LOG PATH|summary LOG PATH",
     "the driver's logs (a session that captures SWO has the event log 'event'): 'logs list' prints each "
     "with whether it records and how many entries it holds, once the driver has converted what the target "
     "sent; 'logs on LOG' and 'logs off LOG' switch its recording, as its window's enable does; 'logs save "
     "LOG PATH' writes the log as its text file, 'logs summary LOG PATH' its summary"},
    {"coverage", VeskCommandKind::Coverage, "save|load PATH",
     "the code coverage the library collects from its instruction trace (MTB, ETMv3 or ETM): 'coverage save "
     "PATH' writes it as a code-coverage session file, 'coverage load PATH' reads one in its place"},
    {"window", VeskCommandKind::Window, "list|open|print|close|menu|save|edit|select|double [NAME ...]",
     "the driver's list windows (trace, breakpoints, the function profiler PROFILING2, ...): 'window list' "
     "names them, each with its window id where the driver gave it one; 'window open NAME' (the driver "
     "opens it its own way, on the host's next idle turn), 'window print NAME' (once the driver has "
     "processed what the target "
     "sent), 'window close NAME'; 'window menu NAME' lists its context menu, 'window menu NAME ENTRY' runs "
     "the entry of that label; 'window save NAME PATH' writes what print shows to PATH; 'window edit NAME "
     "ROW "
     "COLUMN TEXT' types TEXT into that cell (rows and columns from 0), as a user edits it in place; 'window "
     "select NAME ROW' clicks the row, which selects it, 'window double NAME ROW [COLUMN]' double-clicks it "
     "(in column 0 when none is given)"},
    {"answer", VeskCommandKind::Answer, "ok|cancel|yes|no|abort|retry|ignore",
     "with --ide, which alone shows the driver's message boxes: answer the next one with that button, "
     "which it must have (OK; OK and Cancel; Yes "
     "and No; Yes, No and Cancel; Abort, Retry and Ignore; Retry and Cancel): a box without it gets its "
     "default button and the script fails. Without an answer a box gets its default button, as when Enter "
     "is pressed (the first, unless the box makes another its default); each box the driver shows is "
     "printed as a 'message:' line with its answer"},
    {"dialog", VeskCommandKind::Dialog, "CONTROL=VALUE ... ok|cancel",
     "with --ide, which alone shows the driver's dialogs: what the person at the next modal dialog does "
     "(a dialog without one is cancelled): each CONTROL=VALUE in order, CONTROL the control's number, VALUE "
     "'on' or 'off' for a check "
     "box or radio button, 'click' for a button, '#ROW' for a row of a list (0 the first), else the text "
     "typed into an edit; then ok or cancel. Each dialog is printed as a 'dialog:' line with how it ended"},
    {"channel", VeskCommandKind::Channel, "NAME enable|read ADDRESS COUNT|clear",
     "the driver's data channels (zel_code_coverage: executed flags; zel_instruction_profiling: execution "
     "counts, from instruction trace or PC sampling): 'enable' switches counting on, 'read' prints each "
     "address from ADDRESS on (COUNT addresses, at most 65536) that has a flag or count, 'clear' empties "
     "them"},
    {"timeline", VeskCommandKind::Timeline,
     "[realtime|sampled] open|close|stripes|menu [ID]|select T0 T1|double T STRIPE [ROW]|png PATH "
     "[WIDTHxHEIGHT]",
     "the driver's timeline window, or with 'realtime' its real-time window (the memory usage) and with "
     "'sampled' its sampled-time window: 'timeline open' and 'timeline close'; 'timeline stripes' lists the "
     "stripe "
     "kinds the session offers (key and label); 'timeline menu' lists the window's context menu as a right "
     "click in its middle shows it (command id and label), 'timeline menu ID' chooses that entry; 'timeline "
     "select T0 T1' selects the span from T0 to T1 (a whole number with ns, us, ms or s; ns when none), "
     "clamped to the data the stripes hold; 'timeline double T STRIPE [ROW]' double-clicks the stripe of "
     "that key (as stripes lists it) in its row ROW (from 0; 0 when none) at the time T (+T: T after the "
     "first time of the data) and says where the window's cursor is then; 'timeline png PATH [WIDTHxHEIGHT]' "
     "writes what it shows at "
     "that size (1280x720 when not given, at most 16384 each way) as a PNG image. menu, select, double and "
     "png "
     "open "
     "the window when it is not open. After 'sampled' or 'realtime' the command goes to the sampled-time "
     "or the real-time window instead (once the session offers it: data sampling makes the sampled-time "
     "one)"},
    {"flash", VeskCommandKind::Flash,
     "board FILE|selftest [COUNT]|erase [PASS...]|trial [PASS]|blankcheck [PASS [FILL]]",
     "the library's flash loader: 'flash board FILE' reads a board file and prints its passes and, for each "
     "device file a pass names, the flash's base, page size, size and blocks; 'flash selftest [COUNT]' runs "
     "the loader's planning self test (its sweep, then COUNT random devices of COUNT plans each, 0 to 1000; "
     "0 "
     "when not given), prints the totals and writes flash42.trace into the project folder ($PROJ_DIR$: the "
     "session's own folder, removed when it ends, unless --var PROJ_DIR=DIR names one). With --flash-board "
     "FILE, on the target: 'flash erase' "
     "erases the flash of every pass of the board, or of the passes numbered (from 1); 'flash trial [PASS]' "
     "only initialises the pass's loader (1 when not given) and prints the flash layout it reports; 'flash "
     "blankcheck [PASS [FILL]]' checks that the pass's flash holds only FILL (0xFF when not given) and fails "
     "when it does not. A loader leaves the core in its own code: after each of these, as after a load, the "
     "target is reset"},
    {"serve", VeskCommandKind::Serve, "LIMIT",
     "with --frontend: let the front end work with the session (call the driver's services, answer its "
     "dialogs) until it closes the connection; fails when LIMIT passes first"},
    {"source", VeskCommandKind::Source, "insert|delete FILE LINE COUNT",
     "edit a source file as a person does in the IDE's editor, which keeps a mark where each user breakpoint "
     "at a source position lies: 'source insert FILE LINE COUNT' inserts COUNT lines before LINE, 'source "
     "delete FILE LINE COUNT' deletes COUNT lines from LINE on; the marks move with the text, and the driver "
     "moves the breakpoints to their marks before it lists or stores them"},
};

// The commands of a script's text, in order; false with an error naming the line
// ("app.vsk:3: unknown command 'run'").
bool VeskParseScript(const std::string& text, const std::string& source, std::vector<VeskCommand>& out,
                     std::string& error);
// One line; `empty` when it holds only blanks or a comment.
bool VeskParseLine(const std::string& line, const std::string& where, VeskCommand& out, bool& empty,
                   std::string& error);

// A number as commands take them: decimal, or hexadecimal after 0x; no sign, nothing after the
// digits, at most `max`; false with an error naming `what` otherwise.
bool VeskParseNumber(const std::string& text, uint64_t max, const char* what, uint64_t& out,
                     std::string& error);

// What a time limit must be, as its refusals and the help say it.
inline constexpr const char* kVeskLimitForm =
    "a whole number with its unit, as in 500ms or 5s, from 1ms to 86400s (24 hours)";

// A time limit with its unit ("500ms", "5s"), from 1 ms to 24 hours.
bool VeskParseLimit(const std::string& text, std::chrono::milliseconds& out, std::string& error);

// The full path of a file a command or an option names (a relative one from the working folder);
// false with `error` when it has none.
bool VeskFullPath(const std::string& path, std::string& full, std::string& error);

// The script language for --help: every command with its usage and summary, and the rules.
std::string VeskScriptHelp();
// One entry of a help text: `head` (a command or an option), then `text` from `column` on, its
// words wrapped within the help's width; a head that reaches the column stands on a line alone.
void VeskWriteHelpEntry(std::ostream& help, std::string head, const std::string& text, size_t column);
