/*
 * Serves target memory to the disassembler through a cache of 100 lines of 128 aligned bytes. Each
 * line is tagged with a zone and stamped from an access counter, so the least recently used line
 * is replaced first. ReadBlockCached is the only path to the kernel's block read. ReadCached, and
 * through it the typed readers, turns bytes into values in the target's data or instruction byte
 * order. FetchInstruction reads an ARM word or one or two Thumb halfwords, and DecodeInstructionAt
 * hands what it read to the decoder. An unknown code mode falls back to the CPU's Thumb bit, whose
 * register location is looked up by name when first needed.
 */
#include "disasm/TdARMDisassemblerUtil.h"

#include "disasm/TdDecoder.h"

#include <algorithm>
#include <cstring>

namespace
{
// Only the two functions below set and read this pointer; nothing here creates or frees the
// context.
TdARMDisassemblerUtil* processContext = nullptr;
}

TdARMDisassemblerUtil* ProcessDisassemblerUtil()
{
    return processContext;
}
void SetProcessDisassemblerUtil(TdARMDisassemblerUtil* context)
{
    processContext = context;
}

int TdARMDisassemblerUtil::InvalidateMemoryCache()
{
    // A zero stamp makes every line look empty, so lookups skip it and the victim search takes it
    // first; the old bytes stay until the next fill overwrites them.
    for (MemoryLine& line : memoryLines_)
        line.stamp = 0;
    return 0;
}

int16_t TdARMDisassemblerUtil::ReadBlockCached(TdMemoryHandle memory, const DkLocation& where, uint16_t count,
                                               uint8_t* buffer)
{
    // The counter moves once per call, even for a zero count, so stamps set by this request are
    // newer than any set earlier.
    ++memoryCounter_;
    int16_t status = 0;
    if (count == 0)
        return 0;
    // Addresses are cut to 32 bits, and line bases and offsets are computed in that width.
    auto address = static_cast<uint32_t>(where.address);
    uint32_t remaining = count;
    for (;;)
    {
        // Two passes, so that a request crossing into a line of lower index finishes without
        // a new read.
        for (int pass = 0; pass < 2 && remaining > 0; ++pass)
        {
            for (MemoryLine& line : memoryLines_)
            {
                // The unsigned difference rejects addresses below the base as well as past the
                // line's end: base 0x100 and address 0xF0 wrap to a huge value, which is not below
                // 128.
                if (line.stamp == 0 || line.zone != where.zone || address - line.base >= kMemoryLineBytes)
                    continue;
                const uint32_t offset = address - line.base;
                const uint32_t take = std::min(remaining, kMemoryLineBytes - offset);
                std::memcpy(buffer, line.data.data() + offset, take);
                buffer += take;
                address += take;
                remaining -= take;
                // The answer is the status of the last line that supplied bytes, kept from that
                // line's fill.
                status = line.status;
                line.stamp = memoryCounter_;
                if (remaining == 0)
                    return status;
            }
        }

        // Fill the least recently used line (empty lines first, lowest index among equals).
        MemoryLine* victim = &memoryLines_[0];
        // Strict less-than keeps the first of equal stamps, and an empty line (stamp 0) wins over
        // any line in use.
        for (MemoryLine& line : memoryLines_)
            if (line.stamp < victim->stamp)
                victim = &line;
        // Lines are aligned to 128 bytes: address 0x1234 gives base 0x1200, and the next pass
        // copies from offset 0x34.
        victim->base = address & ~(kMemoryLineBytes - 1);
        victim->zone = where.zone;
        victim->stamp = 0;
        // The kernel is always asked for a whole line in the request's zone, even when fewer bytes
        // are wanted.
        const DkLocation block{where.zone, 0, victim->base};
        victim->status =
            DisasmServices().ReadMemoryBlock(memory, block, kMemoryLineBytes, victim->data.data());
        // A failed read keeps nothing: its bytes are whatever the kernel left, and the next
        // read of this block must ask the kernel again.
        if (victim->status != 0)
            return victim->status;
        // After a successful fill the loop goes back to the passes, which now find the new line
        // and copy from it.
        victim->stamp = memoryCounter_++;
        if (victim->stamp == 0) // the counter wrapped; 0 would mark the line empty
            victim->stamp = memoryCounter_++;
    }
}

int16_t TdARMDisassemblerUtil::ReadCached(uint32_t address, uint8_t* buffer, uint16_t count)
{
    // Uses the memory handle current at the call and zone 0; a cached line is a hit only when its
    // zone matches too.
    const TdMemoryHandle memory = DisasmServices().CurrentMemoryHandle();
    const DkLocation where{0, 0, address};
    return ReadBlockCached(memory, where, count, buffer);
}

uint32_t TdARMDisassemblerUtil::ReadTargetValue(uint32_t address, unsigned count, int16_t* status)
{
    uint8_t bytes[4] = {};
    // The value is assembled in a 4-byte buffer.
    const int16_t readStatus =
        count >= 1 && count <= 4 ? ReadCached(address, bytes, static_cast<uint16_t>(count)) : int16_t{-1};
    if (status)
    {
        *status = readStatus;
        if (readStatus != 0)
            return 0xFFFFFFFFu;
    }
    // The clamp keeps a count above 4, which read nothing, from indexing past the 4-byte buffer; a
    // count of 0 gives 0.
    count = std::min(count, 4u);
    uint32_t value = 0;
    // Big-endian makes the first byte the most significant: bytes 12 34 with count 2 give 0x1234,
    // and little-endian gives 0x3412.
    if (DisasmServices().DataBigEndian())
        for (unsigned i = 0; i < count; ++i)
            value = (value << 8) | bytes[i];
    else
        for (unsigned i = count; i-- > 0;)
            value = (value << 8) | bytes[i];
    return value;
}

