/*
 * Collects the text the J-Link library passes to the three handlers in one process-wide queue
 * guarded by a mutex, and hands it on later from the driver's thread. Each handler copies its
 * text, also writes warnings and errors to the debugger output, and appends an entry.
 * DeliverJLinkOutput and LogJLinkOutput swap the whole queue out under the lock and walk it in
 * arrival order. Both send log and warning lines to the host log and collect the errors, but only
 * DeliverJLinkOutput raises one: the first of the batch.
 */
#include "jlink/JLinkOutput.h"

#include "driver/TdTargetInfo.h"
#include "jlink/JLinkTexts.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "win/WinDebugOutput.h"
#include "win/WinMessageBox.h"

#include <deque>
#include <mutex>
#include <vector>

namespace
{
enum class Kind
{
    Log,
    Warning,
    Error,
};

struct Entry
{
    Kind kind;
    std::string text;
};

struct OutputQueue
{
    std::mutex mutex;
    std::deque<Entry> entries;
};

OutputQueue& TheQueue()
{
    // A function-local static is built on first use, so a handler the library calls early still
    // finds a queue.
    static OutputQueue queue;
    return queue;
}

void Queue(Kind kind, const char* text) noexcept
{
    try
    {
        // A null text is queued as an empty line rather than dropped.
        std::string copy = text ? text : "";
        // The library's texts carry no line end; each is a line of the debug output.
        if (kind != Kind::Log)
            OutputDebugStringA((copy.empty() || copy.back() != '\n' ? copy + "\n" : copy).c_str());
        auto& queue = TheQueue();
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.entries.push_back({kind, std::move(copy)});
    }
    catch (...)
    {
        // Out of memory inside the library's frames: the text is lost, the library goes on.
    }
}

std::deque<Entry> TakeQueued()
{
    auto& queue = TheQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    std::deque<Entry> taken;
    // The swap empties the shared queue in one step under the lock. Host logging then runs with
    // the lock released, so a handler on another thread is never held up by it.
    taken.swap(queue.entries);
    return taken;
}

// Lines go to the host log as they are: a library text is never a format.
void LogLines(const std::deque<Entry>& entries, std::vector<std::string>& errors)
{
    for (const Entry& entry : entries)
    {
        switch (entry.kind)
        {
        case Kind::Log:
            LogMessage(entry.text);
            break;
        case Kind::Warning:
            LogMessage("Warning: " + entry.text);
            break;
        case Kind::Error:
            errors.push_back(entry.text);
            break;
        }
    }
}
} // namespace

void JLinkLogOut(const char* text) noexcept
{
    Queue(Kind::Log, text);
}

void JLinkWarnOut(const char* text) noexcept
{
    Queue(Kind::Warning, text);
}

void JLinkErrorOut(const char* text) noexcept
{
    Queue(Kind::Error, text);
}

void DeliverJLinkOutput()
{
    std::vector<std::string> errors;
    LogLines(TakeQueued(), errors);
    if (errors.empty())
        return;
    // Counting from 1 logs every error after the first before the first is raised, because raising
    // may throw and end this function.
    for (size_t index = 1; index < errors.size(); ++index)
        LogMessage("Error: " + errors[index]);
    RaiseJLinkError(errors.front());
}

void LogJLinkOutput()
{
    std::vector<std::string> errors;
    LogLines(TakeQueued(), errors);
    for (const std::string& error : errors)
        LogMessage("Error: " + error);
}

void RaiseJLinkError(const std::string& text)
{
    if (!UxUsingModeIsInteractive())
        ThrowError(text);
    ShowProbeErrorPrompt(text);
}

int AskProbeQuestion(const std::string& text)
{
    // IDCANCEL is not IDNO, so outside the IDE ShowProbeErrorPrompt always raises the error.
    if (!UxUsingModeIsGUI())
        return IDCANCEL;
    return UxMessageBox(text.c_str(), DriverTitleText().c_str(), MB_ICONERROR | MB_YESNO, nullptr);
}

void ShowProbeErrorPrompt(const std::string& text)
{
    const std::string question = (ResFormat(JLinkText::ProbeErrorPrompt) % text).Str();
    // Only the answer No lets the operation go on; IDYES and IDCANCEL both throw the text.
    if (AskProbeQuestion(question) != IDNO)
        ThrowError(text);
}
