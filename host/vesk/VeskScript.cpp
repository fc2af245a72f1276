/*
 * Turns vesk script text into a list of VeskCommand records, and writes the script part of the
 * help. VeskParseScript hands each line to VeskParseLine, which splits it into words with
 * SplitWords, finds the command's row in kVeskCommands by its first word, and lets ParseArguments
 * fill the command from that row's kind, often through helpers in other vesk files. Fields of
 * VeskCommand are reused by kind with different meanings: timeline png puts its width in count and
 * its height in value, and timeline select puts its two times in address and value. A failing line
 * leaves the output untouched, and a failing script adds no commands at all. VeskParseNumber,
 * VeskParseLimit and VeskFullPath are shared with the rest of vesk for the same checks.
 */
#include "vesk/VeskScript.h"

#include "vesk/VeskFlash.h"
#include "vesk/VeskSource.h"
#include "vesk/VeskUntil.h"
#include "vesk/VeskVisibleText.h"

#include "vesk/VeskWindows.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <sstream>

namespace
{

// Largest address a command may name; a read or write with a numeric address must also end at or
// below it.
constexpr uint64_t kAddressLimit = 0xFFFFFFFFull;
// Most bytes one read command may ask for.
constexpr uint64_t kReadLimit = 65536;
// Most instructions one step command may ask for.
constexpr uint64_t kStepLimit = 1000000;
// Largest LIMIT a script may give, 86,400,000 ms; the help text states the same 24 hours.
constexpr std::chrono::milliseconds kTimeLimit = std::chrono::hours(24);

// One word of a script line, as SplitWords found it.
struct Word
{
    // The word with its quotes removed and its escapes resolved, so it may be shorter than the
    // text it came from.
    std::string text;
    // For a quoted word this is the place of its opening quote.
    size_t start = 0; // where it begins in the line
};

// Splits a line into words; a `#` outside quotes ends it. `rest` is what follows the first word,
// without the comment, for commands that take the rest of the line whole.
bool SplitWords(const std::string& line, std::vector<Word>& words, std::string& rest, std::string& error)
{
    // Where the comment begins; it stays at the line's length when the line has no `#`.
    size_t end = line.size();
    size_t pos = 0;
    while (pos < line.size())
    {
        const char c = line[pos];
        // A `#` reached between words ends the line; one inside a quoted word is kept as text.
        if (c == '#')
        {
            end = pos;
            break;
        }
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            ++pos;
            continue;
        }
        Word word;
        word.start = pos;
        // A quoted word keeps blanks and `#` and may be empty, as in `""`.
        if (c == '"')
        {
            ++pos;
            bool closed = false;
            while (pos < line.size())
            {
                if (line[pos] == '\\' && pos + 1 < line.size() &&
                    (line[pos + 1] == '"' || line[pos + 1] == '\\'))
                {
                    word.text += line[pos + 1];
                    pos += 2;
                    continue;
                }
                if (line[pos] == '"')
                {
                    closed = true;
                    ++pos;
                    break;
                }
                word.text += line[pos++];
            }
            // The line ended inside the quotes.
            if (!closed)
            {
                error = "a double quote is not closed";
                return false;
            }
            // Text glued to a closing quote, as in "ab"c, is refused; "ab"#x is fine because the
            // `#` starts a comment.
            if (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos])) && line[pos] != '#')
            {
                error = "a quoted word must end at a blank";
                return false;
            }
        }
        else
        {
            // A plain word runs to a blank, a `#` or a double quote.
            while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos])) &&
                   line[pos] != '#' && line[pos] != '"')
                word.text += line[pos++];
            // A quote in the middle of a plain word, as in ab"c, is refused rather than split into
            // two words.
            if (pos < line.size() && line[pos] == '"')
            {
                error = "a double quote may only begin a word";
                return false;
            }
        }
        words.push_back(std::move(word));
    }
    // On a blank or comment-only line `rest` is not touched and `words` stays empty; callers treat
    // that as no command.
    if (!words.empty())
    {
        // The end of the first word, taken from its start and its text length; `rest` runs from
        // there to the comment.
        const size_t afterName = words[0].start + words[0].text.size();
        rest = afterName < end ? line.substr(afterName, end - afterName) : std::string();
        const auto notBlank = [](char c) { return !std::isspace(static_cast<unsigned char>(c)); };
        // Blanks are trimmed at both ends, so for `print   x + 1  # note` rest is "x + 1".
        rest.erase(rest.begin(), std::find_if(rest.begin(), rest.end(), notBlank));
        rest.erase(std::find_if(rest.rbegin(), rest.rend(), notBlank).base(), rest.end());
    }
    return true;
}

} // namespace

