/*
 * Checks how the kernel wrappers translate kernel answers: instruction classes and kinds,
 * disassembly buffers, image sections and segments, downloads, the settings file and list lengths.
 * Most tests replace one kernel operation through Override with a free function defined here.
 * These functions cannot capture state, so their canned answers and what they saw pass through
 * namespace-level globals set before each call. The remaining tests run without overrides against
 * the firmware sections and files the simulation serves.
 */
#include "TargetFixture.h"
#include "image/ImZoneTable.h"
#include "kernelapi/DkKernelWrappers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{

int32_t classAnswer = 0;
int32_t ClassOf(const DkLocation*)
{
    return classAnswer;
}

TEST_F(TargetKernel, InstructionClassesOutsideOneToFourteenReadAsZero)
{
    Override(DkKop_Disasm_GetInstructionClass, &ClassOf);
    // Classes 1 to 14 pass through, while 0, 15 and -1 all read as 0.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {14, 14}, {15, 0}, {-1, 0}};
    for (const auto& [answer, expected] : cases)
    {
        classAnswer = answer;
        EXPECT_EQ(GetInstructionClass(DkLocation{0, 0, 0x8000}), expected) << answer;
    }
}

// Canned status and kind for InfoOf, plus the context handle it was last called with.
struct InfoAnswer
{
    int32_t status = 0;
    uint32_t kind = 0;
    DkHandle seenContext = 0;
} infoAnswer;

// Fills every field, with next two bytes on and target at 0x9000, so the test can see which fields
// the wrapper keeps.
int32_t InfoOf(DkHandle context, const DkLocation* location, DkInstructionInfoRecord* info)
{
    infoAnswer.seenContext = context;
    info->kind = infoAnswer.kind;
    info->next = {location->zone, 0, location->address + 2};
    info->target = {location->zone, 0, 0x9000};
    return infoAnswer.status;
}

TEST_F(TargetKernel, InstructionKindsSixAndSevenTradePlacesAndOnlyBranchesTakeATarget)
{
    Override(DkKop_Disasm_GetInstructionInfo, &InfoOf);
    struct Case
    {
        uint32_t kernelKind;
        uint32_t kind;
        bool hasTarget;
    };
    // Kernel kinds 6 and 7 swap, 12 reads as 7, and the others pass through. Only kinds 1 and 4
    // take the kernel's target; the rest keep the caller's 0x55.
    const Case cases[] = {{0, 0, false}, {1, 1, true},  {4, 4, true},  {5, 5, false},
                          {6, 7, false}, {7, 6, false}, {12, 7, false}};
    const DkContext context(0x33, true);
    for (const Case& testCase : cases)
    {
        infoAnswer = {0, testCase.kernelKind, 0};
        InstructionInfo info;
        info.target = {5, 0, 0x55};
        ASSERT_EQ(GetInstructionInfo(DkLocation{0, 0, 0x8000}, info, context), DkOk);
        EXPECT_EQ(infoAnswer.seenContext, 0x33u);
        EXPECT_EQ(info.kind, testCase.kind) << testCase.kernelKind;
        EXPECT_EQ(info.next.address, 0x8002u);
        EXPECT_EQ(info.target.address, testCase.hasTarget ? 0x9000u : 0x55u) << testCase.kernelKind;
    }
    // On a non-zero status the status is returned and the caller's record is left alone: kind
    // stays 3 and next stays 0.
    infoAnswer = {-7, 1, 0};
    InstructionInfo untouched;
    untouched.kind = 3;
    EXPECT_EQ(GetInstructionInfo(DkLocation{0, 0, 0x8000}, untouched, context), -7);
    EXPECT_EQ(untouched.kind, 3u);
    EXPECT_EQ(untouched.next.address, 0u);
}

uint32_t seenBufferSize = 0;
// Writes a fixed instruction and the next location but returns status 9. This lets the test check
// that text and next still reach the caller on failure.
int32_t DisassembleInto(const DkLocation*, DkHandle, const DkDisasmOptions*, char* buffer,
                        uint32_t bufferSize, DkLocation* next)
{
    seenBufferSize = bufferSize;
    std::strcpy(buffer, "MOVS R0, #1");
    *next = DkLocation{0, 0, 0x8002};
    return 9;
}

