#pragma once
// A board running the test firmware behind the simulated probe, and a device layer of its own
// that loads the library stand-in from the build's library directory.
#include "firmware/ZelFirmwarePaths.h"
#include "stlink/DbgCommand.h"
#include "stlink/DbgDev.h"
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "win/WinTicks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kLibraryDir = ZEL_STLINK_LIBRARY_DIR;

// A clock that moves one second each time it is read, so time limits run out after a few polls
// without any waiting.
inline std::atomic<uint64_t> g_fakeNow{0};
inline uint64_t FastClock()
{
    return g_fakeNow += 1000;
}

class StlinkFixture : public ::testing::Test
{
public:
    // Whether the probe received the block as the command's row has it.
    static bool IsOfRow(const StlinkSimBlock& block, DbgCommandId id)
    {
        const DbgCommand& row = DbgCommandOf(id);
        if (row.direction == STLINK_DIR_SWO)
            return block.cdbLength == 0 && block.direction == STLINK_DIR_SWO;
        return block.cdbLength != 0 && block.Command() == row.command && block.Sub() == row.sub;
    }

protected:
    void TearDown() override
    {
        m_dev.reset();
        StlinkSim_AttachBoard(nullptr);
        WinSetTickSource(nullptr);
    }

    void StartBoard(const SimBoardConfig& config = {}, const StlinkSimProbe& probe = {})
    {
        m_image = std::make_unique<SimImage>(SimImage::FromElf(ZEL_FIRMWARE_ELF));
        m_board = std::make_unique<SimBoard>(config);
        m_board->Load(*m_image);
        m_board->PowerOn();
        StlinkSim_SetProbes({probe});
        StlinkSim_AttachBoard(m_board.get());
        m_dev = std::make_unique<DbgDev>();
    }

    int Open() { return m_dev->OpenProbe(kLibraryDir, 0, 0); }

    // Open, debug mode, halted on the reset handler by vector catch.
    void Connect(const SimBoardConfig& config = {}, const StlinkSimProbe& probe = {})
    {
        StartBoard(config, probe);
        int opened = Open();
        ASSERT_TRUE(opened == 0 || opened == DbgResult::FirmwareOld) << opened;
        ASSERT_EQ(m_dev->InitDebug(true, false, false, 0, true), 0);
        ASSERT_TRUE(m_board->IsHalted());
        StlinkSim_ClearBlocks();
    }

    uint32_t Sym(const std::string& name) const
    {
        auto address = m_image->Symbol(name);
        EXPECT_TRUE(address.has_value()) << name;
        return address.value_or(0);
    }

    uint32_t BoardRead32(uint32_t address)
    {
        uint32_t value = 0;
        EXPECT_TRUE(m_board->ReadMemory(address, 4, value));
        return value;
    }

    uint32_t Pc()
    {
        uint32_t pc = 0;
        EXPECT_EQ(m_dev->ReadCoreRegister(15, &pc, 0), 0);
        return pc;
    }

    static bool IsOf(const StlinkSimBlock& block, DbgCommandId id) { return IsOfRow(block, id); }

    static std::vector<StlinkSimBlock> BlocksOf(DbgCommandId id)
    {
        std::vector<StlinkSimBlock> found;
        for (const auto& block : StlinkSim_Blocks())
            if (IsOf(block, id))
                found.push_back(block);
        return found;
    }

    // Writes into DHCSR the probe saw, in order.
    static std::vector<uint32_t> DhcsrWrites()
    {
        std::vector<uint32_t> values;
        for (const auto& block : BlocksOf(DbgCommandId::WriteDebug32))
            if (block.Word(2) == DbgDev::kDhcsr)
                values.push_back(block.Word(6));
        return values;
    }

    std::unique_ptr<SimImage> m_image;
    std::unique_ptr<SimBoard> m_board;
    std::unique_ptr<DbgDev> m_dev;
};
