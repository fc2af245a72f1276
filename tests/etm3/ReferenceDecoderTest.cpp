// The public STM32F105 capture (TPIU frames over SWO: ITM on source 1, ETMv3 on source 2)
// decoded here and by independent decoders run on the same bytes. Each check skips when its
// reference tool is not installed.
#include "Etm3TestSupport.h"
#include "trace/etm3/TdEtm3Decoder.h"
#include "trace/etm3/TdEtm3Deformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

using namespace etm3test;

namespace
{

constexpr uint8_t kCaptureEtmSource = 2;

std::string CapturePath()
{
    return SharedTestData("stm32f105-trace/tpiu_stream.bin");
}

// The recording starts on a frame boundary but without the formatter's synchronisation, which
// a probe's capture always begins with: the capture is built with one in front.
TdEtm3Streams DeformatPublicCapture(const std::vector<uint8_t>& stream)
{
    return TdEtm3Deformat(CaptureOf(stream), kCaptureEtmSource);
}

struct OurDecode
{
    std::vector<uint32_t> syncAddresses;
    std::vector<uint32_t> branchAddresses;
    std::string atoms;
};

OurDecode DecodeOurs(const std::vector<uint8_t>& etmBytes)
{
    RecordingSink sink;
    TdEtm3Decoder decoder(sink, {0x35, true});
    std::vector<TdEtm3PacketRecord> packets;
    decoder.Decode(etmBytes, std::vector<uint64_t>(etmBytes.size(), 0), false, false, &packets);
    OurDecode ours;
    for (const TdEtm3PacketRecord& packet : packets)
    {
        if (packet.length == 0)
            continue;
        // A record may begin with filler bytes the walk stays on; its header is the first
        // byte that is not 0x00.
        size_t at = 0;
        while (at + 1 < packet.length && packet.bytes[at] == 0x00)
            ++at;
        const uint8_t header = packet.bytes[at];
        if (header == 0x08 || header == 0x70)
            ours.syncAddresses.push_back(packet.address & ~1u);
        else if ((header & 1) != 0)
            ours.branchAddresses.push_back(packet.address & ~1u);
    }
    ours.atoms = AtomsOf(sink.items);
    return ours;
}

// The bytes the lister's deformatter gave each source, from its raw unpacked listing.
std::vector<uint8_t> ListedSourceBytes(const std::string& listing, unsigned id)
{
    std::vector<uint8_t> bytes;
    std::istringstream lines(listing);
    std::string line;
    char tag[32];
    std::snprintf(tag, sizeof tag, "ID_DATA[0x%02x];", id);
    while (std::getline(lines, line))
    {
        const size_t at = line.find(tag);
        if (at == std::string::npos)
            continue;
        std::istringstream hex(line.substr(at + std::strlen(tag)));
        unsigned value = 0;
        while (hex >> std::hex >> value)
            bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

OurDecode ListedPackets(const std::string& listing)
{
    OurDecode listed;
    const std::regex address("Addr=0x([0-9A-Fa-f]+)");
    std::istringstream lines(listing);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
    {
        if (line.find("I_SYNC") != std::string::npos && std::regex_search(line, match, address))
            listed.syncAddresses.push_back(static_cast<uint32_t>(std::stoul(match[1], nullptr, 16)));
        else if (line.find("BRANCH_ADDRESS") != std::string::npos && std::regex_search(line, match, address))
            listed.branchAddresses.push_back(static_cast<uint32_t>(std::stoul(match[1], nullptr, 16)));
        else if (const size_t at = line.find("P_HDR : Atom P-header.; "); at != std::string::npos)
            for (char atom : line.substr(at + 24))
                if (atom == 'E' || atom == 'N')
                    listed.atoms += atom;
    }
    return listed;
}

struct SigrokDecode
{
    std::vector<uint32_t> syncAddresses;
    std::vector<uint32_t> branchAddresses;
    size_t executed = 0;
    size_t notExecuted = 0;
};

// The logic-analyser recording through the UART, TPIU and ETMv3 protocol decoders.
SigrokDecode RunSigrok(const std::string& recording)
{
    std::string output;
    RunCommand("sigrok-cli -i '" + recording +
                   "' -P uart:rx=SWO:baudrate=8000000,arm_tpiu:stream=2,arm_etmv3 "
                   "-A arm_etmv3=trace:branch:exception:execution 2>/dev/null",
               output);
    SigrokDecode decoded;
    const std::regex sync("I-Sync: .*PC 0x([0-9a-fA-F]+)");
    const std::regex branch("Branch to 0x([0-9a-fA-F]+)");
    const std::regex atoms("([0-9]+) instructions executed(, ([0-9]+) skipped)?");
    std::istringstream lines(output);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
    {
        if (std::regex_search(line, match, sync))
            decoded.syncAddresses.push_back(static_cast<uint32_t>(std::stoul(match[1], nullptr, 16)));
        else if (std::regex_search(line, match, branch))
            decoded.branchAddresses.push_back(static_cast<uint32_t>(std::stoul(match[1], nullptr, 16)));
        else if (std::regex_search(line, match, atoms))
        {
            decoded.executed += std::stoul(match[1]);
            if (match[3].matched)
                decoded.notExecuted += std::stoul(match[3]);
        }
    }
    return decoded;
}

} // namespace

TEST(Etm3PublicCapture, DeformatsIntoTheSameSourceBytesAsTheReferenceLister)
{
    const std::vector<uint8_t> stream = ReadFile(CapturePath());
    ASSERT_EQ(stream.size(), 7856u) << CapturePath();
    const TdEtm3Streams streams = DeformatPublicCapture(stream);
    ASSERT_TRUE(streams.synchronised);
    EXPECT_FALSE(streams.etmBytes.empty());
    EXPECT_FALSE(streams.itmBytes.empty());

    if (!HaveTool("trc_pkt_lister"))
        GTEST_SKIP() << "trc_pkt_lister (Debian libopencsd-bin) is not installed: no cross-check";
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    WriteListerSnapshot(dir.Path(), stream);
    const std::string listing = RunLister(dir.Path(), "-o_raw_unpacked");
    EXPECT_EQ(streams.etmBytes, ListedSourceBytes(listing, kCaptureEtmSource));
    EXPECT_EQ(streams.itmBytes, ListedSourceBytes(listing, kItmTraceSourceId));
}

TEST(Etm3PublicCapture, SyncAddressesAtomsAndBranchesAgreeWithTheReferenceLister)
{
    const std::vector<uint8_t> stream = ReadFile(CapturePath());
    ASSERT_FALSE(stream.empty()) << CapturePath();
    const OurDecode ours = DecodeOurs(DeformatPublicCapture(stream).etmBytes);
    ASSERT_FALSE(ours.syncAddresses.empty());
    EXPECT_EQ(ours.syncAddresses.front(), 0x08000306u);

    if (!HaveTool("trc_pkt_lister"))
        GTEST_SKIP() << "trc_pkt_lister (Debian libopencsd-bin) is not installed: no cross-check";
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    WriteListerSnapshot(dir.Path(), stream);
    const OurDecode listed = ListedPackets(RunLister(dir.Path(), "-id 2"));
    ASSERT_FALSE(listed.atoms.empty());
    EXPECT_EQ(ours.syncAddresses, listed.syncAddresses);
    EXPECT_EQ(ours.branchAddresses, listed.branchAddresses);
    EXPECT_EQ(ours.atoms, listed.atoms);
}

TEST(Etm3PublicCapture, FormatTwoAtomOrderAgreesWithTheReferenceLister)
{
    if (!HaveTool("trc_pkt_lister"))
        GTEST_SKIP() << "trc_pkt_lister (Debian libopencsd-bin) is not installed: no cross-check";
    // Alignment synchronisation, an instruction synchronisation and the four format-2 headers.
    const std::vector<uint8_t> etm = {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x08, 0x21,
                                      0x07, 0x03, 0x00, 0x08, 0x8A, 0x86, 0x82, 0x8E};
    const std::vector<uint8_t> stream = Frames({{kCaptureEtmSource, etm}});
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    WriteListerSnapshot(dir.Path(), stream);
    const OurDecode listed = ListedPackets(RunLister(dir.Path(), "-id 2"));
    EXPECT_EQ(DecodeOurs(DeformatPublicCapture(stream).etmBytes).atoms, listed.atoms);
    EXPECT_EQ(listed.atoms, "NEENEENN");
}

TEST(Etm3PublicCapture, SyncAddressesBranchesAndAtomCountsAgreeWithTheLogicAnalyserDecoder)
{
    if (!HaveTool("sigrok-cli"))
        GTEST_SKIP() << "sigrok-cli (Debian sigrok-cli) is not installed: no cross-check";
    const std::vector<uint8_t> stream = ReadFile(CapturePath());
    ASSERT_FALSE(stream.empty()) << CapturePath();
    const OurDecode ours = DecodeOurs(DeformatPublicCapture(stream).etmBytes);
    const SigrokDecode sigrok = RunSigrok(SharedTestData("stm32f105-trace/trace_example.sr"));
    ASSERT_FALSE(sigrok.branchAddresses.empty());
    EXPECT_EQ(ours.syncAddresses, sigrok.syncAddresses);
    EXPECT_EQ(ours.branchAddresses, sigrok.branchAddresses);
    EXPECT_EQ(static_cast<size_t>(std::count(ours.atoms.begin(), ours.atoms.end(), 'E')), sigrok.executed);
    EXPECT_EQ(static_cast<size_t>(std::count(ours.atoms.begin(), ours.atoms.end(), 'N')), sigrok.notExecuted);
}

// A capture that wrapped begins wherever the probe's buffer cut the stream. Read from any byte
// on, the recording lists the same instructions as the whole of it from some point to its end,
// never one that a byte inside a packet made up.
TEST(Etm3PublicCapture, ReadFromAnyByteItListsATailOfTheWholeTrace)
{
    const std::vector<uint8_t> stream = ReadFile(CapturePath());
    ASSERT_FALSE(stream.empty()) << CapturePath();
    const std::vector<uint8_t> etm = DeformatPublicCapture(stream).etmBytes;
    auto instructions = [](std::span<const uint8_t> bytes)
    {
        RecordingSink sink;
        TdEtm3Decoder decoder(sink, {0x35, true});
        decoder.Decode(bytes, std::vector<uint64_t>(bytes.size(), 0), false, false);
        std::vector<uint32_t> addresses;
        for (const TdEtm3TraceItem& item : sink.items)
            if ((item.kind & 0x0F) == kEtm3Instruction)
                addresses.push_back(item.address);
        return addresses;
    };
    const std::vector<uint32_t> whole = instructions(etm);
    ASSERT_GT(whole.size(), 100u);
    for (size_t first = 1; first < etm.size(); ++first)
    {
        const std::vector<uint32_t> tail = instructions(std::span<const uint8_t>(etm).subspan(first));
        ASSERT_LE(tail.size(), whole.size()) << "from byte " << first;
        ASSERT_TRUE(std::equal(tail.begin(), tail.end(), whole.end() - static_cast<ptrdiff_t>(tail.size())))
            << "from byte " << first << " of " << etm.size() << ": " << tail.size() << " instructions";
    }
}

TEST(Etm3PublicCapture, CorruptFramesResynchroniseAtTheNextSynchronisation)
{
    const std::vector<uint8_t> stream = ReadFile(CapturePath());
    ASSERT_FALSE(stream.empty()) << CapturePath();
    auto decode = [](const std::vector<uint8_t>& bytes)
    {
        RecordingSink sink;
        TdEtm3Decoder decoder(sink, {0x35, true});
        const TdEtm3Streams streams = TdEtm3Deformat(CaptureOf(bytes), kCaptureEtmSource);
        decoder.Decode(streams.etmBytes, std::vector<uint64_t>(streams.etmBytes.size(), 0), false, false);
        return sink.items;
    };
    // The items from the last instruction synchronisation on.
    auto tail = [](const std::vector<TdEtm3TraceItem>& items)
    {
        size_t last = 0;
        for (size_t index = 0; index < items.size(); ++index)
            if ((items[index].kind & 0x0F) == kEtm3TraceOn || (items[index].kind & 0x0F) == kEtm3PeriodicSync)
                last = index;
        std::vector<std::pair<uint8_t, uint32_t>> kept;
        for (size_t index = last; index < items.size(); ++index)
            kept.emplace_back(items[index].kind, items[index].address);
        return kept;
    };
    const auto clean = tail(decode(stream));
    ASSERT_GT(clean.size(), 10u);

    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round)
    {
        // Garbage over the first third of the recording, frames and framing alike.
        std::vector<uint8_t> corrupt = stream;
        for (size_t position = 0x2A0; position < stream.size() / 3; ++position)
            if (random() % 4 == 0)
                corrupt[position] = static_cast<uint8_t>(random());
        EXPECT_EQ(tail(decode(corrupt)), clean) << "round " << round;
    }
}
