/*
 * Builds the time stamp that starts each communication-log line by splitting the current time into
 * whole seconds and milliseconds, converting the seconds to local calendar time and printing both
 * fields.
 */
#include "stlink/Log.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace
{
constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
}

std::string FormatTimeStamp(const std::tm& local, unsigned milliseconds)
{
    const char* month = local.tm_mon >= 0 && local.tm_mon < 12 ? kMonths[local.tm_mon] : "???";
    char text[64];
    // The day is unpadded, hour, minute and second take two digits and milliseconds three; the
    // modulo keeps that last field at three digits whatever the caller passes.
    std::snprintf(text, sizeof text, "%s %u/%02u:%02u:%02u.%03u", month, static_cast<unsigned>(local.tm_mday),
                  static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                  static_cast<unsigned>(local.tm_sec), milliseconds % 1000);
    return text;
}

std::string TimeStamp()
{
    // The time-zone information is read once, at the first line.
    static std::once_flag zoneRead;
    std::call_once(zoneRead, [] { tzset(); });
    auto now = std::chrono::system_clock::now();
    auto sinceEpoch = now.time_since_epoch();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Both fields come from the same time point `now`, so the seconds and milliseconds describe
    // one instant.
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::tm local{};
    // localtime_r fills this call's own tm, so lines written from several threads do not share a
    // static result buffer.
    localtime_r(&seconds, &local);
    return FormatTimeStamp(local, static_cast<unsigned>(milliseconds));
}
