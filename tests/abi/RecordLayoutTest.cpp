/*
 * Pins the byte offsets and sizes of records shared with the kernel by comparing offsetof and
 * sizeof against fixed numbers. It also checks that raw little-endian bytes copied into DkLocation
 * read back as zone and address. Each test walks a table of name, actual and expected values and
 * streams the name on mismatch.
 */
#include "abi/DkRecords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Reused for sizes, where offset holds the sizeof value.
struct FieldCase
{
    const char* field;
    size_t offset;
    size_t expected;
};

// Layouts that both sides compile against. Records that carry no pointer keep their original
// byte layout; those that carry one are laid out for 64-bit pointers.
TEST(RecordLayout, FieldsSitAtTheirOffsets)
{
    // For example, DkLocation.address at 8 leaves four bytes after a four-byte-or-smaller zone,
    // and DkZoneInfo's start and end sit 8 apart.
    const FieldCase cases[] = {
        {"DkLocation.zone", offsetof(DkLocation, zone), 0},
        {"DkLocation.address", offsetof(DkLocation, address), 8},
        {"DkDisasmOptions.option1", offsetof(DkDisasmOptions, option1), 2},
        {"DkDisasmOptions.option2", offsetof(DkDisasmOptions, option2), 4},
        {"DkDisasmOptions.instructionCount", offsetof(DkDisasmOptions, instructionCount), 6},
        {"DkInstructionInfoRecord.next", offsetof(DkInstructionInfoRecord, next), 8},
        {"DkInstructionInfoRecord.target", offsetof(DkInstructionInfoRecord, target), 24},
        {"DkRegisterInfoEntry.value32", offsetof(DkRegisterInfoEntry, value32), 4},
        {"DkRegisterInfoEntry.value64", offsetof(DkRegisterInfoEntry, value64), 8},
        {"DkZoneInfo.name", offsetof(DkZoneInfo, name), 8},
        {"DkZoneInfo.start", offsetof(DkZoneInfo, start), 16},
        {"DkZoneInfo.end", offsetof(DkZoneInfo, end), 24},
        {"DkZoneInfo.flag2", offsetof(DkZoneInfo, flag2), 36},
        {"DkZoneInfo.unitBits", offsetof(DkZoneInfo, unitBits), 44},
        {"DkRegisterInfoRecord.secondText", offsetof(DkRegisterInfoRecord, secondText), 8},
        {"DkRegisterInfoRecord.secondLocation", offsetof(DkRegisterInfoRecord, secondLocation), 32},
        {"DkRegisterInfoRecord.flag1", offsetof(DkRegisterInfoRecord, flag1), 55},
        {"DkRegisterInfoRecord.flag2", offsetof(DkRegisterInfoRecord, flag2), 62},
        {"DkRegisterInfoRecord.entries", offsetof(DkRegisterInfoRecord, entries), 64},
        {"DkRegisterInfoRecord.thirdText", offsetof(DkRegisterInfoRecord, thirdText), 128},
        {"DkKernelBreakRequest.kind", offsetof(DkKernelBreakRequest, kind), 16},
        {"DkKernelBreakRequest.name", offsetof(DkKernelBreakRequest, name), 24},
        {"DkKernelBreakRequest.request", offsetof(DkKernelBreakRequest, request), 32},
        {"DkSourcePositionRecord.file", offsetof(DkSourcePositionRecord, file), 8},
        {"DkStatementInfoRecord.location", offsetof(DkStatementInfoRecord, location), 8},
        {"DkStatementInfoRecord.start", offsetof(DkStatementInfoRecord, start), 24},
        {"DkStatementInfoRecord.end", offsetof(DkStatementInfoRecord, end), 40},
        {"DkMacroFunctionRecord.argumentCount", offsetof(DkMacroFunctionRecord, argumentCount), 16},
        {"DkMacroFunctionRecord.function", offsetof(DkMacroFunctionRecord, function), 24},
        {"DkTaskContextItemRecord.first", offsetof(DkTaskContextItemRecord, first), 8},
        {"DkTaskContextItemRecord.second", offsetof(DkTaskContextItemRecord, second), 24},
        {"DkTaskContextItemRecord.text", offsetof(DkTaskContextItemRecord, text), 40},
        {"DkTaskContextItemRecord.value", offsetof(DkTaskContextItemRecord, value), 48},
        {"DkTaskContextItemRecord.type", offsetof(DkTaskContextItemRecord, type), 52},
        {"DkBreakDescriptor.accessType", offsetof(DkBreakDescriptor, accessType), 16},
        {"DkBreakDescriptor.name", offsetof(DkBreakDescriptor, name), 24},
        {"DkBreakDescriptor.remember", offsetof(DkBreakDescriptor, remember), 32},
    };
    // All cases run even after a mismatch, since EXPECT_EQ does not stop the loop.
    for (const FieldCase& c : cases)
        EXPECT_EQ(c.offset, c.expected) << c.field;
}

