#include "vesk/VeskBoard.h"

#include "jlink/JLinkSim.h"
#include "stlink/StlinkSim.h"

std::unique_ptr<SimBoard> VeskAttachBoard(SimCoreType core, bool flashController)
{
    SimBoardConfig config;
    config.core = core;
    config.flashController = flashController;
    // A debug port of the ARMv6-M kind on a Cortex-M0+.
    if (core == SimCoreType::CortexM0Plus)
        config.dpIdcode = 0x0BC11477;
    auto board = std::make_unique<SimBoard>(config);
    JLinkSimProbe jlink;
    jlink.capabilities |= JLINK_CAP_TRACE_M_PROFILE;
    // Each deliverable loads its own probe library's stand-in from beside itself; both
    // stand-ins share the one board library, so either reaches this board.
    StlinkSim_SetProbes({StlinkSimProbe{}});
    StlinkSim_AttachBoard(board.get());
    JLinkSim_SetProbes({jlink});
    JLinkSim_AttachBoard(board.get());
    return board;
}

void VeskDetachBoard()
{
    StlinkSim_AttachBoard(nullptr);
    JLinkSim_AttachBoard(nullptr);
}
