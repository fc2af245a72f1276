/*
 * Declares a probe driver with no probe behind it. Operations that would reach the probe go
 * through the private Fail, which shows a message and answers -1. Queries of state or capability
 * answer false or 0 with no message, so callers see an absent, unconnected probe rather than a
 * series of errors. The option prefix is the only state it keeps.
 */
#pragma once
// The probe driver of a deliverable whose probe layer is not there yet: every probe operation
// fails with a message naming it; nothing is ever reported as done.
#include "driver/TdEmulDriver.h"

#include <string>

// Every TdEmulDriver override is answered here without touching hardware. ParseOptions, Connect
// and the reads that return counts are defined out of line.
class TdUnavailableProbeDriver : public TdEmulDriver
{
public:
    // `optionPrefix`: the probe's own options ("--stlink_"), refused while the layer is missing.
    explicit TdUnavailableProbeDriver(std::string optionPrefix);

    // Memory access fails with -1, and the buffer is left untouched.
    int16_t ReadBytes(const DkLocation*, uint32_t, uint8_t*) override { return Fail("ReadBytes"); }
    int16_t WriteBytes(const DkLocation*, uint32_t, const uint8_t*) override { return Fail("WriteBytes"); }
    // Void operations still show the message; the -1 is dropped because there is nothing to return
    // it through.
    void BuildRegisterLayout() override { Fail("BuildRegisterLayout"); }
    void FetchGroup(uint32_t) override { Fail("FetchGroup"); }
    void WriteBackDirty() override { Fail("WriteBackDirty"); }

    int16_t ParseOptions(int argc, const char* const* argv) override;
    int16_t Connect() override;
    // Nothing is cached, so invalidation has nothing to do and stays silent.
    void InvalidateCache() override {}
    // Presence queries answer false with no message, so callers can skip the trace, SWO and
    // coprocessor paths without reporting errors.
    bool IsTracePresent() override { return false; }
    bool CheckSwoSupport() override { return false; }
    bool IsConnected() override { return false; }
    bool IsCp14Present() override { return false; }
    int16_t ReadCp14(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return Fail("ReadCp14"); }
    int16_t WriteCp14(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        return Fail("WriteCp14");
    }
    bool IsCp15Present() override { return false; }
    int16_t ReadCp15(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return Fail("ReadCp15"); }
    int16_t WriteCp15(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        return Fail("WriteCp15");
    }
    int16_t ReadEtmRegister(uint32_t, uint32_t*) override { return Fail("ReadEtmRegister"); }
    int16_t WriteEtmRegister(uint32_t, uint32_t) override { return Fail("WriteEtmRegister"); }
    // Results of type int32 receive Fail's int16 -1 widened to -1.
    int32_t TraceControl(uint32_t, void*) override { return Fail("TraceControl"); }
    int32_t ReadTrace(void*, uint32_t, uint32_t* count) override;
    int32_t RawTraceStart() override { return Fail("RawTraceStart"); }
    int32_t RawTraceStop() override { return Fail("RawTraceStop"); }
    int32_t RawTraceFlush() override { return Fail("RawTraceFlush"); }
    int32_t ReadRawTrace(uint8_t*, uint32_t) override;
    int16_t Disconnect() override { return Fail("Disconnect"); }
    int16_t SetSpeed(uint32_t) override { return Fail("SetSpeed"); }
    // Answers false silently, as IsConnected does.
    bool IsHalted() override { return false; }
    int16_t Go(bool) override { return Fail("Go"); }
    int16_t Step() override { return Fail("Step"); }
    int16_t Stop() override { return Fail("Stop"); }
    int16_t Reset() override { return Fail("Reset"); }
    int16_t HwReset(uint32_t, uint32_t) override { return Fail("HwReset"); }
    int16_t ResetWithStrategy() override { return Fail("ResetWithStrategy"); }
    int32_t GetResetStyles(uint32_t, TdResetStyleRecord*) override;
    int16_t SelectResetStyle(uint32_t) override { return Fail("SelectResetStyle"); }
    int16_t BeginDownload(uint32_t) override { return Fail("BeginDownload"); }
    int16_t EndDownload() override { return Fail("EndDownload"); }
    int16_t GetSwoSpeedInfo(uint32_t*) override { return Fail("GetSwoSpeedInfo"); }
    int16_t StartSwo(uint32_t) override { return Fail("StartSwo"); }
    int16_t StopSwo() override { return Fail("StopSwo"); }
    int16_t ReadSwo(uint8_t*, uint32_t* count) override;
    // Flushing is a silent no-op, unlike StopSwo, which shows the message.
    void FlushSwo() override {}
    bool IsSwoAvailable(uint32_t*) override { return false; }
    bool IsHiSpeedPowerSampling() override { return false; }
    void GetPowerSamplingCaps(uint32_t* rate, uint32_t* v1, uint32_t* v2, uint32_t* v3,
                              uint32_t* v4) override;
    // Answers 0 with no message, as ReadIceRegister and GetBreakpointKindAt also do.
    uint32_t SetPowerSamplingRate(uint32_t, uint32_t) override { return 0; }
    int16_t SetupPowerChannels(uint32_t*, uint32_t*) override { return Fail("SetupPowerChannels"); }
    int16_t StartPowerSampling() override { return Fail("StartPowerSampling"); }
    int16_t StopPowerSampling() override { return Fail("StopPowerSampling"); }
    void ReadPowerSamples(void*, uint32_t* count) override;
    // Answers false and leaves the output untouched.
    bool ReadPowerValue(uint32_t*) override { return false; }
    bool CanAccessMemoryWhileRunning() override { return false; }
    uint32_t ReadIceRegister(uint32_t) override { return 0; }
    void WriteIceRegister(uint32_t, uint32_t, uint32_t) override { Fail("WriteIceRegister"); }
    int16_t SetVectorCatch(uint32_t) override { return Fail("SetVectorCatch"); }
    int16_t SetCodeBreak(uint32_t, uint32_t, bool, uint32_t*) override { return Fail("SetCodeBreak"); }
    int16_t ClearCodeBreak(uint32_t, uint32_t, uint32_t) override { return Fail("ClearCodeBreak"); }
    int16_t SetWatchpoint(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override
    {
        return Fail("SetWatchpoint");
    }
    int16_t ClearWatchpoint(uint32_t) override { return Fail("ClearWatchpoint"); }
    uint32_t GetBreakpointKindAt(uint32_t, uint32_t, uint32_t) override { return 0; }
    // No terminal I/O is ever polled; this answers false silently.
    bool PollTerminalIo(void*) override { return false; }
    int16_t SetProperty(const char*, uint32_t, const void*) override { return Fail("SetProperty"); }

private:
    // Shows the "not available" message naming the operation; answers -1.
    int16_t Fail(const char* operation) const;

    // Set only by the constructor and read only by ParseOptions, to pick out the probe's own
    // option groups.
    std::string optionPrefix_;
};
