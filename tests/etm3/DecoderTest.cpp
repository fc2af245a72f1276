// The ETMv3 packet decoder on small streams: items, addresses, atoms, events, timing,
// fragments and bad input.
#include "Etm3TestSupport.h"
#include "trace/etm3/TdEtm3Decoder.h"

#include <gtest/gtest.h>

#include <random>

using namespace etm3test;

namespace
{

constexpr uint32_t kBase = 0x08000300;
// Alignment synchronisation: a buffer that does not continue the one before is read from it.
const std::vector<uint8_t> kAlignment = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80};

std::vector<uint8_t> ISync(uint32_t address, uint8_t reason = 1)
{
    address |= 1;
    return {0x08,
            static_cast<uint8_t>(reason << 5),
            static_cast<uint8_t>(address),
            static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address >> 16),
            static_cast<uint8_t>(address >> 24)};
}

// A five-byte branch address; with `exceptionByte` the fifth byte announces exception
// information and the byte follows.
std::vector<uint8_t> FullBranch(uint32_t address, int exceptionByte = -1)
{
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(0x80 | (address & 0x7E) | 1),
                                  static_cast<uint8_t>(0x80 | ((address >> 7) & 0x7F)),
                                  static_cast<uint8_t>(0x80 | ((address >> 14) & 0x7F)),
                                  static_cast<uint8_t>(0x80 | ((address >> 21) & 0x7F)),
                                  static_cast<uint8_t>((exceptionByte >= 0 ? 0x50 : 0x10) | (address >> 28))};
    if (exceptionByte >= 0)
        bytes.push_back(static_cast<uint8_t>(exceptionByte));
    return bytes;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Format-1 P-header: `executed` instructions, then one not executed when asked.
uint8_t Atoms(int executed, bool notExecuted = false)
{
    return static_cast<uint8_t>(0x80 | (executed << 2) | (notExecuted ? 0x40 : 0));
}

struct Decoded
{
    RecordingSink sink;
    std::vector<TdEtm3PacketRecord> packets;
};

// Decodes the bytes as a buffer of their own, after an alignment synchronisation.
void Decode(Decoded& out, const std::vector<uint8_t>& bytes, std::vector<uint64_t> marks = {},
            TdEtm3DecoderConfig config = {}, bool stop = false)
{
    marks.resize(bytes.size(), 0);
    std::vector<uint8_t> buffer = kAlignment;
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    marks.insert(marks.begin(), kAlignment.size(), 0);
    TdEtm3Decoder decoder(out.sink, config);
    decoder.Decode(buffer, marks, false, stop, &out.packets);
}

std::vector<uint32_t> InstructionAddresses(const std::vector<TdEtm3TraceItem>& items)
{
    std::vector<uint32_t> addresses;
    for (const TdEtm3TraceItem& item : items)
        if ((item.kind & 0x0F) == kEtm3Instruction)
            addresses.push_back(item.address);
    return addresses;
}

} // namespace

TEST(Etm3Decoder, InstructionsFollowOnlyAFullAddress)
{
    Decoded decoded;
    Decode(decoded, Join({{Atoms(2)}, ISync(kBase), {Atoms(2, true)}}));
    EXPECT_EQ(AtomsOf(decoded.sink.items), "EEN");
    EXPECT_EQ(InstructionAddresses(decoded.sink.items), (std::vector<uint32_t>{kBase, kBase + 2, kBase + 4}));
    EXPECT_EQ(decoded.sink.items.front().kind, kEtm3TraceOn);
}

// A buffer that does not continue the one before may begin anywhere in a packet (a capture that
// wrapped keeps its newest bytes only): it is read from its first alignment synchronisation on,
// so that no byte inside a packet is taken for a header. One that continues is read from its
// first byte.
TEST(Etm3Decoder, ABufferThatDoesNotContinueIsReadFromItsFirstAlignmentSynchronisation)
{
    // The tail of an instruction synchronisation to 0x080001D7, an atom header, then a branch to
    // 0x080001D6: read from its first byte, "00 08" would start an instruction synchronisation
    // whose address, the branch's bytes, is 0xC08083D6.
    const std::vector<uint8_t> cutInAPacket = {0xD7, 0x01, 0x00, 0x08, Atoms(1),
                                               0xD7, 0x83, 0x80, 0xC0, 0x10};
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool continuation;
        std::vector<uint32_t> listed;
    };
    const std::vector<Case> cases = {
        {"cut inside a packet", Join({cutInAPacket, {Atoms(2)}}), false, {}},
        {"cut inside a packet, then a synchronisation",
         Join({cutInAPacket, {Atoms(2)}, kAlignment, ISync(kBase, 0), {Atoms(1)}}),
         false,
         {kBase}},
        {"four zeros are no synchronisation",
         Join({{0x00, 0x00, 0x00, 0x00, 0x80}, ISync(kBase), {Atoms(1)}}),
         false,
         {}},
        {"more than five zeros are one",
         Join({{0x00, 0x00}, kAlignment, ISync(kBase), {Atoms(1)}}),
         false,
         {kBase}},
        {"a buffer that continues", Join({ISync(kBase, 0), {Atoms(1)}}), true, {kBase}},
    };
    for (const Case& c : cases)
    {
        RecordingSink sink;
        TdEtm3Decoder decoder(sink);
        decoder.Decode(c.bytes, std::vector<uint64_t>(c.bytes.size(), 0), c.continuation, false);
        EXPECT_EQ(InstructionAddresses(sink.items), c.listed) << c.name;
    }
}

