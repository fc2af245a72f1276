// Memory, debug-register, core-register and SWO transfers of the device layer.
#include "stlink/DbgDev.h"

#include "stlink/DbgRequest.h"
#include "stlink/DbgSplit.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr uint32_t kMaxByteTransfer = 64;
constexpr uint32_t kBlock = 1024;
// A 32- or 16-bit length above this would be cut by the 16-bit cast in Transfer, so the public
// calls refuse it with BadArgument before anything is sent.
constexpr uint32_t kMaxLength = 0xFFFF; // the length field of a command block has 16 bits

// Cuts an access of any alignment and length into the pieces the probe transfers: bytes up to the
// first word boundary, words that never cross a 1 KB boundary, and the last 1-3 bytes.
// `transfer` gets (address, offset into the buffer, length, whether words); the first failure
// ends the walk and is returned.
template <typename Transfer> int SplitIntoTransfers(uint32_t address, uint32_t length, Transfer transfer)
{
    uint32_t offset = 0;
    // Bytes needed to reach the next word boundary, capped by the length. For example, address
    // 0x1001 gives (4 - 1) % 4 = 3, address 0x1004 gives 0, and 2 bytes at 0x1001 give 2.
    const uint32_t head = std::min<uint32_t>((4 - address % 4) % 4, length);
    if (head)
    {
        if (int result = transfer(address, offset, head, false))
            return result;
        // The offset advances with the address, so every piece can index the caller's buffer from
        // its start.
        address += head, offset += head, length -= head;
    }
    // These are the whole words left after the head. Continuing the example, 10 bytes at 0x1001
    // leave 7 after the head: 4 bytes of words at 0x1004 and a 3-byte tail at 0x1008, sent as an
    // 8-bit piece.
    const uint32_t words = length & ~3u;
    // The pieces report offsets within the word run, so the head's offset is added back to point
    // into the caller's buffer.
    const int result = DbgSplitPieces(address, words, std::numeric_limits<uint32_t>::max(), kBlock,
                                      [&](uint32_t at, uint32_t into, uint32_t size)
                                      { return transfer(at, offset + into, size, true); });
    if (result)
        return result;
    address += words, offset += words, length -= words;
    return length ? transfer(address, offset, length, false) : DbgResult::Ok;
}
} // namespace

int DbgDev::Transfer(DbgCommandId id, uint32_t address, void* buffer, uint32_t length, uint32_t dataLength,
                     uint32_t* fault, uint32_t ap)
{
    DbgRequest request(id);
    // Block layout: the address word at byte 3, the 16-bit length at byte 7 and the access port at
    // byte 9.
    request.Word(3, address).Half(7, static_cast<uint16_t>(length)).Byte(9, static_cast<uint8_t>(ap));
    // dataLength may exceed length. A 1-byte 8-bit access moves 2 data bytes while the block still
    // says 1.
    request.Data(buffer, dataLength);
    // The transfer's own reply carries data, not a status: the probe's last-access status says
    // whether it went through.
    if (int result = SendRequest(request.Block(), nullptr))
        return result;
    // A failed send returns before this line, so the caller's fault value is not touched in that
    // case.
    return ReadLastAccessStatus(fault, ap);
}

int DbgDev::ReadMem32(uint32_t address, void* buffer, uint32_t length, uint32_t* fault, uint32_t ap)
{
    // Zero length is answered before the pointer check, so a null buffer with length 0 is accepted
    // and nothing is sent.
    if (length == 0)
        return DbgResult::Ok;
    // Both address and length must be multiples of 4. For example, 0x20000002 or length 6 gives
    // BadArgument without contacting the probe.
    if (!buffer || length % 4 || address % 4 || length > kMaxLength)
        return DbgResult::BadArgument;
    return Transfer(DbgCommandId::ReadMem32, address, buffer, length, length, fault, ap);
}

int DbgDev::WriteMem32(uint32_t address, const void* buffer, uint32_t length, uint32_t* fault, uint32_t ap)
{
    if (length == 0)
        return DbgResult::Ok;
    if (!buffer || length % 4 || address % 4 || length > kMaxLength)
        return DbgResult::BadArgument;
    return Transfer(DbgCommandId::WriteMem32, address, const_cast<void*>(buffer), length, length, fault, ap);
}

