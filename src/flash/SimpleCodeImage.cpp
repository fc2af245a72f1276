/*
 * Holds an application's records in memory and converts them to and from the .sim byte form.
 * SimpleCodeDecoder reads big-endian numbers from a caller's buffer, summing every byte it
 * consumes and throwing a SimpleCodeImage failure code as an int when the data runs out;
 * DecodeSimpleCode uses it to read the magic, header and tagged records and to check the end
 * record's checksum. SimpleCodeReader turns those int codes into a DkSimpleCode::Error with
 * SimpleCodeMessage's text, as both file functions do with their own failures. Decoding and
 * overlap checks leave the records sorted by kind, then address.
 */
#include "flash/SimpleCodeImage.h"

#include "abi/DkSimpleCode.h"
#include "flash/DkFlashError.h"
#include "flash/DkFlashTexts.h"
#include "runtime/GePath.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

namespace
{

// Reads forward through a buffer that must outlive it; `sum` totals, modulo 2^32, every byte taken
// by Byte or Take.
class SimpleCodeDecoder
{
public:
    SimpleCodeDecoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_ - at_; }
    uint8_t Byte()
    {
        if (at_ >= size_)
            throw static_cast<int>(SimpleCodeImage::kEndOfFile);
        sum += data_[at_];
        return data_[at_++];
    }
    // The high byte is read in its own statement, fixing the order of the two reads.
    uint16_t Half()
    {
        const uint16_t high = Byte();
        return static_cast<uint16_t>(high << 8 | Byte());
    }
    uint32_t Word()
    {
        const uint32_t high = Half();
        return high << 16 | Half();
    }
    // The count is checked against what is left before moving, so an oversized length field throws
    // kEndOfFile; the pointer is into the caller's buffer.
    const uint8_t* Take(uint32_t count)
    {
        if (count > Left())
            throw static_cast<int>(SimpleCodeImage::kEndOfFile);
        const uint8_t* taken = data_ + at_;
        for (uint32_t i = 0; i < count; ++i)
            sum += taken[i];
        at_ += count;
        return taken;
    }

    uint32_t sum = 0;

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

[[noreturn]] void ThrowSimpleCode(int code, const std::string& path)
{
    throw DkSimpleCode::Error{-1, SimpleCodeMessage(code, path)};
}

} // namespace

std::string SegmentKindName(uint8_t kind)
{
    if (kind < std::size(kSegmentKindNames))
        return std::string(kSegmentKindNames[kind]);
    return "KIND " + std::to_string(kind);
}

bool SegmentKindByName(const std::string& name, uint8_t& kind)
{
    for (size_t i = 0; i < std::size(kSegmentKindNames); ++i)
        if (kSegmentKindNames[i] == name)
        {
            kind = static_cast<uint8_t>(i);
            return true;
        }
    return false;
}

void SimpleCodeImage::AddRecord(uint8_t segmentKind, uint16_t attributes, uint32_t address, uint32_t size,
                                const uint8_t* bytes)
{
    Record record;
    record.segmentKind = segmentKind;
    record.attributes = attributes;
    record.address = address;
    record.size = size;
    // With size 0 `bytes` is not read, so it may be null.
    if (size > 0)
        record.bytes.assign(bytes, bytes + size);
    records_.push_back(std::move(record));
}

void SimpleCodeImage::AddTestPattern(uint32_t address, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    AddRecord(0, 0, address, size, bytes.data());
}

// Each record is copied whole, placement data included, with only the read cursor reset.
void SimpleCodeImage::AppendRecords(const SimpleCodeImage& other)
{
    for (Record record : other.records_)
    {
        record.readCursor = 0;
        records_.push_back(std::move(record));
    }
}

void SimpleCodeImage::TakeRecords(SimpleCodeImage& other)
{
    for (Record& record : other.records_)
    {
        record.readCursor = 0;
        records_.push_back(std::move(record));
    }
    other.records_.clear();
}

// The FlashRecords point into each record's byte vector, so they stay usable only while these
// records are unchanged. The count is this image's, not out's size.
size_t SimpleCodeImage::FlashRecords(std::vector<FlashRecord>& out) const
{
    for (const Record& record : records_)
        out.push_back(
            {record.segmentKind, record.attributes, record.address, record.size, record.bytes.data(), 0});
    return records_.size();
}