TEST_F(TargetKernel, DisassemblyBuffersHoldAHundredCharactersAnInstructionAndDeliverOnFailure)
{
    Override(DkKop_Disasm_Disassemble, &DisassembleInto);
    // The buffer holds 100 characters per requested instruction (3 gives 300, 1 gives 100), and
    // 1024 when the count is 0.
    const std::pair<uint16_t, uint32_t> cases[] = {{3, 300}, {0, 1024}, {1, 100}};
    for (const auto& [count, size] : cases)
    {
        DkDisasmOptions options{};
        options.instructionCount = count;
        std::string text;
        DkLocation next{};
        EXPECT_EQ(Disassemble(DkLocation{0, 0, 0x8000}, GetCurrentContext(), options, text, next), 9);
        EXPECT_EQ(seenBufferSize, size);
        EXPECT_EQ(text, "MOVS R0, #1");
        EXPECT_EQ(next.address, 0x8002u);
    }
}

struct SectionRange
{
    const char* name;
    uint64_t start;
    uint32_t extra;
};
// Name b is reported twice around a. Each range has a different extra, so the one kept for a group
// can be told apart.
const SectionRange reportedRanges[] = {{"b", 0x100, 1}, {"a", 0x200, 2}, {"b", 0x300, 3}};

uint32_t FirstRange()
{
    return 1;
}

// Iterator values run from 1 to 3 and index the table from one, and 0 after the third range ends
// the walk. Each range ends 0xF after its start.
uint32_t NextRange(uint32_t iterator, char* name, DkLocation* start, DkLocation* end, uint32_t* extra)
{
    const SectionRange& range = reportedRanges[iterator - 1];
    std::strcpy(name, range.name);
    *start = DkLocation{0, 0, range.start};
    *end = DkLocation{0, 0, range.start + 0xF};
    *extra = range.extra;
    return iterator < 3 ? iterator + 1 : 0;
}

TEST_F(TargetKernel, SectionsAreGroupedByNameInByteOrderWithTheirRangesInReportOrder)
{
    Override(DkKop_Image_FirstSection, &FirstRange);
    Override(DkKop_Image_NextSection, &NextRange);
    // Four stale entries exist beforehand. The result holds only the two groups, and the returned
    // count matches.
    std::vector<ImageSectionInfo> sections(4);
    ASSERT_EQ(GetImageSections(sections), 2u);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].name, "a");
    ASSERT_EQ(sections[0].ranges.size(), 1u);
    EXPECT_EQ(sections[1].name, "b");
    ASSERT_EQ(sections[1].ranges.size(), 2u);
    EXPECT_EQ(sections[1].ranges[0].first.address, 0x100u);
    EXPECT_EQ(sections[1].ranges[1].first.address, 0x300u);
    // Group b keeps the extra of its last reported range, which is 3.
    EXPECT_EQ(sections[1].extra, 3u);
}

