#pragma once

// A session test on the simulated board behind the J-Link probe library's stand-in: a fresh
// board attached for each case, the stand-in reset before and after.
#include "jlink/JLinkSim.h"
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

    std::unique_ptr<SimBoard> board;
};
