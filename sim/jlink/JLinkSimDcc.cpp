// The debug-communications handler: the host sends an address word and a request word (a write
// of 32 bits takes a third word for the high half); the handler answers reads with one word a
// unit and keeps a fault mark for the next query.
#include "jlink/JLinkSimDcc.h"

#include "jlink/JLinkSimTarget.h"

#include <algorithm>

namespace
{
constexpr uint32_t kResynchronise = 0x08000001;
constexpr uint32_t kQuery = 0x08000005;
constexpr uint32_t kCapabilityWord = 0x91CA0000;
constexpr uint32_t kFaultBit = 0x100;
constexpr uint32_t kOddAddress = 0x80000000;
constexpr uint32_t kRequestKind = 0x7F000000;
constexpr uint8_t kSendsHalves = 0x80;
constexpr uint32_t kLowHalf = 0x93C00000;
constexpr uint32_t kHighHalf = 0x93C10000;
constexpr uint32_t kFaultMark = 0x93C20000;
constexpr uint32_t kOneCharacter = 0x93800000;
constexpr uint32_t kTwoCharacters = 0x93A00000;
} // namespace

// Parses host words in three states: a command or address word, then a request word, then, for a
// 32-bit write only, a high-half word. A refused word is not recorded and returns false, which
// ends the host's write loop. A silent peer records every word but never parses or answers one.
bool JLinkSimDccHandler::Take(uint32_t word, JLinkSimTarget& target)
{
    if (peer_.refusesWords)
        return false;
    received_.push_back(word);
    if (peer_.silent)
        return true;
    switch (expect_)
    {
    case Expect::Command:
        if (word == kResynchronise)
            return true;
        if (word == kQuery)
        {
            // The answer carries the peer's capability bits, plus the fault bit when a read or
            // write failed since the last query. The query clears that mark, so each fault is
            // reported once.
            toHost_.push_back(kCapabilityWord | peer_.capabilities | (faultSinceQuery_ ? kFaultBit : 0));
            faultSinceQuery_ = false;
            return true;
        }
        // Bit 0 of the address is dropped here; the request word's top bit puts it back for the
        // byte cases only.
        address_ = word & ~1u;
        expect_ = Expect::Request;
        return true;
    case Expect::Request:
    {
        expect_ = Expect::Command;
        // A request word whose low two bits are not 01 is ignored, and the parser still goes back
        // to expecting a command.
        if ((word & 3u) != 1)
            return true;
        const uint32_t address = address_ | ((word & kOddAddress) ? 1u : 0u);
        // Removing the odd-address bit and the two tag bits leaves the count or value in the low
        // bits; each case's mask cuts off the kind bits above. Example: request word 0x0100000D
        // gives field 0x00400003, and masking with 0x3FFF leaves a count of 3 words.
        const uint32_t field = (word & ~kOddAddress) >> 2;
        switch (word & kRequestKind)
        {
        // Word and halfword reads and halfword writes use the even stored address; only the byte
        // cases add the odd bit.
        case 0x01000000:
            Read(address_, 4, field & 0x3FFF, target);
            break;
        case 0x02000000:
            Read(address_, 2, field & 0x3FFF, target);
            break;
        case 0x04000000:
            Read(address, 1, field & 0x3FFF, target);
            break;
        case 0x40000000:
            Write(address, 1, field & 0xFF, target);
            break;
        case 0x20000000:
            Write(address_, 2, field & 0xFFFF, target);
            break;
        // This word carries the low 16 bits. The next word must have kind 0x10000000 and low bits
        // 01 to carry the high 16 bits.
        case 0x00000000:
            lowHalf_ = field & 0xFFFF;
            expect_ = Expect::HighHalf;
            break;
        default:
            break;
        }
        return true;
    }
    case Expect::HighHalf:
        expect_ = Expect::Command;
        // Example: a low half of 0x5678 followed by a high-half word carrying 0x1234 writes
        // 0x12345678 at the stored address. Any other word drops the write.
        if ((word & kRequestKind) == 0x10000000 && (word & 3u) == 1)
            Write(address_, 4, lowHalf_ | (((word >> 2) & 0xFFFF) << 16), target);
        return true;
    }
    return true;
}

