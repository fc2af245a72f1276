#pragma once
// vesk's --board: a simulated board behind the stand-ins of both probe libraries, one probe
// each, as a user finds them from vesk's command line. The ST-LINK reaches no trace hardware;
// the J-Link reaches the trace of every core the board has (the Micro Trace Buffer of a
// Cortex-M0+, the ETM trace port of a Cortex-M3 or Cortex-M4).
#include "target/SimBoard.h"

#include <memory>

// Makes the board (empty flash, held in reset until a driver connects) and puts it behind both
// stand-ins. The board must outlive every session that may reach it.
// With `flashController` the board's flash changes only through its flash controller (a flash
// loader's road); without it flash is written like RAM.
std::unique_ptr<SimBoard> VeskAttachBoard(SimCoreType core, bool flashController = false);
// Takes any board away from both stand-ins.
void VeskDetachBoard();
