#pragma once
// A probe driver over a byte image of target memory that logs every width operation, with
// addresses that fail, results to inject, and a register layout of its own.
#include "driver/TdEmulDriver.h"

#include <cstdint>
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
    // When set, every memory operation answers this result.
    int16_t forcedResult = 0;
    bool halted = true;
    bool liveAccess = false;
    std::vector<uint32_t> fetchedGroups;
    std::vector<std::vector<uint8_t>> argvSeen;
    int optionsParsed = 0;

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

    // Registers: two groups. Group 0: R0 (4 bytes at 0x0, offset 0) and R1 (0x4, offset 4);
    // group 1: PC (0x3C, offset 8).
    void BuildRegisterLayout() override;
    void FetchGroup(uint32_t group) override;
    void WriteBackDirty() override {}
    std::map<uint32_t, uint8_t> registerBytes; // by cache offset, what the target holds

    int16_t ParseOptions(int argc, const char* const* argv) override;
    int16_t Connect() override { return 0; }
    void InvalidateCache() override {}
    bool IsTracePresent() override { return false; }
    bool CheckSwoSupport() override { return false; }
    bool IsConnected() override { return true; }
    bool IsCp14Present() override { return false; }
    int16_t ReadCp14(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return -1; }
    int16_t WriteCp14(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return -1; }
    bool IsCp15Present() override { return false; }
    int16_t ReadCp15(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return -1; }
    int16_t WriteCp15(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return -1; }
    int16_t ReadEtmRegister(uint32_t, uint32_t*) override { return -1; }
    int16_t WriteEtmRegister(uint32_t, uint32_t) override { return -1; }
    int32_t TraceControl(uint32_t, void*) override { return -1; }
    int32_t ReadTrace(void*, uint32_t, uint32_t*) override { return -1; }
    int32_t RawTraceStart() override { return -1; }
    int32_t RawTraceStop() override { return -1; }
    int32_t RawTraceFlush() override { return -1; }
    int32_t ReadRawTrace(uint8_t*, uint32_t) override { return 0; }
    int16_t Disconnect() override { return 0; }
    int16_t SetSpeed(uint32_t) override { return 0; }
    bool IsHalted() override { return halted; }
    int16_t Go(bool) override { return 0; }
    int16_t Step() override { return 0; }
    int16_t Stop() override { return 0; }
    int16_t Reset() override { return 0; }
    int16_t HwReset(uint32_t, uint32_t) override { return 0; }
    int16_t ResetWithStrategy() override { return 0; }
    int32_t GetResetStyles(uint32_t, TdResetStyleRecord*) override { return 0; }
    int16_t SelectResetStyle(uint32_t) override { return 0; }
    int16_t BeginDownload(uint32_t) override { return 0; }
    int16_t EndDownload() override { return 0; }
    int16_t GetSwoSpeedInfo(uint32_t*) override { return -1; }
    int16_t StartSwo(uint32_t) override { return -1; }
    int16_t StopSwo() override { return -1; }
    int16_t ReadSwo(uint8_t*, uint32_t*) override { return -1; }
    void FlushSwo() override {}
    bool IsSwoAvailable(uint32_t*) override { return false; }
    bool IsHiSpeedPowerSampling() override { return false; }
    void GetPowerSamplingCaps(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) override {}
    uint32_t SetPowerSamplingRate(uint32_t, uint32_t) override { return 0; }
    int16_t SetupPowerChannels(uint32_t*, uint32_t*) override { return -1; }
    int16_t StartPowerSampling() override { return -1; }
    int16_t StopPowerSampling() override { return -1; }
    void ReadPowerSamples(void*, uint32_t*) override {}
    bool ReadPowerValue(uint32_t*) override { return false; }
    bool CanAccessMemoryWhileRunning() override { return liveAccess; }
    uint32_t ReadIceRegister(uint32_t) override { return 0; }
    void WriteIceRegister(uint32_t, uint32_t, uint32_t) override {}
    int16_t SetVectorCatch(uint32_t) override { return 0; }
    int16_t SetCodeBreak(uint32_t, uint32_t, bool, uint32_t*) override { return 0; }
    int16_t ClearCodeBreak(uint32_t, uint32_t, uint32_t) override { return 0; }
    int16_t SetWatchpoint(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override
    {
        return 0;
    }
    int16_t ClearWatchpoint(uint32_t) override { return 0; }
    uint32_t GetBreakpointKindAt(uint32_t, uint32_t, uint32_t) override { return 0; }
    bool PollTerminalIo(void*) override { return false; }
    int16_t SetProperty(const char*, uint32_t, const void*) override { return 0; }

private:
    int16_t Read(const char* op, const DkLocation* location, uint32_t count, uint8_t* buffer);
    int16_t Write(const char* op, const DkLocation* location, uint32_t count, const uint8_t* data);
    bool Fails(uint64_t address, uint32_t count) const;
};