bool JLinkSimDccHandler::Waiting() const
{
    // A peer with chatter always has a word waiting, so Next never runs dry for it. A silent peer
    // never has a word waiting, even with answers queued.
    return !peer_.silent && (peer_.chatter.has_value() || !toHost_.empty());
}

uint32_t JLinkSimDccHandler::Next()
{
    if (!toHost_.empty())
    {
        const uint32_t word = toHost_.front();
        toHost_.pop_front();
        return word;
    }
    // With an empty queue, every call repeats the chatter word, or gives 0 when there is none.
    return peer_.chatter.value_or(0);
}

// Packs two characters into each word, the first in bits 0-7 and the second in bits 8-15. Example:
// "abc" becomes a two-character word for "ab" and a one-character word for "c".
void JLinkSimDccHandler::SendTerminal(const std::string& text)
{
    size_t index = 0;
    for (; index + 1 < text.size(); index += 2)
        toHost_.push_back(kTwoCharacters | static_cast<uint8_t>(text[index]) |
                          (static_cast<uint32_t>(static_cast<uint8_t>(text[index + 1])) << 8));
    if (index < text.size())
        toHost_.push_back(kOneCharacter | static_cast<uint8_t>(text[index]));
}

bool JLinkSimDccHandler::Faults(uint32_t address, uint32_t bytes) const
{
    // Testing fault >= address first keeps the unsigned difference from wrapping. Example: address
    // 0x100 with 4 bytes matches faults at 0x100 to 0x103.
    return std::any_of(peer_.faultAddresses.begin(), peer_.faultAddresses.end(),
                       [&](uint32_t fault) { return fault >= address && fault - address < bytes; });
}

void JLinkSimDccHandler::SendData(uint32_t value)
{
    // A word that looks like one of the handler's own marks would be taken for it.
    if ((peer_.capabilities & kSendsHalves) && (value >> 24) == 0x93)
    {
        // Example: 0x93ABCDEF goes out as the high-half mark with 0x93AB, then the low-half mark
        // with 0xCDEF, high half first.
        toHost_.push_back(kHighHalf | (value >> 16));
        toHost_.push_back(kLowHalf | (value & 0xFFFF));
        return;
    }
    toHost_.push_back(value);
}

void JLinkSimDccHandler::Read(uint32_t address, uint32_t unitBytes, uint32_t count, JLinkSimTarget& target)
{
    // A scripted answer replaces the whole next read, whatever its address or count, and each
    // script is used only once.
    if (!scripts_.empty())
    {
        toHost_.insert(toHost_.end(), scripts_.front().begin(), scripts_.front().end());
        scripts_.pop_front();
        return;
    }
    for (uint32_t item = 0; item < count; ++item)
    {
        const uint32_t at = address + item * unitBytes;
        uint8_t bytes[4] = {};
        size_t moved = 0;
        // A failed unit still sends one word, the fault mark or 0, so the host receives count
        // words either way. The fault also shows in the next query's answer.
        if (Faults(at, unitBytes) ||
            target.Read(at, bytes, unitBytes, unitBytes, moved) != SimAccessResult::Ok)
        {
            faultSinceQuery_ = true;
            toHost_.push_back((peer_.capabilities & kSendsHalves) ? kFaultMark : 0);
            continue;
        }
        uint32_t value = 0;
        // Target bytes are combined little-endian: bytes 01 02 give the halfword 0x0201.
        for (uint32_t index = 0; index < unitBytes; ++index)
            value |= static_cast<uint32_t>(bytes[index]) << (8 * index);
        SendData(value);
    }
}

void JLinkSimDccHandler::Write(uint32_t address, uint32_t unitBytes, uint32_t value, JLinkSimTarget& target)
{
    uint8_t bytes[4] = {};
    // The value is split little-endian into unitBytes bytes. A failed or faulting write only sets
    // the fault mark and sends nothing to the host.
    for (uint32_t index = 0; index < unitBytes; ++index)
        bytes[index] = static_cast<uint8_t>(value >> (8 * index));
    size_t moved = 0;
    if (Faults(address, unitBytes) ||
        target.Write(address, bytes, unitBytes, unitBytes, moved) != SimAccessResult::Ok)
        faultSinceQuery_ = true;
}
