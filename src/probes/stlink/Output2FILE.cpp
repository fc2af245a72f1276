/*
 * Keeps the log's only FILE handle and its mutex in a function-local static created at first use.
 * Every entry point takes that mutex before touching the handle, so opening, closing, checking and
 * writing exclude one another.
 */
#include "stlink/Output2FILE.h"

#include <cstdio>
#include <mutex>

namespace
{
struct LogFile
{
    std::mutex mutex;
    std::FILE* file = nullptr;
};

LogFile& TheLogFile()
{
    static LogFile logFile;
    return logFile;
}
} // namespace

bool Output2FILE::Open(const std::string& path)
{
    auto& log = TheLogFile();
    std::lock_guard lock(log.mutex);
    // Reopening closes the earlier file first, so only one handle is held at a time.
    if (log.file)
        std::fclose(log.file);
    log.file = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    return log.file != nullptr;
}

void Output2FILE::Close()
{
    auto& log = TheLogFile();
    std::lock_guard lock(log.mutex);
    if (log.file)
        std::fclose(log.file);
    log.file = nullptr;
}

bool Output2FILE::IsOpen()
{
    auto& log = TheLogFile();
    std::lock_guard lock(log.mutex);
    return log.file != nullptr;
}

void Output2FILE::Output(const std::string& text)
{
    auto& log = TheLogFile();
    std::lock_guard lock(log.mutex);
    if (!log.file)
        return;
    std::fprintf(log.file, "%s", text.c_str());
    // Each line is pushed out of the stdio buffer at once rather than waiting for Close.
    std::fflush(log.file);
}
