#pragma once
// A probe driver over a byte image of target memory that logs every width operation, with
// addresses that fail, results to inject, and a register layout of its own.
#include "driver/TdEmulDriver.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class RecordingProbeDriver : public TdEmulDriver
{
public:
    struct Call
    {
        std::string op;
        uint32_t zone;
        uint64_t address;
        uint32_t count;
        bool operator==(const Call&) const = default;
        friend void PrintTo(const Call& call, std::ostream* out)
        {
            *out << call.op << " zone " << call.zone << " at 0x" << std::hex << call.address << std::dec
                 << " count " << call.count;
        }
    };

    // The driver this test program registers.
    static RecordingProbeDriver& Instance();

    std::vector<Call> log;
    std::map<uint64_t, uint8_t> memory;
    // A unit that touches one of these addresses fails with -1.
    std::set<uint64_t> failing;
    // A byte here reads as this value whatever was written: a cell that does not take writes.
    std::map<uint64_t, uint8_t> readsAs;
    // When set, every memory operation answers this result.
    int16_t forcedResult = 0;
    bool halted = true;
    bool liveAccess = false;
    std::vector<uint32_t> fetchedGroups;
    std::vector<std::vector<uint8_t>> argvSeen;
    int optionsParsed = 0;

    // Run control, scripted: the core halts once IsHalted has been asked this often (never
    // when negative); a stop or a reset halts it when so set; a go starts it.
    int haltAfterPolls = -1;
    bool stopHalts = false;
    bool resetHalts = false;
    // The probe is gone: IsHalted raises the driver's error as a real probe driver does, and
    // every memory operation fails.
    bool vanished = false;
    int isHaltedCalls = 0;
    int stops = 0;
    int resets = 0;
    int hwResets = 0;
    std::vector<bool> goes; // the interrupts-disabled argument of each go
    int steps = 0;
    // Called at every IsHalted, before the answer is given.
    std::function<void()> onIsHalted;

    // Session.
    int16_t connectResult = 0;
    std::function<void()> onConnect;
    bool connected = true;
    int connects = 0;
    int disconnects = 0;
    bool tracePresent = false;
    bool swoSupported = false;
    bool swoAvailable = false;
    bool hiSpeedPower = false;
    std::map<std::string, std::vector<uint8_t>> properties;
    int16_t propertyResult = 0;     // what SetProperty answers
    std::vector<std::string> calls; // the other operations, by name

    // SWO: each read hands out the next chunk (nothing when none is left, or the endless chunk
    // when one is set).
    std::deque<std::vector<uint8_t>> swoChunks;
    std::vector<uint8_t> swoEndless;
    int swoReads = 0;
    bool terminalIoData = false;

    // Coprocessors.
    bool cp14Present = false;
    bool cp15Present = false;
    uint32_t cpValue = 0;
    std::vector<std::vector<uint32_t>> cpCalls; // {coprocessor, crn, op1, crm, op2, value}

    // Breakpoints: the handle a set writes (none when zero), the result it answers.
    uint32_t breakHandle = 0;
    int16_t breakResult = 0;
    // Code breakpoints the probe holds, by address: the kind asked for. Any and software
    // breakpoints are planted in memory as BKPT (the bytes they replaced are kept); hardware
    // ones take one of `hardwareSlots`. Sets at `refusedBreaks` fail.
    struct CodeBreak
    {
        uint32_t kind;
        bool thumb;
        std::vector<uint8_t> saved;
    };
    std::map<uint32_t, CodeBreak> codeBreaks;
    std::set<uint32_t> refusedBreaks;
    std::set<uint32_t> refusedKinds;
    // Called after every memory write.
    std::function<void()> onWrite;
    uint32_t hardwareSlots = 6;
    std::vector<std::string> breakCalls; // "set <kind> 0x<address>" and "clear <kind> 0x<address>"
    // Watchpoints the probe holds, by handle: {address, address mask, data, data mask, access,
    // access mask}.
    std::map<uint32_t, std::vector<uint32_t>> watchpoints;
    uint32_t nextWatchHandle = 0; // 0: the handle of breakHandle/breakResult rules
    std::vector<uint32_t> vectorCatches;

    void Clear();
    uint8_t At(uint64_t address) const;
    void Fill(uint64_t address, const std::vector<uint8_t>& bytes);

    int16_t ReadBytes(const DkLocation* l, uint32_t c, uint8_t* b) override { return Read("bytes", l, c, b); }
    int16_t WriteBytes(const DkLocation* l, uint32_t c, const uint8_t* d) override
    {
        return Write("bytes", l, c, d);
    }
    int16_t Read8(const DkLocation* l, uint32_t c, uint8_t* b) override { return Read("r8", l, c, b); }
    int16_t Read16(const DkLocation* l, uint32_t c, uint8_t* b) override { return Read("r16", l, c, b); }
    int16_t Read32(const DkLocation* l, uint32_t c, uint8_t* b) override { return Read("r32", l, c, b); }
    int16_t Read64(const DkLocation* l, uint32_t c, uint8_t* b) override { return Read("r64", l, c, b); }
    int16_t Write8(const DkLocation* l, uint32_t c, const uint8_t* d) override
    {
        return Write("w8", l, c, d);
    }
    int16_t Write16(const DkLocation* l, uint32_t c, const uint8_t* d) override
    {
        return Write("w16", l, c, d);
    }
    int16_t Write32(const DkLocation* l, uint32_t c, const uint8_t* d) override
    {
        return Write("w32", l, c, d);
    }
    int16_t Write64(const DkLocation* l, uint32_t c, const uint8_t* d) override
    {
        return Write("w64", l, c, d);
    }

    // Registers: three groups. Group 0: R0 (4 bytes at 0x0, offset 0) and R1 (0x4, offset 4);
    // group 1: PC (0x3C, offset 8); group 2: S1 (0x204, offset 12).
    void BuildRegisterLayout() override;
    void FetchGroup(uint32_t group) override;
    void WriteBackDirty() override;
    std::map<uint32_t, uint8_t> registerBytes; // by cache offset, what the target holds
    int writeBacks = 0;

    int16_t ParseOptions(int argc, const char* const* argv) override;
    int16_t Connect() override;
    void InvalidateCache() override { calls.push_back("InvalidateCache"); }
    bool IsTracePresent() override { return tracePresent; }
    bool CheckSwoSupport() override { return swoSupported; }
    bool IsConnected() override { return connected; }
    bool IsCp14Present() override { return cp14Present; }
    int16_t ReadCp14(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2, uint32_t* value) override;
    int16_t WriteCp14(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2, uint32_t value,
                      uint32_t) override;
    bool IsCp15Present() override { return cp15Present; }
    int16_t ReadCp15(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2, uint32_t* value) override;
    int16_t WriteCp15(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2, uint32_t value,
                      uint32_t) override;
    int16_t ReadEtmRegister(uint32_t, uint32_t*) override { return -1; }
    int16_t WriteEtmRegister(uint32_t, uint32_t) override { return -1; }
    int32_t TraceControl(uint32_t, void*) override { return -1; }
    int32_t ReadTrace(void*, uint32_t, uint32_t*) override { return -1; }
    int32_t RawTraceStart() override { return -1; }
    int32_t RawTraceStop() override { return -1; }
    int32_t RawTraceFlush() override { return -1; }
    int32_t ReadRawTrace(uint8_t*, uint32_t) override { return 0; }
    int16_t Disconnect() override;
    // Each speed asked for; the answer is the speed asked for unless one is set.
    std::vector<uint32_t> speeds;
    int32_t speedAnswer = -1;
    int16_t SetSpeed(uint32_t speed) override
    {
        speeds.push_back(speed);
        return static_cast<int16_t>(speedAnswer >= 0 ? static_cast<uint32_t>(speedAnswer) : speed);
    }
    bool IsHalted() override;
    int16_t Go(bool interruptsDisabled) override;
    int16_t Step() override;
    int16_t Stop() override;
    int16_t Reset() override;
    int16_t HwReset(uint32_t, uint32_t) override;
    int16_t ResetWithStrategy() override { return 0; }
    int32_t GetResetStyles(uint32_t, TdResetStyleRecord*) override { return 0; }
    int16_t SelectResetStyle(uint32_t) override { return 0; }
    int16_t BeginDownload(uint32_t) override { return 0; }
    int16_t EndDownload() override { return 0; }
    int16_t GetSwoSpeedInfo(uint32_t* record) override;
    int16_t StartSwo(uint32_t) override { return -1; }
    int16_t StopSwo() override { return -1; }
    int16_t ReadSwo(uint8_t* buffer, uint32_t* count) override;
    void FlushSwo() override {}
    bool IsSwoAvailable(uint32_t*) override { return swoAvailable; }
    bool IsHiSpeedPowerSampling() override { return hiSpeedPower; }
    void GetPowerSamplingCaps(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) override {}
    uint32_t SetPowerSamplingRate(uint32_t, uint32_t) override { return 0; }
    int16_t SetupPowerChannels(uint32_t*, uint32_t*) override { return -1; }
    int16_t StartPowerSampling() override { return -1; }
    int16_t StopPowerSampling() override;
    void ReadPowerSamples(void*, uint32_t*) override {}
    bool ReadPowerValue(uint32_t*) override { return false; }
    bool CanAccessMemoryWhileRunning() override { return liveAccess; }
    uint32_t ReadIceRegister(uint32_t) override { return 0; }
    void WriteIceRegister(uint32_t, uint32_t, uint32_t) override {}
    int16_t SetVectorCatch(uint32_t mask) override
    {
        vectorCatches.push_back(mask);
        return 0;
    }
    int16_t SetCodeBreak(uint32_t kind, uint32_t address, bool thumb, uint32_t* handle) override;
    int16_t ClearCodeBreak(uint32_t kind, uint32_t address, uint32_t handle) override;
    int16_t SetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t data, uint32_t dataMask,
                          uint32_t access, uint32_t accessMask, uint32_t* handle) override;
    int16_t ClearWatchpoint(uint32_t handle) override;
    uint32_t GetBreakpointKindAt(uint32_t, uint32_t, uint32_t) override { return 0; }
    bool PollTerminalIo(void*) override { return terminalIoData; }
    int16_t SetProperty(const char* name, uint32_t size, const void* value) override;

private:
    int16_t Read(const char* op, const DkLocation* location, uint32_t count, uint8_t* buffer);
    int16_t Write(const char* op, const DkLocation* location, uint32_t count, const uint8_t* data);
    bool Fails(uint64_t address, uint32_t count) const;
};
