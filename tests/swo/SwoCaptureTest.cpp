// The decoder on real captures: a board's data trace compared with a reference decoder's
// listing, and a capture across a target reset.
#include "trace/swo/TdSwoDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string SharedFile(const std::string& relative)
{
    return std::string(ZEL_PUBLIC_TESTDATA) + "/" + relative;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One data-trace event: the PC and value of comparator 0 and the timestamp delta after them.
struct Row
{
    uint32_t value = 0;
    uint32_t pc = 0;
    bool hasValue = false;
    uint64_t delta = 0;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Row& row)
{
    return stream << std::hex << "{value 0x" << row.value << (row.hasValue ? "" : " (none)") << ", pc 0x"
                  << row.pc << std::dec << ", delta " << row.delta << "}";
}

// The reference listing: one line per event, the absolute time in the first field. Its times
// start at the first synchronisation, so only the differences between lines are compared.
std::vector<Row> ReferenceRows()
{
    std::ifstream file(SharedFile("swo-blinky/Blinky+Arm.SWO.csv"));
    std::vector<Row> rows;
    std::string line;
    std::getline(file, line); // titles
    uint64_t previous = 0;
    while (std::getline(file, line))
    {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, ',');)
            fields.push_back(field);
        if (fields.size() < 6 || fields[2] != "dwt")
            continue;
        const uint64_t cycles = std::stoull(fields[0]);
        Row row;
        row.hasValue = !fields[4].empty();
        row.value = row.hasValue ? static_cast<uint32_t>(std::stoul(fields[4], nullptr, 16)) : 0;
        row.pc = static_cast<uint32_t>(std::stoul(fields[5], nullptr, 16));
        row.delta = cycles - previous;
        previous = cycles;
        rows.push_back(row);
    }
    return rows;
}

struct DecodedCapture
{
    std::vector<Row> rows;
    std::vector<uint32_t> invalidBytes; // byte numbers of the invalid records
};

// This decoder's records grouped the same way: each timestamp closes a row, and so does the
// next event's PC when no timestamp came between (the row then has no delta of its own).
DecodedCapture DecodeBlinky()
{
    const std::vector<uint8_t> bytes = ReadBytes(SharedFile("swo-blinky/Blinky+Arm.SWO.raw"));
    EXPECT_EQ(bytes.size(), 12288u);
    TdSwoDecoder decoder;
    decoder.ResetCounters();
    SwoDecodeSettings settings;
    settings.dataLog = true;
    SwoDecodeOutput out;
    decoder.Decode(bytes, false, false, settings, out);

    DecodedCapture capture;
    Row row;
    for (const SwoPacketRecord& record : out.records)
    {
        if (record.type == kSwoDataPc)
        {
            if (row.pc != 0)
            {
                capture.rows.push_back(row);
                row = {};
            }
            row.pc = record.value;
        }
        else if (record.type == kSwoDataValue)
            row.value = record.value, row.hasValue = true;
        else if (record.type == kSwoTimestampTc0)
        {
            row.delta = record.value;
            capture.rows.push_back(row);
            row = {};
        }
        else if (record.type == kSwoInvalid)
            capture.invalidBytes.push_back(record.byteNumber);
        else if (record.type != kSwoExtension)
            ADD_FAILURE() << "unexpected record type " << record.type << " at byte " << record.byteNumber;
    }
    return capture;
}

std::vector<Row> Sequence(uint32_t first, uint32_t last, uint64_t delta)
{
    std::vector<Row> rows;
    for (uint32_t value = first; value <= last; ++value)
        rows.push_back({value, 0x0800B8AA, true, delta});
    return rows;
}

std::vector<uint32_t> Values(const std::vector<Row>& rows, size_t from, size_t to)
{
    std::vector<uint32_t> values;
    for (size_t i = from; i < to; ++i)
        values.push_back(rows[i].value);
    return values;
}

