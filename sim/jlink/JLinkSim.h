#pragma once
// Control of the J-Link library stand-in (libjlinkarm.so): which probes are attached and how
// they are reached, the target behind them (the simulated Cortex-M board, or a small model of a
// classic ARM7/ARM9 core), faults of the library and the probe, the library's output, and the log
// of every call the library received. Exported by the stand-in; tests link the library to reach
// these functions, and the driver, loading the same file by its full path, shares its
// process-wide state. Thread-safe.
//
// The library's output handlers (log, warnings, errors, communication log) are called from a
// thread of the stand-in's own, started when there is output to deliver and ended by
// JLINKARM_Close, which delivers what is queued first and then forgets the handlers; an error of
// a call (the probe vanished, the target faulted) is reported through the error handler
// while that call runs, on the caller's thread. An exception that a handler lets escape is
// caught at the library's edge and counted (JLinkSim_ExceptionsCrossed): a real library would
// not survive it.
#include "target/SimBoard.h"
#include "vendor/JLinkARM.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct JLinkSimProbe
{
    uint32_t serialNumber = 600100200;
    // The number JLINKARM_SelectUSB takes; negative: not on USB.
    int usbNumber = 0;
    // Where it answers on the network; empty: not on the network.
    std::string host = "192.168.1.50";
    int port = 19020;
    std::string firmware = "J-Link stand-in V11 compiled Jan  1 2024 12:00:00";
    uint32_t capabilities = JLINK_CAP_ADAPTIVE_CLOCKING | JLINK_CAP_SWO;
    // The fastest interface clock in kHz (JLINKARM_SetMaxSpeed).
    uint16_t maxSpeed = 12000;
};

// The classic core model: its identity on the scan chain and its debug units.
struct JLinkSimClassicCore
{
    uint8_t coreKind = 5; // 4: ARM7, 5: ARM9
    int deviceFamily = 9; // 7: ARM7, 9: ARM9
    uint32_t jtagId = 0x0F0F0F0F;
    uint16_t irLength = 4;
    bool fpuReadable = true;
    // Non-zero: an ETM of that version (two nibbles) and an ETB.
    int etmVersion = 0;
    uint32_t etmControl = 0x1; // ETM register 0, bit 0: powered down
    // What the ETM's identification registers answer: configuration code (1), system
    // configuration (5) and ID (0x79). The other registers read back what was written.
    uint32_t etmConfiguration = 0;
    uint32_t etmSystemConfiguration = 0;
    uint32_t etmId = 0;
    uint32_t etbIdentity = 0x10000000;
    uint32_t etbDepth = 2048;
    uint32_t etbWidth = 32;
};

// One call as the library received it: the function's name, its arguments as numbers (pointers
// are left out), and its text argument where it has one (commands, hosts).
struct JLinkSimCall
{
    std::string name;
    std::vector<uint64_t> arguments;
    std::string text;
};

// What the library holds now.
struct JLinkSimStatus
{
    bool open = false;
    // The probe selected: "USB<n>", "USB:#<serial>", "IP <host>:<port>", "IP #<serial>", or "".
    std::string selection;
    uint32_t speed = 0;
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
    size_t breakpoints = 0;
    size_t watchpoints = 0;
    bool logHandler = false;
    bool warnHandler = false;
    bool errorHandler = false;
    bool comLogHandler = false;
};

// Everything back to the start: one probe on USB 0 and the network, no target, no faults, the
// default version, the logs empty, no handlers, nothing open.
void JLinkSim_Reset();
void JLinkSim_SetProbes(const std::vector<JLinkSimProbe>& probes);
// The board behind the probe (not owned; null detaches it).
void JLinkSim_AttachBoard(SimBoard* board);
// A classic ARM core model instead of the board: registers, memory, coprocessor 15, the
// EmbeddedICE registers and the scan chain, all inside the stand-in.
void JLinkSim_UseClassicCore(const JLinkSimClassicCore& core);
// Classic model only: the core runs or stands still (as the driver would find it).
void JLinkSim_SetClassicHalted(bool halted);
void JLinkSim_SetClassicRegister(uint32_t index, uint32_t value);
uint32_t JLinkSim_ClassicRegister(uint32_t index);
void JLinkSim_SetClassicCp15(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t value);
uint32_t JLinkSim_ClassicIceRegister(int index);

