// What the trace pipeline and its engines ask of the kernel beyond symbols and memory, as the
// stand-in answers it from its image model: the settings file, and disassembly of an address of
// the image (an instruction of an IT block with its condition) and of an instruction word given
// by value.
#include "firmware/ZelFirmwarePaths.h"
#include "image/ImImage.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkKernelWrappers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{

class KernelStandInTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(BindKernel(sim.Table()), DkOk); }
    void Load()
    {
        std::string error;
        ASSERT_TRUE(sim.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
    }

    KernelSim sim;
    DkDisasmOptions options{};
};

TEST_F(KernelStandInTest, TheSettingsFileIsNamedAfterTheLoadedImage)
{
    std::string file = "unchanged";
    EXPECT_EQ(GetSettingsFileName(file), DkFailedReported);
    EXPECT_EQ(file, "unchanged");
    Load();
    ASSERT_EQ(GetSettingsFileName(file), DkOk);
    EXPECT_EQ(file, std::filesystem::path(ZEL_FIRMWARE_ELF).replace_extension(".ini").string());
}

TEST_F(KernelStandInTest, AWordGivenByValueDisassemblesAsThumbCode)
{
    struct Case
    {
        uint32_t word;
        const char* text; // empty: does not decode
        uint64_t next;
    };
    const Case cases[] = {
        {0xBF00, "BF00 nop", 0x1002},   // 16-bit; the upper halfword is not read
        {0x4770, "4770 bx lr", 0x1002}, // a return
        {0xF8D0F000, "F000F8D0 bl #0x11a4",
         0x1004},                 // 32-bit: first halfword low, the target from the address
        {0xFFFFFFFF, "", 0x1002}, // undefined: no text, the next location 2 on
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string text;
        DkLocation next{};
        const DkStatus status = DisassembleBuf({0, 0, 0x1000}, c.word, options, text, next);
        EXPECT_EQ(status == DkOk, c.text[0] != '\0');
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(next.address, c.next);
    }
}

TEST_F(KernelStandInTest, AnAddressOfTheImageDisassemblesAsItsBytesRead)
{
    Load();
    const ImImage& image = *sim.Target().Image();
    const ImSymbolId id = image.Lookup("main", ImSymFunction);
    ASSERT_NE(id, 0u);
    const uint64_t address = image.Symbol(id)->address;
    uint8_t bytes[4] = {};
    ASSERT_TRUE(image.ReadInitialBytes(address, bytes, sizeof bytes));
    const uint32_t word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;

    std::string fromImage;
    std::string byValue;
    DkLocation next{};
    DkLocation nextByValue{};
    ASSERT_EQ(Disassemble({0, 0, address}, DkContext(), options, fromImage, next), DkOk);
    ASSERT_EQ(DisassembleBuf({0, 0, address}, word, options, byValue, nextByValue), DkOk);
    EXPECT_EQ(fromImage, byValue);
    EXPECT_EQ(next.address, nextByValue.address);

    // Outside the image nothing decodes.
    EXPECT_NE(Disassemble({0, 0, 0x30000000}, DkContext(), options, fromImage, next), DkOk);
}

// Each instruction of an IT block reads with the condition the IT instruction gives it, and the
// instruction after the block with none: in the firmware's event writes, which choose their store
// in an `itte eq` block, and in a routine written by hand whose symbol has no size and no line of
// debug information, where a 16-bit instruction of a block reads as its flag-setting form
// without the block ("adds" for "addls"). In another such routine a word load ends in a halfword
// that reads as `itte eq`: the instructions after the load have no condition.
TEST_F(KernelStandInTest, AnInstructionOfAnItBlockDisassemblesWithItsCondition)
{
    struct Row
    {
        int64_t offset; // from the halfword that reads as IT
        const char* mnemonic;
        uint64_t size;
    };
    struct Case
    {
        const char* firmware;
        const char* function;
        uint16_t it;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {ZEL_FIRMWARE_ELF,
         "ItmWriteEvents",
         0xBF06, // itte eq
         {{0, "itte", 2}, {2, "uxtheq.w", 4}, {6, "strheq.w", 4}, {10, "strne", 2}, {12, "adds", 2}}},
        {ZEL_FIRMWARE_HAND_ELF,
         "HandStep",
         0xBF94, // ite ls
         {{0, "ite", 2},
          {2, "addls", 2},
          {4, "subhi", 2},
          {6, "cmp", 2},
          {8, "it", 2},
          {10, "bxhi", 2},
          {12, "mov", 2}}},
        {ZEL_FIRMWARE_HAND_ELF,
         "HandField",
         0xBF06, // the second half of `ldr.w r11, [r0, #0xf06]`
         {{-2, "ldr.w", 4}, {2, "movs", 2}, {4, "add", 2}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.function);
        std::string error;
        ASSERT_TRUE(sim.Target().LoadImage(c.firmware, error)) << error;
        const ImImage& image = *sim.Target().Image();
        const std::vector<ImSymbolId> named = image.ByName(c.function, ImSymAny);
        ASSERT_FALSE(named.empty());
        const uint64_t function = image.Symbol(named.front())->address;
        uint64_t it = 0;
        for (uint64_t at = function; it == 0 && at < function + 0x100; at += 2)
        {
            uint8_t bytes[2] = {};
            ASSERT_TRUE(image.ReadInitialBytes(at, bytes, 2));
            if ((bytes[0] | bytes[1] << 8) == c.it)
                it = at;
        }
        ASSERT_NE(it, 0u) << "a halfword that reads as IT";
        for (const Row& row : c.rows)
        {
            SCOPED_TRACE(row.mnemonic);
            std::string text;
            DkLocation next{};
            const uint64_t address = it + static_cast<uint64_t>(row.offset);
            ASSERT_EQ(Disassemble({0, 0, address}, DkContext(), options, text, next), DkOk);
            const size_t blank = text.find(' ');
            EXPECT_EQ(text.substr(blank + 1, text.find(' ', blank + 1) - blank - 1), row.mnemonic) << text;
            EXPECT_EQ(text.substr(0, blank).size(), 2 * row.size) << "the encoding of the instruction alone";
            EXPECT_EQ(next.address, address + row.size);
        }
    }
}

} // namespace
