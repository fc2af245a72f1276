#include "RecordingProbeDriver.h"

#include "driver/TdTargetInfo.h"

RecordingProbeDriver& RecordingProbeDriver::Instance()
{
    static RecordingProbeDriver driver;
    return driver;
}

namespace
{
// This program registers its driver as a deliverable does.
const TdProbeDriverRegistration registration(RecordingProbeDriver::Instance(), TdDriverType::StLink);
} // namespace

void RecordingProbeDriver::Clear()
{
    log.clear();
    memory.clear();
    failing.clear();
    forcedResult = 0;
    halted = true;
    liveAccess = false;
}

uint8_t RecordingProbeDriver::At(uint64_t address) const
{
    const auto it = memory.find(address);
    return it == memory.end() ? 0 : it->second;
}

void RecordingProbeDriver::Fill(uint64_t address, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        memory[address + i] = bytes[i];
}

bool RecordingProbeDriver::Fails(uint64_t address, uint32_t count) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (failing.count(address + i))
            return true;
    return false;
}

int16_t RecordingProbeDriver::Read(const char* op, const DkLocation* location, uint32_t count,
                                   uint8_t* buffer)
{
    log.push_back({op, location->zone, location->address, count});
    if (forcedResult != 0)
        return forcedResult;
    if (Fails(location->address, count))
        return -1;
    for (uint32_t i = 0; i < count; ++i)
        buffer[i] = At(location->address + i);
    return 0;
}

int16_t RecordingProbeDriver::Write(const char* op, const DkLocation* location, uint32_t count,
                                    const uint8_t* data)
{
    log.push_back({op, location->zone, location->address, count});
    if (forcedResult != 0)
        return forcedResult;
    if (Fails(location->address, count))
        return -1;
    for (uint32_t i = 0; i < count; ++i)
        memory[location->address + i] = data[i];
    return 0;
}

void RecordingProbeDriver::BuildRegisterLayout()
{
    AddRegister(0x0, 4, 0, 0);
    AddRegister(0x4, 4, 4, 0);
    AddRegister(0x3C, 4, 8, 1);
}

void RecordingProbeDriver::FetchGroup(uint32_t group)
{
    fetchedGroups.push_back(group);
    const uint32_t first = group == 0 ? 0 : 8;
    const uint32_t count = group == 0 ? 8 : 4;
    std::vector<uint8_t> bytes;
    for (uint32_t offset = first; offset < first + count; ++offset)
    {
        const auto held = registerBytes.find(offset);
        bytes.push_back(held != registerBytes.end() ? held->second : static_cast<uint8_t>(0xA0 + offset));
    }
    StoreFetched(first, bytes.data(), count);
}

int16_t RecordingProbeDriver::ParseOptions(int argc, const char* const* argv)
{
    ++optionsParsed;
    std::vector<uint8_t> seen;
    for (int i = 0; i < argc; ++i)
        seen.push_back(argv[i] ? static_cast<uint8_t>(argv[i][0]) : 0);
    argvSeen.push_back(seen);
    return 0;
}
