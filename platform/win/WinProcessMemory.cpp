/*
 * Reads the resident set through a replaceable source held in an atomic pointer. The default
 * source loads /proc/self/status whole and passes it to WinParseResidentBytes, which looks for the
 * first line starting "VmRSS:" and converts its kB figure to bytes.
 */
#include "win/WinProcessMemory.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace
{

bool WinStatusResidentBytes(uint64_t& bytes)
{
    std::ifstream file("/proc/self/status");
    if (!file)
        return false;
    const std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return WinParseResidentBytes(status, bytes);
}

std::atomic<WinProcessMemorySource> processMemorySource{&WinStatusResidentBytes};

} // namespace

bool WinGetProcessResidentBytes(uint64_t& bytes)
{
    // The pointer is loaded atomically, so a concurrent replacement gives either the old source or
    // the new one.
    return processMemorySource.load()(bytes);
}

void WinSetProcessMemorySource(WinProcessMemorySource source)
{
    processMemorySource.store(source ? source : &WinStatusResidentBytes);
}

bool WinParseResidentBytes(std::string_view status, uint64_t& bytes)
{
    constexpr std::string_view kKey = "VmRSS:";
    size_t line = 0;
    while (line < status.size())
    {
        // The last line may have no newline, and end is then the text's size.
        const size_t end = std::min(status.find('\n', line), status.size());
        const std::string_view text = status.substr(line, end - line);
        line = end + 1;
        if (text.substr(0, kKey.size()) != kKey)
            continue;
        size_t at = kKey.size();
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        uint64_t kilobytes = 0;
        bool digits = false;
        for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        {
            const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
            // Stops before kilobytes * 10 + digit could pass max / 1024, so the multiplication by
            // 1024 below cannot overflow.
            if (kilobytes > (std::numeric_limits<uint64_t>::max() / 1024 - digit) / 10)
                return false;
            kilobytes = kilobytes * 10 + digit;
            digits = true;
        }
        // "VmRSS:   123456 kB" gives 126418944 bytes; a missing number or unit fails at once
        // rather than moving on to later lines.
        if (!digits || text.substr(at).find("kB") == std::string_view::npos)
            return false;
        bytes = kilobytes * 1024;
        return true;
    }
    return false;
}
