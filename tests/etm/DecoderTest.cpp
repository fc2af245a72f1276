// The ETM sample decoder on generated streams: records from pipeline statuses, address packets
// from the packet pins of 4-bit and 8-bit ports, addresses resolved through the code after each
// branch packet, and what becomes of broken or unknown input.
#include "EtmTestSupport.h"
#include "trace/etm/TdEtmDecoder.h"

#include <gtest/gtest.h>

#include <random>

using namespace etmtest;

namespace
{

constexpr uint32_t kControl4Bit = 0x00000000;
constexpr uint32_t kControl8Bit = 0x00000010;
constexpr uint32_t kControl16Bit = 0x00000020;

struct Decoded
{
    std::vector<TdEtmEntry> entries;
    std::vector<TdEtmDecodedFragment> fragments;
};

Decoded DecodeOnce(TdEtmDecoder& decoder, const std::vector<TdEtmSample>& samples, uint32_t control,
                   bool continuation = false, uint32_t capacity = 0x1000, bool complete = true)
{
    Decoded out;
    out.fragments =
        decoder.Decode(samples, continuation, true, complete, {control, capacity}, TdEtmProcessCodeView());
    for (const TdEtmDecodedFragment& fragment : out.fragments)
        out.entries.insert(out.entries.end(), fragment.entries.begin(), fragment.entries.end());
    return out;
}

// The addresses of the entries; 0 for one whose address is not known.
std::vector<uint32_t> Addresses(const std::vector<TdEtmEntry>& entries)
{
    std::vector<uint32_t> addresses;
    for (const TdEtmEntry& entry : entries)
        addresses.push_back(entry.kind == TdEtmKind::Resolved ? entry.address : 0);
    return addresses;
}

class EtmDecoder : public testing::TestWithParam<int>
{
protected:
    uint32_t Control() const { return GetParam() == 8 ? kControl8Bit : kControl4Bit; }
    CodeImage code;
    TdEtmDecoder decoder;
};

// ARM code followed through a taken direct branch, a not-executed instruction and a full
// branch packet into Thumb code, there through a conditional branch, an unconditional one and
// a BL pair; then a compressed packet that replaces only the low address byte.
TEST_P(EtmDecoder, ResolvesAddressesAfterBranchPacketsThroughTheCode)
{
    code.Arm(0x8000, {kArmNop, kArmNop, ArmBranch(0x8008, 0x8100)});
    code.Arm(0x8100, {kArmNop, kArmNop});
    code.Thumb(0x9000, {kThumbNop, ThumbBeq(0x9002, 0x9010)});
    code.Thumb(0x9010, {ThumbBranch(0x9010, 0x9020)});
    code.Thumb(0x9020, ThumbBl(0x9020, 0x9100));
    code.Thumb(0x9100, {kThumbNop, kThumbNop});
    code.Thumb(0x9040, {kThumbNop, kThumbNop});

    EtmSampleGenerator generator(GetParam());
    generator.Branch(0x8000, false, TdEtmReason::TraceEnabled)
        .Executed(3)   // 0x8000, 0x8004, the B at 0x8008
        .Executed(1)   // 0x8100
        .NotExecuted() // 0x8104
        .Branch(0x9000, true)
        .Executed(2) // 0x9000, the BEQ at 0x9002 (taken)
        .Executed(1) // the B at 0x9010
        .Executed(2) // the BL pair at 0x9020
        .Executed(1) // 0x9100
        .Branch(0x9040, true, 0, 1)
        .Executed(1); // 0x9040: only the low byte differs from the last packet's address
    const Decoded decoded = DecodeOnce(decoder, generator.Samples(), Control());

    EXPECT_EQ(Addresses(decoded.entries),
              (std::vector<uint32_t>{0, 0x8000, 0x8004, 0x8008, 0x8100, 0x8104, 0x8108, 0x9000, 0x9002,
                                     0x9010, 0x9020, 0x9022, 0x9100, 0x9102, 0x9040}));
    ASSERT_EQ(decoded.entries.size(), 15u);
    EXPECT_EQ(decoded.entries[0].kind, TdEtmKind::UnresolvedBranch)
        << "nothing is known before the first packet";
    // Only the 4-bit port's packets carry a reason.
    EXPECT_EQ(decoded.entries[0].flags & kEtmReasonMask, GetParam() == 4 ? TdEtmReason::TraceEnabled : 0);
    EXPECT_EQ(decoded.entries[5].flags, kEtmNotExecuted);
    EXPECT_EQ(decoded.entries[1].thumb, 0);
    EXPECT_EQ(decoded.entries[7].thumb, 1);
    EXPECT_EQ(decoded.entries[13].thumb, 1) << "the compressed packet's branch itself";
}

// Every status makes its record in the sample it arrives; waits count as cycles: the first
// cycle of an instruction is one more than its predecessor's status sample.
TEST_P(EtmDecoder, CycleNumbersCountWaitsAndRunOnAcrossContinuationBuffers)
{
    EtmSampleGenerator first(GetParam());
    first.Executed(1).Wait(2).Executed(1);
    EtmSampleGenerator second(GetParam());
    second.Wait(1).Executed(1);
    Decoded a = DecodeOnce(decoder, first.Samples(), Control());
    Decoded b = DecodeOnce(decoder, second.Samples(), Control(), true);
    ASSERT_EQ(a.entries.size(), 2u);
    ASSERT_EQ(b.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].firstCycle, 0);
    EXPECT_EQ(a.entries[1].firstCycle, 1) << "one more than the previous instruction's sample";
    EXPECT_EQ(b.entries[0].firstCycle, 4);
    EXPECT_FALSE(a.fragments[0].continuesPrevious);
    EXPECT_EQ(a.fragments[0].startTime, 0u);
    EXPECT_TRUE(b.fragments[0].continuesPrevious);
    EXPECT_EQ(b.fragments[0].startTime, 1u) << "the carried time base: the last first cycle before";

