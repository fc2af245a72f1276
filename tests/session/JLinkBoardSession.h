#pragma once

// A session test on the simulated board behind the J-Link probe library's stand-in: a fresh
// board attached for each case, the stand-in reset before and after.
#include "../common/VeskSessionFixture.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"

#include <gtest/gtest.h>

#include <memory>

class JLinkBoardSession : public testing::Test
{
protected:
    void SetUp() override
    {
        JLinkSim_Reset();
        board = std::make_unique<SimBoard>();
        JLinkSim_AttachBoard(board.get());
    }
    void TearDown() override { JLinkSim_Reset(); }

    // An automated test run of Orbeck whose probe measures the board's current: power sampling
    // takes the serial-wire interface and the SWO line, whose time line needs the CPU clock. At
    // 4 MHz the probe reads its current at most 100 times a second of that clock, so even a
    // short run gets its readings however slowly the board's emulation runs.
    static VeskRunOptions OrbeckPowerRun()
    {
        VeskRunOptions run;
        run.library = VeskLibraryPath("liborbeck.so");
        run.driverOptions = {"--cpu",           "Cortex-M4", "--drv_communication",   "USB0",
                             "--drv_interface", "SWD",       "--drv_swo_clock_setup", "4000000,0,2000000"};
        run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
        return run;
    }

    std::unique_ptr<SimBoard> board;
};
