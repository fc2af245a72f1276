/*
 * One atomic count of live marks; overlapping runs keep GeFlashLoaderRunning true until the last
 * mark is destroyed.
 */
#include "runtime/GeFlashLoaderRun.h"

#include <atomic>

namespace
{

std::atomic<int>& MarkCount()
{
    static std::atomic<int> count{0};
    return count;
}

} // namespace

GeFlashLoaderRunMark::GeFlashLoaderRunMark()
{
    ++MarkCount();
}

GeFlashLoaderRunMark::~GeFlashLoaderRunMark()
{
    --MarkCount();
}

bool GeFlashLoaderRunning()
{
    return MarkCount().load() > 0;
}
