#pragma once
// The driver's lines in the host's log, and the subscribers that hear the kernel's log.
#include <cstdint>
#include <string>

enum DkLogKind : int
{
    DkLogUser = 0,
    DkLogInformation = 1,
    DkLogWarning = 2,
    DkLogError = 3,
};

void LogUser(const std::string& text);
void LogInfo(const std::string& text);
void LogWarning(const std::string& text);
void LogError(const std::string& text);
// Kinds 1 to 3 are kept; any other kind is written as a user line.
void Log(int kind, const std::string& text);

// Routes the runtime's reporters to the kernel's log (done when the kernel is bound).
void InstallKernelLogWriter();

// A driver object that hears every line the kernel logs, from construction to destruction.
class DkLoggingSubscriber
{
public:
    DkLoggingSubscriber();
    virtual ~DkLoggingSubscriber();
    DkLoggingSubscriber(const DkLoggingSubscriber&) = delete;
    DkLoggingSubscriber& operator=(const DkLoggingSubscriber&) = delete;

    virtual void OnLog(int kind, const std::string& text) = 0;
};

// Callback entry 16.
void DispatchKernelLog(uint32_t kind, const char* text);