uint16_t TdARMDisassemblerUtil::ReadHalfword(uint32_t address, int16_t* status)
{
    uint8_t bytes[2] = {};
    const int16_t readStatus = ReadCached(address, bytes, 2);
    if (status)
    {
        *status = readStatus;
        if (readStatus != 0)
            return 0xFFFF;
    }
    // Halfwords and words use the instruction byte order, which is asked for separately from the
    // data byte order used by ReadTargetValue.
    return DisasmServices().InstructionBigEndian() ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1])
                                                   : static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
}

uint32_t TdARMDisassemblerUtil::ReadWord(uint32_t address, int16_t* status)
{
    uint8_t bytes[4] = {};
    const int16_t readStatus = ReadCached(address, bytes, 4);
    if (status)
    {
        *status = readStatus;
        if (readStatus != 0)
            return 0xFFFFFFFFu;
    }
    if (DisasmServices().InstructionBigEndian())
        return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    return uint32_t{bytes[3]} << 24 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[1]} << 8 | bytes[0];
}

int TdARMDisassemblerUtil::GetCodeMode(const DkLocation& location)
{
    // A cached mode is returned as it is; only Unknown consults the CPU.
    const int mode = codeModes_.Lookup(location);
    if (mode == TdCodeMode::Unknown)
        return ReadThumbStateFromCpu() ? TdCodeMode::Thumb : TdCodeMode::Arm;
    return mode;
}

void TdARMDisassemblerUtil::ResolveThumbStateLocation()
{
    const bool mProfile = IsMProfile();
    // M-profile cores keep the Thumb bit in EPSR, the others in CPSR.
    const char* name = mProfile ? "EPSR.T" : "CPSR.T";
    DkLocation found{};
    if (DisasmServices().FindRegisterLocation(name, found))
    {
        thumbStateLocation_ = DkLocation{found.zone, 0, found.address};
        // Only a register found by name sets the flag, so a failed lookup is tried again on each
        // later Thumb-state read.
        registerLocationResolved_ = true;
        return;
    }
    // Until the register is found by name, its usual place in the register zone.
    thumbStateLocation_ = DkLocation{3, 0, mProfile ? 108u : 164u};
}

bool TdARMDisassemblerUtil::ReadThumbStateFromCpu()
{
    if (!registerLocationResolved_)
        ResolveThumbStateLocation();
    uint8_t state = 0;
    const TdMemoryHandle memory = DisasmServices().CurrentMemoryHandle();
    // One byte is read past the memory cache; any nonzero byte means Thumb.
    DisasmServices().ReadMemory(memory, thumbStateLocation_, 1, &state);
    return state != 0;
}

int16_t TdARMDisassemblerUtil::FetchInstruction(TdFetchedInstruction& out, uint8_t bytes[4], uint32_t address,
                                                bool thumb)
{
    int16_t status = 0;
    if (!thumb)
    {
        // ARM: one word in instruction byte order, stored into `bytes` most significant first
        // whatever the target's order.
        const uint32_t word = ReadWord(address, &status);
        out.word = word;
        out.address = address;
        out.encoding = TdEncoding::Arm;
        out.length = 4;
        bytes[0] = static_cast<uint8_t>(word >> 24);
        bytes[1] = static_cast<uint8_t>(word >> 16);
        bytes[2] = static_cast<uint8_t>(word >> 8);
        bytes[3] = static_cast<uint8_t>(word);
        return status;
    }
    // Thumb: ThumbInstrClassify decides from the first halfword whether a second one follows; the
    // second read's status replaces the first's.
    const uint16_t first = ReadHalfword(address, &status);
    bytes[0] = static_cast<uint8_t>(first >> 8);
    bytes[1] = static_cast<uint8_t>(first);
    if (ThumbInstrClassify(out, first, address))
    {
        const uint16_t second = ReadHalfword(address + 2, &status);
        // The first halfword fills the low 16 bits: 0xF000 then 0xF800 give 0xF800F000.
        out.word = first | uint32_t{second} << 16;
        out.length = 4;
        bytes[2] = static_cast<uint8_t>(second >> 8);
        bytes[3] = static_cast<uint8_t>(second);
    }
    return status;
}

int16_t TdARMDisassemblerUtil::DecodeInstructionAt(uint32_t address, int thumb, uint8_t raw[4],
                                                   TdDecodedInstruction& out)
{
    // This read checks only that the first unit can be read (2 bytes for Thumb, 4 for ARM);
    // FetchInstruction then overwrites `raw` with bytes most significant first, and its own status
    // is not checked.
    const int16_t status = ReadCached(address, raw, thumb ? 2 : 4);
    if (status != 0)
        return status;
    TdFetchedInstruction fetched;
    FetchInstruction(fetched, raw, address, thumb != 0);
    decode_instruction_P01(thumb, fetched, out);
    return 0;
}