uint32_t SimpleCodeImage::FirstRecordAddress() const
{
    return records_.empty() ? 0 : records_.front().address;
}

uint32_t SimpleCodeImage::Span() const
{
    if (records_.empty())
        return 0;
    uint64_t lowest = std::numeric_limits<uint64_t>::max();
    uint64_t highest = 0;
    for (const Record& record : records_)
    {
        lowest = std::min<uint64_t>(lowest, record.address);
        highest = std::max<uint64_t>(highest, uint64_t{record.address} + record.size);
    }
    return static_cast<uint32_t>(highest - lowest);
}

void SimpleCodeImage::ResetReadCursors()
{
    for (Record& record : records_)
        record.readCursor = 0;
}

void SimpleCodeImage::Sort()
{
    std::stable_sort(records_.begin(), records_.end(),
                     [](const Record& a, const Record& b) {
                         return a.segmentKind != b.segmentKind ? a.segmentKind < b.segmentKind
                                                               : a.address < b.address;
                     });
}

// Leaves the records sorted and their cursors at 0 either way. Example in one kind: after a record
// at 0x100 of 0x100 bytes, one at 0x120 of 0x10 bytes is reported with 0x120 and min(0x130, 0x200)
// = 0x130.
bool SimpleCodeImage::CheckOverlap(std::string& text)
{
    ResetReadCursors();
    Sort();
    // Each record is compared with the furthest end of the earlier records of its kind, not
    // only with the first record's.
    uint64_t reached = 0;
    for (size_t i = 0; i < records_.size(); ++i)
    {
        const Record& record = records_[i];
        const uint64_t end = uint64_t{record.address} + record.size;
        if (i == 0 || record.segmentKind != records_[i - 1].segmentKind)
        {
            reached = end;
            continue;
        }
        if (record.address < reached)
        {
            ResFormat format(DkFlashText::kOverlap);
            format % FlashHex(record.address) % FlashHex(std::min(end, reached));
            text = format.Str();
            return false;
        }
        reached = std::max(reached, end);
    }
    return true;
}

// On failure the appended records stay in this image, sorted.
void SimpleCodeImage::MergeChecked(const SimpleCodeImage& other)
{
    AppendRecords(other);
    std::string text;
    if (!CheckOverlap(text))
        throw DkSimpleCode::Error{-1, text};
}

// The header's second word is the total of the record sizes, wrapping modulo 2^32, not headerB;
// the entry goes out only when hasEntry is set.
std::vector<uint8_t> EncodeSimpleCode(const SimpleCodeImage& image)
{
    DkSimpleCodeEncoder encoder;
    uint32_t lengths = 0;
    for (const SimpleCodeImage::Record& record : image.Records())
        lengths += record.size;
    encoder.Header(image.headerA, lengths, image.headerC);
    for (const SimpleCodeImage::Record& record : image.Records())
        encoder.Record(record.segmentKind, record.attributes, record.address, record.size,
                       record.bytes.data());
    if (image.hasEntry)
        encoder.Entry(image.entryAddress, image.entrySegmentKind);
    return encoder.End();
}

