// Loading and downloading the application, and the segments of what was loaded. The stand-in
// reads byte 0 of a load's flag record as "write the code to the target"; the other bytes and
// the extra words of the loading form are recorded and otherwise not looked at. Every load
// replaces the one before and becomes the current program at once.
#include "abi/DkSimpleCode.h"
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
    return KsHandle<int32_t>(
        DkKop_Download_OpC8, {KsArg::Str(file), Flags(flags), KsArg::Ptr(handle)}, -1,
        [&](KernelSim& sim) { return Load(sim, file, flags, handle); }, KsImageHold::Replaces);
}

int32_t LoadProgram(const char* file, uint32_t second, uint32_t third, const DkDownloadFlags* flags,
                    uint32_t* handle)
{
    return KsHandle<int32_t>(
        DkKop_Download_OpDC,
        {KsArg::Str(file), KsArg::Int(second), KsArg::Int(third), Flags(flags), KsArg::Ptr(handle)}, -1,
        [&](KernelSim& sim) { return Load(sim, file, flags, handle); }, KsImageHold::Replaces);
}

int32_t UnloadProgram(uint32_t handle)
{
    return KsHandle<int32_t>(
        DkKop_Download_OpCC, {KsArg::Int(handle)}, -1,
        [&](KernelSim& sim) { return KsUnloadProgram(sim, handle); }, KsImageHold::Replaces);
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

// The simple-code form of a program: every loaded segment a record of the code kind, and the
// entry point.
std::vector<uint8_t> SimpleCodeBytes(const KsProgramImage& program)
{
    constexpr uint8_t kCodeKind = 1;
    DkSimpleCodeEncoder encoder;
    uint32_t total = 0;
    for (const KsProgramSegment& segment : program.Segments())
        total += static_cast<uint32_t>(segment.bytes.size());
    encoder.Header(0, total, 0);
    for (const KsProgramSegment& segment : program.Segments())
        encoder.Record(kCodeKind, 0, static_cast<uint32_t>(segment.address),
                       static_cast<uint32_t>(segment.bytes.size()), segment.bytes.data());
    encoder.Entry(static_cast<uint32_t>(program.EntryPoint()), kCodeKind);
    return encoder.End();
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