// Reads a whole number, decimal or with a 0x or 0X prefix, no sign, and refuses anything above
// `max`; `what` names the value in the message.
bool VeskParseNumber(const std::string& text, uint64_t max, const char* what, uint64_t& out,
                     std::string& error)
{
    // The prefix counts only with a digit after it, so "0x" alone is read as decimal and fails on
    // the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t first = hex ? 2 : 0;
    const int radix = hex ? 16 : 10;
    uint64_t value = 0;
    // An empty text, or a prefix with nothing after it, is refused.
    bool ok = text.size() > first;
    for (size_t i = first; ok && i < text.size(); ++i)
    {
        // Hex digits are accepted in either case, so 0xAbC reads as 2748.
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        // Refuses a digit that would overflow 64 bits before adding it; for
        // "18446744073709551616", at the last digit value is 1844674407370955161, above
        // (2^64-1-6)/10 = 1844674407370955160.
        if (digit < 0 ||
            value > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(digit)) / radix)
            ok = false;
        else
            value = value * radix + static_cast<uint64_t>(digit);
    }
    if (!ok)
    {
        error = std::string("bad ") + what + " '" + text + "': give a decimal number or one in hex with 0x";
        return false;
    }
    // Values within 64 bits are then held to the caller's own bound.
    if (value > max)
    {
        std::ostringstream limit;
        limit << "bad " << what << " '" << text << "': it must be at most " << max;
        // Large bounds are shown in hex too: a bound of 0xFFFFFFFF reads "at most 4294967295
        // (0xFFFFFFFF)", a bound of 4 just "at most 4".
        if (max > 0xFFFF)
            limit << std::hex << std::uppercase << " (0x" << max << ")";
        error = limit.str();
        return false;
    }
    out = value;
    return true;
}

// Reads LIMIT as leading digits followed by exactly "ms" or "s"; "5", "1.5s" and "5 s" are refused
// because their unit part is not one of those.
bool VeskParseLimit(const std::string& text, std::chrono::milliseconds& out, std::string& error)
{
    const auto unitAt = std::find_if(text.begin(), text.end(),
                                     [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); });
    const std::string digits(text.begin(), unitAt);
    const std::string unit(unitAt, text.end());
    // Scale 0 marks a unit that is neither of the two.
    const int scale = unit == "ms" ? 1 : unit == "s" ? 1000 : 0;
    uint64_t amount = 0;
    std::string ignored;
    // A limit of nothing can never be kept: a wait for it fails before the awaited has had a
    // chance, and a stop request given none leaves the driver running.
    if (scale == 0 ||
        !VeskParseNumber(digits, static_cast<uint64_t>(kTimeLimit.count()), "time limit", amount, ignored) ||
        amount == 0 || amount * scale > static_cast<uint64_t>(kTimeLimit.count()))
    {
        // The number's own message is dropped in favour of one line about the limit form.
        error = "bad time limit '" + text + "': give " + kVeskLimitForm;
        return false;
    }
    // The amount is already bounded by kTimeLimit before scaling, so the product cannot overflow;
    // "5s" gives 5000 ms, "86400s" the largest allowed.
    out = std::chrono::milliseconds(amount * scale);
    return true;
}

// Makes a path absolute against the current directory through std::filesystem::absolute, without
// requiring the file to exist; `full` is assigned even when it fails.
bool VeskFullPath(const std::string& path, std::string& full, std::string& error)
{
    std::error_code failure;
    full = std::filesystem::absolute(path, failure).string();
    if (failure)
        error = "bad path " + path + ": " + failure.message();
    return !failure;
}

