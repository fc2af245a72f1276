#include "vesk/VeskUntil.h"

#include "image/ImContext.h"
#include "image/ImExpression.h"
#include "image/ImMemoryBackend.h"
#include "image/ImZoneTable.h"
#include "kernel/KernelSim.h"
#include "norfra/UxHostDoor.h"
#include "norfra/UxUsingMode.h"
#include "vesk/VeskDoor.h"
#include "vesk/VeskRunner.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskScript.h"
#include "vesk/VeskSession.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <memory>
#include <sstream>
#include <utility>

namespace
{

constexpr uint64_t kLargestCount = 1000000000000ull;
// How often the expression is read while the target runs: often enough that the wait ends soon
// after it holds, seldom enough that the reads do not crowd the probe.
constexpr std::chrono::milliseconds kReadPeriod{10};

// The target's memory as the wait reads it, noting whether a read of memory failed: an
// expression that fails for want of such a read may be answered at the next one, while one that
// fails otherwise (an unknown symbol, a register, which a running core does not show) never will
// be while the target runs.
class NotedMemory : public ImMemoryBackend
{
public:
    explicit NotedMemory(ImMemoryBackend& memory) : memory_(memory) {}

    bool Read(const DkLocation& at, void* buffer, size_t count) override
    {
        const bool read = memory_.Read(at, buffer, count);
        readFailed_ = readFailed_ || (!read && at.zone != ImZoneRegisters);
        return read;
    }
    bool Write(const DkLocation& at, const void* data, size_t count) override
    {
        return memory_.Write(at, data, count);
    }
    // Whether a read failed since the last time asked.
    bool TakeReadFailed() { return std::exchange(readFailed_, false); }

private:
    ImMemoryBackend& memory_;
    bool readFailed_ = false;
};

bool IsName(const std::string& text)
{
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c)
                       { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; });
}

bool DoorListsLogs(const UxHostDoor* door)
{
    return door && door->size >= offsetof(UxHostDoor, LogsText) + sizeof door->LogsText && door->LogsText;
}

// The entries of the log named in a listing's lines ("name\ton\t400[\tdetails]").
bool EntriesOf(const std::string& listing, const std::string& name, uint64_t& entries)
{
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string logName;
        std::string state;
        std::string count;
        if (std::getline(fields, logName, '\t') && logName == name && std::getline(fields, state, '\t') &&
            std::getline(fields, count, '\t'))
        {
            entries = std::stoull(count);
            return true;
        }
    }
    return false;
}

} // namespace

