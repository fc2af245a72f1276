/*
 * The fakes write most of what they are asked into one shared FakeTraceLog, as text lines prefixed
 * by the engine, so a test can check the order of calls across the ETM, MTB, ETM3, SWO and power
 * engines with one vector compare. FakeTraceEngineProvider owns the log and one object of each
 * engine, and hands out pointers to its own members. It makes a new power sampler on each request
 * and keeps a raw pointer to the newest one. Tests choose the fakes' answers through public
 * fields, and the SWO fake keeps the bytes fed to it in vectors rather than in the log.
 */
#pragma once
// Trace engines that log what the facade asks of them, standing in for the trace capture.
#include "driver/TdTraceEngines.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Lines stay in the order the calls arrive; because a provider gives the same log to all its
// engines, the interleaving of calls between engines can be seen.
class FakeTraceLog
{
public:
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
};

class FakeInstructionEngine : public TdTraceEtmEngine
{
public:
    // name_ prefixes every logged line, so the three instruction engines built from this class can
    // be told apart, e.g. "MTB Start"; log_ is a reference, so the log must outlive the engine.
    FakeInstructionEngine(std::string name, FakeTraceLog& log) : name_(std::move(name)), log_(log) {}
    void Initialize() override { Add("Initialize"); }
    void Shutdown() override { Add("Shutdown"); }
    void RunConfigureMacro() override { Add("RunConfigureMacro"); }
    void Start() override { Add("Start"); }
    void Stop() override { Add("Stop"); }
    // Logs both arguments in decimal and answers with fetchResult, 0 unless a test sets it.
    int FetchAfterStop(uint32_t a, uint32_t b) override
    {
        Add("FetchAfterStop " + std::to_string(a) + " " + std::to_string(b));
        return fetchResult;
    }
    void ResetBuffer() override { Add("ResetBuffer"); }
    // Not logged; with exceptionEntry left at 0xFFFFFFFF, only that one address counts as an
    // exception entry.
    bool IsExceptionEntryAddress(uint32_t address) override { return address == exceptionEntry; }
    void ClearResources() override { Add("ClearResources"); }
    void AddStartComparator(uint32_t c, uint32_t f) override { Add(Of("AddStart", c, f)); }
    void AddStopComparator(uint32_t c, uint32_t f) override { Add(Of("AddStop", c, f)); }
    // pair adds a trailing " pair", so "AddEnable 2 3 pair" and "AddEnable 2 3" differ in the log.
    void AddEnableComparator(uint32_t c, uint32_t f, bool pair) override
    {
        Add(Of("AddEnable", c, f) + (pair ? " pair" : ""));
    }
    // The address is in hex and the rest in decimal, e.g. index 1 at 0x8000 with access 2 and kind
    // 0 on the ETM logs "ETM SetAddressComparator 1 0x8000 2 0".
    void SetAddressComparator(uint32_t index, uint32_t address, uint32_t access, uint32_t sizeKind) override
    {
        Add("SetAddressComparator " + std::to_string(index) + " " + Hex(address) + " " +
            std::to_string(access) + " " + std::to_string(sizeKind));
    }
    void ClearAddressComparator(uint32_t index) override
    {
        Add("ClearAddressComparator " + std::to_string(index));
    }
    void SetDataComparator(uint32_t index, uint32_t value, uint32_t mask) override
    {
        Add("SetDataComparator " + std::to_string(index) + " " + Hex(value) + " " + Hex(mask));
    }
    void ClearDataComparator(uint32_t index) override { Add("ClearDataComparator " + std::to_string(index)); }

    int fetchResult = 0;
    uint32_t exceptionEntry = 0xFFFFFFFF;

private:
    void Add(const std::string& what) { log_.Add(name_ + " " + what); }
    // Upper-case hex with a 0x prefix and no padding; 16 characters hold the longest form,
    // 0xFFFFFFFF, with its terminator.
    static std::string Hex(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", value);
        return text;
    }
    static std::string Of(const char* what, uint32_t c, uint32_t f)
    {
        return std::string(what) + " " + std::to_string(c) + " " + std::to_string(f);
    }
    std::string name_;
    FakeTraceLog& log_;
};