namespace
{

// Checks the number of words after the command's name against least and most, and on failure
// describes the count wanted with the command's usage.
bool CheckCount(const std::vector<Word>& words, size_t least, size_t most, const VeskCommandSpec& spec,
                std::string& error)
{
    // words[0] is the command's name, so words is never empty here.
    const size_t given = words.size() - 1;
    if (given >= least && given <= most)
        return true;
    // For step given two words this reads "step takes 0 to 1 words: step " followed by its usage.
    error = std::string(spec.name) + " takes " +
            (most == 0       ? std::string("nothing")
             : least == most ? std::to_string(least) + (least == 1 ? " word" : " words")
                             : std::to_string(least) + " to " + std::to_string(most) + " words") +
            ": " + std::string(spec.name) + (spec.usage.empty() ? "" : " ") + std::string(spec.usage);
    return false;
}

// trace OPERATION [WINDOW ...]: the words are checked here, the window's existence when it runs.
bool ParseTrace(const std::vector<Word>& words, VeskCommand& out, std::string& error)
{
    // Each trace operation with the count of words it allows after it.
    struct Operation
    {
        const char* name;
        size_t least; // words after the operation, the window's name included
        size_t most;
    };
    // find takes the window, the text to find and up to seven option words.
    static constexpr Operation kOperations[] = {
        {"windows", 0, 0}, {"open", 1, 1}, {"print", 1, 1}, {"close", 1, 1}, {"save", 2, 2}, {"find", 2, 9},
    };
    if (words.size() < 2)
    {
        error = "trace needs an operation: windows, open, print, close, find or save";
        return false;
    }
    out.operation = words[1].text;
    const auto* operation = std::find_if(std::begin(kOperations), std::end(kOperations),
                                         [&](const Operation& row) { return out.operation == row.name; });
    if (operation == std::end(kOperations))
    {
        error =
            "unknown trace operation '" + out.operation + "': give windows, open, print, close, find or save";
        return false;
    }
    // Words after "trace" and the operation.
    const size_t given = words.size() - 2;
    if (given < operation->least || given > operation->most)
    {
        error = "trace " + out.operation + " takes " +
                (operation->most == 0 ? std::string("nothing more") : "a window's name and its words") +
                " (vesk --help describes it)";
        return false;
    }
    // The window's name is only recorded; whether it exists is checked when the command runs.
    if (given > 0)
        out.window = words[2].text;
    // Everything after the window stays as text in `arguments`, for the runner to read again.
    for (size_t index = 3; index < words.size(); ++index)
        out.arguments.push_back(words[index].text);
    if (out.operation != "find")
        return true;
    // find WINDOW TEXT [case] [word] [column N] [range START END]
    for (size_t index = 1; index < out.arguments.size(); ++index)
    {
        const std::string& option = out.arguments[index];
        if (option == "case" || option == "word")
            continue;
        // Option numbers are only checked here; the parsed values are dropped and the runner reads
        // them from `arguments`.
        uint64_t value = 0;
        if (option == "column" && index + 1 < out.arguments.size() &&
            VeskParseNumber(out.arguments[index + 1], 0x7FFFFFFF, "column", value, error))
        {
            ++index;
            continue;
        }
        if (option == "range" && index + 2 < out.arguments.size() &&
            VeskParseNumber(out.arguments[index + 1], kAddressLimit, "range start", value, error) &&
            VeskParseNumber(out.arguments[index + 2], kAddressLimit, "range end", value, error))
        {
            index += 2;
            continue;
        }
        // A failed number already left its own message; the general one covers an unknown word or
        // a column or range with too few words after it.
        if (error.empty())
            error = "bad find option '" + option + "': give case, word, column N or range START END";
        return false;
    }
    return true;
}

// A place in memory: a number, or an expression the session evaluates when the command runs
// (symbols are known only once a program is loaded). A word that begins like a number must be
// one.
bool ParsePlace(const std::string& word, VeskCommand& out, std::string& error)
{
    // An empty word is treated as starting with a digit, so it goes to the number parser and is
    // refused.
    const unsigned char first = static_cast<unsigned char>(word.empty() ? '0' : word[0]);
    // A leading sign sends the word to the number parser, which refuses it, so "-4" is a bad
    // address rather than an expression.
    if (std::isdigit(first) || first == '-' || first == '+')
        return VeskParseNumber(word, kAddressLimit, "address", out.address, error);
    out.expression = word;
    return true;
}

// print's format: "/x" right after the command's name, or as the first word of the rest.
bool ParseFormat(const std::string& rest, VeskCommand& out, std::string& error)
{
    // Takes the rest of print's line; a format from "print/x" is already in out.format, and then a
    // leading slash in `rest` stays part of the expression.
    std::string expression = rest;
    if (out.format == 0 && !expression.empty() && expression[0] == '/')
    {
        // The format word must be exactly two characters: "/x count" passes, "/xy count" is
        // refused.
        const size_t end = std::min(expression.find_first_of(" \t"), expression.size());
        if (end != 2)
        {
            error = "bad format '" + expression.substr(0, end) + "': give /x, /d, /u, /o, /t or /c";
            return false;
        }
        // The letter itself is checked just below, together with one that came from the command's
        // name.
        out.format = expression[1];
        const size_t next = expression.find_first_not_of(" \t", end);
        // A bare "/x" leaves an empty expression, which the caller refuses.
        expression = next == std::string::npos ? std::string() : expression.substr(next);
    }
    // Both sources of the format meet the same check here.
    if (out.format != 0 && std::string_view("xduotc").find(out.format) == std::string_view::npos)
    {
        error = std::string("bad format '/") + out.format + "': give /x, /d, /u, /o, /t or /c";
        return false;
    }
    out.expression = expression;
    return true;
}

// watch EXPRESSION [read|write|access] [VALUE]
bool ParseWatch(const std::vector<Word>& words, VeskCommand& out, std::string& error)
{
    // CheckCount has already ensured a second word; it can still be empty when written as "".
    out.expression = words[1].text;
    if (out.expression.empty())
    {
        error = "watch needs an expression: watch EXPRESSION [read|write|access] [VALUE]";
        return false;
    }
    for (size_t index = 2; index < words.size(); ++index)
    {
        const std::string& word = words[index].text;
        // The access word is taken only once and only before a value, and nothing may follow the
        // value: "watch x write 0x10" passes, "watch x 5 read" fails.
        if (out.operation.empty() && !out.valueGiven &&
            (word == "read" || word == "write" || word == "access"))
            out.operation = word;
        else if (!out.valueGiven && !word.empty() && std::isdigit(static_cast<unsigned char>(word[0])))
        {
            if (!VeskParseNumber(word, kAddressLimit, "value", out.value, error))
                return false;
            out.valueGiven = true;
        }
        else
        {
            error = "bad watch word '" + word + "': give read, write or access, then a value to match";
            return false;
        }
    }
    // With no access word the watch is on writes.
    if (out.operation.empty())
        out.operation = "write";
    return true;
}

// logs list | logs on LOG | logs off LOG | logs save LOG PATH | logs summary LOG PATH
bool ParseLogs(const std::vector<Word>& words, VeskCommand& out, std::string& error)
{
    const std::string operation = words.size() > 1 ? words[1].text : std::string();
    const bool switching = operation == "on" || operation == "off";
    const bool saving = operation == "save" || operation == "summary";
    // Each branch checks the word count before the words it reads are touched; save and summary
    // also need a non-empty PATH.
    if ((operation == "list" && words.size() == 2) || (switching && words.size() == 3) ||
        (saving && words.size() == 4 && !words[3].text.empty()))
    {
        out.operation = operation;
        if (switching || saving)
            out.window = words[2].text;
        if (saving)
            out.path = words[3].text;
        return true;
    }
    error = "logs takes 'list', 'on LOG', 'off LOG', 'save LOG PATH' or 'summary LOG PATH'";
    return false;
}

// A time on the timeline: a whole number with its unit (ns, us, ms or s; ns when none is given).
bool ParseTimelineTime(const std::string& text, uint64_t& out, std::string& error)
{
    struct TimelineUnit
    {
        const char* name;
        uint64_t nanoseconds;
    };
    static constexpr TimelineUnit kUnits[] = {
        {"ns", 1}, {"us", 1000}, {"ms", 1000000}, {"s", 1000000000}, {"", 1}};
    // Splits the leading digits from the unit; "1500us" gives digits "1500" and unit "us".
    const auto unitAt = std::find_if(text.begin(), text.end(),
                                     [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); });
    const std::string digits(text.begin(), unitAt);
    const std::string unit(unitAt, text.end());
    std::string ignored;
    // Only the row whose unit matches is tried; the empty-unit row makes a bare number count as
    // nanoseconds.
    for (const TimelineUnit& row : kUnits)
    {
        uint64_t amount = 0;
        // Bounding the amount by the largest value divided by the unit, less one, keeps the
        // multiplication inside 64 bits, for seconds about 18.4 billion.
        if (unit == row.name &&
            VeskParseNumber(digits, std::numeric_limits<uint64_t>::max() / row.nanoseconds - 1, "time",
                            amount, ignored))
        {
            // "2ms" gives 2,000,000 ns and "3" gives 3 ns.
            out = amount * row.nanoseconds;
            return true;
        }
    }
    error =
        "bad time '" + text + "': give a whole number with its unit, as in 1500us, 2ms or 3s (ns when none)";
    return false;
}