TEST(SwoCapture, BlinkyDataTraceMatchesTheReferenceListingWhereTheRulesAgree)
{
    const std::vector<Row> reference = ReferenceRows();
    const DecodedCapture decoded = DecodeBlinky();
    ASSERT_EQ(reference.size(), 528u);

    // Where the rules differ, row by row:
    // 1. The reference decoder waits for the first synchronisation packet (raw bytes 2708 to
    //    2713); this one decodes from the first byte, so it gives the 193 events before it
    //    (values 0x01 to 0xC1) too. Their deltas are not compared: the first is the run's
    //    first timestamp.
    ASSERT_GE(decoded.rows.size(), 193u);
    EXPECT_EQ(Values(decoded.rows, 0, 193), Values(Sequence(0x01, 0xC1, 0), 0, 193));
    // 2. The capture's damaged stretch from raw byte 8195: both decoders read 47 AA 47 AA B8 as
    //    a data PC of 0xB8AA47AA. The reference lists it alone and then skips 2179 bytes to the
    //    next synchronisation; this one takes 00 as an invalid byte and 08 as an extension
    //    packet, merges the PC with the value after them (0xE21) and decodes on, so it also
    //    gives the events 0xE22 to 0xEBC that the reference dropped.
    // 3. At raw byte 4106 the capture lost the timestamp after the event 0x124. The reference
    //    dates that event with the next timestamp, together with 0x915; here it has no delta
    //    of its own (the decoder dates it at the timestamp before), and 0x915 takes the delta.
    // 4. Synchronisation bytes are invalid records here (type 2 is never produced), and the
    //    packet cut by the end of the capture stays pending instead of becoming an error line.
    std::vector<Row> expected = reference;
    const auto lost =
        std::find_if(expected.begin(), expected.end(), [](const Row& row) { return row.value == 0x124; });
    ASSERT_NE(lost, expected.end());
    ASSERT_EQ((lost + 1)->value, 0x915u);
    ASSERT_EQ((lost + 1)->delta, 0u);
    std::swap(lost->delta, (lost + 1)->delta);
    const auto damaged =
        std::find_if(expected.begin(), expected.end(), [](const Row& row) { return !row.hasValue; });
    ASSERT_NE(damaged, expected.end());
    EXPECT_EQ(damaged->pc, 0xB8AA47AAu);
    EXPECT_EQ(damaged->delta, 0u);
    damaged->delta = 74999;
    damaged->value = 0xE21;
    damaged->hasValue = true;
    const std::vector<Row> dropped = Sequence(0xE22, 0xEBC, 74999);
    const auto resumed = expected.insert(damaged + 1, dropped.begin(), dropped.end());
    ASSERT_EQ(resumed->value, 0xE22u);

    const std::vector<Row> compared(decoded.rows.begin() + 193, decoded.rows.end());
    ASSERT_EQ(compared.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        if (expected[i].value >= 0xE22 && expected[i].value <= 0xEBC)
        {
            // Only the values of the events the reference dropped are known.
            EXPECT_EQ(compared[i].value, expected[i].value) << "row " << i;
            continue;
        }
        EXPECT_EQ(compared[i], expected[i]) << "row " << i;
    }

    // The invalid records: the five bytes of a cut packet and a 00 at the start, the 00 of the
    // damaged stretch, and six for each synchronisation packet (raw bytes 2708, 5580, 10376).
    const std::vector<uint32_t>& invalid = decoded.invalidBytes;
    EXPECT_EQ(invalid.size(), 2u + 1u + 3u * 6u);
    EXPECT_EQ(invalid.front(), 5u);
    for (uint32_t sync : {2708u, 5580u, 10376u})
        for (uint32_t byte = sync + 1; byte <= sync + 6; ++byte)
            EXPECT_NE(std::find(invalid.begin(), invalid.end(), byte), invalid.end()) << byte;
}

// Across a target reset: a stretch of damaged packets, then the stream resynchronises. In
// chunks as the probe delivers them, the decoder never stalls or reads outside a chunk, and it
// decodes the undamaged end of the capture into packets again.
TEST(SwoCapture, ResetCaptureDecodesThroughTheDamagedStretch)
{
    const std::vector<uint8_t> bytes = ReadBytes(SharedFile("swo-reset/Arm.SWO.raw"));
    ASSERT_GT(bytes.size(), 100000u);
    TdSwoDecoder decoder;
    decoder.ResetCounters();
    SwoDecodeSettings settings{true, true, true, true, true, true, ~0u, ~0u, false, 0, 1, 15, 0, {}};
    SwoDecodeOutput out;
    size_t records = 0;
    size_t invalid = 0;
    size_t consumed = 0;
    for (size_t offset = 0; offset < bytes.size(); offset += TdSwoDecoder::kMaxBufferBytes)
    {
        const size_t length = std::min(TdSwoDecoder::kMaxBufferBytes, bytes.size() - offset);
        // A copy of exactly the chunk, so the address sanitizer sees any read past it.
        const std::vector<uint8_t> chunk(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        decoder.Decode(chunk, offset != 0, false, settings, out);
        records += out.records.size();
        for (const SwoPacketRecord& record : out.records)
        {
            invalid += record.type == kSwoInvalid;
            consumed = record.byteNumber;
        }
    }
    EXPECT_GT(records, 10000u);
    EXPECT_GT(invalid, 0u);
    EXPECT_LT(invalid * 4, records);
    // Everything up to the last few bytes ended a packet.
    EXPECT_GE(consumed + 6, bytes.size());
}

} // namespace
