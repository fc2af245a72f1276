#pragma once
// The driver's one road for telling the user something and for failing.
#include <cstdint>
#include <string>

// The driver's error exception. Level 1: fatal error, already shown; 2: error already
// shown; 0: silent error.
class DbuErrorException
{
public:
    explicit DbuErrorException(int32_t level) : level(level) {}
    int32_t level;
};

// Where host-log lines go (kinds: 1 information, 2 warning, 3 error). The kernel binding
// installs the writer that reaches the host's log; until then lines go to standard error.
using DbuHostLogWriter = void (*)(int kind, const std::string& text);
void SetHostLogWriter(DbuHostLogWriter writer);
void WriteHostLog(int kind, const std::string& text);

void LogMessage(const std::string& text);
void LogMessageF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogMessageRes(uint32_t id);

int ReportWarning(const std::string& text);
void ReportWarningF(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ReportWarningRes(uint32_t id);
void ReportWarningDontAsk(const std::string& categoryKey, const std::string& text);
void ReportWarningDontAskRes(const std::string& categoryKey, uint32_t id);

void ReportError(int level, const std::string& text);
void ReportErrorF(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ReportErrorRes(int level, uint32_t id);
void ShowErrorMessage(const char* text);
[[noreturn]] void ThrowError(const std::string& text);
[[noreturn]] void ThrowErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ThrowErrorF2(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ThrowErrorRes(uint32_t id);
[[noreturn]] void ThrowSilentError();

void SetMessageBoxCaption(const std::string& caption);
void SetMessageBoxCaptionRes(uint32_t id);
std::string FlattenNewlines(const std::string& text);

// While a download runs warnings are queued instead of shown; FlushDeferredMessages writes the
// queue to the host log as information and answers whether a warning was among it.
void SetDeferLogMessages(bool on);
void SetDeferMessageBoxes(bool on);
bool FlushDeferredMessages();

// The pending entry result: 0 none, -4 or -2 an error no entry has returned yet, 10 an error
// already returned.
void SetDriverErrorCode(bool fatal);
bool FetchDriverErrorCode(int16_t& code, bool mark);
void ResetDriverErrorCode();
// What an entry returns for an error it caught: records it as pending (fatal for level 1) and
// answers the pending value, marking it so that later entries answer 10 until the next reset.
int16_t EntryResultOfError(const DbuErrorException& error);