// timeline [realtime|sampled] open | close | stripes | menu [ID] | select T0 T1 | double T STRIPE [ROW] |
// png PATH [WIDTHxHEIGHT]
bool ParseTimeline(const std::vector<Word>& given, VeskCommand& out, std::string& error)
{
    // The graph windows beside the timeline, by the word that picks them and their docking name.
    struct TimelineWindowWord
    {
        const char* word;
        const char* window;
    };
    static constexpr TimelineWindowWord kWindows[] = {{"realtime", "DRIVER_REALTIMELINE_GRAPH"},
                                                      {"sampled", "DRIVER_WALLTIMELINE_GRAPH"}};
    // A copy, so the window word can be removed without touching the caller's words.
    std::vector<Word> words = given;
    // An optional realtime or sampled word right after "timeline" picks that graph's docking name
    // and is removed, so the operation is at index 1 either way.
    for (const TimelineWindowWord& row : kWindows)
        if (words.size() > 1 && words[1].text == row.word)
        {
            out.window = row.window;
            words.erase(words.begin() + 1);
            break;
        }
    constexpr uint64_t kLargestSide = 16384;
    constexpr uint64_t kLargestMenuId = 0x7FFFFFFF;
    const std::string operation = words.size() > 1 ? words[1].text : std::string();
    out.operation = operation;
    if ((operation == "open" || operation == "close" || operation == "stripes") && words.size() == 2)
        return true;
    // menu alone leaves valueGiven false; menu ID sets it and takes the ID in value.
    if (operation == "menu" && words.size() <= 3)
    {
        out.valueGiven = words.size() == 3;
        return !out.valueGiven ||
               VeskParseNumber(words[2].text, kLargestMenuId, "menu command id", out.value, error);
    }
    // The start time goes to address and the end time to value, both in nanoseconds.
    if (operation == "select" && words.size() == 4)
        return ParseTimelineTime(words[2].text, out.address, error) &&
               ParseTimelineTime(words[3].text, out.value, error);
    // double [+]T STRIPE [ROW]: the time in address (valueGiven: counted from the data's first
    // time), the stripe's key in arguments, the row in value.
    if (operation == "double" && (words.size() == 4 || words.size() == 5))
    {
        out.arguments = {words[3].text};
        const std::string& time = words[2].text;
        // A leading + marks a time counted from the data's first time; the + is removed before the
        // time is read.
        out.valueGiven = !time.empty() && time[0] == '+';
        return ParseTimelineTime(out.valueGiven ? time.substr(1) : time, out.address, error) &&
               (words.size() == 4 || VeskParseNumber(words[4].text, 0x7FFFFFFF, "row", out.value, error));
    }
    // Anything that is not one of the forms above ends here, with the full list in the message.
    if (operation != "png" || words.size() < 3 || words.size() > 4 || words[2].text.empty())
    {
        error = "timeline takes 'open', 'close', 'stripes', 'menu [ID]', 'select T0 T1', 'double T STRIPE "
                "[ROW]' or 'png PATH [WIDTHxHEIGHT]', after 'realtime' or 'sampled' for those windows";
        return false;
    }
    out.operation = operation;
    out.path = words[2].text;
    // Without a size the image is 1280 by 720, width in count and height in value.
    out.count = 1280;
    out.value = 720;
    if (words.size() == 3)
        return true;
    const std::string& size = words[3].text;
    // Only a lower-case x separates the sides, so "1920X1080" is refused; each side must be 1 to
    // 16384.
    const size_t cross = size.find('x');
    std::string ignored;
    if (cross == std::string::npos ||
        !VeskParseNumber(size.substr(0, cross), kLargestSide, "width", out.count, ignored) ||
        !VeskParseNumber(size.substr(cross + 1), kLargestSide, "height", out.value, ignored) ||
        out.count == 0 || out.value == 0)
    {
        error =
            "bad image size '" + size + "': give WIDTHxHEIGHT in pixels, as in 1920x1080, 1 to 16384 each";
        return false;
    }
    return true;
}

