#pragma once
// The stand-in's process-wide state: the attached probes, the board behind them, injected faults
// and what the library saw. Every exported function takes the one mutex for its whole call, so
// requests reach the board one at a time, as they would through one USB pipe per probe.
#include "stlink/StlinkSim.h"
#include "stlink/StlinkSimBlockLog.h"
#include "target/SimDebugPort.h"
#include "vendor/STLinkUSBDriver.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct StlinkSimProbeRuntime
{
    uint8_t mode = 1;
    bool open = false;
    uint16_t lastAccessStatus = kStlinkSimStatusOk;
    uint32_t faultAddress = 0;
    bool swoRunning = false;
    uint16_t swoBufferSize = 0;
    std::vector<uint8_t> swoHeld;
    std::optional<uint16_t> swdDivider;
    std::optional<uint16_t> jtagDivider;
    uint8_t openAccessPorts = 1; // bit n: access port n is open; 0 always is
    // The probe drives its reset line low (it asserted it and has not let go since).
    bool drivesReset = false;
    bool present = true;
    // Blocks the probe still takes before it is unplugged; none: it stays.
    std::optional<uint64_t> blocksUntilUnplugged;
};

struct StlinkSimState
{
    std::mutex mutex;
    std::vector<StlinkSimProbe> probes{StlinkSimProbe{}};
    std::vector<StlinkSimProbeRuntime> runtime{StlinkSimProbeRuntime{}};
    SimBoard* board = nullptr;
    std::unique_ptr<SimDebugPort> port;
    uint32_t sendResult = STLINK_OK;
    uint32_t reenumerateResult = STLINK_OK;
    std::optional<uint16_t> forcedStatus;
    std::optional<uint16_t> forcedSwoCount;
    StlinkSimBlockLog blocks;
    std::vector<std::string> calls;
    uint64_t sendNanoseconds = 0;
};

StlinkSimState& StlinkSimGlobal();

// Handles the library hands out: the probe's index plus one, so that null is never valid.
STLinkHandle StlinkSimHandleOf(uint32_t probe);
// The probe a handle names, when it names an open one.
std::optional<uint32_t> StlinkSimProbeOf(const StlinkSimState& state, STLinkHandle handle);
// The probes an enumeration lists (the plugged-in ones), and the probe at a listed index.
uint32_t StlinkSimListedCount(const StlinkSimState& state);
std::optional<uint32_t> StlinkSimListedProbe(const StlinkSimState& state, uint32_t listedIndex);

// Decodes one request block for an open probe and answers it from the board. Answers what the
// send function returns: 1 when the transfer completed, 0 when it did not.
uint32_t StlinkSimExecute(StlinkSimState& state, uint32_t probe, STLinkDeviceRequest* request);
