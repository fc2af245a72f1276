// The J-Link probe driver's operations that touch the target: memory by access width and behind
// the access port, the register cache's paths, run control, resets, download framing,
// coprocessor 15, the EmbeddedICE registers, vector catch, breakpoints and watchpoints.
#include "jlink/TdJLinkDriver.h"

#include "driver/TdEmuTargetInfo.h"
#include "driver/TdTicks.h"
#include "jlink/JLinkTexts.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "win/WinMessageBox.h"
#include "win/WinTicks.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

// One register of the layout: where the kernel's register zone has it, where the cache keeps it,
// the group fetched with it and the library's index of it.
struct TdJLinkDriver::RegisterRow
{
    // For many rows the zone address and the cache offset differ: the M-profile row {72, 176, 6,
    // 17} takes the zone's byte 72 and caches it at offset 176.
    uint32_t address;
    uint32_t offset;
    uint32_t group;
    uint32_t index;
    // Rows with this flag enter the layout and the write-back only when HasFpu() holds. They are
    // the only rows FetchGroup reads for the floating-point group, and it never reads them for any
    // other group.
    bool fpu;
};

namespace
{
using Row = TdJLinkDriver::RegisterRow;

// Each row is one 32-bit register. FetchGroup and WriteBackDirty pack and unpack exactly this many
// bytes per row.
constexpr uint32_t kRegisterBytes = 4;
// FetchGroup treats a request for this group number as the floating-point group on M-profile
// cores, and kFpGroupClassic as that group on the others.
constexpr uint32_t kFpGroupMProfile = 7;
constexpr uint32_t kFpGroupClassic = 18;

// M-profile cores, in the order registers are fetched and written back.
constexpr Row kMProfileRows[] = {
    {0, 0, 1, 0, false},     {4, 4, 2, 1, false},      {8, 8, 0, 2, false},      {12, 12, 0, 3, false},
    {16, 16, 3, 4, false},   {20, 20, 0, 5, false},    {24, 24, 0, 6, false},    {28, 28, 0, 7, false},
    {32, 32, 0, 8, false},   {36, 36, 0, 9, false},    {40, 40, 0, 10, false},   {44, 44, 0, 11, false},
    {48, 48, 0, 12, false},  {72, 176, 6, 17, false},  {76, 180, 6, 18, false},  {56, 56, 4, 14, false},
    {492, 60, 5, 15, false}, {108, 204, 0, 16, false}, {116, 208, 6, 20, false}, {1156, 216, 7, 32, true},
    {512, 224, 7, 33, true}, {516, 228, 7, 34, true},  {520, 232, 7, 35, true},  {524, 236, 7, 36, true},
    {528, 240, 7, 37, true}, {532, 244, 7, 38, true},  {536, 248, 7, 39, true},  {540, 252, 7, 40, true},
    {544, 256, 7, 41, true}, {548, 260, 7, 42, true},  {552, 264, 7, 43, true},  {556, 268, 7, 44, true},
    {560, 272, 7, 45, true}, {564, 276, 7, 46, true},  {568, 280, 7, 47, true},  {572, 284, 7, 48, true},
    {576, 288, 7, 49, true}, {580, 292, 7, 50, true},  {584, 296, 7, 51, true},  {588, 300, 7, 52, true},
    {592, 304, 7, 53, true}, {596, 308, 7, 54, true},  {600, 312, 7, 55, true},  {604, 316, 7, 56, true},
    {608, 320, 7, 57, true}, {612, 324, 7, 58, true},  {616, 328, 7, 59, true},  {620, 332, 7, 60, true},
    {624, 336, 7, 61, true}, {628, 340, 7, 62, true},  {632, 344, 7, 63, true},  {636, 348, 7, 64, true},
};
// FetchGroup reads this library index once before fetching the floating-point group. If that read
// fails, every floating-point row is stored as zero instead of being read. It is the index of the
// row {512, 224, 7, 33} in the table above.
constexpr uint32_t kFpProbeIndexMProfile = 33;

// Other cores: the classic ARM layout, in the order registers are fetched and written back.
constexpr Row kClassicRows[] = {
    {0, 0, 1, 0, false},      {4, 4, 2, 1, false},       {8, 8, 0, 2, false},       {12, 12, 0, 3, false},
    {16, 16, 3, 4, false},    {20, 20, 0, 5, false},     {24, 24, 0, 6, false},     {28, 28, 0, 7, false},
    {120, 32, 0, 10, false},  {124, 36, 0, 11, false},   {128, 40, 0, 12, false},   {132, 44, 0, 13, false},
    {136, 48, 0, 14, false},  {140, 52, 4, 15, false},   {144, 56, 5, 16, false},   {492, 60, 6, 9, false},
    {60, 64, 7, 26, false},   {64, 68, 8, 27, false},    {68, 72, 9, 29, false},    {72, 76, 10, 30, false},
    {76, 80, 11, 35, false},  {80, 84, 12, 36, false},   {84, 88, 13, 32, false},   {88, 92, 14, 33, false},
    {92, 96, 0, 18, false},   {96, 100, 0, 19, false},   {100, 104, 0, 20, false},  {104, 108, 0, 21, false},
    {108, 112, 0, 22, false}, {112, 116, 15, 23, false}, {116, 120, 16, 24, false}, {164, 140, 17, 8, false},
    {184, 160, 0, 17, false}, {180, 156, 0, 31, false},  {168, 144, 0, 25, false},  {172, 148, 0, 28, false},
    {176, 152, 0, 34, false}, {1152, 212, 18, 37, true}, {1156, 216, 18, 38, true}, {1160, 220, 18, 39, true},
    {512, 224, 18, 40, true}, {516, 228, 18, 41, true},  {520, 232, 18, 42, true},  {524, 236, 18, 43, true},
    {528, 240, 18, 44, true}, {532, 244, 18, 45, true},  {536, 248, 18, 46, true},  {540, 252, 18, 47, true},
    {544, 256, 18, 48, true}, {548, 260, 18, 49, true},  {552, 264, 18, 50, true},  {556, 268, 18, 51, true},
    {560, 272, 18, 52, true}, {564, 276, 18, 53, true},  {568, 280, 18, 54, true},  {572, 284, 18, 55, true},
    {576, 288, 18, 56, true}, {580, 292, 18, 57, true},  {584, 296, 18, 58, true},  {588, 300, 18, 59, true},
    {592, 304, 18, 60, true}, {596, 308, 18, 61, true},  {600, 312, 18, 62, true},  {604, 316, 18, 63, true},
    {608, 320, 18, 64, true}, {612, 324, 18, 65, true},  {616, 328, 18, 66, true},  {620, 332, 18, 67, true},
    {624, 336, 18, 68, true}, {628, 340, 18, 69, true},  {632, 344, 18, 70, true},  {636, 348, 18, 71, true},
};
// The classic counterpart of kFpProbeIndexMProfile: the index of the row {512, 224, 18, 40}, read
// once to learn whether the floating-point registers answer at all.
constexpr uint32_t kFpProbeIndexClassic = 40;

// The access port's registers (by index) and the control bits a word transfer sets.
constexpr uint8_t kApCsw = 0;
// PrepareAccessPortWord writes the target address here last, so that the data-register access
// which follows goes to that address.
constexpr uint8_t kApTar = 1;
// Each word read or written through the access port passes through this register after a fresh
// PrepareAccessPortWord.
constexpr uint8_t kApDrw = 3;
// Read only on the way to a read. Its value is discarded; only a failed read stops the
// preparation.
constexpr uint8_t kApIdr = 63;
// Every access-port call in this file names this same port.
constexpr uint8_t kAccessPort = 1;
constexpr uint32_t kCswClear = 0x3D; // size (bits 0-2 but bit 1) and address increment (bits 4-5)
// ORed in after the kCswClear bits are cleared. Every other bit of the control register keeps the
// value just read from it.
constexpr uint32_t kCswWord = 0x2;

// The private peripheral bus of M-profile cores, where 32-bit writes go one word at a time.
constexpr uint32_t kPpbFirst = 0xE0000000;
// The range is inclusive at both ends, since WriteDirect tests with <=, so 0xE00FFFFF itself takes
// a single-word write.
constexpr uint32_t kPpbLast = 0xE00FFFFF;

using TdTicks::kTickMask;

// EmbeddedICE registers the library reaches: vector catch control, debug communications control
// and data, and the value and mask registers of both watch units.
bool IsIceRegister(uint32_t number)
{
    // A read of a number outside this set returns 0 without asking the library, and a write to one
    // is dropped: 3 is rejected and 8 is accepted.
    return number == 2 || number == 4 || number == 5 || (number >= 8 && number <= 13) ||
           (number >= 16 && number <= 21);
}

// Zones 0 and 5 to 8 go to the library's memory functions. Any zone that is neither this nor an
// access-port zone fails in ReadWidth and WriteWidth.
bool IsDirectZone(uint32_t zone)
{
    return zone == 0 || (zone >= 5 && zone <= 8);
}

// These zones go through the access port one word at a time, whatever width the caller asked for.
bool IsAccessPortZone(uint32_t zone)
{
    return zone == 12 || zone == 13;
}

} // namespace