// Fills the command's fields from its words by the kind of its row; `rest` serves the commands
// that take the rest of the line as one expression.
bool ParseArguments(const VeskCommandSpec& spec, const std::vector<Word>& words, const std::string& rest,
                    VeskCommand& out, std::string& error)
{
    switch (spec.kind)
    {
    case VeskCommandKind::Load:
    case VeskCommandKind::Macro:
        // A quoted empty name passes the count but is refused below.
        if (!CheckCount(words, 1, 1, spec, error))
            return false;
        out.path = words[1].text;
        if (out.path.empty())
        {
            error = std::string(spec.name) + " needs a file name";
            return false;
        }
        return true;
    case VeskCommandKind::Verify:
    case VeskCommandKind::Reset:
    case VeskCommandKind::Go:
    case VeskCommandKind::Stop:
    case VeskCommandKind::Registers:
    case VeskCommandKind::HostLog:
        // These commands take no words at all.
        return CheckCount(words, 0, 0, spec, error);
    case VeskCommandKind::Wait:
    case VeskCommandKind::Sleep:
    case VeskCommandKind::Serve:
        // The single word must be a LIMIT such as 500ms or 5s.
        return CheckCount(words, 1, 1, spec, error) && VeskParseLimit(words[1].text, out.limit, error);
    case VeskCommandKind::Step:
        if (!CheckCount(words, 0, 1, spec, error))
            return false;
        // Without a word, step runs one instruction.
        out.count = 1;
        if (words.size() == 2 && !VeskParseNumber(words[1].text, kStepLimit, "count", out.count, error))
            return false;
        // An explicit 0 is refused after parsing.
        if (out.count == 0)
        {
            error = "bad count '0': step at least one instruction";
            return false;
        }
        return true;
    case VeskCommandKind::Read:
        if (!CheckCount(words, 2, 2, spec, error) || !ParsePlace(words[1].text, out, error) ||
            !VeskParseNumber(words[2].text, kReadLimit, "count", out.count, error))
            return false;
        // Count 0 is tested first, so address + count - 1 cannot wrap; with address 0xFFFFFFF0 a
        // count of 16 ends at 0xFFFFFFFF and passes, 17 fails. Expressions are checked only when
        // run.
        if (out.count == 0 || (out.expression.empty() && out.address + out.count - 1 > kAddressLimit))
        {
            error = "bad count '" + words[2].text + "': read 1 byte or more, and not past 0xFFFFFFFF";
            return false;
        }
        return true;
    case VeskCommandKind::Write:
    {
        if (!CheckCount(words, 2, 3, spec, error) || !ParsePlace(words[1].text, out, error))
            return false;
        // SIZE defaults to 4 bytes.
        uint64_t size = 4;
        out.sizeGiven = words.size() == 4;
        if (out.sizeGiven && !VeskParseNumber(words[3].text, 4, "size", size, error))
            return false;
        // Reached with an unusable size only when SIZE was given, since the default 4 passes; 3 is
        // within the parse bound but refused here.
        if (size != 1 && size != 2 && size != 4)
        {
            error = "bad size '" + words[3].text + "': give 1, 2 or 4";
            return false;
        }
        out.size = static_cast<uint32_t>(size);
        // The value's bound follows the size: 255 for 1 byte, 65535 for 2, 4294967295 for 4; the
        // shift is done in 64 bits so size 4 does not overflow.
        const uint64_t largest = (uint64_t{1} << (8 * size)) - 1;
        // The value is parsed after the size because its bound depends on it.
        if (!VeskParseNumber(words[2].text, largest, "value", out.value, error))
            return false;
        // With a numeric address every written byte must fit: 0xFFFFFFFE with size 4 would reach
        // 0x100000001 and is refused, with size 2 it passes.
        if (out.expression.empty() && out.address + size - 1 > kAddressLimit)
        {
            error = "bad address '" + words[1].text + "': the value would reach past 0xFFFFFFFF";
            return false;
        }
        return true;
    }
    case VeskCommandKind::Trace:
        return ParseTrace(words, out, error);
    case VeskCommandKind::BreakpointWindow:
    {
        if (!CheckCount(words, 2, 2, spec, error))
            return false;
        out.operation = words[1].text;
        if (out.operation != "open" && out.operation != "print" && out.operation != "close")
        {
            error = "unknown breakpoints operation '" + out.operation + "': give open, print or close";
            return false;
        }
        const std::string& which = words[2].text;
        if (which != "user" && which != "physical")
        {
            error = "unknown breakpoint window '" + which + "': give user or physical";
            return false;
        }
        // The user word picks the "Breakpoints" window, physical picks "PHYSBPWIN".
        out.window = which == "user" ? "Breakpoints" : "PHYSBPWIN";
        return true;
    }
    case VeskCommandKind::Print:
    case VeskCommandKind::Break:
    case VeskCommandKind::UserBreak:
        // The whole rest of the line is one expression, so blanks inside it need no quotes.
        out.expression = rest;
        // Only print strips a leading format from the expression.
        if (spec.kind == VeskCommandKind::Print && !ParseFormat(rest, out, error))
            return false;
        // Tested after ParseFormat, so "print /x" with nothing after it fails here.
        if (out.expression.empty())
        {
            error =
                std::string(spec.name) + " needs an expression: " + std::string(spec.name) + " EXPRESSION";
            return false;
        }
        return true;
    case VeskCommandKind::Coverage:
        if (!CheckCount(words, 2, 2, spec, error))
            return false;
        out.operation = words[1].text;
        out.path = words[2].text;
        // Only save and load are known operations.
        if (out.operation != "save" && out.operation != "load")
        {
            error = "unknown coverage operation '" + out.operation + "': give save or load";
            return false;
        }
        if (out.path.empty())
        {
            error = "coverage " + out.operation + " needs a file name";
            return false;
        }
        return true;
    case VeskCommandKind::Clear:
        // The single word is a handle no larger than 0xFFFFFFFF.
        return CheckCount(words, 1, 1, spec, error) &&
               VeskParseNumber(words[1].text, kAddressLimit, "handle", out.value, error);
    case VeskCommandKind::Menu:
        if (!CheckCount(words, 0, 1, spec, error))
            return false;
        // No word lists the menu, one word invokes that command id.
        out.operation = words.size() == 2 ? "invoke" : "list";
        return words.size() == 1 ||
               VeskParseNumber(words[1].text, kAddressLimit, "command id", out.value, error);
    case VeskCommandKind::CopyBreak:
    case VeskCommandKind::UserEnable:
    case VeskCommandKind::UserDisable:
    case VeskCommandKind::UserDelete:
        return CheckCount(words, 1, 1, spec, error) &&
               VeskParseNumber(words[1].text, kAddressLimit, "id", out.value, error);
    case VeskCommandKind::UserList:
        return CheckCount(words, 0, 0, spec, error);
    case VeskCommandKind::Watch:
        return CheckCount(words, 1, 3, spec, error) && ParseWatch(words, out, error);
    case VeskCommandKind::DataLog:
        if (!CheckCount(words, 1, 2, spec, error) || !ParseWatch(words, out, error))
            return false;
        if (out.valueGiven)
        {
            error = "a data log records every value: datalog EXPRESSION [read|write|access]";
            return false;
        }
        return true;
    case VeskCommandKind::Logs:
        return ParseLogs(words, out, error);
    case VeskCommandKind::Window:
    case VeskCommandKind::Channel:
    case VeskCommandKind::Answer:
    case VeskCommandKind::Dialog:
    {
        // These parsers receive plain strings with the command's name at index 0.
        std::vector<std::string> texts;
        for (const Word& word : words)
            texts.push_back(word.text);
        if (spec.kind == VeskCommandKind::Answer)
            return VeskParseAnswer(texts, out, error);
        if (spec.kind == VeskCommandKind::Dialog)
            return VeskParseDialog(texts, out, error);
        return spec.kind == VeskCommandKind::Window ? VeskParseWindow(texts, out, error)
                                                    : VeskParseChannel(texts, out, error);
    }
    case VeskCommandKind::Timeline:
        return ParseTimeline(words, out, error);
    case VeskCommandKind::Flash:
    {
        std::vector<std::string> texts;
        for (const Word& word : words)
            texts.push_back(word.text);
        return VeskParseFlash(texts, out, error);
    }
    case VeskCommandKind::Until:
    {
        std::vector<std::string> texts;
        for (const Word& word : words)
            texts.push_back(word.text);
        return VeskParseUntil(texts, out, error);
    }
    case VeskCommandKind::Source:
    {
        std::vector<std::string> texts;
        for (const Word& word : words)
            texts.push_back(word.text);
        return VeskParseSource(texts, out, error);
    }
    }
    // A kind with no case above is refused here.
    return false;
}

} // namespace