// The library itself.
void JLinkSim_SetVersion(uint32_t version);
void JLinkSim_SetCompileDateTime(const std::string& text);
// A command that starts with `commandPrefix` is refused with `answer` (an empty answer accepts
// it again).
void JLinkSim_SetCommandAnswer(const std::string& commandPrefix, const std::string& answer);
// JLINKARM_Open fails with this text (nullopt: it connects).
void JLinkSim_SetOpenError(std::optional<std::string> error);
// Reading (status byte) or writing (result) the register with this library index fails.
void JLinkSim_SetRegisterFails(uint32_t index, bool fails);
// What JLINKARM_IsHalted answers from now on, whatever the core does (nullopt: the truth).
void JLinkSim_ForceIsHalted(std::optional<int> answer);
// The next single-item writes (WriteU8 .. WriteU64) and WriteMem calls fail.
void JLinkSim_SetWritesFail(bool fail);
// The access port answers every register access with a failure.
void JLinkSim_SetAccessPortFails(bool fail);
// The raw capture's start, stop and flush fail (the probe's trace memory does not answer).
void JLinkSim_SetRawTraceFails(bool fail);

// Output of the library, delivered by its own thread to the handlers the driver installed.
void JLinkSim_ReportLog(const std::string& text);
void JLinkSim_ReportWarning(const std::string& text);
void JLinkSim_ReportError(const std::string& text);
// Communication-log text as it comes, fragments included.
void JLinkSim_ReportComLog(const std::string& text);
// Waits until the thread has delivered everything queued so far.
void JLinkSim_FlushOutput();
// Handler calls that let an exception out into the library.
uint32_t JLinkSim_ExceptionsCrossed();

// The handler program on a classic core that speaks the debug-communications word protocol: it
// serves memory reads and writes from the core model's memory, answers the capability and
// fault queries and sends the target's terminal text. It answers only while the core runs.
struct JLinkSimDccPeer
{
    // Capability bits of its answer 0x91CA0000 + bits (0x80: data words that look like the
    // handler's own marks are sent in two halves, faults as a mark in the data).
    uint8_t capabilities = 0x7F;
    // Never answers anything.
    bool silent = false;
    // Refuses every word the host sends (WriteDCC transfers nothing).
    bool refusesWords = false;
    // Keeps sending this word, whatever the host asks.
    std::optional<uint32_t> chatter;
    // Accesses at these addresses fault.
    std::vector<uint32_t> faultAddresses;
};
// Starts the handler (nullopt stops it); its queues and its log start empty.
void JLinkSim_SetDccPeer(std::optional<JLinkSimDccPeer> peer);
// The next read request is answered with exactly these words instead of the memory's (one
// script per request, in order).
void JLinkSim_DccScriptReply(const std::vector<uint32_t>& words);
// Words the handler sends on its own (terminal output, stale data), queued behind the others.
void JLinkSim_DccQueueWords(const std::vector<uint32_t>& words);
// Terminal text as the handler sends it: two characters a word, the last one alone.
void JLinkSim_DccSendTerminal(const std::string& text);
// Every word the host sent to the handler, in order.
std::vector<uint32_t> JLinkSim_DccReceived();
// Words queued for the host and not read yet.
size_t JLinkSim_DccPending();