int DbgDev::ReadMem16(uint32_t address, void* buffer, uint32_t length, uint32_t* fault, uint32_t ap)
{
    // The 16-bit calls first need an open probe and a firmware row that has the command. An older
    // probe therefore answers NotSupported even for length 0.
    if (!m_open)
        return DbgResult::NoProbe;
    if (!Has(DbgCommandId::ReadMem16))
        return DbgResult::NotSupported;
    if (length == 0)
        return DbgResult::Ok;
    if (!buffer || length % 2 || address % 2 || length > kMaxLength)
        return DbgResult::BadArgument;
    return Transfer(DbgCommandId::ReadMem16, address, buffer, length, length, fault, ap);
}

int DbgDev::WriteMem16(uint32_t address, const void* buffer, uint32_t length, uint32_t* fault, uint32_t ap)
{
    if (!m_open)
        return DbgResult::NoProbe;
    if (!Has(DbgCommandId::WriteMem16))
        return DbgResult::NotSupported;
    if (length == 0)
        return DbgResult::Ok;
    if (!buffer || length % 2 || address % 2 || length > kMaxLength)
        return DbgResult::BadArgument;
    return Transfer(DbgCommandId::WriteMem16, address, const_cast<void*>(buffer), length, length, fault, ap);
}

// A single byte travels as a 2-byte transfer with a length field of 1, so 8-bit transfers go
// through a scratch buffer that always has room for that.
int DbgDev::ReadMem8(uint32_t address, void* buffer, uint32_t length, uint32_t* fault, uint32_t ap)
{
    // The range check comes before the zero check: length 0 with a null buffer is Ok, and length
    // 65 is BadArgument whatever the buffer is.
    if (length > kMaxByteTransfer || (!buffer && length))
        return DbgResult::BadArgument;
    if (length == 0)
        return DbgResult::Ok;
    uint8_t scratch[kMaxByteTransfer] = {};
    // With length 1 the probe moves 2 bytes; the scratch buffer has room for the extra byte that
    // the caller's buffer may lack.
    int result =
        Transfer(DbgCommandId::ReadMem8, address, scratch, length, length == 1 ? 2 : length, fault, ap);
    // Only length bytes are copied back. The copy happens even when the transfer failed, so the
    // caller then gets scratch contents.
    std::memcpy(buffer, scratch, length);
    return result;
}

int DbgDev::WriteMem8(uint32_t address, const void* buffer, uint32_t length, uint32_t* fault, uint32_t ap)
{
    if (length > kMaxByteTransfer || (!buffer && length))
        return DbgResult::BadArgument;
    if (length == 0)
        return DbgResult::Ok;
    uint8_t scratch[kMaxByteTransfer] = {};
    // Copying first means the second byte of a 1-byte write comes from the zeroed scratch, not
    // from past the end of the caller's buffer.
    std::memcpy(scratch, buffer, length);
    return Transfer(DbgCommandId::WriteMem8, address, scratch, length, length == 1 ? 2 : length, fault, ap);
}

int DbgDev::ReadMemAny(uint32_t address, void* buffer, uint32_t length, uint32_t* fault, uint32_t ap)
{
    if (!buffer && length)
        return DbgResult::BadArgument;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Each piece goes to ReadMem32 or ReadMem8. The first failing piece ends the read, and fault
    // holds the address from the last status read.
    return SplitIntoTransfers(address, length,
                              [&](uint32_t at, uint32_t offset, uint32_t size, bool words)
                              {
                                  return words ? ReadMem32(at, bytes + offset, size, fault, ap)
                                               : ReadMem8(at, bytes + offset, size, fault, ap);
                              });
}