TEST(Etm3Decoder, ShortBranchMovesTheAddressButDoesNotMakeItKnown)
{
    // 0x08000340 in two bytes: bits 6-0 in the header, bits 12-7 in the last byte.
    const std::vector<uint8_t> shortBranch = {static_cast<uint8_t>(0x80 | 0x40 | 1), 0x06};
    {
        Decoded decoded;
        Decode(decoded, Join({shortBranch, {Atoms(1)}}));
        EXPECT_TRUE(InstructionAddresses(decoded.sink.items).empty());
    }
    Decoded decoded;
    Decode(decoded, Join({ISync(kBase), {Atoms(1)}, shortBranch, {Atoms(1)}}));
    EXPECT_EQ(InstructionAddresses(decoded.sink.items), (std::vector<uint32_t>{kBase, 0x08000340}));
}

TEST(Etm3Decoder, InstructionSizeComesFromTheCode)
{
    Decoded decoded;
    decoded.sink.code[kBase] = 0xF000;     // first half of a 32-bit instruction
    decoded.sink.code[kBase + 4] = 0xE7FE; // 16-bit branch: top three bits set, bits 12-11 clear
    Decode(decoded, Join({ISync(kBase), {Atoms(3)}}));
    EXPECT_EQ(InstructionAddresses(decoded.sink.items), (std::vector<uint32_t>{kBase, kBase + 4, kBase + 6}));
}

TEST(Etm3Decoder, FormatTwoAtomsTakeTheOlderInstructionFromBitThree)
{
    Decoded decoded;
    Decode(decoded, Join({ISync(kBase), {0x8A, 0x86, 0x82, 0x8E}}));
    EXPECT_EQ(AtomsOf(decoded.sink.items), "NEENEENN");
}

TEST(Etm3Decoder, StopRemovesTheLastInstructionOnlyBeforeVersion35)
{
    struct Case
    {
        uint32_t version;
        bool stop;
        const char* atoms;
    };
    for (const Case& c : {Case{0x34, true, "EE"}, Case{0x35, true, "EEE"}, Case{0x34, false, "EEE"}})
    {
        Decoded decoded;
        Decode(decoded, Join({ISync(kBase), {Atoms(3)}}), {}, {c.version, true}, c.stop);
        EXPECT_EQ(AtomsOf(decoded.sink.items), c.atoms) << std::hex << c.version << " stop " << c.stop;
    }
}

TEST(Etm3Decoder, ItemsWithEqualMarksAreSpreadUpToTheNextLaterMark)
{
    Decoded decoded;
    const std::vector<uint8_t> bytes = Join({ISync(kBase), {Atoms(1), Atoms(1), Atoms(1), Atoms(1)}});
    Decode(decoded, bytes, {0, 0, 0, 0, 0, 0, 100, 100, 100, 130});
    const auto& items = decoded.sink.items;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1].time, 100u);
    EXPECT_EQ(items[2].time, 110u);
    EXPECT_EQ(items[3].time, 120u);
    EXPECT_EQ(items[4].time, 130u);
}

TEST(Etm3Decoder, UntimedItemsAtTheEndContinueAtTheAverageTimePerItem)
{
    Decoded decoded;
    // One-cycle steps: with the starting average of 1.0 over one item the average comes to 0.9,
    // and the three items after the last mark follow it from there.
    std::vector<uint64_t> marks(6, 0);
    std::vector<uint8_t> bytes = ISync(kBase);
    for (uint64_t step = 1; step <= 8; ++step)
    {
        bytes.push_back(Atoms(1));
        marks.push_back(step);
    }
    bytes.insert(bytes.end(), {Atoms(1), Atoms(1), Atoms(1)});
    marks.insert(marks.end(), {8, 8, 8});
    Decode(decoded, bytes, marks);
    const auto& items = decoded.sink.items;
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[8].time, 8u);
    EXPECT_EQ(items[9].time, 8u);
    EXPECT_EQ(items[10].time, 9u);
    EXPECT_EQ(items[11].time, 10u);
}

