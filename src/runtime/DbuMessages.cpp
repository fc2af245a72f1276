// The reporters, routed by the host's using mode: a message box in the IDE, the host log in
// interactive and testing use, the standard error stream in batch use, or the deferred queue.
#include "runtime/DbuMessages.h"

#include "runtime/ResString.h"

#include "norfra/UxDontAskMgr.h"
#include "norfra/UxGenerateMiniDumpReport.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"
#include "win/WinMessageBox.h"
#include "win/WinStdErr.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace
{

constexpr int kLogInfo = 1;
constexpr int kLogWarning = 2;
constexpr int kLogError = 3;

constexpr uint32_t kWarningTemplate = 25672;
constexpr uint32_t kErrorTemplate = 25673;
constexpr uint32_t kShownErrorTemplate = 25674;

constexpr int kLevelNoThrow = 4;
constexpr int16_t kResultFatal = -4;
constexpr int16_t kResultError = -2;
constexpr int16_t kResultNotNow = 10;

// The longest text a printf form reports.
constexpr size_t kMaxPrintfText = 2000;
constexpr const char* kTruncationMark = "...";

constexpr uint32_t kDontAskStyle = MB_ICONWARNING | kUxMessageBoxDontAskFlag;
constexpr int kDontAskCategoryNumber = 1;

// Process-wide message state. The lock only keeps the fields whole; it is never held while a
// text leaves for the host log, a box or a stream.
struct MessageState
{
    std::mutex mutex;
    std::string caption = "Driver";
    bool deferLogTexts = false;
    bool deferMessageBoxes = false;
    bool boxDeferred = false;
    std::vector<std::string> deferredTexts;
    int16_t pendingEntryResult = 0;
};

MessageState& State()
{
    static MessageState state;
    return state;
}

std::atomic<DbuHostLogWriter> hostLogWriter{nullptr};

bool IsBatch()
{
    return !UxUsingModeIsInteractive() && !UxUsingModeIsTesting();
}

std::string Formatted(uint32_t templateId, const std::string& text)
{
    return (ResFormat(templateId) % text).Str();
}

void WriteStdErrLine(const std::string& text)
{
    WinWriteStdErr(text + "\n");
}

std::string Caption()
{
    auto& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.caption;
}

void ShowBox(const std::string& text, uint32_t icon)
{
    MessageBoxA(nullptr, text.c_str(), Caption().c_str(), icon | MB_TASKMODAL | MB_SETFOREGROUND);
}

// Queues a warning when boxes are deferred; false when they are not.
bool DeferWarning(const std::string& formatted)
{
    auto& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.deferMessageBoxes)
        return false;
    state.boxDeferred = true;
    state.deferredTexts.push_back(formatted);
    return true;
}

// Queues a log text when log texts are deferred; false when they are not.
bool DeferLogText(const std::string& text)
{
    auto& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.deferLogTexts)
        return false;
    state.deferredTexts.push_back(text);
    return true;
}

// Cuts `text` back so that it does not end inside a UTF-8 sequence.
void TrimToCharacterBoundary(std::string& text)
{
    size_t end = text.size();
    size_t continuationBytes = 0;
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80 && continuationBytes < 3)
    {
        --end;
        ++continuationBytes;
    }
    if (end == 0)
        return;
    const auto lead = static_cast<unsigned char>(text[end - 1]);
    const size_t sequenceLength = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (sequenceLength > continuationBytes + 1)
        text.resize(end - 1);
}

// Formats by the printf rules. Answers false for a text longer than kMaxPrintfText characters
// (or one printf cannot produce), after asking for a mini-dump report; `text` then holds as
// much of it as fits, cut at a character boundary.
bool FormatPrintf(std::string& text, const char* format, va_list args)
{
    char buffer[kMaxPrintfText + 1];
    const int length = format ? std::vsnprintf(buffer, sizeof buffer, format, args) : 0;
    if (!format)
        buffer[0] = '\0';
    if (length >= 0 && static_cast<size_t>(length) <= kMaxPrintfText)
    {
        text.assign(buffer, static_cast<size_t>(length));
        return true;
    }
    text = length < 0 ? std::string() : std::string(buffer, kMaxPrintfText);
    TrimToCharacterBoundary(text);
    UxGenerateMiniDumpReport(length < 0 ? "a message could not be formatted"
                                        : "a message text is longer than 2000 characters");
    return false;
}

void LogInfo(const std::string& text)
{
    WriteHostLog(kLogInfo, text);
}
void LogWarning(const std::string& text)
{
    WriteHostLog(kLogWarning, FlattenNewlines(text));
}
void LogError(const std::string& text)
{
    WriteHostLog(kLogError, FlattenNewlines(text));
}

void ShowError(uint32_t templateId, const std::string& text)
{
    const std::string formatted = Formatted(templateId, text);
    if (IsBatch())
    {
        WriteStdErrLine(formatted);
        return;
    }
    if (UxUsingModeIsVT())
        ShowBox(formatted, MB_ICONERROR);
    LogError(formatted);
}

} // namespace

void SetHostLogWriter(DbuHostLogWriter writer)
{
    hostLogWriter = writer;
}