// This choice picks the register table, the word-by-word bus range in WriteDirect, the reset path
// and whether CheckPlantedCodeBreak can read the bus.
bool TdJLinkDriver::IsMProfile() const
{
    return Target().IsMProfile();
}

bool TdJLinkDriver::HasFpu() const
{
    // Code 1 is a software floating point ("--fpu none" or no "--fpu" at all); every other code
    // names a unit with registers.
    return Target().fpuCode > 1;
}

// Returns one of the two static tables, with its length through count. The pointer stays valid for
// the whole run, and callers must not write through it.
const TdJLinkDriver::RegisterRow* TdJLinkDriver::LayoutRows(size_t& count) const
{
    if (IsMProfile())
    {
        count = std::size(kMProfileRows);
        return kMProfileRows;
    }
    count = std::size(kClassicRows);
    return kClassicRows;
}

// ---- Memory ----

uint64_t TdJLinkDriver::ItemValue(const uint8_t* bytes, uint32_t width) const
{
    // Assembles width bytes in the target's order. Bytes 12 34 with width 2 give 0x3412 on a
    // little-endian target and 0x1234 on a big-endian one.
    uint64_t value = 0;
    for (uint32_t index = 0; index < width; ++index)
    {
        const uint32_t shift = bigEndian_ ? 8 * (width - 1 - index) : 8 * index;
        value |= static_cast<uint64_t>(bytes[index]) << shift;
    }
    return value;
}