TEST_F(TargetKernel, SectionsOfTheFirmwareComeFromItsImage)
{
    std::vector<ImageSectionInfo> sections;
    GetImageSections(sections);
    std::vector<std::string> names;
    for (const ImageSectionInfo& section : sections)
        names.push_back(section.name);
    // Names come back sorted and include .text.
    EXPECT_NE(std::find(names.begin(), names.end(), ".text"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

int32_t loadStatus = 0;
int32_t Load(uint32_t)
{
    return loadStatus;
}

TEST_F(TargetKernel, AFailedDownloadSendsNoNotification)
{
    // DownloadLoad's second argument asks for a notification. Only a successful load with it set
    // sends one, notification 6.
    Override(DkKop_Download_Load, &Load);
    loadStatus = 5;
    EXPECT_EQ(DownloadLoad(1, true), 5);
    EXPECT_TRUE(sim.Model().SentNotifications().empty());
    loadStatus = 0;
    EXPECT_EQ(DownloadLoad(1, false), DkOk);
    EXPECT_TRUE(sim.Model().SentNotifications().empty());
    EXPECT_EQ(DownloadLoad(1, true), DkOk);
    EXPECT_EQ(sim.Model().SentNotifications(), (std::vector<uint32_t>{6}));
}

struct SeenLoad
{
    std::string file;
    uint32_t second = 0;
    uint32_t third = 0;
    std::vector<uint8_t> flags;
} seenLoad;

// Records the file and the first five flag bytes and hands out handle 77. SeeLoad does the same
// for the other operation with handle 78.
int32_t SeeDownload(const char* file, const DkDownloadFlags* flags, uint32_t* handle)
{
    seenLoad = {file, 0, 0, std::vector<uint8_t>(flags->bytes, flags->bytes + 5)};
    *handle = 77;
    return 0;
}

int32_t SeeLoad(const char* file, uint32_t second, uint32_t third, const DkDownloadFlags* flags,
                uint32_t* handle)
{
    seenLoad = {file, second, third, std::vector<uint8_t>(flags->bytes, flags->bytes + 5)};
    *handle = 78;
    return 0;
}

TEST_F(TargetKernel, DownloadWrappersFillTheFlagRecordTheirCallerAsksFor)
{
    Override(DkKop_Download_OpC8, &SeeDownload);
    Override(DkKop_Download_OpDC, &SeeLoad);
    uint32_t handle = 0;
    EXPECT_EQ(CallDownloadOpC8("/x/app.out", nullptr, &handle), DkOk);
    EXPECT_EQ(handle, 77u);
    EXPECT_EQ(seenLoad.file, "/x/app.out");
    // With no flags from the caller, OpC8 sends 1,1,0,0,0. Four caller bytes are copied as given
    // and the fifth is 0.
    EXPECT_EQ(seenLoad.flags, (std::vector<uint8_t>{1, 1, 0, 0, 0}));
    const uint8_t asked[4] = {0, 1, 1, 0};
    EXPECT_EQ(CallDownloadOpC8("/x/app.out", asked, nullptr), DkOk) << "the handle may be left unwanted";
    EXPECT_EQ(seenLoad.flags, (std::vector<uint8_t>{0, 1, 1, 0, 0}));

    EXPECT_EQ(CallDownloadOpDC("/x/a.out", 3, 4, false, &handle), DkOk);
    EXPECT_EQ(handle, 78u);
    EXPECT_EQ(seenLoad.second, 3u);
    EXPECT_EQ(seenLoad.third, 4u);
    // OpDC sets only the fourth flag byte when its boolean is false and sends all zeros when it is
    // true. OpDC2 sends both numbers as 0 and flags 0,0,1,1,1.
    EXPECT_EQ(seenLoad.flags, (std::vector<uint8_t>{0, 0, 0, 1, 0}));
    EXPECT_EQ(CallDownloadOpDC("/x/a.out", 0, 0, true, &handle), DkOk);
    EXPECT_EQ(seenLoad.flags, (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(CallDownloadOpDC2("/x/b.out", &handle), DkOk);
    EXPECT_EQ(seenLoad.file, "/x/b.out");
    EXPECT_EQ(seenLoad.second + seenLoad.third, 0u);
    EXPECT_EQ(seenLoad.flags, (std::vector<uint8_t>{0, 0, 1, 1, 1}));
}

TEST_F(TargetKernel, AProgramLoadedWithoutDownloadGivesItsSegmentsUntilUnloaded)
{
    uint32_t handle = 0;
    // OpDC2 loads the firmware, and its segments lie in the memory zone until OpCC releases the
    // handle. After that a second OpCC fails and no segments are given.
    ASSERT_EQ(CallDownloadOpDC2(ZEL_TEST_FIRMWARE_ELF, &handle), DkOk);
    ASSERT_NE(handle, 0u);
    std::vector<ImageSegment> segments;
    ASSERT_GT(GetImageSegments(handle, segments), 0u);
    for (const ImageSegment& segment : segments)
    {
        EXPECT_FALSE(segment.bytes.empty());
        EXPECT_EQ(segment.location.zone, ImZoneMemory);
    }
    EXPECT_EQ(DownloadLoad(handle, true), DkOk);
    EXPECT_EQ(CallDownloadOpCC(handle), DkOk);
    EXPECT_EQ(CallDownloadOpCC(handle), DkFailedReported);
    std::vector<ImageSegment> none;
    EXPECT_EQ(GetImageSegments(handle, none), 0u);
    EXPECT_EQ(CallDownloadOpC8("/nonexistent/app.out", nullptr, &handle), DkFailedReported);
}

const char* settingsFile = nullptr;
const char* SettingsFile()
{
    return settingsFile;
}

TEST_F(TargetKernel, AMissingSettingsFileLeavesTheNameAlone)
{
    Override(DkKop_Session_GetSettingsFile, &SettingsFile);
    std::string name = "kept";
    // A null file name from the kernel fails and leaves the caller's string as it was.
    EXPECT_EQ(GetSettingsFileName(name), DkFailedReported);
    EXPECT_EQ(name, "kept");
    settingsFile = "/work/session.dnx";
    EXPECT_EQ(GetSettingsFileName(name), DkOk);
    EXPECT_EQ(name, "/work/session.dnx");
}

int32_t OverfilledList(uint32_t* values, uint32_t capacity)
{
    for (uint32_t index = 0; index < capacity; ++index)
        values[index] = index + 1;
    // Reports 10 more entries than fit, and the wrapper must keep only capacity many, 3 here.
    return static_cast<int32_t>(capacity) + 10;
}

TEST_F(TargetKernel, AListLongerThanItsCapacityIsCutToTheCapacity)
{
    Override(DkKop_Kernel_GetList36, &OverfilledList);
    std::vector<uint32_t> values;
    GetKernelList36(values, 3);
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 3}));
}

} // namespace