int DbgDev::WriteMemAny(uint32_t address, const void* buffer, uint32_t length, uint32_t* fault, uint32_t ap)
{
    if (!buffer && length)
        return DbgResult::BadArgument;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // This mirrors ReadMemAny. Pieces written before a failing one stay written in the target.
    return SplitIntoTransfers(address, length,
                              [&](uint32_t at, uint32_t offset, uint32_t size, bool words)
                              {
                                  return words ? WriteMem32(at, bytes + offset, size, fault, ap)
                                               : WriteMem8(at, bytes + offset, size, fault, ap);
                              });
}

int DbgDev::ReadLastAccessStatus(uint32_t* fault, uint32_t ap)
{
    (void)ap;
    // Older firmware only has the short form, without the failing address.
    const bool longForm = Has(DbgCommandId::ReadLastAccessStatusLong);
    uint8_t reply[12] = {};
    DbgRequest request(longForm ? DbgCommandId::ReadLastAccessStatusLong
                                : DbgCommandId::ReadLastAccessStatus);
    // The reply is passed, so SendRequest maps its status. The short form asks for 2 bytes only;
    // the zeroed array leaves the unfilled bytes at 0.
    int result = SendRequest(request.Data(reply, longForm ? 12 : 2).Block(), reply);
    // The failing address is the word at byte 4. It is stored even when the status says the access
    // failed, which is the case it is needed for.
    if (fault)
        *fault = DbgWordAt(reply + 4);
    return result;
}

int DbgDev::ReadDebug32(uint32_t address, uint32_t* value, uint32_t ap)
{
    if (!value)
        return DbgResult::BadArgument;
    uint8_t reply[8] = {};
    DbgRequest request(DbgCommandId::ReadDebug32);
    request.Word(3, address).Byte(7, static_cast<uint8_t>(ap));
    // The 8-byte reply holds the status, then the value at byte 4. The value is stored whatever
    // the result, so callers must check the result first.
    int result = SendRequest(request.Data(reply, sizeof reply).Block(), reply);
    *value = DbgWordAt(reply + 4);
    return result;
}

int DbgDev::WriteDebug32(uint32_t address, uint32_t value, uint32_t ap)
{
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::WriteDebug32);
    // Layout: the address at byte 3, the value at byte 7 and the access port at byte 11; the
    // 2-byte reply is only a status.
    request.Word(3, address).Word(7, value).Byte(11, static_cast<uint8_t>(ap));
    return SendRequest(request.Data(reply, sizeof reply).Block(), reply);
}

int DbgDev::ReadCoreRegister(uint32_t index, uint32_t* value, uint32_t ap)
{
    if (!value)
        return DbgResult::BadArgument;
    uint8_t reply[8] = {};
    DbgRequest request(DbgCommandId::ReadCoreRegister);
    // The index uses the probe's numbering from the header (13 SP, 15 PC, 16 xPSR, ...) and is cut
    // to one byte.
    request.Byte(3, static_cast<uint8_t>(index)).Byte(4, static_cast<uint8_t>(ap));
    int result = SendRequest(request.Data(reply, sizeof reply).Block(), reply);
    *value = DbgWordAt(reply + 4);
    return result;
}

int DbgDev::WriteCoreRegister(uint32_t index, uint32_t value, uint32_t ap)
{
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::WriteCoreRegister);
    request.Byte(3, static_cast<uint8_t>(index)).Word(4, value).Byte(8, static_cast<uint8_t>(ap));
    int result = SendRequest(request.Data(reply, sizeof reply).Block(), reply);
    // Some firmware answers a register write with status 13 although it was done.
    if (result == DbgResult::UnknownStatus && (reply[0] | reply[1] << 8) == 13)
        return DbgResult::Ok;
    return result;
}

