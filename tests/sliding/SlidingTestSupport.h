#pragma once
// What the sliding trace tests build on: the kernel stand-in with the test firmware's image (so
// instruction texts, symbols and locations are the firmware's), the kernel's instruction
// information, a 1 MHz clock 0 (one tick is one item), an in-memory sliding source installed
// for core 0 and switched on, and the sliding windows' factories.
#include "MemorySlidingSource.h"

#include "disasm/DbuInstrInfo.h"
#include "disasm/DbuKernelInstrInfoServices.h"
#include "firmware/ZelFirmwarePaths.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxUiQueue.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "trace/DbuSlidingTraceProvider.h"
#include "trace/DbuTraceProviderRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SlidingTest
{

class MicrosecondClock : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return true; }
    std::string Name() override { return "test clock"; }
};

// The test firmware's run on the board, made once per process.
inline const std::vector<uint32_t>& FirmwareTile()
{
    static const std::vector<uint32_t> run = FirmwareRun(20000);
    return run;
}

class SlidingFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(BindKernel(sim.Table()), DkOk);
        std::string error;
        ASSERT_TRUE(sim.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
        Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e6);
        SetInstrInfoServices(&instructions);
        GetInstrInfo().Clear();
        MarkLog();
    }
    void TearDown() override
    {
        UxCloseAllListWindows();
        UxPumpUiQueue();
        DestroySlidingTraceProviders();
        GetInstrInfo().Clear();
        SetInstrInfoServices(nullptr);
    }

    // Installs a source of `items` items over the tile and switches it on.
    MemorySlidingSource& Install(std::vector<uint32_t> tile, int64_t items, std::vector<uint32_t> flags = {})
    {
        auto owned = std::make_unique<MemorySlidingSource>(std::move(tile), items, std::move(flags));
        MemorySlidingSource& source = *owned;
        EXPECT_TRUE(InstallSlidingTraceProvider(std::move(owned)));
        SetSlidingTraceProviderEnabled(&source, true);
        return source;
    }

    size_t LogLinesWith(const std::string& text)
    {
        size_t count = 0;
        for (const KsLogLine& line : sim.Model().LogLines())
            if (line.text.find(text) != std::string::npos)
                ++count;
        return count;
    }
    // The debug log's lines since the last mark.
    std::vector<std::string> LogTexts()
    {
        std::vector<std::string> texts;
        const std::vector<KsLogLine> lines = sim.Model().LogLines();
        for (size_t index = logMark; index < lines.size(); ++index)
            texts.push_back(lines[index].text);
        return texts;
    }
    void MarkLog() { logMark = sim.Model().LogLines().size(); }

    KernelSim sim;
    MicrosecondClock clock;
    DbuKernelInstrInfoServices instructions;
    size_t logMark = 0;
};

} // namespace SlidingTest