// The inverse of ItemValue: it writes the low width bytes of value in the target's order, so
// ItemValue(StoreItem(v)) gives back those bytes.
void TdJLinkDriver::StoreItem(uint64_t value, uint32_t width, uint8_t* bytes) const
{
    for (uint32_t index = 0; index < width; ++index)
    {
        const uint32_t shift = bigEndian_ ? 8 * (width - 1 - index) : 8 * index;
        bytes[index] = static_cast<uint8_t>(value >> shift);
    }
}

template <typename Item, typename Function>
int TdJLinkDriver::ReadItems(Function JLinkFunctions::*slot, uint32_t address, uint32_t items,
                             uint8_t* buffer, uint8_t* status)
{
    // The library fills host-typed items. The memcpy shortcut applies only when both the target
    // and the host are little-endian; otherwise StoreItem lays out each item, and so turns the
    // host's order into the target's.
    std::vector<Item> values(items);
    const int result = library_.Call(slot, address, items, values.data(), status);
    // Values come in the host's order; the buffer takes them in the target's.
    if (!bigEndian_ && std::endian::native == std::endian::little)
        std::memcpy(buffer, values.data(), size_t{items} * sizeof(Item));
    else
        for (uint32_t item = 0; item < items; ++item)
            StoreItem(values[item], sizeof(Item), buffer + sizeof(Item) * item);
    // The library's result is passed on untouched. ReadDirect also checks the per-item status
    // bytes that the library filled.
    return result;
}

int16_t TdJLinkDriver::ReadDirect(uint32_t width, uint32_t address, uint32_t count, uint8_t* buffer)
{
    // ReadWidth has already rejected counts that are not whole items, so nothing is dropped by
    // this division.
    const uint32_t items = count / width;
    // One status byte per item, zeroed first. Any nonzero entry fails the whole read, even when
    // the call itself returned a non-negative result.
    std::vector<uint8_t> status(items, 0);
    int result = -1;
    switch (width)
    {
    case 1:
        // Single bytes need no reordering, so the library writes straight into the caller's
        // buffer.
        result = library_.Call(&JLinkFunctions::ReadMemU8, address, items, buffer, status.data());
        break;
    case 2:
        result = ReadItems<uint16_t>(&JLinkFunctions::ReadMemU16, address, items, buffer, status.data());
        break;
    case 4:
        result = ReadItems<uint32_t>(&JLinkFunctions::ReadMemU32, address, items, buffer, status.data());
        break;
    case 8:
        result = ReadItems<uint64_t>(&JLinkFunctions::ReadMemU64, address, items, buffer, status.data());
        break;
    default:
        // A width other than 1, 2, 4 or 8 fails before any library call.
        return kFailed;
    }
    if (result < 0)
        return kFailed;
    for (uint8_t itemStatus : status)
        if (itemStatus != 0)
            return kFailed;
    return 0;
}

int16_t TdJLinkDriver::ReadWidth(uint32_t width, const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    // Access-port zones bypass the width, zone and bounds checks below.
    if (IsAccessPortZone(location->zone))
        return ReadAccessPort(location, count, buffer);
    // The library addresses 32 bits; a range beyond them, or one that is not whole units, is
    // nothing it can read.
    if (!IsDirectZone(location->zone) || count % width != 0 || location->address + count > 0x100000000ull)
        return kFailed;
    // The bound checked above keeps this narrowing lossless. Address 0xFFFFFFF0 with count 16 ends
    // exactly at 2^32 and passes, while count 17 fails.
    const auto address = static_cast<uint32_t>(location->address);
    // Reads go by chunks of at most kChunkBytes, and each chunk tries the debug channel first. A
    // count of 0 reads nothing and returns 0.
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t chunk = std::min(count - done, kChunkBytes);
        // DccRead takes the width in bits. Its answer is DccDone, DccFault, DccUnavailable or
        // something else, and everything but done or fault falls through to the direct read below.
        const int channel = DccRead(width * 8, address + done, chunk, buffer + done);
        if (channel == DccFault)
            return kFailed;
        // While the core runs and the channel cannot serve, the read gives up with 10, a code
        // distinct from kFailed, rather than reading memory directly.
        if (channel == DccUnavailable && !IsHalted())
            return 10;
        // Any other answer, including an unavailable channel on a halted core, reads this chunk
        // through the library.
        if (channel != DccDone && ReadDirect(width, address + done, chunk, buffer + done) != 0)
            return kFailed;
        done += chunk;
    }
    return 0;
}

