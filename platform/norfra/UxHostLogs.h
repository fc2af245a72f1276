#pragma once
// The library's logs as the host program reaches them without a window: each log that exists
// enters itself here under a short name while it lives, and the host lists them with their
// entry counts and switches their recording through its door.
#include <cstdint>
#include <string>

class UxHostLog
{
public:
    virtual uint64_t RetainedEntries() const = 0;
    virtual bool IsRecording() const = 0;
    // Answers whether the log records afterwards.
    virtual bool SetRecording(bool on) = 0;
    // What the listing shows after the count, on the same line (empty: nothing).
    virtual std::string Details() const { return {}; }

protected:
    ~UxHostLog() = default;
};

// Enters the log (a log of that name is replaced); it stays until removed.
void UxAddHostLog(const std::string& name, UxHostLog* log);
// Removes the log if it is still the one entered; a listing that runs meanwhile finishes first.
void UxRemoveHostLog(const std::string& name, const UxHostLog* log);
// One line per log, by name: "<name>\t<on|off>\t<entries>\n", or with the log's details
// "<name>\t<on|off>\t<entries>\t<details>\n".
std::string UxHostLogsText();
// 0 when the log records (on) or does not (off) afterwards as asked, 1 when it refused, -1 when
// there is no log of that name.
int32_t UxSetHostLogRecording(const std::string& name, bool on);
