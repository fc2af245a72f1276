/*
 * Each line goes to the host's log and, while one lives on this thread, to the newest collector.
 */
#include "flash/FlashLogLines.h"

#include "kernelapi/DkLog.h"

namespace
{

thread_local FlashLogCollector* t_flashLogCollector = nullptr;

void FlashLogLine(bool error, const std::string& text)
{
    if (error)
        LogError(text);
    else
        LogWarning(text);
    if (t_flashLogCollector)
        t_flashLogCollector->Add((error ? "error: " : "warning: ") + text);
}

} // namespace

void FlashLogWarning(const std::string& text)
{
    FlashLogLine(false, text);
}

void FlashLogError(const std::string& text)
{
    FlashLogLine(true, text);
}

// Collectors nest: each restores the one it replaced, so they must end in reverse order.
FlashLogCollector::FlashLogCollector() : outer_(t_flashLogCollector)
{
    t_flashLogCollector = this;
}

FlashLogCollector::~FlashLogCollector()
{
    t_flashLogCollector = outer_;
}
