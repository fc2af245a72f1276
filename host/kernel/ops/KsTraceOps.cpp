// What the trace pipeline asks of the kernel beyond symbols and memory: disassembly of an
// address of the image and of an instruction word given by value (by an independent
// disassembler, Thumb code of an M-profile core), and the per-project settings file, named
// after the loaded image (before one is loaded, after the project's program) with ".ini". The
// disassembly options are not interpreted; one instruction is disassembled per call, as
// "<encoding> <mnemonic> <operands>". An instruction of an IT block reads with the condition its
// IT instruction gives it ("strne").
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/ops/KsArgs.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace
{

// The text of the instruction at `address` and its length; 0 when it does not decode. The bytes
// given begin at `start`: from an IT instruction on, the disassembler knows the conditions of
// the block's instructions.
size_t DisassembleBytes(const uint8_t* bytes, size_t count, uint64_t start, uint64_t address,
                        std::string& text)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    csh handle = 0;
    if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &handle) != CS_ERR_OK)
        return 0;
    cs_insn* instructions = nullptr;
    size_t length = 0;
    const size_t decoded = cs_disasm(handle, bytes, count, start, 0, &instructions);
    for (size_t index = 0; index < decoded; ++index)
    {
        const cs_insn& instruction = instructions[index];
        if (instruction.address != address)
            continue;
        length = instruction.size;
        const uint8_t* own = instruction.bytes;
        char encoding[16] = {};
        if (length == 2)
            std::snprintf(encoding, sizeof encoding, "%04X", own[0] | own[1] << 8);
        else
            std::snprintf(encoding, sizeof encoding, "%04X%04X", own[0] | own[1] << 8, own[2] | own[3] << 8);
        text = std::string(encoding) + " " + instruction.mnemonic;
        if (instruction.op_str[0] != '\0')
            text += std::string(" ") + instruction.op_str;
        break;
    }
    if (decoded != 0)
        cs_free(instructions, decoded);
    cs_close(&handle);
    return length;
}

size_t DisassembleBytes(const uint8_t* bytes, size_t count, uint64_t address, std::string& text)
{
    return DisassembleBytes(bytes, count, address, address, text);
}

bool ReadHalfword(const ImImage& image, uint64_t address, uint16_t& halfword)
{
    uint8_t bytes[2] = {};
    if (!image.ReadInitialBytes(address, bytes, 2))
        return false;
    halfword = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

uint64_t ThumbSize(uint16_t firstHalfword)
{
    return (firstHalfword & 0xE000) == 0xE000 && (firstHalfword & 0x1800) != 0 ? 4 : 2;
}

// Whether Thumb code read from `from` on has an instruction begin at `to`.
bool Reaches(const ImImage& image, uint64_t from, uint64_t to)
{
    uint16_t halfword = 0;
    while (from < to && ReadHalfword(image, from, halfword))
        from += ThumbSize(halfword);
    return from == to;
}

// How far below an address the instruction boundaries are looked for.
constexpr uint64_t kBoundaryReach = 256;

// Where the routine that holds `address` begins, as far as the image knows: the start of the
// function that holds it, or the nearest code symbol (a routine written by hand has one, though
// often no size).
std::optional<uint64_t> RoutineStart(const ImImage& image, uint64_t address)
{
    std::optional<uint64_t> start;
    if (const ImSymbol* function = image.Symbol(image.FunctionAt(address)); function && function->hasAddress)
        start = function->address;
    for (std::optional<uint64_t> at = image.NearestSymbolAddress(address, false, false);
         at && address - *at < kBoundaryReach && (!start || *at > *start);
         at = image.NearestSymbolAddress(*at, false, true))
    {
        const std::vector<ImSymbolId> symbols = image.AtAddress(*at);
        if (std::any_of(symbols.begin(), symbols.end(),
                        [&image](ImSymbolId id) { return image.Symbol(id)->isCode; }))
            return at;
    }
    return start;
}

// Whether an instruction begins at `address` of the routine that begins at `routine`. The code
// itself tells where one must begin: after a halfword that cannot open a 32-bit instruction, which
// is either an instruction of its own or the second half of one. Below halfwords that can, the
// code read from a start the image knows (the routine's, a statement's) decides.
bool StartsInstruction(const ImImage& image, uint64_t address, std::optional<uint64_t> routine)
{
    std::optional<uint64_t> known = routine;
    for (const ImStatementId id : image.StatementsAt(address))
        if (const ImStatement* statement = image.Statement(id))
            known = std::max(known.value_or(statement->start), statement->start);
    const uint64_t floor = known.value_or(address > kBoundaryReach ? address - kBoundaryReach : 0);
    uint64_t from = address;
    uint16_t halfword = 0;
    while (from > floor && ReadHalfword(image, from - 2, halfword) && ThumbSize(halfword) == 4)
        from -= 2;
    // Halfwords that can open a 32-bit instruction all the way down to the floor: without a start
    // the image knows, nothing decides.
    if (from == floor && !known && ReadHalfword(image, from - 2, halfword) && ThumbSize(halfword) == 4)
        return false;
    return Reaches(image, from, address);
}

// The IT instruction whose block holds the instruction at `address`. A halfword that looks like
// IT may be the second half of a 32-bit instruction, so an IT counts only where an instruction
// begins; and a block does not reach across the start of a routine. Neither a function with a
// size around the block nor a line of it is needed.
std::optional<uint64_t> GoverningIt(const ImImage& image, uint64_t address)
{
    const std::optional<uint64_t> routine = RoutineStart(image, address);
    // A block is at most four instructions of at most 4 bytes after its IT.
    for (uint64_t back = 2; back <= 14 && back <= address && (!routine || address - back >= *routine);
         back += 2)
    {
        const uint64_t it = address - back;
        uint16_t opcode = 0;
        if (!ReadHalfword(image, it, opcode) || (opcode & 0xFF00) != 0xBF00 || (opcode & 0x000F) == 0)
            continue;
        if (!StartsInstruction(image, it, routine))
            continue;
        // The mask's lowest set bit ends the block.
        uint64_t at = it + 2;
        uint16_t halfword = 0;
        for (unsigned count = 4 - static_cast<unsigned>(std::countr_zero(opcode & 0x000Fu));
             count > 0 && at <= address && ReadHalfword(image, at, halfword); --count)
        {
            if (at == address)
                return it;
            at += ThumbSize(halfword);
        }
    }
    return std::nullopt;
}

// The text of the image's instruction at the address, and its length; 0 when it has none.
size_t DisassembleImage(const ImImage& image, uint64_t address, std::string& text)
{
    uint8_t bytes[18] = {};
    if (!image.ReadInitialBytes(address, bytes, 2))
        return 0;
    const uint64_t start = GoverningIt(image, address).value_or(address);
    const size_t before = static_cast<size_t>(address - start);
    image.ReadInitialBytes(start, bytes, before + 2);
    const bool both = image.ReadInitialBytes(address + 2, bytes + before + 2, 2);
    return DisassembleBytes(bytes, before + (both ? 4 : 2), start, address, text);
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
                                 if (image && location && location->zone == 0)
                                     length = DisassembleImage(*image, location->address, text);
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
