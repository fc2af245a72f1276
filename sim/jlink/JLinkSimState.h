#pragma once
// The stand-in's process-wide state: the attached probes, the target behind them, injected
// faults, what the library saw, and the thread that delivers its output. Every exported
// function holds the one mutex for its whole call (handlers are called after it is let go).
#include "jlink/JLinkSim.h"
#include "jlink/JLinkSimDcc.h"
#include "jlink/JLinkSimEtm.h"
#include "jlink/JLinkSimReporter.h"
#include "jlink/JLinkSimTarget.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct JLinkSimBreakpoint
{
    uint32_t address;
    uint32_t mode;
    uint8_t implementation;
};

struct JLinkSimState
{
    static constexpr uint32_t kDefaultVersion = 79805;

    std::mutex mutex;
    std::vector<JLinkSimProbe> probes{JLinkSimProbe{}};
    SimBoard* board = nullptr;
    std::unique_ptr<JLinkSimTarget> target;
    JLinkSimClassicTarget* classic = nullptr; // the target, when it is the classic model

    // Selection and connection.
    std::string selection;
    int selected = -1; // index of the selected probe; -1 none asked for
    bool selectionFailed = false;
    bool open = false;
    std::string openErrorText; // what JLINKARM_Open answered last

    // Settings of the open session.
    uint32_t speed = 4000;
    bool bigEndian = false;
    int interfaceKind = JLINK_TIF_JTAG;
    int deviceFamily = 0;
    int irPreLength = -1;
    int devicePosition = -1;
    int resetType = 0;
    int resetDelay = 0;
    bool resetPullsReset = false;
    bool resetPullsTrst = false;
    bool downloadOpen = false;
    uint32_t downloadFlags = 0;
    int traceSource = -1;
    uint32_t vectorCatch = 0;
    int hasError = 0;
    std::map<uint32_t, JLinkSimBreakpoint> breakpoints;
    std::map<uint32_t, int> watchpoints;
    uint32_t nextHandle = 1;
    // Raw JTAG: the bits queued since the last shift, and what came back on TDO.
    std::vector<bool> tdi;
    std::vector<bool> tdo;
    bool shifted = false;

    // The library and its faults.
    uint32_t version = kDefaultVersion;
    std::string compileDate = "Jan  1 2024 12:00:00";
    std::vector<std::pair<std::string, std::string>> commandAnswers;
    std::optional<std::string> openError;
    std::set<uint32_t> failingRegisters;
    std::optional<int> forcedIsHalted;
    bool writesFail = false;
    bool accessPortFails = false;

    // The handler on the far end of the debug communications channel, when one runs.
    std::unique_ptr<JLinkSimDccHandler> dcc;

    // Captured trace, SWO and power samples.
    std::vector<JLinkTraceItem> traceItems;
    std::deque<uint8_t> rawTrace;
    bool rawTraceRunning = false;
    bool rawTraceFails = false;
    uint32_t traceOverstates = 0;
    std::unique_ptr<JLinkSimEtmModel> etm;
    bool swoRunning = false;
    uint32_t swoBaud = 0;
    std::deque<uint8_t> swoHeld;
    JLinkSimPower power;
    std::deque<JLinkPowerSample> powerSamples;
    bool powerRunning = false;
    std::vector<uint32_t> powerSetup;
    std::deque<uint32_t> currentReadings;

    // What the library saw.
    std::deque<JLinkSimCall> calls;
    uint64_t callCount = 0;
    std::deque<std::string> commands;

    JLinkSimReporter reporter;
};

JLinkSimState& JLinkSimGlobal();

// The probe's raw-capture memory: the newest bytes this many at most, in stream order.
inline constexpr size_t kJLinkSimRawTraceBytes = 0x400000;
// Appends to the capture what the trace port carried; the oldest bytes fall out when it is full.
void JLinkSimCapture(JLinkSimState& state, const std::vector<uint8_t>& bytes);
