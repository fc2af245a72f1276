/*
 * Writes through one mutex-guarded sink whose stream pointer, when null, means std::cerr; the lock
 * covers both the write and the flush.
 */
#include "win/WinStdErr.h"

#include <iostream>
#include <mutex>

namespace
{

struct StdErrSink
{
    std::mutex mutex;
    std::ostream* stream = nullptr;
};

StdErrSink& Sink()
{
    static StdErrSink sink;
    return sink;
}

} // namespace

void WinWriteStdErr(const std::string& text)
{
    auto& sink = Sink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    // The stream is chosen under the lock on each write, so a redirect applies from the next write
    // on.
    std::ostream& stream = sink.stream ? *sink.stream : std::cerr;
    stream << text;
    stream.flush();
}

void WinSetStdErrStream(std::ostream* stream)
{
    auto& sink = Sink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    sink.stream = stream;
}
