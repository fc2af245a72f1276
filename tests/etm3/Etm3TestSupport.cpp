#include "Etm3TestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace etm3test
{

std::vector<uint8_t> Frames(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& sources)
{
    std::vector<uint8_t> stream;
    for (const auto& [id, data] : sources)
    {
        if (data.empty())
            continue;
        size_t next = 0;
        do
        {
            std::array<uint8_t, 16> frame{};
            uint8_t auxiliary = 0;
            frame[0] = static_cast<uint8_t>((id << 1) | 1);
            bool idle = false;
            for (size_t position = 1; position < 15; ++position)
            {
                const size_t left = data.size() - std::min(next, data.size());
                if (position % 2 == 1)
                {
                    frame[position] = idle || left == 0 ? 0 : data[next++];
                }
                else if (idle || left == 0)
                {
                    // The rest of the frame goes to source 0, which nobody reads.
                    frame[position] = idle ? 0 : 0x01;
                    idle = true;
                }
                else if (left == 1 && position < 14)
                {
                    // The last byte after a delayed switch to source 0, so that no padding
                    // follows it in its own source.
                    frame[position] = 0x01;
                    auxiliary |= static_cast<uint8_t>(1 << (position / 2));
                    frame[++position] = data[next++];
                    idle = true;
                }
                else
                {
                    const uint8_t byte = data[next++];
                    frame[position] = static_cast<uint8_t>(byte & 0xFE);
                    auxiliary |= static_cast<uint8_t>((byte & 1) << (position / 2));
                }
            }
            frame[15] = auxiliary;
            stream.insert(stream.end(), frame.begin(), frame.end());
        } while (next < data.size());
    }
    return stream;
}

std::vector<uint8_t> CaptureOf(const std::vector<uint8_t>& stream, bool withSync)
{
    std::vector<uint8_t> capture(stream.rbegin(), stream.rend());
    if (withSync)
        for (const uint8_t byte : {0x7F, 0xFF, 0xFF, 0xFF})
            capture.push_back(byte);
    return capture;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string SharedTestData(const std::string& relative)
{
    return std::string(ZEL_PUBLIC_TESTDATA) + "/" + relative;
}

bool RunCommand(const std::string& command, std::string& output)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return false;
    std::array<char, 4096> chunk{};
    size_t got = 0;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0)
        output.append(chunk.data(), got);
    return true;
}

bool HaveTool(const std::string& name)
{
    std::string output;
    return RunCommand("command -v " + name + " 2>/dev/null", output) && !output.empty();
}

std::string AtomsOf(const std::vector<TdEtm3TraceItem>& items)
{
    std::string atoms;
    for (const TdEtm3TraceItem& item : items)
    {
        if ((item.kind & 0x0F) != kEtm3Instruction)
            continue;
        atoms += (item.kind & kEtm3NotExecuted) != 0 ? 'N' : 'E';
    }
    return atoms;
}

} // namespace etm3test