std::string VeskWhyNoTerminalText(int32_t usingMode, const std::vector<std::string>& driverOptions)
{
    const auto mode = static_cast<UxUsingMode>(usingMode);
    if (mode == UxUsingMode::Batch || mode == UxUsingMode::Interactive)
        return "the driver reads the target's ITM text only with --testing, --ide or --frontend";
    // The driver's options: "--drv_interface SWD" or "--drv_interface=SWD", the last one given
    // holding.
    std::string interface;
    for (size_t index = 0; index < driverOptions.size(); ++index)
    {
        const std::string& word = driverOptions[index];
        const std::string name = "--drv_interface";
        if (word == name && index + 1 < driverOptions.size())
            interface = driverOptions[index + 1];
        else if (word.rfind(name + "=", 0) == 0)
            interface = word.substr(name.size() + 1);
    }
    std::transform(interface.begin(), interface.end(), interface.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (interface != "SWD")
        return "the driver reads the target's ITM text over SWO, which needs the driver option "
               "--drv_interface SWD";
    return {};
}

bool VeskParseUntil(const std::vector<std::string>& words, VeskCommand& out, std::string& error)
{
    const std::string usage =
        "until takes EXPRESSION LIMIT, log LOG COUNT LIMIT, rows WINDOW COUNT LIMIT or terminal COUNT LIMIT";
    if (words.size() < 3)
    {
        error = usage;
        return false;
    }
    if (!VeskParseLimit(words.back(), out.limit, error))
        return false;
    out.arguments = {words.back()};
    // A C expression never has a name and a number side by side, so these two forms cannot be
    // taken for one.
    if (words.size() == 5 && (words[1] == "log" || words[1] == "rows") && IsName(words[2]))
    {
        out.operation = words[1];
        out.window = words[2];
        return VeskParseNumber(words[3], kLargestCount,
                               words[1] == "log" ? "count of entries" : "count of rows", out.count, error);
    }
    uint64_t lines = 0;
    std::string notCount;
    if (words.size() == 4 && words[1] == "terminal" &&
        VeskParseNumber(words[2], kLargestCount, "count of lines", lines, notCount))
    {
        out.operation = words[1];
        out.count = lines;
        return true;
    }
    out.operation = "expression";
    for (size_t index = 1; index + 1 < words.size(); ++index)
        out.expression += (index > 1 ? " " : "") + words[index];
    if (out.expression.find_first_not_of(' ') == std::string::npos)
    {
        error = usage;
        return false;
    }
    return true;
}

bool VeskUntilCount(const UxHostDoor* door, const VeskCommand& command, uint64_t& count, std::string& error)
{
    if (command.operation == "log")
    {
        if (!DoorListsLogs(door))
        {
            error = "the library has no logs";
            return false;
        }
        if (EntriesOf(VeskTakeDoorText(*door, door->LogsText()), command.window, count))
            return true;
        error = "there is no log " + command.window + " (logs list lists those there are)";
        return false;
    }
    char* shown = door ? door->ListWindowText(command.window.c_str()) : nullptr;
    if (!shown)
    {
        error = "the window " + command.window + " is not open (window open " + command.window + ")";
        return false;
    }
    const std::string text = VeskTakeDoorText(*door, shown);
    // The window's title and its column titles come before the rows, a line each.
    const auto lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    count = lines > 2 ? lines - 2 : 0;
    return true;
}

bool VeskRunner::Until(const VeskCommand& command, const UxHostDoor* door)
{
    const std::string& limit = command.arguments.front();
    if (command.operation == "terminal")
    {
        // The user-interface turns of the wait show the terminal's lines as they come.
        if (!WaitFor([&] { return terminalLines_ >= command.count; }, command.limit, true))
        {
            if (Interrupted())
                return Fail(command, "interrupted while waiting");
            std::string message = "the terminal showed " + std::to_string(terminalLines_) + " lines after " +
                                  limit + ", not " + std::to_string(command.count);
            if (terminalLines_ == 0 && !noTerminalText_.empty())
                message += " (" + noTerminalText_ + ")";
            return Fail(command, message);
        }
        out_ << "terminal output: " << terminalLines_ << " lines\n";
        return true;
    }
    if (command.operation != "expression")
    {
        const bool log = command.operation == "log";
        uint64_t count = 0;
        std::string error;
        // A log that is not there, or a window that is not open, never fills: the wait ends at once.
        const auto settled = [&]
        { return !VeskUntilCount(door, command, count, error) || count >= command.count; };
        if (!WaitFor(settled, command.limit, true))
        {
            if (Interrupted())
                return Fail(command, "interrupted while waiting");
            return Fail(command, (log ? "the log " : "the window ") + command.window + " held " +
                                     std::to_string(count) + (log ? " entries" : " rows") + " after " +
                                     limit + ", not " + std::to_string(command.count));
        }
        if (!error.empty())
            return Fail(command, error);
        out_ << (log ? "log " : "window ") << command.window << ": " << count << (log ? " entries" : " rows")
             << "\n";
        return true;
    }

    KsDriverHost& host = session_->Kernel().Host();
    const ImContext& target = session_->Kernel().Target().Context();
    NotedMemory memory(target.Memory());
    const ImContext context(target.Image(), target.Registers(), memory);
    std::string error;
    const std::unique_ptr<ImExpression> expression =
        ImExpression::Parse(command.expression, context.Image(), error);
    if (!expression)
        return Fail(command, "cannot wait for " + command.expression + ": " +
                                 VeskRunnerParts::ExpressionFailure(context.Image(), error));
    enum class Seen
    {
        NotYet,
        Holds,
        Halted,
        Failed,
    };
    Seen seen = Seen::NotYet;
    // Why the last read failed; empty while the last one was answered.
    std::string failure;
    uint64_t failuresInARow = 0;
    auto nextRead = std::chrono::steady_clock::now();
    const auto settled = [&]
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextRead)
            return false;
        nextRead = now + kReadPeriod;
        // Taken before the read: a value read once the target had halted no longer changes.
        const bool running = host.Running();
        ImValue value;
        int64_t truth = 0;
        error.clear();
        memory.TakeReadFailed();
        if (!expression->Evaluate(context, value, error) || !context.ToInteger(value, truth, error))
        {
            // A read while the target runs may fail now and then (the probe is busy with the run);
            // it is tried again. Once the target has halted, or when no read failed, what fails
            // now fails for good.
            failure = VeskRunnerParts::ExpressionFailure(context.Image(), error);
            ++failuresInARow;
            if (!memory.TakeReadFailed() || !running)
                seen = Seen::Failed;
        }
        else
        {
            failure.clear();
            failuresInARow = 0;
            if (truth != 0)
                seen = Seen::Holds;
            else if (!running)
                seen = Seen::Halted;
        }
        return seen != Seen::NotYet;
    };
    if (!WaitFor(settled, command.limit, true))
    {
        if (Interrupted())
            return Fail(command, "interrupted while waiting");
        if (!failure.empty())
            return Fail(command, "cannot wait for " + command.expression + ": " + failure + " (" +
                                     std::to_string(failuresInARow) + " reads in a row failed, until " +
                                     limit + " had passed)");
        return Fail(command, command.expression + " did not hold within " + limit);
    }
    switch (seen)
    {
    case Seen::Holds:
        out_ << command.expression << ": holds\n";
        return true;
    case Seen::Halted:
        return Fail(command, "the target halted before " + command.expression + " held");
    default:
        return Fail(command, "cannot wait for " + command.expression + ": " + failure);
    }
}