int16_t TdJLinkDriver::WriteDirect(uint32_t width, uint32_t address, uint32_t count, const uint8_t* data,
                                   bool& wroteRest)
{
    // The value is built from the first width bytes in the target's order. The 32-bit path outside
    // the private bus does not use it and sends the raw bytes instead.
    const uint64_t value = ItemValue(data, width);
    int result = -1;
    switch (width)
    {
    case 1:
        result = library_.Call(&JLinkFunctions::WriteU8, address, static_cast<uint8_t>(value));
        break;
    case 2:
        result = library_.Call(&JLinkFunctions::WriteU16, address, static_cast<uint16_t>(value));
        break;
    case 8:
        result = library_.Call(&JLinkFunctions::WriteU64, address, value);
        break;
    case 4:
        if (IsMProfile() && address >= kPpbFirst && address <= kPpbLast)
        {
            // Debug and system registers take one word per write.
            result = library_.Call(&JLinkFunctions::WriteU32, address, static_cast<uint32_t>(value));
            break;
        }
        // Outside the private bus, one WriteMem call takes every byte still left. wroteRest tells
        // WriteWidth to stop its loop, and the call succeeds only if the library reports all count
        // bytes written.
        wroteRest = true;
        return library_.Call(&JLinkFunctions::WriteMem, address, count, data) == static_cast<int>(count)
                   ? 0
                   : kFailed;
    default:
        return kFailed;
    }
    // The single-item write functions count as successful only when they return 0.
    return result == 0 ? 0 : kFailed;
}

int16_t TdJLinkDriver::WriteWidth(uint32_t width, const DkLocation* location, uint32_t count,
                                  const uint8_t* data)
{
    if (IsAccessPortZone(location->zone))
        return WriteAccessPort(location, count, data);
    // These are the same zone and 32-bit bounds checks that ReadWidth makes.
    if (!IsDirectZone(location->zone) || count % width != 0 || location->address + count > 0x100000000ull)
        return kFailed;
    const auto address = static_cast<uint32_t>(location->address);
    // Writes go item by item, not chunk by chunk, and each item tries the debug channel before the
    // library.
    for (uint32_t offset = 0; offset < count; offset += width)
    {
        const int channel = DccWrite(width * 8, address + offset, data + offset);
        if (channel == DccFault)
            return kFailed;
        if (channel == DccUnavailable && !IsHalted())
            return 10;
        if (channel == DccDone)
            continue;
        bool wroteRest = false;
        // WriteDirect gets the whole remaining count. For width 4 with 16 bytes at 0x20000000, the
        // first item sends all 16 bytes through WriteMem, and the loop then ends.
        if (WriteDirect(width, address + offset, count - offset, data + offset, wroteRest) != 0)
            return kFailed;
        if (wroteRest)
            break;
    }
    return 0;
}

// The order is: read the control register, rewrite its size and increment fields, read the
// identity register on reads, then write the address. A library failure at any step returns false
// before the address is written.
bool TdJLinkDriver::PrepareAccessPortWord(uint32_t address, bool read)
{
    uint32_t control = 0;
    if (library_.Call(&JLinkFunctions::CORESIGHT_ReadAPDPReg, kApCsw, kAccessPort, &control) < 0)
        return false;
    control = (control & ~kCswClear) | kCswWord;
    if (library_.Call(&JLinkFunctions::CORESIGHT_WriteAPDPReg, kApCsw, kAccessPort, control) < 0)
        return false;
    if (read)
    {
        uint32_t identity = 0;
        if (library_.Call(&JLinkFunctions::CORESIGHT_ReadAPDPReg, kApIdr, kAccessPort, &identity) < 0)
            return false;
    }
    return library_.Call(&JLinkFunctions::CORESIGHT_WriteAPDPReg, kApTar, kAccessPort, address) >= 0;
}