    // A buffer that does not continue starts counting again.
    Decoded c = DecodeOnce(decoder, second.Samples(), Control(), false);
    EXPECT_EQ(c.entries[0].firstCycle, 0);
}

INSTANTIATE_TEST_SUITE_P(Ports, EtmDecoder, testing::Values(4, 8),
                         [](const testing::TestParamInfo<int>& info)
                         { return std::to_string(info.param) + "BitPort"; });

// A trigger cycle whose packet pins carry a branch status makes the branch record, and its
// packet pins start or extend no address packet.
TEST(EtmDecoderStatus, ATriggerCarryingABranchStatusMakesTheBranchAndNoPacket)
{
    TdEtmDecoder decoder;
    CodeImage code;
    std::vector<TdEtmSample> samples = {{6, 1, 4}, {0, 0, 0}, {0, 0, 0}};
    DecodeOnce(decoder, samples, kControl4Bit);
    ASSERT_EQ(decoder.Records().size(), 1u);
    EXPECT_EQ(decoder.Records()[0].kind, TdEtmKind::UnresolvedBranch);
    EXPECT_TRUE(decoder.Packets().empty());
}

// The two statuses after a branch carry its packet offset (first bits 0-1, then bits 2-3) and
// make no records; the branch then takes the packet that many after the first one not older.
TEST(EtmDecoderStatus, TheTwoStatusesAfterABranchSetItsPacketOffset)
{
    TdEtmDecoder decoder;
    CodeImage code;
    EtmSampleGenerator generator(4);
    generator.BranchWithOffset(0x6).Executed(1);
    DecodeOnce(decoder, generator.Samples(), kControl4Bit);
    ASSERT_EQ(decoder.Records().size(), 2u);
    EXPECT_EQ(decoder.Records()[0].packetOffset, 6);
    EXPECT_EQ(decoder.Records()[1].kind, TdEtmKind::Unresolved);

    // Offset 1: the second packet from the branch on is the branch's.
    code.Arm(0x2000, {kArmNop});
    code.Arm(0x3000, {kArmNop});
    const std::vector<uint8_t> one = generator.PacketUnits(0x2000, false, 0, 5);
    const std::vector<uint8_t> two = generator.PacketUnits(0x3000, false, 0, 5);
    std::vector<TdEtmSample> samples = {{4, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    for (size_t index = 0; index < one.size(); ++index)
        samples.push_back({3, static_cast<uint8_t>(index == 0), one[index]});
    for (size_t index = 0; index < two.size(); ++index)
        samples.push_back({3, static_cast<uint8_t>(index == 0), two[index]});
    samples.push_back({0, 0, 0});
    const Decoded decoded = DecodeOnce(decoder, samples, kControl4Bit);
    EXPECT_EQ(Addresses(decoded.entries), (std::vector<uint32_t>{0, 0x3000}));
}

struct BrokenPacketCase
{
    const char* name;
    uint32_t control;
    std::vector<TdEtmSample> samples;
};

// Packets that do not complete leave the branch without a target and every instruction after
// it unresolved; nothing of it hangs or reads past the samples.
class EtmDecoderBrokenPackets : public testing::TestWithParam<BrokenPacketCase>
{
};

TEST_P(EtmDecoderBrokenPackets, LeaveTheFollowingInstructionsUnresolved)
{
    TdEtmDecoder decoder;
    CodeImage code;
    code.Arm(0x8000, {kArmNop, kArmNop});
    const Decoded decoded = DecodeOnce(decoder, GetParam().samples, GetParam().control);
    EXPECT_TRUE(decoder.Packets().empty());
    ASSERT_FALSE(decoded.entries.empty());
    for (const TdEtmEntry& entry : decoded.entries)
        EXPECT_NE(entry.kind, TdEtmKind::Resolved);
}

std::vector<TdEtmSample> WithUnits(std::vector<uint8_t> units, bool tail = true)
{
    std::vector<TdEtmSample> samples;
    for (size_t index = 0; index < units.size(); ++index)
        samples.push_back(
            {static_cast<uint8_t>(index == 0 ? 4 : 3), static_cast<uint8_t>(index == 0), units[index]});
    if (tail)
        samples.push_back({0, 0, 0});
    return samples;
}

INSTANTIATE_TEST_SUITE_P(Cases, EtmDecoderBrokenPackets,
                         testing::Values(
                             // The fifth byte's continuation bit is set: the packet is dropped whole.
                             BrokenPacketCase{"FourBitFifthByteContinues", kControl4Bit,
                                              WithUnits({0x0, 0x8, 0x0, 0x9, 0x0, 0x8, 0x0, 0x8, 0x0, 0x8})},
                             BrokenPacketCase{"EightBitFifthByteContinues", kControl8Bit,
                                              WithUnits({0x80, 0x80, 0x82, 0x80, 0x80})},
                             // The stream ends in the middle of a packet.
                             BrokenPacketCase{"CutMidPacket", kControl4Bit,
                                              WithUnits({0x0, 0x8, 0x0, 0x9}, false)},
                             // A 16-bit port assembles no packets at all.
                             BrokenPacketCase{"SixteenBitPort", kControl16Bit,
                                              WithUnits({0x0, 0x0, 0x0, 0x1, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0})}),
                         [](const testing::TestParamInfo<BrokenPacketCase>& info)
                         { return info.param.name; });

// Trace-disabled cycles end a branch's offset samples; random samples of every kind decode
// without running past the arrays, and a full packet array ends the buffer with what was made.
TEST(EtmDecoderStatus, UnknownAndRandomSamplesDecodeWithinTheArrays)
{
    CodeImage code;
    std::mt19937 random(26);
    for (uint32_t capacity : {16u, 1000u})
    {
        TdEtmDecoder decoder;
        std::vector<TdEtmSample> samples(5000);
        for (TdEtmSample& sample : samples)
            sample = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random() % 3 == 0),
                      static_cast<uint16_t>(random())};
        for (uint32_t control : {kControl4Bit, kControl8Bit})
        {
            const Decoded decoded = DecodeOnce(decoder, samples, control, false, capacity);
            EXPECT_LE(decoder.Packets().size(), capacity);
            EXPECT_LE(decoded.entries.size(), capacity);
        }
    }

    // Packets only, on an array of four: the fifth packet is never started.
    TdEtmDecoder decoder;
    EtmSampleGenerator generator(8);
    for (int i = 0; i < 8; ++i)
        generator.Branch(0x1000 + 0x100 * static_cast<uint32_t>(i), false);
    DecodeOnce(decoder, generator.Samples(), kControl8Bit, false, 4);
    EXPECT_EQ(decoder.Packets().size(), 4u);
}

// More records than a fragment holds are split into fragments of 60000, the later ones marked
// as continuing, each starting at its predecessor's last first cycle.
TEST(EtmDecoderFragments, LongBuffersSplitIntoFragmentsOf60000)
{
    CodeImage code;
    TdEtmDecoder decoder;
    std::vector<TdEtmSample> samples(130000, TdEtmSample{0, 0, 0});
    const Decoded decoded = DecodeOnce(decoder, samples, kControl4Bit, false, 0x30000);
    ASSERT_EQ(decoded.fragments.size(), 3u);
    EXPECT_EQ(decoded.fragments[0].entries.size(), 60000u);
    EXPECT_EQ(decoded.fragments[2].entries.size(), 10000u);
    EXPECT_FALSE(decoded.fragments[0].continuesPrevious);
    EXPECT_TRUE(decoded.fragments[1].continuesPrevious);
    EXPECT_EQ(decoded.fragments[1].startTime, 59999u);
    EXPECT_EQ(decoded.fragments[2].startTime, 119999u);
}

} // namespace
