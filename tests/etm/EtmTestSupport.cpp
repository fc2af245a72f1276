/*
 * Gives the recording port its trace calls. Each call is logged as text, and control commands
 * answer from the scripted capacities, sample count and regions. Reads copy from the scripted
 * buffer and stop early when a stall index is set. Lines then picks logged calls by prefix for the
 * tests to check.
 */
#include "EtmTestSupport.h"

#include "trace/etm/TdEtmTypes.h"

#include <algorithm>
#include <cstring>

namespace etmtest
{

int32_t RecordingPort::TraceControl(uint32_t command, void* argument)
{
    uint32_t value = 0;
    // The region query's argument is a whole structure, so only the other commands have their
    // first four bytes read for the log.
    if (argument && command != TdTraceCommand::RegionProperties)
        std::memcpy(&value, argument, sizeof value);
    log.push_back(Text("C %u", command) +
                  (command == TdTraceCommand::SetCapacity || command == TdTraceCommand::SetFormat
                       ? Text(" 0x%X", value)
                       : std::string()));
    auto answer = [argument](uint32_t result)
    {
        if (argument)
            std::memcpy(argument, &result, sizeof result);
    };
    switch (command)
    {
    case TdTraceCommand::MinimumCapacity:
        answer(minimumCapacity);
        break;
    case TdTraceCommand::MaximumCapacity:
        answer(maximumCapacity);
        break;
    case TdTraceCommand::SampleCount:
        answer(sampleCount);
        break;
    case TdTraceCommand::RegionCount:
        answer(static_cast<uint32_t>(regions.size()));
        break;
    case TdTraceCommand::RegionProperties:
    {
        TdTraceRegionProperties properties;
        std::memcpy(&properties, argument, sizeof properties);
        // A region index past the scripted list fails with -1 and leaves the argument as it was.
        if (properties.index >= regions.size())
            return -1;
        const Region& region = regions[properties.index];
        properties.count = region.count;
        properties.offset = region.offset;
        properties.serial = region.serial;
        std::memcpy(argument, &properties, sizeof properties);
        break;
    }
    default:
        break;
    }
    return 0;
}

int32_t RecordingPort::TraceRead(void* samples, uint32_t first, uint32_t& count)
{
    log.push_back(Text("T %u", first) + Text(" %u", count));
    const size_t held = buffer.size();
    const size_t from = std::min<size_t>(first, held);
    size_t delivered = std::min<size_t>(count, held - from);
    // A stall index cuts the read short: with ten samples held, first 4, count 8 and stall 7,
    // delivery is min(8, 6) = 6, cut to 3. A stall at or before first delivers 0.
    if (readStallsAt)
        delivered = *readStallsAt > from ? std::min<size_t>(delivered, *readStallsAt - from) : 0;
    std::memcpy(samples, buffer.data() + from, delivered * sizeof(TdEtmSample));
    count = static_cast<uint32_t>(delivered);
    return 0;
}

std::vector<std::string> RecordingPort::Lines(const std::string& prefix) const
{
    std::vector<std::string> lines;
    for (const std::string& line : log)
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    return lines;
}

} // namespace etmtest
