// Simple-code images in memory and in their files.
#include "FlashTestSupport.h"

#include "flash/DkFlashError.h"
#include "flash/DkFlashTexts.h"
#include "flash/SimpleCodeImage.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Reads two hex digits at every third character; the bound at + 1 lets the last pair end the
// string without a trailing space, and an empty string gives no bytes.
std::vector<uint8_t> SimpleCodeBytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

// Decoding reports damage by throwing an int code; a return of 0 here means the bytes decoded.
int DecodeFailure(const std::vector<uint8_t>& bytes)
{
    try
    {
        DecodeSimpleCode(bytes.data(), bytes.size());
    }
    catch (int code)
    {
        return code;
    }
    return 0;
}

// The file of an image, with its checksum made right again after a change at `at`.
std::vector<uint8_t> WithChecksum(std::vector<uint8_t> bytes)
{
    // The checksum is the 32-bit negation of the sum of every byte except the last four, stored
    // high byte first. For the empty image the bytes sum to 0x16D, so the last four are FF FF FE
    // 93.
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 < bytes.size(); ++i)
        sum += bytes[i];
    const uint32_t checksum = 0u - sum;
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(checksum >> (24 - 8 * i));
    return bytes;
}

TEST(SimpleCodeFile, TheEmptyImageIsNineteenBytes)
{
    // The nineteen bytes are a 4-byte magic, a 10-byte header, a one-byte end record and a 4-byte
    // checksum; encoding an empty image and decoding these bytes must agree.
    EXPECT_EQ(EncodeSimpleCode(SimpleCodeImage()),
              SimpleCodeBytes("7F 5A 45 4C 00 00 00 00 00 00 00 00 00 00 03 FF FF FE 93"));
    const std::vector<uint8_t> empty =
        SimpleCodeBytes("7F 5A 45 4C 00 00 00 00 00 00 00 00 00 00 03 FF FF FE 93");
    const SimpleCodeImage image = DecodeSimpleCode(empty.data(), empty.size());
    EXPECT_TRUE(image.Records().empty());
    EXPECT_FALSE(image.hasEntry);
}

TEST(SimpleCodeFile, WritingThenReadingKeepsRecordsEntryAndHeaderWords)
{
    FlashTempFolder folder;
    SimpleCodeImage image;
    const uint8_t code[] = {1, 2, 3, 4, 5};
    const uint8_t data[] = {0xAA};
    image.AddRecord(2, 0x1234, 0x20000000, 1, data);
    image.AddRecord(1, 7, 0x08000100, 5, code);
    // A record of length zero with no bytes is still kept as a record, so three records come back.
    image.AddRecord(1, 0, 0x08000000, 0, nullptr);
    image.hasEntry = true;
    image.entryAddress = 0x08000101;
    image.entrySegmentKind = 1;
    image.headerA = 0xDEADBEEF;
    image.headerC = 0xCAFE;
    const std::string path = (folder.Path() / "app.sim").string();
    SimpleCodeWriter(path, image);

    const SimpleCodeImage read = SimpleCodeReader(path);
    ASSERT_EQ(read.Records().size(), 3u);
    // Sorted by kind, then address.
    EXPECT_EQ(read.Records()[0].address, 0x08000000u);
    EXPECT_EQ(read.Records()[1].address, 0x08000100u);
    EXPECT_EQ(read.Records()[1].attributes, 7);
    EXPECT_EQ(read.Records()[1].bytes, std::vector<uint8_t>(code, code + 5));
    EXPECT_EQ(read.Records()[2].segmentKind, 2);
    EXPECT_EQ(read.Records()[2].attributes, 0x1234);
    EXPECT_EQ(read.Records()[2].bytes, std::vector<uint8_t>{0xAA});
    EXPECT_TRUE(read.hasEntry);
    EXPECT_EQ(read.entryAddress, 0x08000101u);
    EXPECT_EQ(read.entrySegmentKind, 1);
    EXPECT_EQ(read.headerA, 0xDEADBEEFu);
    // headerB is never set on the image, yet it reads back as 6.
    EXPECT_EQ(read.headerB, 6u);
    EXPECT_EQ(read.headerC, 0xCAFE);
    // Span runs from the lowest address, 0x08000000, to just past the data byte at 0x20000000:
    // 0x20000001 - 0x08000000 = 0x18000001.
    EXPECT_EQ(read.Span(), 0x18000001u);
    EXPECT_EQ(read.FirstRecordAddress(), 0x08000000u);
}