TEST(Etm3Decoder, ExceptionNumbersMapToArmv7m)
{
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {{0, 0},  {1, 17}, {7, 23},  {8, 16}, {9, 6},
                                                              {10, 2}, {13, 4}, {16, 0},  {17, 1}, {19, 3},
                                                              {21, 5}, {23, 0}, {24, 24}, {30, 30}};
    for (const auto& [etm, armv7m] : cases)
        EXPECT_EQ(TdEtm3MapExceptionNumber(etm), armv7m) << etm;
}

TEST(Etm3Decoder, ExceptionEntryMarksTheInterruptedInstructionAndFeedsTablesAndLog)
{
    Decoded decoded;
    decoded.sink.interruptLog = true;
    const uint32_t handler = 0x08000400;
    // Exception 9 (mapped 6), cancel bit 5 set, no continuation.
    const uint8_t exceptionByte = (9 << 1) | 0x20;
    Decode(decoded, Join({ISync(kBase), {Atoms(2)}, FullBranch(handler, exceptionByte), {Atoms(1)}, {0x76}}));

    const auto& items = decoded.sink.items;
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[1].extra, 0u);
    EXPECT_EQ(items[2].extra, kEtm3Cancelled);
    EXPECT_EQ(items[3].kind, kEtm3ExceptionEntry);
    EXPECT_EQ(items[3].address, 9u);
    EXPECT_EQ(items[4].address, handler);
    EXPECT_EQ(items[5].kind, kEtm3ExceptionExit);
    EXPECT_EQ(decoded.sink.entries, (std::vector<std::pair<uint32_t, uint32_t>>{{handler | 1, 9}}));
    EXPECT_EQ(decoded.sink.returns, (std::vector<std::pair<uint32_t, uint32_t>>{{handler + 2 - 2, 9}}));
    ASSERT_EQ(decoded.sink.interrupts.size(), 2u);
    EXPECT_EQ(decoded.sink.interrupts[0].exceptionNumber, 6u);
    EXPECT_EQ(decoded.sink.interrupts[0].code, 3u);
    EXPECT_EQ(decoded.sink.interrupts[1].code, 4u);
}

TEST(Etm3Decoder, ResumeValueFromTheSecondExceptionByteGoesToTheNextInstruction)
{
    Decoded decoded;
    // Exception byte 1 with continuation, byte 2 with bit 6: resume 5.
    std::vector<uint8_t> branch = FullBranch(0x08000400, 0x80 | (3 << 1));
    branch.push_back(0x45);
    Decode(decoded, Join({ISync(kBase), branch, {Atoms(1)}}));
    const auto& items = decoded.sink.items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].address, 3u);
    EXPECT_EQ(items[2].extra, 5u);
}

TEST(Etm3Decoder, TraceOnStartsANewSegmentAndLargeRunsSplitIntoFragments)
{
    Decoded decoded;
    std::vector<uint8_t> bytes = ISync(kBase);
    // 15 instructions per header; 61000 instructions need 4067 headers.
    for (int header = 0; header < 4067; ++header)
        bytes.push_back(Atoms(15));
    bytes.insert(bytes.end(), {0x08, 0x20, 0x01, 0x03, 0x00, 0x08, Atoms(1)});
    Decode(decoded, bytes);

    const auto& fragments = decoded.sink.fragments;
    ASSERT_GE(fragments.size(), 2u);
    size_t total = 0;
    for (const auto& fragment : fragments)
    {
        EXPECT_LE(fragment.count, TdEtm3Decoder::kMaxFragmentItems);
        total += fragment.count;
    }
    EXPECT_EQ(total, 1u + 4067u * 15u + 2u);
    EXPECT_FALSE(fragments.front().continues);
    EXPECT_TRUE(fragments[1].continues);
    EXPECT_FALSE(fragments.back().continues) << "the second trace-on starts a new segment";
}

