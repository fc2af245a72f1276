// First form of the reporters: every report goes to the host log or standard error.
#include "runtime/DbuMessages.h"

#include "runtime/ResString.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

namespace
{

DbuHostLogWriter hostLogWriter = nullptr;
int16_t pendingEntryResult = 0;

std::string FormatV(const char* format, va_list args)
{
    char buffer[2001];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

} // namespace

void SetHostLogWriter(DbuHostLogWriter writer) { hostLogWriter = writer; }

void WriteHostLog(int kind, const std::string& text)
{
    if (hostLogWriter)
        hostLogWriter(kind, text);
    else
        std::cerr << text << '\n';
}

std::string FlattenNewlines(const std::string& text)
{
    std::string flat = text;
    for (char& ch : flat)
        if (ch == '\n')
            ch = ' ';
    return flat;
}

void LogMessage(const std::string& text) { WriteHostLog(1, text); }
void LogMessageRes(uint32_t id) { LogMessage(LoadStr(id)); }
void LogMessageF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogMessage(FormatV(format, args));
    va_end(args);
}

int ReportWarning(const std::string& text)
{
    WriteHostLog(2, FlattenNewlines((ResFormat(25672u) % text).Str()));
    return 0;
}
int ReportWarningRes(uint32_t id) { return ReportWarning(LoadStr(id)); }
void ReportWarningF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportWarning(FormatV(format, args));
    va_end(args);
}
void ReportWarningDontAsk(const std::string&, const std::string& text) { ReportWarning(text); }
void ReportWarningDontAskRes(const std::string& key, uint32_t id) { ReportWarningDontAsk(key, LoadStr(id)); }

void ReportError(int level, const std::string& text)
{
    WriteHostLog(3, FlattenNewlines((ResFormat(25673u) % text).Str()));
    if (level != 4)
        throw DbuErrorException(level);
}
void ReportErrorRes(int level, uint32_t id) { ReportError(level, LoadStr(id)); }
void ReportErrorF(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    ReportError(level, text);
}
void ShowErrorMessage(const char* text) { WriteHostLog(3, FlattenNewlines((ResFormat(25674u) % text).Str())); }
void ThrowError(const std::string& text)
{
    ShowErrorMessage(text.c_str());
    throw DbuErrorException(1);
}
void ThrowErrorRes(uint32_t id) { ThrowError(LoadStr(id)); }
void ThrowErrorF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    ThrowError(text);
}
void ThrowErrorF2(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    ThrowError(text);
}
void ThrowSilentError() { throw DbuErrorException(0); }

void SetMessageBoxCaption(const std::string&) {}
void SetMessageBoxCaptionRes(uint32_t) {}
void SetDeferLogMessages(bool) {}
void SetDeferMessageBoxes(bool) {}
bool FlushDeferredMessages() { return false; }

void SetDriverErrorCode(bool fatal)
{
    if (pendingEntryResult == 0)
        pendingEntryResult = fatal ? -4 : -2;
}
bool FetchDriverErrorCode(int16_t& code, bool mark)
{
    code = pendingEntryResult;
    if (pendingEntryResult == 0)
        return false;
    if (mark && pendingEntryResult != 10)
        pendingEntryResult = 10;
    return true;
}
void ResetDriverErrorCode() { pendingEntryResult = 0; }
