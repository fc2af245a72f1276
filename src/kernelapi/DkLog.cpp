/*
 * Writes the driver's lines to the kernel's log and passes the kernel's own log lines on to every
 * live DkLoggingSubscriber. Log fetches the write operation on each call and uses standard error
 * until the kernel is bound. InstallKernelLogWriter sends the runtime's reporters down the same
 * path. Subscribers join a function-local list when constructed and leave it when destroyed.
 */
#include "kernelapi/DkLog.h"

#include "kernelapi/internal/DkKernelCall.h"
#include "runtime/DbuMessages.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace
{

int NormalizedKind(int64_t kind)
{
    // Kinds outside 1 to 3, such as 7 or -1, become user lines (0).
    return kind >= DkLogInformation && kind <= DkLogError ? static_cast<int>(kind) : DkLogUser;
}

std::vector<DkLoggingSubscriber*>& LoggingSubscribers()
{
    // Being a function-local static, the list exists before the first subscriber is constructed,
    // even during static initialization.
    static std::vector<DkLoggingSubscriber*> subscribers;
    return subscribers;
}

void WriteToKernelLog(int kind, const std::string& text)
{
    Log(kind, text);
}

} // namespace

void Log(int kind, const std::string& text)
{
    const auto write = KernelOp<DkKopFn_Log_Write>(DkKop_Log_Write);
    if (!write)
    {
        // Nothing is lost before the kernel is bound.
        std::cerr << text << '\n';
        return;
    }
    write(static_cast<uint32_t>(NormalizedKind(kind)), text.c_str());
}

void LogUser(const std::string& text)
{
    Log(DkLogUser, text);
}
void LogInfo(const std::string& text)
{
    Log(DkLogInformation, text);
}
void LogWarning(const std::string& text)
{
    Log(DkLogWarning, text);
}
void LogError(const std::string& text)
{
    Log(DkLogError, text);
}

void InstallKernelLogWriter()
{
    SetHostLogWriter(&WriteToKernelLog);
}

DkLoggingSubscriber::DkLoggingSubscriber()
{
    LoggingSubscribers().push_back(this);
}

DkLoggingSubscriber::~DkLoggingSubscriber()
{
    auto& subscribers = LoggingSubscribers();
    // Erase-remove drops every occurrence of this pointer.
    subscribers.erase(std::remove(subscribers.begin(), subscribers.end(), this), subscribers.end());
}

void DispatchKernelLog(uint32_t kind, const char* text)
{
    const int normalized = NormalizedKind(kind);
    // A null text is passed on as an empty line.
    const std::string line = text ? text : "";
    // By index: an OnLog that removes a subscriber shortens the list instead of invalidating
    // the walk.
    auto& subscribers = LoggingSubscribers();
    for (size_t i = 0; i < subscribers.size(); ++i)
        subscribers[i]->OnLog(normalized, line);
}