TEST(SimpleCodeFile, DamagedFilesAreRefusedWithTheirCode)
{
    SimpleCodeImage image;
    const uint8_t bytes[] = {9, 8, 7};
    image.AddRecord(1, 0, 0x100, 3, bytes);
    const std::vector<uint8_t> good = EncodeSimpleCode(image);
    // Magic 4, header 10, data record header 12 (tag, kind, attributes, address, length).
    constexpr size_t kRecordStart = 14;
    // The length is the record header's last four bytes, 8 bytes after its start, so it sits at
    // offset 22.
    constexpr size_t kLengthAt = kRecordStart + 8;

    ASSERT_GT(good.size(), kLengthAt + 4);
    // The copy is built, not written into: g++ takes a write into a copied vector for one
    // before the start of an empty one.
    std::vector<uint8_t> checksumOff(good.begin(), good.end() - 1);
    // Only the checksum's last byte is raised by one.
    checksumOff.push_back(static_cast<uint8_t>(good.back() + 1));
    std::vector<uint8_t> badTag = good;
    // Tag 4 gets a correct checksum, so the tag is the only thing that differs from a valid file.
    badTag[kRecordStart] = 4;
    std::vector<uint8_t> badMagic = good;
    badMagic[1] = 'Y';
    const std::vector<uint8_t> cutInHeader(good.begin(), good.begin() + 9);
    const std::vector<uint8_t> cutAfterRecordHeader(good.begin(), good.begin() + kLengthAt + 4);
    // A length far beyond what the file holds: refused before anything is allocated for it.
    std::vector<uint8_t> hugeLength = good;
    for (size_t i = 0; i < 4; ++i)
        hugeLength[kLengthAt + i] = i == 0 ? 0xFF : 0xF0;
    // Cutting five bytes removes the one-byte end record and the checksum.
    const std::vector<uint8_t> noEnd(good.begin(), good.end() - 5);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
    };
    const Case cases[] = {
        {"good", good, 0},
        {"checksum off by one", checksumOff, SimpleCodeImage::kChecksumMismatch},
        {"tag 4", WithChecksum(badTag), SimpleCodeImage::kBadTag},
        {"wrong magic", badMagic, SimpleCodeImage::kBadMagic},
        {"end of file inside the header", cutInHeader, SimpleCodeImage::kEndOfFile},
        {"end of file after a record's header", cutAfterRecordHeader, SimpleCodeImage::kEndOfFile},
        {"huge record length", WithChecksum(hugeLength), SimpleCodeImage::kEndOfFile},
        {"no end record", noEnd, SimpleCodeImage::kEndOfFile},
        {"nothing", {}, SimpleCodeImage::kEndOfFile},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(DecodeFailure(test.bytes), test.code);
    }
}

TEST(SimpleCodeFile, FileFailuresCarryThePrefixAndTheMessageOfTheirCode)
{
    FlashTempFolder folder;
    std::vector<uint8_t> bytes = EncodeSimpleCode(SimpleCodeImage());
    // Raising the last byte breaks the checksum.
    ++bytes.back();
    const std::string damaged =
        folder.Write("damaged.sim", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::string missing = (folder.Path() / "missing.sim").string();
    const std::string prefix = LoadStr(DkFlashText::kSimpleCodePrefix);
    struct Case
    {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {damaged, prefix + (ResFormat(DkFlashText::kSimpleCodeChecksum) % damaged).Str()},
        {missing, prefix + (ResFormat(DkFlashText::kSimpleCodeNotOpened) % missing).Str()},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.path);
        try
        {
            SimpleCodeReader(test.path);
            ADD_FAILURE() << "read";
        }
        catch (const DkSimpleCode::Error& error)
        {
            EXPECT_EQ(error.code, -1);
            EXPECT_EQ(error.text, test.message);
        }
    }
    // The writer does not create missing folders; its failure carries the same prefix and
    // not-opened text as a missing input file.
    const std::string unwritable = (folder.Path() / "no/such/folder/out.sim").string();
    try
    {
        SimpleCodeWriter(unwritable, SimpleCodeImage());
        ADD_FAILURE() << "written";
    }
    catch (const DkSimpleCode::Error& error)
    {
        EXPECT_EQ(error.text, prefix + (ResFormat(DkFlashText::kSimpleCodeNotOpened) % unwritable).Str());
    }
}

