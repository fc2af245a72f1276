// A realistic device description with its peripheral register file (data/zx32f1.ddf). The
// reader loads once per process, so each case runs in a process of its own.
#include "../common/ZelOwnProcess.h"
#include "DeviceDescTestSupport.h"
#include "devicedesc/DbuDdf.h"
#include "devicedesc/SvdDevice.h"

#include <gtest/gtest.h>

namespace
{

// Checks what the device description reader yields for the realistic zx32f1.ddf: its included
// files, memory and protected ranges, interrupt vectors, register lines, groups, resets and keyed
// values. SetUp loads the file inside each case's own process, and each case body then only reads
// through the DbuDdf getters, so every case relies on that load having happened.
// ZelOwnProcess::Alone in SetUp and ZEL_IN_OWN_PROCESS at the top of each case together decide
// which process loads and checks. The warnings_ member is built before SetUp runs, so it captures
// anything the load reports.
class DdfRealisticFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // When Alone() is false nothing is loaded and device_ stays empty, so no getter result
        // from that process can be relied on.
        if (!ZelOwnProcess::Alone())
            return; // the case's own process loads the file
        device_ = (DeviceDescDataDir() / "zx32f1.ddf").string();
        // A non-zero result is a fatal failure in SetUp, and googletest then skips the case body
        // rather than checking an unloaded description.
        ASSERT_EQ(DbuDdfLoad(device_, true), 0);
    }

    // Constructed before SetUp, so it already captures the host log during the load; the first
    // case uses this to require a load without warnings.
    WarningLog warnings_;
    // Full name of the loaded file; the first case requires the first included file name to equal
    // it exactly.
    std::string device_;
};

} // namespace

TEST_F(DdfRealisticFile, FilesAreTakenInWithTheirWeakIncludeAndSfrFile)
{
    ZEL_IN_OWN_PROCESS();
    EXPECT_TRUE(warnings_.Lines().empty());
    // Three slots are handed to the getter, which returns how many names it filled; the expected
    // order is the device file, the weak include, then the SFR file.
    std::vector<std::string> names(3);
    ASSERT_EQ(DbuDdfGetIncludedFiles(3, names.data()), 3u);
    EXPECT_EQ(names[0], device_);
    EXPECT_EQ(names[1], (DeviceDescDataDir() / "zx32f1_extra.sfr").string());
    EXPECT_EQ(names[2], (DeviceDescDataDir() / "zx32f1_io.sfr").string());
    EXPECT_TRUE(DbuDdfHasSfrFile());
    // The SFR file is the third included name, index 2, the same file index the dotted register
    // lines report later.
    EXPECT_EQ(DbuDdfGetSfrFileName(), names[2]);
    EXPECT_FALSE(SvdIsSvdFileName(DbuDdfGetSfrFileName()));
}

TEST_F(DdfRealisticFile, MemoryAndProtectedRangesServeTheMemoryFilter)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_TRUE(DbuDdfIsFileGiven());
    struct Range
    {
        const char* zone;
        uint32_t start;
        uint32_t length;
    };
    const Range expected[] = {{"Memory", 0x40007000, 1024}, {"Memory", 0x1FFFF000, 2048}};
    DdfProtectRange range;
    int32_t fileIndex = -1;
    uint32_t count = 0;
    // Reads entries by index until the getter returns false; the bound check fails before expected
    // is indexed past its end, and the count after the loop catches too few entries.
    for (; DbuDdfGetProtectEntry(count, range, fileIndex); ++count)
    {
        ASSERT_LT(count, std::size(expected));
        EXPECT_EQ(range.zoneName, expected[count].zone);
        EXPECT_EQ(range.start, expected[count].start);
        EXPECT_EQ(range.length, expected[count].length);
        // File index 0 is the device file itself, the first name in the included file list.
        EXPECT_EQ(fileIndex, 0);
    }
    EXPECT_EQ(count, std::size(expected));

    DdfMemoryRange memory;
    // Index 2 is the APB1 range; its access value 2 is what the memory parser gives for the access
    // word W.
    ASSERT_TRUE(DbuDdfGetMemoryEntry(2, memory, fileIndex));
    EXPECT_EQ(memory.name, "Periph_APB1");
    EXPECT_EQ(memory.label, "SFR");
    EXPECT_EQ(memory.access, 2u);
    ASSERT_TRUE(DbuDdfGetMemoryEntry(3, memory, fileIndex));
    EXPECT_EQ(memory.attributes.at("bus"), "apb2");
    // Indices 0 to 4 exist and 5 does not, so the file defines exactly five memory ranges.
    EXPECT_TRUE(DbuDdfGetMemoryEntry(4, memory, fileIndex));
    EXPECT_FALSE(DbuDdfGetMemoryEntry(5, memory, fileIndex));
}

