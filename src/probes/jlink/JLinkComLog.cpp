/*
 * Writes the J-Link communication log under one mutex. Each public call locks the mutex, then
 * WriteLocked assembles fragments into lines, prefixes each line with the milliseconds since its
 * first fragment, and rolls over to a numbered file past the byte limit. Put and ElapsedMs run
 * only under that lock. Text written before Open, or after Close, is dropped.
 */
#include "jlink/JLinkComLog.h"

#include "driver/TdTicks.h"
#include "jlink/JLinkTexts.h"
#include "runtime/ResString.h"
#include "win/WinTicks.h"

#include <cstring>
#include <ctime>

namespace
{
using TdTicks::kTickMask;
constexpr uint64_t kTickWrap = uint64_t{1} << 31;
} // namespace

JLinkComLog::JLinkComLog(uint64_t rollOverBytes) : rollOverBytes_(rollOverBytes) {}

JLinkComLog::~JLinkComLog()
{
    if (file_)
        std::fclose(file_);
}

bool JLinkComLog::CreateFile(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "w");
    // An empty current path means no file is open; the "w" mode truncates any file already at the
    // path.
    currentPath_ = file_ ? path : std::string();
    return file_ != nullptr;
}

bool JLinkComLog::Open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    basePath_ = path;
    // basePath_ is replaced even on this branch, so later roll-over files take the new name while
    // the open file stays.
    if (file_ || path.empty())
    {
        static constexpr char kRestarted[] = "**** Logging restarted ???\n";
        WriteLocked(kRestarted, sizeof kRestarted - 1);
        return false;
    }
    rollOverCount_ = 0;
    byteTotal_ = 0;
    pending_.clear();
    prefixWritten_ = false;
    return CreateFile(path);
}

void JLinkComLog::Write(const char* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLocked(text, std::strlen(text));
}

void JLinkComLog::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_)
        return;
    WriteLocked("\n", 1);
    WriteLocked("Closed\n", 7);
    // Checked again because the two writes above may roll over and fail to create the next file,
    // which leaves file_ null.
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    currentPath_.clear();
}

bool JLinkComLog::IsOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return file_ != nullptr;
}

std::string JLinkComLog::CurrentPath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return currentPath_;
}

void JLinkComLog::Put(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

uint64_t JLinkComLog::ElapsedMs()
{
    const uint32_t tick = GetTickCount() & kTickMask;
    if (clockStarted_ && tick < lastTick_)
        ++wraps_;
    clockStarted_ = true;
    lastTick_ = tick;
    // Example: with lastTick_ at 2^31 - 10 and a new tick of 5, wraps_ becomes 1 and the result is
    // 2^31 + 5, so times keep increasing across a wrap.
    return wraps_ * kTickWrap + tick;
}

void JLinkComLog::WriteLocked(const char* text, size_t length)
{
    if (!file_)
        return;
    byteTotal_ += length;
    // Only text bytes are counted, not prefixes. When the next file cannot be created, file_ stays
    // null and later writes are dropped.
    if (byteTotal_ > rollOverBytes_)
    {
        if (!noteLoaded_)
        {
            rollOverNote_ = LoadStr(JLinkText::LogContinued);
            noteLoaded_ = true;
        }
        Put(rollOverNote_);
        std::fclose(file_);
        file_ = nullptr;
        ++rollOverCount_;
        if (!CreateFile(basePath_ + "_" + std::to_string(rollOverCount_)))
            return;
        byteTotal_ = 0;
    }
    // The line's clock starts at its first fragment, so the prefix shows how long the line took to
    // arrive.
    if (pending_.empty() && !prefixWritten_)
        lineStartMs_ = ElapsedMs();
    if (length == 0)
        return;

    // %.4llu pads the value to at least four digits: 7 ms gives "(0007) ".
    auto prefix = [this]
    {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "(%.4llu) ",
                      static_cast<unsigned long long>(ElapsedMs() - lineStartMs_));
        return std::string(stamp);
    };
    // Example: "abc" and then "def\n" give one Put of "(0003) abcdef\n" if 3 ms pass between them.
    // A newline inside a fragment does not end a line.
    if (text[length - 1] == '\n')
    {
        std::string line = prefixWritten_ ? std::string() : prefix();
        line += pending_;
        line.append(text, length);
        Put(line);
        pending_.clear();
        prefixWritten_ = false;
        return;
    }
    if (pending_.size() + length <= kPendingCapacity)
    {
        pending_.append(text, length);
        return;
    }
    // The line is longer than what is kept back: what has come so far goes out now.
    std::string part = prefixWritten_ ? std::string() : prefix();
    part += pending_;
    part.append(text, length);
    Put(part);
    pending_.clear();
    prefixWritten_ = true;
}

JLinkComLog& TheJLinkComLog()
{
    static JLinkComLog log;
    return log;
}

void WriteJLinkComLog(const char* text) noexcept
{
    try
    {
        TheJLinkComLog().Write(text);
    }
    catch (...)
    {
        // Called inside the library's frames: a line that cannot be written is lost.
    }
}

std::string JLinkComLogStartLine()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char started[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(started, sizeof started, "Logging started @ %.4d-%.2d-%.2d %.2d:%.2d\n", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min);
    return started;
}
