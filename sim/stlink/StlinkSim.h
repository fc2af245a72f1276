#pragma once
// Control of the ST-LINK library stand-in (libSTLinkUSBDriver.so): which probes are attached and
// who they say they are, the board behind them, faults of the probe itself, and the log of the
// request blocks the library received. Exported by the stand-in; tests link the library to reach
// these functions, and the device layer, loading the same file by its full path, gets the same
// process-wide state. Thread-safe.
#include "target/SimBoard.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct StlinkSimProbe
{
    std::string serial = "0669FF3632584B3043123456";
    uint16_t vid = 0x0483;
    uint16_t pid = 0x374B;
    // Firmware version: hardware family, debug (J) and SWIM (S) numbers.
    uint8_t v = 2;
    uint8_t j = 37;
    uint8_t s = 26;
    bool usedByAnother = false;
    // The mode the probe reports before debugging starts (0 DFU, 1 mass storage, 2 debug,
    // 3 SWIM) and the second byte of that reply.
    uint8_t mode = 1;
    uint8_t modeExtra = 0;
    double targetVolts = 3.3;
};

// One request block as the library received it.
struct StlinkSimBlock
{
    uint8_t cdbLength = 0;
    std::array<uint8_t, 16> cdb{};
    uint8_t direction = 0;
    uint32_t dataLength = 0;
    std::vector<uint8_t> dataOut; // the bytes a write carried
    // The status halfword written into the reply, when the reply had room for one.
    std::optional<uint16_t> status;
    uint32_t probe = 0; // index of the probe the block went to

    uint8_t Command() const { return cdb[0]; }
    uint8_t Sub() const { return cdb[1]; }
    uint32_t Word(unsigned offset) const;
    uint16_t Half(unsigned offset) const;
};

// Reply status halfwords the stand-in answers with.
constexpr uint16_t kStlinkSimStatusOk = 0x80;
constexpr uint16_t kStlinkSimStatusWait = 0x04;     // the target did not answer in time
constexpr uint16_t kStlinkSimStatusFault = 0x11;    // the target answered with a bus fault
constexpr uint16_t kStlinkSimStatusBadParam = 0x1D; // malformed or unknown block, bad argument

// Attaches probes anew (no probe open, log and faults cleared). Every probe drives the same board.
void StlinkSim_SetProbes(const std::vector<StlinkSimProbe>& probes);
void StlinkSim_SetProbe(uint32_t index, const StlinkSimProbe& probe);
StlinkSimProbe StlinkSim_Probe(uint32_t index);
// The board behind the probes (not owned; null detaches it: every target access then waits).
void StlinkSim_AttachBoard(SimBoard* board);

// Faults of the probe and its library.
// The result of every send from now on (1 = transfer done).
void StlinkSim_SetSendResult(uint32_t result);
// The result of the next re-enumerations (1 = success; 4181, ...).
void StlinkSim_SetReenumerateResult(uint32_t result);
// The status halfword of the next reply, whatever the block asked.
void StlinkSim_ForceNextStatus(uint16_t status);
// The SWO byte count the probe reports from now on, whatever it holds (nullopt: the truth).
void StlinkSim_ForceSwoCount(std::optional<uint16_t> count);
// Unplugs the probe once it has received `blocks` more request blocks: the send of the next one
// fails, as do all later ones, and enumerations no longer list it (later probes move up one
// index). 0 unplugs it now. StlinkSim_SetProbes plugs every probe in again.
void StlinkSim_UnplugAfter(uint32_t index, uint64_t blocks);
bool StlinkSim_Present(uint32_t index);

// What the library saw: the most recent request blocks (up to kStlinkSimBlocksKept), oldest
// first, and how many it received since the log was last cleared.
constexpr size_t kStlinkSimBlocksKept = 1024;
std::vector<StlinkSimBlock> StlinkSim_Blocks();
uint64_t StlinkSim_BlockCount();
void StlinkSim_ClearBlocks();
// Names of the library functions called, in order ("STLink_OpenDevice", ...).
std::vector<std::string> StlinkSim_Calls();
// Open sessions right now.
uint32_t StlinkSim_OpenCount();
// Time spent inside the library's send functions since the probes were last set, in
// nanoseconds: what a benchmark subtracts to see the caller's own share.
uint64_t StlinkSim_SendNanoseconds();
// The current mode of a probe (2 while debugging) and its last clock dividers.
uint8_t StlinkSim_Mode(uint32_t index);
std::optional<uint16_t> StlinkSim_SwdDivider(uint32_t index);
std::optional<uint16_t> StlinkSim_JtagDivider(uint32_t index);