int16_t TdJLinkDriver::ReadAccessPort(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    // The address is aligned down to a word, so 0x1003 reads from 0x1000.
    const auto address = static_cast<uint32_t>(location->address) & ~3u;
    // Only whole words are read. With a count of 6, one word fills bytes 0 to 3, and bytes 4 and 5
    // of the buffer are left untouched.
    for (uint32_t offset = 0; offset + 4 <= count; offset += 4)
    {
        uint32_t value = 0;
        // Every word repeats the full preparation, because the address increment has just been
        // cleared and the address register must be set for each word.
        if (!PrepareAccessPortWord(address + offset, true) ||
            library_.Call(&JLinkFunctions::CORESIGHT_ReadAPDPReg, kApDrw, kAccessPort, &value) < 0)
            return kFailed;
        // Bytes are stored low byte first whatever bigEndian_ says.
        for (uint32_t byte = 0; byte < 4; ++byte)
            buffer[offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
    }
    return 0;
}

// Reads one word through the access port and then writes the control register back as it was
// found. That restore is attempted even when the read failed, and both steps must succeed.
bool TdJLinkDriver::ReadBusWord(uint32_t address, uint32_t& value)
{
    uint32_t control = 0;
    if (library_.Call(&JLinkFunctions::CORESIGHT_ReadAPDPReg, kApCsw, kAccessPort, &control) < 0)
        return false;
    const bool read = PrepareAccessPortWord(address & ~3u, true) &&
                      library_.Call(&JLinkFunctions::CORESIGHT_ReadAPDPReg, kApDrw, kAccessPort, &value) >= 0;
    const bool restored =
        library_.Call(&JLinkFunctions::CORESIGHT_WriteAPDPReg, kApCsw, kAccessPort, control) >= 0;
    return read && restored;
}

int16_t TdJLinkDriver::WriteAccessPort(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    // The same alignment and whole-word rule as ReadAccessPort: a count of 6 writes only the first
    // word.
    const auto address = static_cast<uint32_t>(location->address) & ~3u;
    for (uint32_t offset = 0; offset + 4 <= count; offset += 4)
    {
        uint32_t value = 0;
        // The word is assembled low byte first, mirroring the order in which ReadAccessPort stores
        // bytes.
        for (uint32_t byte = 0; byte < 4; ++byte)
            value |= static_cast<uint32_t>(data[offset + byte]) << (8 * byte);
        if (!PrepareAccessPortWord(address + offset, false) ||
            library_.Call(&JLinkFunctions::CORESIGHT_WriteAPDPReg, kApDrw, kAccessPort, value) < 0)
            return kFailed;
    }
    return 0;
}

int16_t TdJLinkDriver::ReadBytes(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    return ReadChunks(location, count, buffer);
}

int16_t TdJLinkDriver::WriteBytes(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    return WriteChunks(location, count, data);
}

int16_t TdJLinkDriver::Read8(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    return ReadWidth(1, location, count, buffer);
}

int16_t TdJLinkDriver::Read16(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    return ReadWidth(2, location, count, buffer);
}

int16_t TdJLinkDriver::Read32(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    return ReadWidth(4, location, count, buffer);
}

int16_t TdJLinkDriver::Read64(const DkLocation* location, uint32_t count, uint8_t* buffer)
{
    return ReadWidth(8, location, count, buffer);
}

int16_t TdJLinkDriver::Write8(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    return WriteWidth(1, location, count, data);
}

int16_t TdJLinkDriver::Write16(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    return WriteWidth(2, location, count, data);
}

int16_t TdJLinkDriver::Write32(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    return WriteWidth(4, location, count, data);
}

int16_t TdJLinkDriver::Write64(const DkLocation* location, uint32_t count, const uint8_t* data)
{
    return WriteWidth(8, location, count, data);
}

// ---- Registers ----

void TdJLinkDriver::BuildRegisterLayout()
{
    // Rows are added in table order, each as a 4-byte register at its zone address with its cache
    // offset and group. Floating-point rows are added only when HasFpu() holds.
    size_t count = 0;
    const RegisterRow* rows = LayoutRows(count);
    const bool fpu = HasFpu();
    for (size_t index = 0; index < count; ++index)
        if (!rows[index].fpu || fpu)
            AddRegister(rows[index].address, kRegisterBytes, rows[index].offset, rows[index].group);
}

// Group 0 fetches every non-floating-point row, the floating-point group fetches only
// floating-point rows, and any other group fetches the non-floating-point rows of that group. For
// example, M-profile group 6 reads the indexes 17, 18 and 20.
void TdJLinkDriver::FetchGroup(uint32_t group)
{
    const bool mProfile = IsMProfile();
    const uint32_t fpGroup = mProfile ? kFpGroupMProfile : kFpGroupClassic;
    size_t count = 0;
    const RegisterRow* rows = LayoutRows(count);
    // Reads one register through ReadRegs with a count of 1. Success needs both a non-negative
    // result and a zero status byte.
    auto read = [this](uint32_t index, uint32_t& value)
    {
        uint8_t status = 0;
        const int result = library_.Call(&JLinkFunctions::ReadRegs, &index, &value, &status, 1u);
        return result >= 0 && status == 0;
    };
    // The cache takes the value low byte first, independent of bigEndian_; WriteBackDirty unpacks
    // it in the same order.
    auto store = [this](const RegisterRow& row, uint32_t value)
    {
        const uint8_t bytes[kRegisterBytes] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                               static_cast<uint8_t>(value >> 16),
                                               static_cast<uint8_t>(value >> 24)};
        StoreFetched(row.offset, bytes, kRegisterBytes);
    };

    bool zeroFloatingPoint = false;
    if (group == fpGroup)
    {
        // Without a floating-point unit the floating-point group returns at once: nothing is
        // fetched and no error is raised.
        if (!HasFpu())
            return;
        uint32_t probe = 0;
        // Floating-point registers that cannot be read (the unit is off) show as zeros.
        zeroFloatingPoint = !read(mProfile ? kFpProbeIndexMProfile : kFpProbeIndexClassic, probe);
    }
    // A register the probe could not read stays unfetched: it is reported, never shown with a
    // value it does not have.
    bool failed = false;
    // Only the first failing index is kept for the message. Every later failure is skipped in the
    // same way.
    uint32_t failedIndex = 0;
    for (size_t index = 0; index < count; ++index)
    {
        const RegisterRow& row = rows[index];
        if (row.fpu != (group == fpGroup) || (group != 0 && group != fpGroup && row.group != group))
            continue;
        uint32_t value = 0;
        // Once the probe read has failed, value stays 0, and that zero is stored for every
        // floating-point row without asking the library.
        if (!zeroFloatingPoint && !read(row.index, value))
        {
            if (!failed)
                failedIndex = row.index;
            failed = true;
            continue;
        }
        store(row, value);
    }
    // The error comes after the loop, so every register that could be read is already stored when
    // it is raised.
    if (failed)
        ThrowError((ResFormat(JLinkText::RegisterReadFailed) % failedIndex).Str());
}