int DbgDev::ReadAllRegisters(uint32_t ap)
{
    // Reply layout: a 4-byte status, R0..R14 at bytes 4-63, then PC at 64, xPSR at 68, MSP at 72,
    // PSP at 76 and the special word at 84; bytes 80-83 are not used.
    uint8_t reply[88] = {};
    DbgRequest request(DbgCommandId::ReadAllRegisters);
    request.Byte(3, static_cast<uint8_t>(ap));
    int result = SendRequest(request.Data(reply, sizeof reply).Block(), reply);
    // m_core is rebuilt on every call, even after a failed send, so a caller must check the result
    // before trusting CoreRegisters().
    m_core = DbgCoreRegisters{};
    for (size_t n = 0; n < m_core.r.size(); ++n)
        m_core.r[n] = DbgWordAt(reply + 4 + 4 * n);
    m_core.pc = DbgWordAt(reply + 64);
    m_core.xpsr = DbgWordAt(reply + 68);
    // Example: xPSR 0x61000003 gives APSR 0x60000000, IPSR 3 and EPSR 0x01000000.
    m_core.apsr = m_core.xpsr & 0xF8000000u;
    m_core.ipsr = m_core.xpsr & 0x1FFu;
    m_core.epsr = m_core.xpsr & 0x0700FC00u;
    m_core.msp = DbgWordAt(reply + 72);
    m_core.psp = DbgWordAt(reply + 76);
    m_core.special = DbgWordAt(reply + 84);
    return result;
}

int DbgDev::ReadFpuRegisters(uint32_t ap)
{
    if (!Has(DbgCommandId::ReadFpuRegisters))
        return DbgResult::NotSupported;
    // A 4-byte status, S0..S31 at bytes 4-131, and FPSCR at 132.
    uint8_t reply[136] = {};
    DbgRequest request(DbgCommandId::ReadFpuRegisters);
    request.Byte(3, static_cast<uint8_t>(ap));
    int result = SendRequest(request.Data(reply, sizeof reply).Block(), reply);
    for (size_t n = 0; n < m_fpu.s.size(); ++n)
        m_fpu.s[n] = DbgWordAt(reply + 4 + 4 * n);
    m_fpu.fpscr = DbgWordAt(reply + 132);
    return result;
}

int DbgDev::StartSwoCapture(uint32_t baudRate, uint16_t bufferSize)
{
    if (!Has(DbgCommandId::StartSwoCapture))
        return DbgResult::NotSupported;
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::StartSwoCapture);
    // The buffer size goes at byte 3 and the baud rate at byte 5.
    request.Half(3, bufferSize).Word(5, baudRate);
    return SendRequest(request.Data(reply, sizeof reply).Block(), reply);
}

int DbgDev::StopSwoCapture()
{
    if (!Has(DbgCommandId::StopSwoCapture))
        return DbgResult::NotSupported;
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::StopSwoCapture);
    return SendRequest(request.Data(reply, sizeof reply).Block(), reply);
}

int DbgDev::GetSwoByteCount(uint16_t* count)
{
    if (!Has(DbgCommandId::GetSwoByteCount))
        return DbgResult::NotSupported;
    if (!count)
        return DbgResult::BadArgument;
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::GetSwoByteCount);
    // The reply is passed as nullptr, as in Transfer, because its two bytes are the count itself
    // and not a status; the count is read little-endian.
    int result = SendRequest(request.Data(reply, sizeof reply).Block(), nullptr);
    *count = static_cast<uint16_t>(reply[0] | reply[1] << 8);
    return result;
}

int DbgDev::ReadSwoBytes(void* buffer, uint32_t length)
{
    if (!Has(DbgCommandId::ReadSwoData))
        return DbgResult::NotSupported;
    if (!buffer || length > kMaxLength)
        return DbgResult::BadArgument;
    DbgRequest request(DbgCommandId::ReadSwoData);
    // The SWO bytes land straight in the caller's buffer, with no status mapping.
    return SendRequest(request.Data(buffer, length).Block(), nullptr);
}

int DbgDev::ReadSwo(void* buffer, uint32_t capacity, uint32_t* count)
{
    if (!count || (!buffer && capacity))
        return DbgResult::BadArgument;
    *count = 0;
    uint16_t held = 0;
    if (int result = GetSwoByteCount(&held))
        return result;
    // Example: the probe holds 300 and capacity is 256. The call reads 256 and leaves 44 for the
    // next call.
    uint32_t take = std::min<uint32_t>(held, capacity);
    if (take == 0)
        return DbgResult::Ok;
    if (int result = ReadSwoBytes(buffer, take))
        return result;
    *count = take;
    return DbgResult::Ok;
}