TEST(Etm3Decoder, PacketRecordsAreSizedToTheBuffer)
{
    Decoded decoded;
    const std::vector<uint8_t> bytes = Join({ISync(kBase), {Atoms(1), 0x00, 0x0C}});
    Decode(decoded, bytes);
    EXPECT_EQ(decoded.packets.size(), 3u);
    EXPECT_LE(decoded.packets.capacity(), kAlignment.size() + bytes.size());
    EXPECT_TRUE(decoded.packets[2].trigger);
    EXPECT_EQ(decoded.packets[0].address, kBase | 1);
}

// A packet that cannot be read ends the segment and leaves the address unknown: the parser
// waits for the next alignment synchronisation (a lone 0x00 may lie inside a packet), places no
// instruction until an address arrives whole, and the items after it begin a new segment.
TEST(Etm3Decoder, UnreadablePacketsLeaveAGapUntilAnAddressArrivesWhole)
{
    constexpr uint32_t kTarget = 0x08000400;
    std::vector<uint8_t> badFifth = FullBranch(kTarget);
    badFifth.back() = 0x30;
    // Exception byte 1 (exception 3) with a continuation, then a second byte whose top bits
    // are neither a last byte nor 10.
    const std::vector<uint8_t> badSecond = Join({FullBranch(kTarget, 0x86), {0xC0}});
    // Exception bytes 1 and 2 announcing a third, whose top bits are not 01.
    const std::vector<uint8_t> badThird = Join({FullBranch(kTarget, 0x86), {0x81, 0x80}});
    for (const auto& [name, bad] :
         std::vector<std::pair<const char*, std::vector<uint8_t>>>{{"fifth address byte", badFifth},
                                                                   {"second exception byte", badSecond},
                                                                   {"third exception byte", badThird}})
    {
        Decoded decoded;
        // Before the synchronisation a lone 0x00 and what looks like an instruction
        // synchronisation after it are bytes to skip; after it, with no address, an atom places
        // nothing.
        Decode(decoded, Join({ISync(kBase),
                              {Atoms(1)},
                              bad,
                              {Atoms(2), 0x00},
                              ISync(kTarget + 0x80),
                              {Atoms(2)},
                              kAlignment,
                              {Atoms(3)},
                              FullBranch(kTarget + 0x40),
                              {Atoms(1)}}));
        EXPECT_EQ(InstructionAddresses(decoded.sink.items), (std::vector<uint32_t>{kBase, kTarget + 0x40}))
            << name;
        const auto& fragments = decoded.sink.fragments;
        ASSERT_EQ(fragments.size(), 2u) << name;
        EXPECT_FALSE(fragments[0].continues) << name;
        EXPECT_EQ(fragments[0].count, 2u) << name << ": the trace-on event and the first instruction";
        EXPECT_FALSE(fragments[1].continues) << name << ": what follows the gap is a new segment";
        EXPECT_TRUE(decoded.sink.entries.empty()) << name << ": an unread exception is not recorded";
    }
}

// A gap at the end of one buffer still separates the items of the next, which continues the
// capture, from those before it.
TEST(Etm3Decoder, AGapAtTheEndOfABufferStartsTheNextBuffersSegment)
{
    std::vector<uint8_t> badFifth = FullBranch(0x08000400);
    badFifth.back() = 0x30;
    for (const bool corrupt : {false, true})
    {
        RecordingSink sink;
        TdEtm3Decoder decoder(sink);
        std::vector<uint8_t> first = Join({kAlignment, ISync(kBase), {Atoms(1)}});
        if (corrupt)
            first = Join({first, badFifth});
        decoder.Decode(first, std::vector<uint64_t>(first.size(), 0), false, false);
        const std::vector<uint8_t> second = Join({{0x00}, ISync(kBase, 0), {Atoms(1)}});
        decoder.Decode(second, std::vector<uint64_t>(second.size(), 0), true, false);
        ASSERT_EQ(sink.fragments.size(), 2u);
        EXPECT_EQ(sink.fragments[1].continues, !corrupt) << (corrupt ? "after a gap" : "without one");
        // The gap is taken once: a third buffer continues the second.
        decoder.Decode(second, std::vector<uint64_t>(second.size(), 0), true, false);
        ASSERT_EQ(sink.fragments.size(), 3u);
        EXPECT_TRUE(sink.fragments[2].continues);
    }
}

TEST(Etm3Decoder, RandomBytesDecodeWithoutFault)
{
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(random() % 3000));
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        std::vector<uint64_t> marks(bytes.size() / 2, 1234); // fewer marks than bytes
        RecordingSink sink;
        TdEtm3Decoder decoder(sink);
        decoder.Decode(bytes, marks, round % 2 == 0, round % 3 == 0);
        for (const auto& [address, number] : sink.entries)
            EXPECT_LT(number, 1u << 9);
    }
}