SimpleCodeImage DecodeSimpleCode(const uint8_t* data, size_t size)
{
    SimpleCodeDecoder decoder(data, size);
    SimpleCodeImage image;
    // A short file throws kEndOfFile here, a wrong byte kBadMagic.
    for (const uint8_t byte : kDkSimpleCodeMagic)
        if (decoder.Byte() != byte)
            throw static_cast<int>(SimpleCodeImage::kBadMagic);
    image.headerA = decoder.Word();
    image.headerB = decoder.Word();
    image.headerC = decoder.Half();
    for (;;)
    {
        const uint8_t tag = decoder.Byte();
        if (tag == kDkSimpleCodeDataTag)
        {
            const uint8_t kind = decoder.Byte();
            const uint16_t attributes = decoder.Half();
            const uint32_t address = decoder.Word();
            const uint32_t length = decoder.Word();
            // The length is checked against what the file holds before anything is allocated.
            const uint8_t* bytes = decoder.Take(length);
            image.AddRecord(kind, attributes, address, length, bytes);
        }
        else if (tag == kDkSimpleCodeEntryTag)
        {
            image.entryAddress = decoder.Word();
            image.entrySegmentKind = decoder.Byte();
            image.hasEntry = true;
        }
        else if (tag == kDkSimpleCodeEndTag)
        {
            // The sum is taken before the checksum is read, so it covers every byte through the
            // end tag; the checksum must bring it to 0 modulo 2^32. Example: a sum of 0x1234 needs
            // 0xFFFFEDCC. Bytes after the end record are not read.
            const uint32_t sum = decoder.sum;
            const uint32_t checksum = decoder.Word();
            if (static_cast<uint32_t>(sum + checksum) != 0)
                throw static_cast<int>(SimpleCodeImage::kChecksumMismatch);
            break;
        }
        else
            throw static_cast<int>(SimpleCodeImage::kBadTag);
    }
    // Records come back sorted by kind, then address, not in file order.
    image.Sort();
    return image;
}

// kBadMagic, code 1 and unlisted codes get fixed texts; the other codes format the path into
// theirs.
std::string SimpleCodeMessage(int code, const std::string& path)
{
    // Loaded once for the life of the process.
    static const std::string prefix = LoadStr(DkFlashText::kSimpleCodePrefix);
    std::string message;
    switch (code)
    {
    case 1:
        message = LoadStr(DkFlashText::kSimpleCodeGeneral);
        break;
    case SimpleCodeImage::kBadTag:
        message = (ResFormat(DkFlashText::kSimpleCodeBadTag) % path).Str();
        break;
    case SimpleCodeImage::kBadMagic:
        message = LoadStr(DkFlashText::kSimpleCodeBadMagic);
        break;
    case SimpleCodeImage::kChecksumMismatch:
        message = (ResFormat(DkFlashText::kSimpleCodeChecksum) % path).Str();
        break;
    case SimpleCodeImage::kEndOfFile:
        message = (ResFormat(DkFlashText::kSimpleCodeEndOfFile) % path).Str();
        break;
    case SimpleCodeImage::kCannotOpen:
        message = (ResFormat(DkFlashText::kSimpleCodeNotOpened) % path).Str();
        break;
    case SimpleCodeImage::kWriteFailed:
        message = (ResFormat(DkFlashText::kSimpleCodeWriteFailed) % path).Str();
        break;
    default:
        message = LoadStr(DkFlashText::kSimpleCodeUnknown);
        break;
    }
    return prefix + message;
}

SimpleCodeImage SimpleCodeReader(const std::string& path)
{
    // Opening at the end lets tellg give the size before seeking back.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        ThrowSimpleCode(SimpleCodeImage::kCannotOpen, path);
    // Read whole at once: an application's image is read before every download.
    const std::streamoff size = file.tellg();
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    file.seekg(0);
    // A negative size means tellg failed; an empty file reads nothing and then fails in the
    // decoder with kEndOfFile.
    if (size < 0 ||
        !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        ThrowSimpleCode(SimpleCodeImage::kEndOfFile, path);
    try
    {
        return DecodeSimpleCode(bytes.data(), bytes.size());
    }
    catch (int code)
    {
        // Only the decoder's int codes are caught here.
        ThrowSimpleCode(code, path);
    }
}

// Encoding comes before opening, so a throwing encoder leaves the file untouched.
void SimpleCodeWriter(const std::string& path, const SimpleCodeImage& image)
{
    const std::vector<uint8_t> bytes = EncodeSimpleCode(image);
    std::unique_ptr<std::ofstream> file =
        GePath::OpenOutput(GePath(path), std::ios::binary | std::ios::trunc);
    if (!file || !*file)
        ThrowSimpleCode(SimpleCodeImage::kCannotOpen, path);
    file->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the check makes a failed write show as kWriteFailed.
    file->flush();
    if (!*file)
        ThrowSimpleCode(SimpleCodeImage::kWriteFailed, path);
    file.reset();
}
