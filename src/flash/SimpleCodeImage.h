#pragma once
// The flash loader's neutral form of an application: data records (segment kind, address,
// bytes) and an optional entry point, and its ".sim" file: big-endian numbers, a magic, three
// header words, tagged records up to the end record, whose checksum makes the sum of every
// byte of the file up to and including it 0 modulo 2^32.
#include "flash/FlashRecord.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The segment kinds a record carries and the names board files give them.
inline constexpr std::string_view kSegmentKindNames[] = {"INVALID", "CODE", "DATA", "XDATA", "IDATA", "BIT"};
// The kind's name; a kind beyond the table is named by its number ("KIND 9").
std::string SegmentKindName(uint8_t kind);
// The kind of an exact name; false when the table has no such name.
bool SegmentKindByName(const std::string& name, uint8_t& kind);

class SimpleCodeImage
{
public:
    struct Record
    {
        uint8_t segmentKind = 0;
        uint16_t attributes = 0;
        uint32_t address = 0;
        uint32_t size = 0;
        uint32_t readCursor = 0;
        uint32_t reserved = 0;
        std::vector<uint8_t> bytes;
        uint32_t placedCount = 0;
        // The first and last address of every selection that took bytes of the record: which
        // bytes passes and ignore ranges took, and how often, which a count cannot tell.
        std::vector<std::pair<uint32_t, uint32_t>> placedRanges;
    };

    // The codes of the file's failures.
    enum Failure : int
    {
        kBadTag = 2,
        kBadMagic = 3,
        kChecksumMismatch = 4,
        kEndOfFile = 5,
        kCannotOpen = 6,
        kWriteFailed = 7,
    };

    void AddRecord(uint8_t segmentKind, uint16_t attributes, uint32_t address, uint32_t size,
                   const uint8_t* bytes);
    // A record of kind 0 at `address` whose bytes count 0, 1, 2 ... modulo 256.
    void AddTestPattern(uint32_t address, uint32_t size);
    void AppendRecords(const SimpleCodeImage& other);
    // Appends the other image's records, which it gives up.
    void TakeRecords(SimpleCodeImage& other);

    const std::vector<Record>& Records() const { return records_; }
    std::vector<Record>& Records() { return records_; }
    // The records as the planner takes them, in list order; returns their count.
    size_t FlashRecords(std::vector<FlashRecord>& out) const;
    uint32_t FirstRecordAddress() const;
    // Highest record end minus lowest record start; 0 without records.
    uint32_t Span() const;
    void ResetReadCursors();
    // By segment kind, then address; equal keys keep their order.
    void Sort();

    // Sorts the records and checks that no record of a kind starts below the end of an earlier
    // one of that kind: true when none does, else false with the message naming the first such
    // record's start and the lesser of its end and the end it runs into.
    bool CheckOverlap(std::string& text);
    // Appends the other image's records and checks them; an overlap is a DkSimpleCode::Error.
    void MergeChecked(const SimpleCodeImage& other);

    bool hasEntry = false;
    uint32_t entryAddress = 0;
    uint8_t entrySegmentKind = 0;
    uint32_t headerA = 0;
    uint32_t headerB = 0;
    uint16_t headerC = 0;

private:
    std::vector<Record> records_;
};

// The file's bytes; the failure codes above are thrown as int.
std::vector<uint8_t> EncodeSimpleCode(const SimpleCodeImage& image);
SimpleCodeImage DecodeSimpleCode(const uint8_t* data, size_t size);

// The file-level reader and writer: a failure is a DkSimpleCode::Error with code -1 and the
// message of its code after the simple-code prefix.
SimpleCodeImage SimpleCodeReader(const std::string& path);
void SimpleCodeWriter(const std::string& path, const SimpleCodeImage& image);
// The message of a failure code for a file.
std::string SimpleCodeMessage(int code, const std::string& path);
