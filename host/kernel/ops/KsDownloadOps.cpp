// Loading and downloading the application, and the segments of what was loaded. The stand-in
// reads byte 0 of a load's flag record as "write the code to the target"; the other bytes and
// the extra words of the loading form are recorded and otherwise not looked at. Every load
// replaces the one before and becomes the current program at once.
#include "image/ImZoneTable.h"
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/KsProgramLoader.h"

#include "kernel/model/KsProgramImage.h"

#include <cstring>
#include <fstream>

namespace
{

KsArg Flags(const DkDownloadFlags* flags)
{
    if (!flags)
        return KsArg::Ptr(nullptr);
    std::string bytes;
    for (uint8_t flag : flags->bytes)
        bytes += static_cast<char>('0' + (flag != 0 ? 1 : 0));
    return KsArg::Str(bytes.c_str());
}

int32_t Load(KernelSim& sim, const char* file, const DkDownloadFlags* flags, uint32_t* handle)
{
    if (!file || !flags || !handle)
        return -1;
    const KsLoadOutcome outcome = KsLoadProgram(sim, file, flags->bytes[0] != 0);
    *handle = outcome.handle;
    return outcome.status;
}

int32_t DownloadProgram(const char* file, const DkDownloadFlags* flags, uint32_t* handle)
{
    return KsHandle<int32_t>(DkKop_Download_OpC8, {KsArg::Str(file), Flags(flags), KsArg::Ptr(handle)}, -1,
                             [&](KernelSim& sim) { return Load(sim, file, flags, handle); });
}

int32_t LoadProgram(const char* file, uint32_t second, uint32_t third, const DkDownloadFlags* flags,
                    uint32_t* handle)
{
    return KsHandle<int32_t>(
        DkKop_Download_OpDC,
        {KsArg::Str(file), KsArg::Int(second), KsArg::Int(third), Flags(flags), KsArg::Ptr(handle)}, -1,
        [&](KernelSim& sim) { return Load(sim, file, flags, handle); });
}

int32_t UnloadProgram(uint32_t handle)
{
    return KsHandle<int32_t>(DkKop_Download_OpCC, {KsArg::Int(handle)}, -1,
                             [&](KernelSim& sim) { return KsUnloadProgram(sim, handle); });
}

// The one program held is always the current one: activating it succeeds, any other handle
// is unknown.
int32_t ActivateProgram(uint32_t handle)
{
    return KsHandle<int32_t>(DkKop_Download_Load, {KsArg::Int(handle)}, -1,
                             [&](KernelSim& sim) { return sim.Programs().Find(handle) ? 0 : -1; });
}

// The size of segment `index` of a load, 0 past the last; with room given, its location and
// bytes are filled too.
uint32_t ImageGetSegment(uint32_t image, uint32_t index, DkLocation* location, uint8_t* bytes)
{
    return KsHandle<uint32_t>(DkKop_Image_GetSegment,
                              {KsArg::Int(image), KsArg::Int(index), KsArg::Ptr(location), KsArg::Ptr(bytes)},
                              0,
                              [&](KernelSim& sim) -> uint32_t
                              {
                                  const std::optional<KsProgramLoad> load = sim.Programs().Find(image);
                                  if (!load || index >= load->program->Segments().size())
                                      return 0;
                                  const KsProgramSegment& segment = load->program->Segments()[index];
                                  if (location)
                                      *location = DkLocation{ImZoneMemory, 0, segment.address};
                                  if (bytes)
                                      std::memcpy(bytes, segment.bytes.data(), segment.bytes.size());
                                  return static_cast<uint32_t>(segment.bytes.size());
                              });
}

// The simple-code form of a program: every loaded segment a record of the code kind, the entry
// point, big-endian numbers, and a last word that makes the sum of all bytes 0.
std::vector<uint8_t> SimpleCodeBytes(const KsProgramImage& program)
{
    std::vector<uint8_t> bytes;
    uint32_t sum = 0;
    auto byte = [&](uint8_t value)
    {
        bytes.push_back(value);
        sum += value;
    };
    auto word = [&](uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            byte(static_cast<uint8_t>(value >> shift));
    };
    for (const uint8_t magic : {uint8_t{0x7F}, uint8_t{'Z'}, uint8_t{'E'}, uint8_t{'L'}})
        byte(magic);
    uint32_t total = 0;
    for (const KsProgramSegment& segment : program.Segments())
        total += static_cast<uint32_t>(segment.bytes.size());
    word(0);
    word(total);
    byte(0), byte(0);
    constexpr uint8_t kCodeKind = 1;
    for (const KsProgramSegment& segment : program.Segments())
    {
        byte(1); // a data record
        byte(kCodeKind);
        byte(0), byte(0);
        word(static_cast<uint32_t>(segment.address));
        word(static_cast<uint32_t>(segment.bytes.size()));
        for (uint8_t value : segment.bytes)
            byte(value);
    }
    byte(2); // the entry point
    word(static_cast<uint32_t>(program.EntryPoint()));
    byte(kCodeKind);
    byte(3); // the end
    word(0u - sum);
    return bytes;
}

int32_t ConvertToSimpleCode(const char* source, const char* simpleCodeFile, uint32_t flags)
{
    return KsHandle<int32_t>(
        DkKop_Download_OpC4, {KsArg::Str(source), KsArg::Str(simpleCodeFile), KsArg::Int(flags)}, -1,
        [&](KernelSim&) -> int32_t
        {
            if (!source || !simpleCodeFile)
                return -1;
            std::string reason;
            const std::unique_ptr<KsProgramImage> program = KsProgramImage::Read(source, reason);
            if (!program)
                return -1;
            const std::vector<uint8_t> bytes = SimpleCodeBytes(*program);
            std::ofstream out(simpleCodeFile, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            return out.good() ? 0 : -1;
        });
}

} // namespace

void KsRegisterDownloadOps(KsOpRegistry& registry)
{
    KS_OP(registry, Download_OpC4, ConvertToSimpleCode);
    KS_OP(registry, Download_OpC8, DownloadProgram);
    KS_OP(registry, Download_OpDC, LoadProgram);
    KS_OP(registry, Download_OpCC, UnloadProgram);
    KS_OP(registry, Download_Load, ActivateProgram);
    KS_OP(registry, Image_GetSegment, ImageGetSegment);
}
