// The board's flash controller, driven by the board's flash loader as a debugger drives it:
// parameters and buffer written over the debug port, the PC set to an entry, a run to the
// comparator at FlashBreak.
#include "target/SimFlashController.h"
#include "BoardFixture.h"

#include <numeric>

namespace
{

using namespace debugreg;

constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kPage = 2048;
constexpr uint32_t kPcMatchHalt = 4;

// Members 0 to 4 of the loader's parameter block.
struct LoaderCall
{
    uint32_t base = 0;
    uint32_t count = 0;
    uint32_t offset = 0;
    uint32_t buffer = 0;
    uint32_t size = 0;
};

uint16_t ReferenceCrc(const std::vector<uint8_t>& bytes)
{
    uint32_t crc = 0;
    for (uint8_t byte : bytes)
    {
        crc ^= uint32_t{byte} << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
        crc &= 0xFFFFu;
    }
    return static_cast<uint16_t>(crc);
}

class FlashControllerBoard : public BoardFixture
{
protected:
    void StartWithController(bool controller = true)
    {
        SimBoardConfig config;
        config.flashController = controller;
        StartHaltedAtReset(config);
        m_loader = std::make_unique<SimImage>(SimImage::FromElf(ZEL_FLASHLOADER_ELF));
        m_board->Load(*m_loader);
        // A comparator halts the core when it reaches FlashBreak.
        Write32(kDwtComp(0), LoaderSym("FlashBreak"));
        Write32(kDwtMask(0), 0);
        Write32(kDwtFunction(0), kPcMatchHalt);
    }

    uint32_t LoaderSym(const std::string& name) const { return m_loader->Symbol(name).value_or(0); }

    // Calls an entry and answers member 1 as the loader left it.
    uint32_t Call(const char* entry, const LoaderCall& call, const std::vector<uint8_t>& buffer = {})
    {
        const uint32_t params = LoaderSym("theFlashParams");
        const uint32_t words[] = {call.base, call.count, call.offset, call.buffer, call.size};
        for (uint32_t i = 0; i < 5; ++i)
            Write32(params + 4 * i, words[i]);
        EXPECT_EQ(m_board->WriteBlock(LoaderSym("FlashBufferStart"), buffer.data(), buffer.size()),
                  buffer.size());
        WriteReg(kRegPc, LoaderSym(entry));
        RunToHalt();
        EXPECT_EQ(ReadReg(kRegPc), LoaderSym("FlashBreak")) << entry;
        return Read32(params + 4);
    }

    LoaderCall Buffered(uint32_t base, uint32_t count, uint32_t offset, uint32_t size = 0)
    {
        return {base, count, offset, LoaderSym("FlashBufferStart"), size};
    }

    std::vector<uint8_t> Flash(uint32_t address, size_t size)
    {
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(m_board->ReadBlock(address, bytes.data(), size), size);
        return bytes;
    }

    std::unique_ptr<SimImage> m_loader;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

TEST_F(FlashControllerBoard, TheLoaderErasesProgramsAndChecksThroughTheController)
{
    StartWithController();
    const uint32_t block = kFlashBase + 4 * kPage;
    // The firmware occupies the first pages; these are erased already, as the board came.
    ASSERT_EQ(Call("FlashInitEntry", {kFlashBase, 0, 0, 0, 0}), 0u);
    const std::vector<uint8_t> data = Pattern(kPage, 7);
    EXPECT_EQ(Call("FlashEraseWriteEntry", Buffered(block, kPage, 0, kPage), data), 0u);
    EXPECT_EQ(Flash(block, kPage), data);
    EXPECT_EQ(m_board->FlashPageErases(), 1u);
    EXPECT_EQ(m_board->FlashWordsProgrammed(), kPage / 4);

    // The checksum entry reads the flash back.
    EXPECT_EQ(Call("FlashChecksumEntry", {block, kPage, 0, 0, 0}), ReferenceCrc(data));

    // Writing over programmed words fails in the controller and the loader says so.
    EXPECT_EQ(Call("FlashWriteEntry", Buffered(block, 16, 0), Pattern(16, 0)), 1u);
    EXPECT_EQ(Flash(block, kPage), data);

    // A multi-erase of two blocks listed in the buffer.
    std::vector<uint8_t> list;
    for (uint32_t word : {block, kPage, block + kPage, kPage})
        for (int byte = 0; byte < 4; ++byte)
            list.push_back(static_cast<uint8_t>(word >> (8 * byte)));
    EXPECT_EQ(Call("FlashEraseWriteEntry", Buffered(0, 2, 0, 0), list), 0u);
    EXPECT_EQ(Flash(block, kPage), std::vector<uint8_t>(kPage, 0xFF));
    EXPECT_EQ(m_board->FlashPageErases(), 3u);

    // Sign-off locks the controller again: a write after it fails.
    EXPECT_EQ(Call("FlashSignoffEntry", {}), 0u);
    EXPECT_EQ(Call("FlashWriteEntry", Buffered(block, 16, 0), Pattern(16, 0)), 1u);
    EXPECT_EQ(Flash(block, 16), std::vector<uint8_t>(16, 0xFF));
}

TEST_F(FlashControllerBoard, AProgramFaultLeavesTheWordAndOnlyTheChecksumShowsIt)
{
    StartWithController();
    const uint32_t block = kFlashBase + 8 * kPage;
    ASSERT_EQ(Call("FlashInitEntry", {kFlashBase, 0, 0, 0, 0}), 0u);
    m_board->FailFlashProgramAt(block + 0x40);
    const std::vector<uint8_t> data = Pattern(256, 1);
    EXPECT_EQ(Call("FlashEraseWriteEntry", Buffered(block, 256, 0, kPage), data), 0u) << "reported success";
    std::vector<uint8_t> expected = data;
    std::fill(expected.begin() + 0x40, expected.begin() + 0x44, 0xFF);
    EXPECT_EQ(Flash(block, 256), expected);
    EXPECT_NE(Call("FlashChecksumEntry", {block, 256, 0, 0, 0}), ReferenceCrc(data));
}

TEST_F(FlashControllerBoard, PlainWritesToFlashAreIgnoredOnlyBehindTheController)
{
    for (const bool controller : {true, false})
    {
        SCOPED_TRACE(controller ? "controller on" : "writable flash");
        StartWithController(controller);
        const uint32_t address = kFlashBase + 16 * kPage;
        const uint8_t bytes[] = {1, 2, 3, 4};
        // A debugger's write: the bus answers, flash keeps its bytes behind the controller.
        EXPECT_EQ(m_board->WriteBlock(address, bytes, sizeof bytes), sizeof bytes);
        // The core's store: the loader's buffer holds a STR and a branch to itself.
        const uint32_t code = LoaderSym("FlashBufferStart");
        ASSERT_NE(code, 0u);
        const uint8_t program[] = {0x01, 0x60, 0xFE, 0xE7}; // str r1, [r0]; b .
        m_board->WriteBlock(code, program, sizeof program);
        WriteReg(0, address + 4);
        WriteReg(1, 0x55667788);
        WriteReg(kRegPc, code);
        RunFor(100);
        EXPECT_EQ(ReadReg(kRegPc), code + 2) << "the store did not fault";
        const std::vector<uint8_t> after = Flash(address, 8);
        if (controller)
            EXPECT_EQ(after, std::vector<uint8_t>(8, 0xFF));
        else
            EXPECT_EQ(after, (std::vector<uint8_t>{1, 2, 3, 4, 0x88, 0x77, 0x66, 0x55}));
    }
}

} // namespace