TEST_F(DdfRealisticFile, InterruptListReadsAsNamesAndVectorOffsets)
{
    ZEL_IN_OWN_PROCESS();
    std::vector<std::pair<std::string, uint32_t>> vectors;
    std::string text;
    int32_t fileIndex = -1;
    // The 512 limit ends the loop even if the getter never returns false.
    for (uint32_t i = 0; i < 512 && DbuDdfGetInterrupt(i, text, fileIndex); ++i)
    {
        char name[64] = {};
        unsigned offset = 0;
        // Each interrupt text must be a name followed by a hexadecimal offset; %63s leaves room
        // for the terminator in the 64-byte buffer.
        ASSERT_EQ(std::sscanf(text.c_str(), "%63s %x", name, &offset), 2) << text;
        vectors.emplace_back(name, offset);
    }
    ASSERT_EQ(vectors.size(), 10u);
    EXPECT_EQ(vectors.front(), (std::pair<std::string, uint32_t>{"NonMaskableInt", 0x08}));
    EXPECT_EQ(vectors.back(), (std::pair<std::string, uint32_t>{"USART0", 0xD4}));
}

TEST_F(DdfRealisticFile, SfrLinesGroupsAndResetsComeFromTheirFiles)
{
    ZEL_IN_OWN_PROCESS();
    const std::string* text = nullptr;
    int32_t fileIndex = -1;
    std::vector<std::string> plain;
    // Keeps each line up to its first comma, which is the quoted register name.
    for (uint32_t i = 0; DbuDdfGetSfr(i, text, fileIndex); ++i)
        plain.push_back(text->substr(0, text->find(',')));
    EXPECT_EQ(plain,
              (std::vector<std::string>{"\"RCC_CR\"", "\"RCC_CFGR\"", "\"GPIOA_IDR\"", "\"GPIOA_ODR\""}));
    // Dotted lines report the SFR file, index 2, while weak lines report the weak include, index
    // 1.
    ASSERT_TRUE(DbuDdfGetSfrDotted(0, text, fileIndex));
    EXPECT_EQ(fileIndex, 2);
    std::string weak;
    ASSERT_TRUE(DbuDdfGetWeakSfr(0, weak, fileIndex));
    EXPECT_EQ(fileIndex, 1);
    ASSERT_TRUE(DbuDdfGetWeakSfrDotted(0, weak, fileIndex));
    EXPECT_TRUE(weak.starts_with("\"DBG_IDCODE.REV\""));
    ASSERT_TRUE(DbuDdfGetGroup(1, weak, fileIndex));
    EXPECT_EQ(weak, "\"GPIOA\", \"GPIOA_IDR\", \"GPIOA_ODR\"");
    DdfResetRecord reset;
    ASSERT_TRUE(DbuDdfGetReset(0, reset));
    EXPECT_EQ(reset.name, "RCC_CR");
    EXPECT_EQ(reset.address, 0x40021000u);
    EXPECT_EQ(reset.size, 4u);
    EXPECT_EQ(reset.value, 0x83u);
    std::string value;
    // Reads a single keyed value by its two names; here the core name.
    ASSERT_TRUE(DbuDdfLookup("DeviceInfo", "Core", value, fileIndex));
    EXPECT_EQ(value, "Cortex-M4");
}