namespace
{

// Parses one line into `out`; `empty` reports a blank or comment-only line, which succeeds without
// touching `out`, and errors are prefixed with `where`.
bool ParseLine(const std::string& line, const std::string& where, VeskCommand& out, bool& empty,
               std::string& error)
{
    std::vector<Word> words;
    std::string rest;
    // Reset first so a failing or empty line never leaves a stale true.
    empty = false;
    if (!SplitWords(line, words, rest, error))
    {
        error = where + ": " + error;
        return false;
    }
    if (words.empty())
    {
        empty = true;
        return true;
    }
    // print/x: a format right after the name.
    std::string name = words[0].text;
    char format = 0;
    // A name of the form print/L carries a format letter; the part before the slash must be
    // exactly "print", so "break/x" stays whole and is unknown.
    if (const size_t slash = name.find('/');
        slash != std::string::npos && name.compare(0, slash, "print") == 0)
    {
        // Exactly one character must follow the slash: "print/" and "print/xx" are refused.
        if (name.size() != slash + 2)
        {
            error = where + ": bad format '" + name.substr(slash) + "': give /x, /d, /u, /o, /t or /c";
            return false;
        }
        format = name[slash + 1];
        name.erase(slash);
    }
    // The lookup uses the name with the format removed.
    const auto spec = std::find_if(std::begin(kVeskCommands), std::end(kVeskCommands),
                                   [&](const VeskCommandSpec& row) { return row.name == name; });
    if (spec == std::end(kVeskCommands))
    {
        // The message shows the name as written, format included.
        error = where + ": unknown command '" + words[0].text + "' (vesk --help lists the commands)";
        return false;
    }
    VeskCommand command;
    command.format = format;
    command.kind = spec->kind;
    command.where = where;
    // The command's text is the name as written, one blank, then the trimmed rest without its
    // comment.
    command.text = words[0].text + (rest.empty() ? "" : " " + rest);
    if (!ParseArguments(*spec, words, rest, command, error))
    {
        error = where + ": " + error;
        return false;
    }
    // Built locally and moved out only on success, so a failure leaves `out` as it was.
    out = std::move(command);
    return true;
}

} // namespace