// Trace and power sampling, from scripted sources: trace items and raw trace bytes the probe
// captured (appended to what it holds, in stream order; a read gives the last byte first),
// the probe's power-sampling equipment, and samples. A board's trace port is captured between
// raw-trace start and stop by itself.
void JLinkSim_FeedTrace(const std::vector<JLinkTraceItem>& items);
void JLinkSim_FeedRawTrace(const std::vector<uint8_t>& bytes);
// The next JLINKARM_TRACE_Read claims this many items more than it was given room for.
void JLinkSim_SetTraceReadOverstates(uint32_t extra);
// The probe's capture of a classic core's ETM trace port, from a scripted source: each
// capture that runs (trace control command 0, then 1) lands the next queued run's samples in
// the probe's buffer as a new region behind the older ones. A run that does not fit pushes the
// oldest samples out of the buffer (the older regions shrink and move down); one as large as
// the buffer leaves only its own last samples. While set, JLINKARM_TRACE_Control and
// JLINKARM_TRACE_Read serve this model instead of the fed trace items.
struct JLinkSimEtmCapture
{
    uint32_t minimumCapacity = 256;
    uint32_t maximumCapacity = 0x100000;
    // A read that reaches this sample index delivers nothing (a probe that stops delivering).
    std::optional<uint32_t> readStallsAt;
    // The newest region's properties claim this many samples more than it holds.
    uint32_t newestRegionOverstates = 0;
};
void JLinkSim_SetEtmCapture(std::optional<JLinkSimEtmCapture> capture);
void JLinkSim_QueueEtmRun(const std::vector<JLinkTraceItem>& samples);
struct JLinkSimEtmCaptureStatus
{
    bool capturing = false;
    uint32_t capacity = 0;
    uint32_t format = 0;
    // Regions held, newest first: offset, count, serial.
    std::vector<std::vector<uint32_t>> regions;
    size_t runsQueued = 0;
};
JLinkSimEtmCaptureStatus JLinkSim_EtmCaptureStatus();

struct JLinkSimPower
{
    // High-speed power sampling (extended capability 37): channels and clocking.
    bool highSpeed = false;
    uint32_t channelMask = 0x1;
    uint32_t baseFrequency = 50000;
    uint32_t smallestDivider = 1;
    // The development board's record on the probe's communication channel: the bytes the read
    // answers (12 is a whole record; 0: the channel does not answer) and the value in it.
    int boardRecordBytes = 0;
    float boardValue = 0.0F;
    // The probe's own measurement: whether it is valid, and the value.
    bool probeValueValid = false;
    uint32_t probeValue = 0;
    // Without a scripted measurement the probe measures the attached board's current (mA):
    // JLinkSimBoardCurrent of its run state and instruction count at each reading.
    bool boardCurrent = true;
};
// The board's current in mA: kJLinkSimHaltedCurrent while halted; while it runs a base plus a
// part that follows the instructions executed (a step every 4096, 16 steps round), so that
// readings differ and repeat alike in every run.
inline constexpr uint32_t kJLinkSimHaltedCurrent = 3;
inline constexpr uint32_t kJLinkSimRunningCurrent = 40;
constexpr uint32_t JLinkSimBoardCurrent(bool halted, uint64_t instructions)
{
    return halted ? kJLinkSimHaltedCurrent
                  : kJLinkSimRunningCurrent + static_cast<uint32_t>((instructions >> 12) & 0xF);
}
void JLinkSim_SetPower(const JLinkSimPower& power);
void JLinkSim_FeedPowerSamples(const std::vector<JLinkPowerSample>& samples);
struct JLinkSimPowerStatus
{
    bool running = false;
    // The last set-up record (five words), empty before the first.
    std::vector<uint32_t> setup;
    size_t samplesHeld = 0;
    // The board currents the probe answered, in order: the most recent kJLinkSimCallsKept.
    std::vector<uint32_t> currentReadings;
};
JLinkSimPowerStatus JLinkSim_PowerStatus();
// SWO capture: whether it runs, its baud rate, and the bytes the probe holds.
struct JLinkSimSwoStatus
{
    bool running = false;
    uint32_t baudRate = 0;
    size_t held = 0;
};
JLinkSimSwoStatus JLinkSim_SwoStatus();

// What the library saw: the most recent calls (up to kJLinkSimCallsKept), oldest first, how many
// it received since the log was last cleared, and the most recent library commands (as many) in
// order. A session of a working day through the stand-in keeps no more than that.
constexpr size_t kJLinkSimCallsKept = 4096;
std::vector<JLinkSimCall> JLinkSim_Calls();
std::vector<JLinkSimCall> JLinkSim_CallsTo(const std::string& name);
uint64_t JLinkSim_CallCount();
void JLinkSim_ClearCalls();
std::vector<std::string> JLinkSim_Commands();
JLinkSimStatus JLinkSim_Status();