void WriteHostLog(int kind, const std::string& text)
{
    if (DbuHostLogWriter writer = hostLogWriter.load())
        writer(kind, text);
    else
        WriteStdErrLine(text);
}

std::string FlattenNewlines(const std::string& text)
{
    std::wstring wide = UxM2U(text);
    std::replace(wide.begin(), wide.end(), L'\n', L' ');
    return UxU2M(wide);
}

void LogMessage(const std::string& text)
{
    if (!IsBatch() && DeferLogText(text))
        return;
    LogInfo(text);
}

void LogMessageRes(uint32_t id)
{
    LogMessage(LoadStr(id));
}

void LogMessageF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text;
    const bool fits = FormatPrintf(text, format, args);
    va_end(args);
    if (fits)
        LogMessage(text);
}

int ReportWarning(const std::string& text)
{
    const std::string formatted = Formatted(kWarningTemplate, text);
    if (IsBatch())
    {
        WriteStdErrLine(formatted);
        return 0;
    }
    if (DeferWarning(formatted))
        return 0;
    if (UxUsingModeIsVT())
        ShowBox(formatted, MB_ICONWARNING);
    LogWarning(formatted);
    return 0;
}

int ReportWarningRes(uint32_t id)
{
    return ReportWarning(LoadStr(id));
}

void ReportWarningF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text;
    const bool fits = FormatPrintf(text, format, args);
    va_end(args);
    if (fits)
        ReportWarning(text);
}

void ReportWarningDontAsk(const std::string& categoryKey, const std::string& text)
{
    const std::string formatted = Formatted(kWarningTemplate, text);
    if (!UxUsingModeIsInteractive())
    {
        WriteStdErrLine(formatted);
        return;
    }
    if (DeferWarning(formatted))
        return;
    if (UxUsingModeIsVT())
    {
        const UxDontAskMgr::Category category(categoryKey, kDontAskCategoryNumber);
        UxMessageBox(formatted.c_str(), kDontAskStyle, &category);
    }
    LogWarning(formatted);
}

void ReportWarningDontAskRes(const std::string& categoryKey, uint32_t id)
{
    ReportWarningDontAsk(categoryKey, LoadStr(id));
}

void ReportError(int level, const std::string& text)
{
    ShowError(kErrorTemplate, text);
    if (level != kLevelNoThrow)
        throw DbuErrorException(level);
}

void ReportErrorRes(int level, uint32_t id)
{
    ReportError(level, LoadStr(id));
}

void ReportErrorF(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text;
    const bool fits = FormatPrintf(text, format, args);
    va_end(args);
    // An error is never dropped for its length: the caller relies on the throw.
    if (!fits)
        text += kTruncationMark;
    ReportError(level, text);
}

void ShowErrorMessage(const char* text)
{
    ShowError(kShownErrorTemplate, text ? text : "");
}

void ThrowError(const std::string& text)
{
    ShowErrorMessage(text.c_str());
    throw DbuErrorException(1);
}

void ThrowErrorRes(uint32_t id)
{
    ThrowError(LoadStr(id));
}

namespace
{

std::string ThrownErrorText(const char* format, va_list args)
{
    std::string text;
    // Level 1 says the error was shown, so an over-long text is shown cut short.
    if (!FormatPrintf(text, format, args))
        text += kTruncationMark;
    return text;
}

} // namespace

void ThrowErrorF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = ThrownErrorText(format, args);
    va_end(args);
    ThrowError(text);
}

void ThrowErrorF2(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = ThrownErrorText(format, args);
    va_end(args);
    ThrowError(text);
}

void ThrowSilentError()
{
    throw DbuErrorException(0);
}

void SetMessageBoxCaption(const std::string& caption)
{
    auto& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.caption = caption;
}

void SetMessageBoxCaptionRes(uint32_t id)
{
    SetMessageBoxCaption(LoadStr(id));
}

void SetDeferLogMessages(bool on)
{
    auto& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.deferLogTexts = on;
}

void SetDeferMessageBoxes(bool on)
{
    auto& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.deferMessageBoxes = on;
}

bool FlushDeferredMessages()
{
    std::vector<std::string> texts;
    bool hadWarning = false;
    {
        auto& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.deferredTexts.empty())
            return false;
        texts.swap(state.deferredTexts);
        hadWarning = state.boxDeferred;
        state.boxDeferred = false;
    }
    for (const auto& text : texts)
        LogInfo(text);
    return hadWarning;
}

void SetDriverErrorCode(bool fatal)
{
    auto& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.pendingEntryResult == 0)
        state.pendingEntryResult = fatal ? kResultFatal : kResultError;
}

bool FetchDriverErrorCode(int16_t& code, bool mark)
{
    auto& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    code = state.pendingEntryResult;
    if (state.pendingEntryResult == 0)
        return false;
    if (mark)
        state.pendingEntryResult = kResultNotNow;
    return true;
}

void ResetDriverErrorCode()
{
    auto& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.pendingEntryResult = 0;
}

int16_t EntryResultOfError(const DbuErrorException& error)
{
    SetDriverErrorCode(error.level == 1);
    int16_t code = 0;
    FetchDriverErrorCode(code, true);
    return code;
}