// Rows are written in table order. A row for which LoadForWrite gives nothing is skipped. A failed
// write does not stop the others, and the error names the first index that failed.
void TdJLinkDriver::WriteBackDirty()
{
    size_t count = 0;
    const RegisterRow* rows = LayoutRows(count);
    const bool fpu = HasFpu();
    bool failed = false;
    uint32_t failedIndex = 0;
    for (size_t index = 0; index < count; ++index)
    {
        const RegisterRow& row = rows[index];
        uint8_t bytes[kRegisterBytes] = {};
        if ((row.fpu && !fpu) || !LoadForWrite(row.offset, bytes, kRegisterBytes))
            continue;
        // The top byte is widened before its shift, so it never passes through a signed int
        // shifted by 24.
        const uint32_t value =
            bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        if (library_.Call(&JLinkFunctions::WriteReg, row.index, value) != 0 && !failed)
        {
            failed = true;
            failedIndex = row.index;
        }
    }
    if (failed)
        ThrowError((ResFormat(JLinkText::RegisterWriteFailed) % failedIndex).Str());
}

// ---- Run control and resets ----

bool TdJLinkDriver::IsHalted()
{
    // A halted answer is kept. The library is not asked again until Go, Step, Stop, Reset or
    // HwReset clears halted_.
    if (halted_)
        return true;
    for (;;)
    {
        // Each round of waiting gets a fresh budget, chosen by silentStatusCheck_.
        const uint32_t budget = silentStatusCheck_ ? kSilentHaltedBudgetMs : kHaltedBudgetMs;
        // Both readings and their difference are masked, so an elapsed time that crosses the
        // counter's wrap within the mask still comes out right.
        const uint32_t start = GetTickCount() & kTickMask;
        for (;;)
        {
            // A positive answer means halted and 0 means running. A negative answer means no
            // answer yet, so the probe is polled again until the budget runs out.
            const int answer = library_.Call(&JLinkFunctions::IsHalted);
            if (answer > 0)
            {
                halted_ = true;
                return true;
            }
            if (answer == 0)
                return false;
            if (((GetTickCount() - start) & kTickMask) >= budget)
                break;
            // No answer yet: the probe is asked again, without keeping a core busy meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A silent check reports a core that never answered as running, with no prompt and no
        // error.
        if (silentStatusCheck_)
            return false;
        const std::string timedOut = LoadStr(JLinkText::StatusCheckTimedOut);
        // Without an interactive user there is no one to ask, so the timeout becomes an error.
        if (!UxUsingModeIsInteractive())
            ThrowError(timedOut);
        // A yes restarts the whole wait with a new start tick and the full budget.
        if (AskProbeQuestion((ResFormat(JLinkText::KeepWaiting) % timedOut).Str()) == IDYES)
            continue;
        // The prompt names what happened rather than showing an empty error.
        ShowProbeErrorPrompt(timedOut);
        return false;
    }
}

int16_t TdJLinkDriver::Go(bool interruptsDisabled)
{
    // Resuming invalidates the cached halt. With noDcc_ the debug channel is marked unusable;
    // otherwise both channel flags are cleared, so the channel has to be set up afresh.
    halted_ = false;
    if (noDcc_)
        dccUnusable_ = 1;
    else
    {
        dccUnusable_ = 0;
        dccSynchronised_ = 0;
    }
    // The library's result is narrowed to int16_t and returned as is.
    return static_cast<int16_t>(interruptsDisabled ? library_.Call(&JLinkFunctions::GoIntDis)
                                                   : library_.Call(&JLinkFunctions::Go));
}

int16_t TdJLinkDriver::Step()
{
    // The core is halted again after the step, but halted_ is cleared so that the next IsHalted
    // asks the library instead of trusting the cache.
    halted_ = false;
    return static_cast<int16_t>(library_.Call(&JLinkFunctions::Step));
}

int16_t TdJLinkDriver::Stop()
{
    // halted_ is cleared here too, so a halt request is only believed once IsHalted sees it from
    // the library.
    halted_ = false;
    return static_cast<int16_t>(library_.Call(&JLinkFunctions::Halt));
}

int16_t TdJLinkDriver::Reset()
{
    halted_ = false;
    // On cores that are not M-profile, this only logs the reset message: no library call is made.
    if (IsMProfile())
    {
        // Strategy numbers 0 and 4 to 10 are resets of the library's own kinds.
        if (resetStrategy_ == 1 || (resetStrategy_ >= 5 && resetStrategy_ <= 11))
        {
            // Strategy 5 becomes reset type 4. HwReset logs its own message, so ResetDone is not
            // logged on this path.
            HwReset(resetDelay_, resetStrategy_ - 1);
            return 0;
        }
        ExecCommandQuiet("SetResetType = 1");
        library_.Call(&JLinkFunctions::Reset);
    }
    LogMessageRes(JLinkText::ResetDone);
    return 0;
}

// Sets the reset type, a fixed pulse length of 200 and the caller's delay, lets the reset pull the
// reset line, and then resets. The library results are ignored, and 0 is always returned.
int16_t TdJLinkDriver::HwReset(uint32_t delayMs, uint32_t strategy)
{
    halted_ = false;
    ExecCommandQuiet("SetResetType = " + std::to_string(strategy));
    ExecCommandQuiet("SetResetPulseLen = 200");
    library_.Call(&JLinkFunctions::SetResetDelay, static_cast<int>(delayMs));
    library_.Call(&JLinkFunctions::ResetPullsRESET, static_cast<uint8_t>(1));
    library_.Call(&JLinkFunctions::Reset);
    LogMessage((ResFormat(JLinkText::ResetWithStrategyDone) % strategy).Str());
    return 0;
}

int16_t TdJLinkDriver::ResetWithStrategy()
{
    // Strategy 0 on an M-profile core goes through Reset, which then uses reset type 1. Strategy 0
    // on any other core does nothing.
    if (resetStrategy_ != 0)
        HwReset(resetDelay_, resetStrategy_ - 1);
    else if (IsMProfile())
        Reset();
    return 0;
}

int16_t TdJLinkDriver::BeginDownload(uint32_t mode)
{
    // Mode 1 is passed on as 1; every other mode becomes 3.
    return static_cast<int16_t>(library_.Call(&JLinkFunctions::BeginDownload, mode == 1 ? 1u : 3u));
}

int16_t TdJLinkDriver::EndDownload()
{
    return static_cast<int16_t>(library_.Call(&JLinkFunctions::EndDownload));
}

// ---- Coprocessor 15 and the EmbeddedICE registers ----

bool TdJLinkDriver::IsCp15Present()
{
    // Any nonzero answer counts as present.
    return library_.Call(&JLinkFunctions::CP15_IsPresent) != 0;
}

int16_t TdJLinkDriver::ReadCp15(uint32_t crn, uint32_t opcode1, uint32_t crm, uint32_t opcode2,
                                uint32_t* value)
{
    uint32_t read = 0;
    const int result =
        library_.Call(&JLinkFunctions::CP15_ReadEx, static_cast<uint8_t>(crn), static_cast<uint8_t>(crm),
                      static_cast<uint8_t>(opcode1), static_cast<uint8_t>(opcode2), &read);
    // The caller's value is one 32-bit word: nothing is written beyond it.
    if (value)
        *value = result == 0 ? read : 0;
    return result == 0 ? 0 : kFailed;
}

int16_t TdJLinkDriver::WriteCp15(uint32_t crn, uint32_t opcode1, uint32_t crm, uint32_t opcode2,
                                 uint32_t value, uint32_t)
{
    // The field order and the 8-bit narrowing match ReadCp15. The last parameter is ignored.
    const int result =
        library_.Call(&JLinkFunctions::CP15_WriteEx, static_cast<uint8_t>(crn), static_cast<uint8_t>(crm),
                      static_cast<uint8_t>(opcode1), static_cast<uint8_t>(opcode2), value);
    return result == 0 ? 0 : kFailed;
}

uint32_t TdJLinkDriver::ReadIceRegister(uint32_t number)
{
    if (!IsIceRegister(number))
        return 0;
    // The library's int result is returned as an unsigned 32-bit value.
    return library_.Call(&JLinkFunctions::ReadICEReg, static_cast<int>(number));
}

void TdJLinkDriver::WriteIceRegister(uint32_t number, uint32_t value, uint32_t flag)
{
    // A write to a number outside the set is dropped, and the caller is not told.
    if (IsIceRegister(number))
        library_.Call(&JLinkFunctions::WriteICEReg, static_cast<int>(number), value, static_cast<int>(flag));
}

// ---- Breakpoints and watchpoints ----

int16_t TdJLinkDriver::SetVectorCatch(uint32_t mask)
{
    // The mask goes to the library unchanged, and its result is narrowed to int16_t.
    return static_cast<int16_t>(library_.Call(&JLinkFunctions::WriteVectorCatch, mask));
}

int16_t TdJLinkDriver::SetCodeBreak(uint32_t kind, uint32_t address, bool thumb, uint32_t* handle)
{
    // Kind 0 lets the library pick, 100 asks for hardware and 101 for software. Any other kind
    // fails at once and sets the handle to 0.
    const uint32_t instructionSet = thumb ? JLINK_BP_MODE_THUMB : JLINK_BP_MODE_ARM;
    uint32_t implementation = 0;
    switch (kind)
    {
    case 0:
        implementation = JLINK_BP_IMPL_ANY;
        break;
    case 100:
        implementation = JLINK_BP_IMPL_HARDWARE;
        break;
    case 101:
        implementation = JLINK_BP_IMPL_SOFTWARE;
        break;
    default:
        if (handle)
            *handle = 0;
        return kFailed;
    }
    // No code runs where the core keeps its registers and devices: the library is not asked, as
    // it would write a breakpoint instruction over a register there.
    const TdEmuTargetInfo* info = TargetInfo();
    // When there is no target info, the library is asked. A refusal from the target info gives a
    // handle of 0, just as a refusal from the library does.
    const uint32_t set =
        info && !info->MayHoldCodeAt(address)
            ? 0
            : library_.Call(&JLinkFunctions::SetBPEx, address, implementation | instructionSet);
    if (handle)
        *handle = set;
    if (set != 0)
        return 0;
    // The core only logs a refused breakpoint; what the kind allowed the library is why it failed.
    char at[16];
    // "0x%08X" takes 10 characters plus the terminator, which fits in 16.
    std::snprintf(at, sizeof at, "0x%08X", address);
    const uint32_t reason = kind == 100   ? JLinkText::BreakNoHardware
                            : kind == 101 ? JLinkText::BreakNoSoftware
                                          : JLinkText::BreakNeitherFits;
    ReportWarning((ResFormat(reason) % at).Str());
    return kFailed;
}

int16_t TdJLinkDriver::ClearCodeBreak(uint32_t, uint32_t, uint32_t handle)
{
    // Both leading arguments and the library's result are ignored; clearing always reports
    // success.
    library_.Call(&JLinkFunctions::ClrBPEx, handle);
    return 0;
}

int16_t TdJLinkDriver::SetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t data, uint32_t dataMask,
                                     uint32_t accessControl, uint32_t accessControlMask, uint32_t* handle)
{
    // Every mask and value goes to the library unchanged. A nonzero handle means the watchpoint
    // was set.
    const uint32_t set = library_.Call(&JLinkFunctions::SetWP, address, addressMask, data, dataMask,
                                       accessControl, accessControlMask);
    if (handle)
        *handle = set;
    return set != 0 ? 0 : kFailed;
}

