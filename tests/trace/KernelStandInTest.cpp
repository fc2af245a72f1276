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

// The firmware's event writes choose their store in an `itte eq` block: each instruction of
// the block reads with the condition the IT instruction gives it, and the instruction after the
// block with none.
TEST_F(KernelStandInTest, AnInstructionOfAnItBlockDisassemblesWithItsCondition)
{
    Load();
    const ImImage& image = *sim.Target().Image();
    const ImSymbolId id = image.Lookup("ItmWriteEvents", ImSymFunction);
    ASSERT_NE(id, 0u);
    uint64_t it = 0;
    for (uint64_t at = image.Symbol(id)->address; it == 0 && at < image.Symbol(id)->address + 0x100; at += 2)
    {
        uint8_t bytes[2] = {};
        ASSERT_TRUE(image.ReadInitialBytes(at, bytes, 2));
        if (bytes[1] == 0xBF && bytes[0] == 0x06)
            it = at;
    }
    ASSERT_NE(it, 0u) << "itte eq";
    struct Row
    {
        uint64_t offset;
        const char* mnemonic;
        uint64_t size;
    };
    const Row rows[] = {
        {0, "itte", 2}, {2, "uxtheq.w", 4}, {6, "strheq.w", 4}, {10, "strne", 2}, {12, "adds", 2}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mnemonic);
        std::string text;
        DkLocation next{};
        ASSERT_EQ(Disassemble({0, 0, it + row.offset}, DkContext(), options, text, next), DkOk);
        const size_t blank = text.find(' ');
        EXPECT_EQ(text.substr(blank + 1, text.find(' ', blank + 1) - blank - 1), row.mnemonic) << text;
        EXPECT_EQ(text.substr(0, blank).size(), 2 * row.size) << "the encoding of the instruction alone";
        EXPECT_EQ(next.address, it + row.offset + row.size);
    }
}

} // namespace