class FakePowerSampling : public TdPowerSampling
{
public:
    explicit FakePowerSampling(FakeTraceLog& log) : log_(log) {}
    // The destructor logs too, so a test can see when the facade lets go of the sampler
    // CreatePowerSampling gave it.
    ~FakePowerSampling() override { log_.Add("Power deleted"); }
    void Initialize() override { log_.Add("Power Initialize"); }
    void Start() override { log_.Add("Power Start"); }
    void Shutdown() override { log_.Add("Power Shutdown"); }
    void SampleAtTime(const TdSwoPcSample& sample) override
    {
        // The sample's cycle count in decimal, with " pc" added only when pcKnown is set.
        log_.Add("Power SampleAtTime " + std::to_string(sample.cycles) + (sample.pcKnown ? " pc" : ""));
    }
    bool IsSwitchedOn() override { return switchedOn; }
    void ResetCounters() override { log_.Add("Power ResetCounters"); }
    bool switchedOn = false;

private:
    FakeTraceLog& log_;
};

class FakeSwoEngine : public TdSwoEngine
{
public:
    explicit FakeSwoEngine(FakeTraceLog& log) : log_(log) {}
    // Adds " with power" when SetPowerSampling ran before Initialize, so the log shows the order
    // of those two calls.
    void Initialize() override { log_.Add(std::string("SWO Initialize") + (power ? " with power" : "")); }
    void Shutdown() override { log_.Add("SWO Shutdown"); }
    void RunConfigureMacro() override { log_.Add("SWO RunConfigureMacro"); }
    void Start() override { log_.Add("SWO Start"); }
    void Stop() override { log_.Add("SWO Stop"); }
    void FetchAfterStop() override { log_.Add("SWO FetchAfterStop"); }
    bool IsAnyFeatureOn() override { return featureOn; }
    // Stored only, not logged; a test reads the pointer back to see what the facade passed.
    void SetProbeBuffer(TdProbeIoRecord* record) override { probeBuffer = record; }
    void SetPowerSampling(TdPowerSampling* sampler) override { power = sampler; }
    // Not logged: bytes pile up in fed across calls and firstPolls gains one flag per call, so
    // three polls give three flags however many bytes they carry.
    void Feed(const uint8_t* bytes, uint32_t count, bool firstPoll) override
    {
        fed.insert(fed.end(), bytes, bytes + count);
        firstPolls.push_back(firstPoll);
    }
    void QueueEndMarker() override { log_.Add("SWO end marker"); }
    void ResetCounters() override { log_.Add("SWO ResetCounters"); }
    // Built from whether any byte was fed, the number of bytes fed so far and a fixed address.
    TdSwoPcSample LastPcSample() override { return {!fed.empty(), fed.size(), 0x08000100}; }

    bool featureOn = true;
    TdProbeIoRecord* probeBuffer = nullptr;
    TdPowerSampling* power = nullptr;
    std::vector<uint8_t> fed;
    std::vector<bool> firstPolls;

private:
    FakeTraceLog& log_;
};

class FakeTraceEngineProvider : public TdTraceEngineProvider
{
public:
    TdTraceEtmEngine* EtmEngine() override { return &etm; }
    TdTraceEngine* MtbEngine() override { return &mtb; }
    TdTraceEngine* Etm3Engine() override { return &etm3; }
    TdSwoEngine* SwoEngine() override { return &swo; }
    // The caller owns each new sampler; power points at the newest one only while the caller keeps
    // it. switchedOn is copied from powerSwitchedOn at creation, so later changes to
    // powerSwitchedOn do not reach a sampler that already exists.
    std::unique_ptr<TdPowerSampling> CreatePowerSampling() override
    {
        auto sampler = std::make_unique<FakePowerSampling>(log);
        power = sampler.get();
        power->switchedOn = powerSwitchedOn;
        return sampler;
    }

    // Declared before the engines, so it is constructed before their constructors take a reference
    // to it.
    FakeTraceLog log;
    FakeInstructionEngine etm{"ETM", log};
    FakeInstructionEngine mtb{"MTB", log};
    FakeInstructionEngine etm3{"ETM3", log};
    FakeSwoEngine swo{log};
    FakePowerSampling* power = nullptr;
    bool powerSwitchedOn = false;
};