TEST(RecordLayout, RecordsHaveTheirSizes)
{
    // DkLocation's 16 matches the 16-byte array step that the next test relies on.
    const FieldCase cases[] = {
        {"DkLocation", sizeof(DkLocation), 16},
        {"DkDisasmOptions", sizeof(DkDisasmOptions), 8},
        {"DkInstructionInfoRecord", sizeof(DkInstructionInfoRecord), 40},
        {"DkRegisterInfoEntry", sizeof(DkRegisterInfoEntry), 16},
        {"DkTwoWords", sizeof(DkTwoWords), 8},
        {"DkFreeloaderResult", sizeof(DkFreeloaderResult), 12},
        {"DkZoneInfo", sizeof(DkZoneInfo), 48},
        {"DkRegisterInfoRecord", sizeof(DkRegisterInfoRecord), 144},
        {"DkKernelBreakRequest", sizeof(DkKernelBreakRequest), 40},
        {"DkSourcePositionRecord", sizeof(DkSourcePositionRecord), 16},
        {"DkStatementInfoRecord", sizeof(DkStatementInfoRecord), 56},
        {"DkMacroFunctionRecord", sizeof(DkMacroFunctionRecord), 32},
        {"DkMacroInfoRecord", sizeof(DkMacroInfoRecord), 32},
        {"DkDriverNameRecord", sizeof(DkDriverNameRecord), 16},
        {"DkTaskContextItemRecord", sizeof(DkTaskContextItemRecord), 56},
        {"DkBreakDescriptor", sizeof(DkBreakDescriptor), 40},
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(c.offset, c.expected) << c.field;
}

// A location the kernel wrote as raw little-endian bytes reads back as zone and address, and
// an array of them steps 16 bytes an element.
TEST(RecordLayout, LocationArrayReadsFromKernelBytes)
{
    unsigned char bytes[32] = {};
    // Bytes 0 to 3 give zone 3. Bytes 4 to 7 are outside both fields, so they leave zone at 3.
    // Bytes 8 to 15 (00 10 00 20 and then zeros) read little-endian as 0x20001000.
    const unsigned char first[16] = {0x03, 0,    0,    0,    0xAA, 0xBB, 0xCC, 0xDD,
                                     0x00, 0x10, 0x00, 0x20, 0,    0,    0,    0};
    // An address of all FF bytes reads back as the largest 64-bit value, which shows that address
    // spans the full eight bytes.
    const unsigned char second[16] = {0x01, 0,    0,    0,    0,    0,    0,    0,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(bytes, first, 16);
    std::memcpy(bytes + 16, second, 16);
    DkLocation locations[2];
    // Copying 32 bytes into two locations relies on sizeof(DkLocation) being 16, as
    // RecordsHaveTheirSizes checks.
    std::memcpy(locations, bytes, sizeof bytes);
    EXPECT_EQ(locations[0].zone, 3u);
    EXPECT_EQ(locations[0].address, 0x20001000u);
    EXPECT_EQ(locations[1].zone, 1u);
    EXPECT_EQ(locations[1].address, 0xFFFFFFFFFFFFFFFFu);
}

} // namespace