int16_t TdJLinkDriver::ClearWatchpoint(uint32_t handle)
{
    // The library's result is ignored, and 0 is always returned.
    library_.Call(&JLinkFunctions::ClrWP, handle);
    return 0;
}

// The library keeps its breakpoint instructions in memory while the core stands, and every read
// through it shows the code an instruction replaced, or what the program wrote where it replaced
// the instruction: only the bus, past the library, tells the two apart.
TdPlantedCodeBreak TdJLinkDriver::CheckPlantedCodeBreak(uint32_t address, uint32_t handle)
{
    // A breakpoint with either of these bits sits in memory; one with neither is a comparator, and
    // a read of its memory says nothing about it.
    constexpr uint32_t kInMemory = JLINK_BP_IMPL_BIT_SOFTWARE | JLINK_BP_IMPL_BIT_FLASH;
    if ((GetBreakpointKindAt(0, address, handle) & kInMemory) == 0)
        return TdPlantedCodeBreak::NotInMemory;
    uint32_t word = 0;
    // Only M-profile cores read the bus here. On any other core, or when the bus read fails, the
    // state is Unknown.
    if (!IsMProfile() || !ReadBusWord(address, word))
        return TdPlantedCodeBreak::Unknown;
    // Any BKPT: the library's choice of its immediate is its own.
    constexpr uint16_t kBkptMask = 0xFF00;
    constexpr uint16_t kBkpt = 0xBE00;
    // Bit 1 of the address selects the upper halfword of the aligned word. Address 0x08000102
    // reads the word at 0x08000100 and tests its upper 16 bits.
    const auto halfword = static_cast<uint16_t>((address & 2) != 0 ? word >> 16 : word);
    return (halfword & kBkptMask) == kBkpt ? TdPlantedCodeBreak::InPlace : TdPlantedCodeBreak::WrittenOver;
}

uint32_t TdJLinkDriver::GetBreakpointKindAt(uint32_t, uint32_t, uint32_t handle)
{
    // Without the software or the flash bit the breakpoint is a comparator.
    constexpr uint32_t kKnownBits = JLINK_BP_IMPL_BIT_SOFTWARE | JLINK_BP_IMPL_BIT_RAM |
                                    JLINK_BP_IMPL_BIT_LOCATED | JLINK_BP_IMPL_BIT_FLASH;
    // The zeroed struct and its size go in with the handle, and the index passed is -1. If the
    // library leaves the struct untouched, the result is 0, which reads as a comparator.
    JLinkBreakpointInfo info{};
    info.size = sizeof info;
    info.handle = handle;
    library_.Call(&JLinkFunctions::GetBPInfoEx, -1, &info);
    // Only the four implementation bits named here are kept; any other bits the library sets are
    // dropped.
    return info.implementation & kKnownBits;
}
