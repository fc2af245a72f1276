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

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "etm3-ref-XXXXXX").string();
    if (mkdtemp(pattern.data()))
        path_ = pattern;
}

TempDir::~TempDir()
{
    if (!path_.empty())
        std::filesystem::remove_all(path_);
}

namespace
{
void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}
} // namespace

void WriteListerSnapshot(const std::filesystem::path& dir, const std::vector<uint8_t>& stream,
                         const ListerSnapshot& snapshot)
{
    WriteBytes(dir / "capture.bin", stream);
    WriteText(dir / "snapshot.ini", "[snapshot]\nversion=1.0\n\n[device_list]\ndevice0=cpu_0.ini\n"
                                    "device1=etm_0.ini\n\n[trace]\nmetadata=trace.ini\n");
    std::string core = "[device]\nname=cpu_0\nclass=core\ntype=" + snapshot.core + "\n\n[regs]\nPC=0x0\n";
    if (!snapshot.code.empty())
    {
        WriteBytes(dir / "code.bin", snapshot.code);
        core += "\n[dump1]\nfile=code.bin\naddress=" + Hex(snapshot.codeAddress) +
                "\nlength=" + Hex(static_cast<uint32_t>(snapshot.code.size())) + "\n";
    }
    WriteText(dir / "cpu_0.ini", core);
    WriteText(dir / "etm_0.ini", "[device]\nname=ETM_0\nclass=trace_source\ntype=ETM3.5\n\n[regs]\n"
                                 "ETMCR=" +
                                     Hex(snapshot.etmControl) + "\nETMCCER=0x00000000\nETMIDR=" +
                                     Hex(snapshot.etmId) + "\nETMTRACEIDR=" + Hex(snapshot.traceId) + "\n");
    WriteText(dir / "trace.ini",
              "[trace_buffers]\nbuffers=buffer0\n\n[buffer0]\nname=ETB_0\nfile=capture.bin\n"
              "format=coresight\n\n[source_buffers]\nETM_0=ETB_0\n\n"
              "[core_trace_sources]\ncpu_0=ETM_0\n");
}

std::string RunLister(const std::filesystem::path& dir, const std::string& options)
{
    std::string output;
    RunCommand("cd '" + dir.string() + "' && trc_pkt_lister -ss_dir . -logstdout " + options + " 2>&1",
               output);
    return output;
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