bool VeskParseLine(const std::string& line, const std::string& where, VeskCommand& out, bool& empty,
                   std::string& error)
{
    // The refusal shows the words as written, what a reader cannot see in them as escapes.
    if (ParseLine(line, where, out, empty, error))
        return true;
    error = VeskVisibleText(error);
    return false;
}

// Parses a whole script and appends its commands to `out`; `source` names the script in messages.
bool VeskParseScript(const std::string& text, const std::string& source, std::vector<VeskCommand>& out,
                     std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    std::vector<VeskCommand> commands;
    while (std::getline(lines, line))
    {
        // Lines are counted from 1, blank and comment lines included, so messages point at the
        // line in the file.
        ++number;
        // A trailing carriage return from CRLF line ends is dropped before parsing.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        VeskCommand command;
        bool empty = false;
        // The first bad line ends parsing with its "source:number" message.
        if (!VeskParseLine(line, source + ":" + std::to_string(number), command, empty, error))
            return false;
        if (!empty)
            commands.push_back(std::move(command));
    }
    // Commands are added only after every line parsed, so a bad script adds none; an empty text
    // adds none and succeeds.
    out.insert(out.end(), std::make_move_iterator(commands.begin()), std::make_move_iterator(commands.end()));
    return true;
}

// Writes one help entry: `head` on the left padded to `column`, then `text` wrapped at 92
// characters with continuation lines indented to `column`.
void VeskWriteHelpEntry(std::ostream& help, std::string head, const std::string& text, size_t column)
{
    constexpr size_t kWidth = 92;
    // A head as wide as the column or wider goes on its own line, and the text starts on the next
    // line under the column.
    if (head.size() >= column)
    {
        help << head << "\n";
        head.clear();
    }
    // With column 26, "  load FILE" gets blanks up to 26 characters before the first word.
    head.resize(column, ' ');
    std::istringstream words(text);
    bool first = true;
    for (std::string word; words >> word;)
    {
        // The first word on a line is always placed, so a word longer than the line runs past 92
        // instead of looping.
        if (!first && head.size() + 1 + word.size() > kWidth)
        {
            help << head << "\n";
            head.assign(column, ' ');
            first = true;
        }
        head += (first ? "" : " ") + word;
        first = false;
    }
    help << head << "\n";
}

// Builds the script help from kVeskCommands followed by the rules that hold for all commands.
std::string VeskScriptHelp()
{
    std::ostringstream help;
    help << "Script commands, one per line:\n";
    // Each row gives one entry, its name and usage on the left and its summary from column 26.
    for (const VeskCommandSpec& spec : kVeskCommands)
        VeskWriteHelpEntry(
            help, "  " + std::string(spec.name) + (spec.usage.empty() ? "" : " " + std::string(spec.usage)),
            std::string(spec.summary), 26);
    help << "\n"
            "  A # outside double quotes begins a comment; a word with blanks goes in double\n"
            "  quotes (\\\" and \\\\ inside them). ADDRESS, COUNT, VALUE and SIZE are decimal or\n"
            "  hexadecimal with 0x; LIMIT is a whole number with its unit, as in 500ms or 5s,\n"
            "  from 1ms to 86400s (24 hours).\n"
            "  The whole script is read first: a mistake in it stops vesk before the session starts.\n"
            "  Commands run in order; the first that fails ends the script, and the session\n"
            "  then ends as usual (a running target is stopped first).\n";
    return help.str();
}
