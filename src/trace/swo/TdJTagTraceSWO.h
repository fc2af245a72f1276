#pragma once
// The SWO trace engine: owns the SWO hardware settings, programs the target's DWT, ITM and
// TPIU before each run, starts and stops the probe's capture, queues the captured bytes to the
// SWO trace provider and, on the provider's worker, decodes them and hands the results on.
//
//   go: Start -> polls: TdTraceQueueSwoBytes -> provider queue -> worker: Decode -> store, logs,
//       PC samples, terminal, ITM log file
//   stop: Stop -> drain polls, TdTraceQueueSwoMarker -> FetchAfterStop
//
// The host's execution thread calls the run operations; the switches are atomic because the
// worker reads them while decoding.
#include "driver/TdTraceEngines.h"
#include "trace/swo/SwoPacketRecord.h"
#include "trace/swo/TdSwoDecoder.h"
#include "trace/swo/TdSwoHwSettings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TdAnonymousTraceSWOBuffer;
class TdJTagTraceSWODataProvider;
class SWONotifier;

// Where the decoder's log records go: the interrupt log of core 0 and the data and event logs.
// The logs install it; without one the records are dropped.
class TdSwoLogSink
{
public:
    virtual ~TdSwoLogSink() = default;
    virtual void PushInterrupts(std::unique_ptr<SwoInterruptRecord[]> records, int32_t count) = 0;
    virtual void PushDataLog(std::unique_ptr<SwoDataLogRecord[]> records, int32_t count) = 0;
    virtual void PushEvents(std::unique_ptr<SwoEventRecord[]> records, int32_t count) = 0;
};

// The host's terminal: takes the text of the stimulus ports routed to it.
using TdSwoTerminalOutput = std::function<void(const uint8_t* bytes, uint32_t count)>;

class TdJTagTraceSWO final : public TdSwoEngine
{
public:
    static constexpr uint32_t kTerminalCapacity = 10000;

    TdJTagTraceSWO();
    ~TdJTagTraceSWO() override;

    // The run, as the driver core's trace hooks call it.
    void Initialize() override;
    void Shutdown() override;
    void RunConfigureMacro() override;
    void Start() override;
    void Stop() override;
    void FetchAfterStop() override;
    bool IsAnyFeatureOn() override { return anyFeatureOn_.load(); }
    // The first poll of a session: the host's terminal becomes the terminal-output hook.
    void SetProbeBuffer(TdProbeIoRecord* record) override;
    void SetPowerSampling(TdPowerSampling* sampler) override { power_.store(sampler); }
    void Feed(const uint8_t* bytes, uint32_t count, bool firstPoll) override;
    void QueueEndMarker() override;
    void ResetCounters() override;
    // What the decoder saw last, as the last buffer decoded left it: the poll does not wait for
    // a buffer being decoded.
    TdSwoPcSample LastPcSample() override;
    uint64_t GetCurrentTime() const { return decoderTime_.load(); }

    // Decodes one buffer on the provider's worker and hands the results on.
    void Decode(std::unique_ptr<TdAnonymousTraceSWOBuffer> buffer, TdJTagTraceSWODataProvider& provider);

    // Switches, from the feature managers, the logs and the dialogs.
    void SetPcSamplingEnabled(bool on) { pcSampling_.store(on); }
    void SetTimestampsEnabled(bool on) { timestamps_.store(on); }
    void SetExceptionTraceEnabled(bool on) { exceptionTrace_.store(on); }
    void SetInterruptLogEnabled(bool on) { interruptLog_.store(on); }
    void SetDataLogEnabled(bool on) { dataLog_.store(on); }
    // Also switches stimulus ports 1 to 5, which carry the event log.
    void SetEventLogEnabled(bool on);
    void SetLogSink(TdSwoLogSink* sink) { logSink_.store(sink); }
    void SetEventCounterEnables(bool cpi, bool exc, bool sleep, bool lsu, bool fold);
    void SetTerminalOutput(TdSwoTerminalOutput output);
    void SetDataLogIds(const std::array<uint8_t, 4>& ids);

    // Every setting but the event counter enables.
    TdSwoHwSettings GetSettings() const;
    void SetSettings(const TdSwoHwSettings& settings);
    void SetDefaults();
    bool LoadSettings();
    void StoreSettings() const;

    // Kernel notification: the application may have changed; port 0 carries its standard
    // output exactly when it was built for that.
    void CheckStdoutViaSwo();
    bool IsCaptureRunning() const { return captureRunning_; }
    uint64_t LastRunCycles() const { return lastRunCycles_.load(); }

private:
    SwoDecodeSettings DecodeSettings();
    void ProgramTraceUnits();
    void OpenLogFile();
    void CloseLogFile();
    void FlushTerminalOutput(const std::string& text);
    void HandOver(SwoDecodeOutput& out);
    // Under the decoder's lock: what the decoder now holds as its last PC sample and its time.
    void PublishLastPcSample();

    mutable std::mutex settingsMutex_; // the settings: dialog and host threads against the worker
    TdSwoHwSettings settings_;

    std::atomic<bool> pcSampling_{false};
    std::atomic<bool> timestamps_{false};
    std::atomic<bool> exceptionTrace_{false};
    std::atomic<bool> interruptLog_{false};
    std::atomic<bool> dataLog_{false};
    std::atomic<bool> eventLog_{false};
    std::atomic<bool> anyFeatureOn_{false};
    std::atomic<bool> itmOn_{false};
    std::atomic<TdSwoLogSink*> logSink_{nullptr};
    std::atomic<TdPowerSampling*> power_{nullptr};

    bool captureRunning_ = false;
    bool fetchPending_ = false;
    bool firstLogFileOpen_ = true;
    bool terminalHookAsked_ = false;

    uint64_t cycleBase_ = 0;
    std::atomic<uint64_t> lastRunCycles_{0};
    std::atomic<uint64_t> decoderTime_{0};
    std::atomic<bool> restartRun_{false};
    std::atomic<bool> resetCounters_{false};

    mutable std::mutex decoderMutex_; // the decoder: the worker decodes, the host's threads reset
    TdSwoDecoder decoder_;
    SwoDecodeOutput output_;
    std::array<uint8_t, 4> dataLogIds_{};

    mutable std::mutex lastSampleMutex_; // taken after the decoder's lock, never before it
    TdSwoPcSample lastSample_;

    std::mutex logFileMutex_;
    std::ofstream logFile_;

    std::mutex terminalMutex_;
    TdSwoTerminalOutput terminal_;

    std::unique_ptr<SWONotifier> notifier_;
};

// The one SWO engine of the library.
TdJTagTraceSWO& TheSwoEngine();

// A chunk of at most 16384 probe bytes for the SWO provider; `firstOfRun` starts a new run.
void TdTraceQueueSwoBytes(const uint8_t* bytes, uint32_t count, bool firstOfRun);
// The end-of-run marker: flushes the decoder's pending entries.
void TdTraceQueueSwoMarker();
// An overflow packet where data was lost before the bytes that follow: the logs record it.
void TdTraceQueueSwoOverflow(bool firstOfRun);