TEST(SimpleCodeImage, OverlapsAreFoundAgainstEveryEarlierRecordOfTheKind)
{
    struct Rec
    {
        uint8_t kind;
        uint32_t address;
        uint32_t size;
    };
    struct Case
    {
        const char* name;
        std::vector<Rec> records;
        bool clear;
        uint32_t start;
        uint32_t end;
    };
    // A clash is reported as the overlapping range, for example 0x10F-0x110 for 0x100+0x10 against
    // 0x10F; touching ranges and records of different kinds are not overlaps.
    const Case cases[] = {
        {"one record", {{1, 0, 10}}, true, 0, 0},
        {"touching", {{1, 0, 10}, {1, 10, 10}}, true, 0, 0},
        {"second starts a byte before the first's end",
         {{1, 0x100, 0x10}, {1, 0x10F, 0x10}},
         false,
         0x10F,
         0x110},
        {"inside the first", {{1, 0x100, 0x100}, {1, 0x110, 0x10}}, false, 0x110, 0x120},
        {"third overlaps the second only",
         {{1, 0, 0x10}, {1, 0x20, 0x10}, {1, 0x28, 0x10}},
         false,
         0x28,
         0x30},
        {"given out of order", {{1, 0x28, 0x10}, {1, 0x20, 0x10}}, false, 0x28, 0x30},
        {"other kinds are other memories", {{1, 0x100, 0x10}, {2, 0x100, 0x10}}, true, 0, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        SimpleCodeImage image;
        for (const Rec& record : test.records)
        {
            const std::vector<uint8_t> bytes(record.size);
            image.AddRecord(record.kind, 0, record.address, record.size, bytes.data());
        }
        std::string text;
        EXPECT_EQ(image.CheckOverlap(text), test.clear);
        if (!test.clear)
            EXPECT_EQ(text, (ResFormat(DkFlashText::kOverlap) % (boost::format("%X") % test.start).str() %
                             (boost::format("%X") % test.end).str())
                                .Str());
    }
}

TEST(SimpleCodeImage, MergingRefusesOverlapsAndTheTestPatternCounts)
{
    SimpleCodeImage first;
    // Pattern byte i is i modulo 256, so byte 257 is 1 and the second pattern's byte 15 is 15.
    first.AddTestPattern(0x1000, 300);
    EXPECT_EQ(first.Records()[0].bytes[257], 1);
    SimpleCodeImage second;
    second.AddTestPattern(0x1100, 16);
    // The second pattern at 0x1100 lies inside the first's 0x1000-0x112B, so the merge is refused.
    try
    {
        first.MergeChecked(second);
        ADD_FAILURE() << "merged";
    }
    catch (const DkSimpleCode::Error& error)
    {
        EXPECT_EQ(error.code, -1);
    }
    // Even after the refused merge, first lists both records, the second one at 0x1100.
    std::vector<FlashRecord> records;
    EXPECT_EQ(first.FlashRecords(records), 2u);
    EXPECT_EQ(records[1].address, 0x1100u);
    EXPECT_EQ(records[1].bytes[15], 15);
}

TEST(SegmentKinds, NamesAreLookedUpExactlyAndEveryKindHasOne)
{
    uint8_t kind = 0;
    EXPECT_TRUE(SegmentKindByName("CODE", kind));
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(SegmentKindByName("BIT", kind));
    EXPECT_EQ(kind, 5);
    // Names match case-sensitively; a kind without a name is shown as KIND and its number.
    EXPECT_FALSE(SegmentKindByName("code", kind));
    EXPECT_EQ(SegmentKindName(2), "DATA");
    EXPECT_EQ(SegmentKindName(6), "KIND 6");
    EXPECT_EQ(SegmentKindName(255), "KIND 255");
}

} // namespace
