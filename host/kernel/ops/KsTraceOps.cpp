// What the trace pipeline asks of the kernel beyond symbols and memory: disassembly of an
// address of the image and of an instruction word given by value (by an independent
// disassembler, Thumb code of an M-profile core), and the per-project settings file, named
// after the loaded image (before one is loaded, after the project's program) with ".ini". The
// disassembly options are not interpreted; one instruction is disassembled per call, as
// "<encoding> <mnemonic> <operands>".
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/ops/KsArgs.h"

#include <capstone/capstone.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

namespace
{

// The text of the instruction whose bytes are given, and its length; 0 when it does not decode.
size_t DisassembleBytes(const uint8_t* bytes, size_t count, uint64_t address, std::string& text)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    csh handle = 0;
    if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &handle) != CS_ERR_OK)
        return 0;
    cs_insn* instruction = nullptr;
    size_t length = 0;
    if (cs_disasm(handle, bytes, count, address, 1, &instruction) == 1)
    {
        length = instruction->size;
        char encoding[16] = {};
        if (length == 2)
            std::snprintf(encoding, sizeof encoding, "%04X", bytes[0] | bytes[1] << 8);
        else
            std::snprintf(encoding, sizeof encoding, "%04X%04X", bytes[0] | bytes[1] << 8,
                          bytes[2] | bytes[3] << 8);
        text = std::string(encoding) + " " + instruction->mnemonic;
        if (instruction->op_str[0] != '\0')
            text += std::string(" ") + instruction->op_str;
        cs_free(instruction, 1);
    }
    cs_close(&handle);
    return length;
}

int32_t Deliver(const std::string& text, size_t length, const DkLocation* location, char* buffer,
                uint32_t size, DkLocation* next)
{
    if (buffer && size > 0)
    {
        const size_t copied = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    if (next && location)
        *next = {location->zone, 0, location->address + (length ? length : 2)};
    return length ? 0 : -1;
}

int32_t Disassemble(const DkLocation* location, DkHandle context, const DkDisasmOptions* options,
                    char* buffer, uint32_t size, DkLocation* next)
{
    return KsHandle<int32_t>(DkKop_Disasm_Disassemble,
                             {Loc(location), KsArg::Int(context), KsArg::Ptr(options), KsArg::Ptr(buffer),
                              KsArg::Int(size), KsArg::Ptr(next)},
                             -1,
                             [&](KernelSim& sim)
                             {
                                 const ImImage* image = sim.Target().Image();
                                 std::string text;
                                 size_t length = 0;
                                 uint8_t bytes[4] = {};
                                 if (image && location && location->zone == 0 &&
                                     image->ReadInitialBytes(location->address, bytes, 2))
                                 {
                                     const bool both =
                                         image->ReadInitialBytes(location->address + 2, bytes + 2, 2);
                                     length = DisassembleBytes(bytes, both ? 4 : 2, location->address, text);
                                 }
                                 return Deliver(text, length, location, buffer, size, next);
                             });
}

int32_t DisassembleBuffer(const DkLocation* location, uint32_t value, const DkDisasmOptions* options,
                          char* buffer, uint32_t size, DkLocation* next)
{
    return KsHandle<int32_t>(
        DkKop_Disasm_DisassembleBuf,
        {Loc(location), KsArg::Int(value), KsArg::Ptr(options), KsArg::Ptr(buffer), KsArg::Int(size),
         KsArg::Ptr(next)},
        -1,
        [&](KernelSim&)
        {
            // The word as the target holds it: little-endian.
            const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
            std::string text;
            const size_t length =
                DisassembleBytes(bytes, sizeof bytes, location ? location->address : 0, text);
            return Deliver(text, length, location, buffer, size, next);
        });
}

// The answer stays the kernel's; it lasts until the same thread asks again.
const char* SettingsFile()
{
    return KsHandle<const char*>(
        DkKop_Session_GetSettingsFile, {}, nullptr,
        [](KernelSim& sim) -> const char*
        {
            thread_local std::string file;
            const ImImage* image = sim.Target().Image();
            const std::string program = image ? image->Path() : sim.Model().ProjectProgram();
            if (program.empty())
                return nullptr;
            std::filesystem::path path = std::filesystem::path(program).replace_extension(".ini");
            if (const std::string folder = sim.Model().SettingsFolder(); !folder.empty())
                path = std::filesystem::path(folder) / path.filename();
            file = path.string();
            return file.c_str();
        });
}

} // namespace

void KsRegisterTraceOps(KsOpRegistry& registry)
{
    KS_OP(registry, Disasm_Disassemble, Disassemble);
    KS_OP(registry, Disasm_DisassembleBuf, DisassembleBuffer);
    KS_OP(registry, Session_GetSettingsFile, SettingsFile);
}
