/*
 * Implements the SWO engine declared in TdJTagTraceSWO.h. Settings live in settings_ behind
 * settingsMutex_ and are loaded from and stored to persistent storage; the event-counter enables
 * are set only through SetEventCounterEnables and survive SetDefaults and SetSettings. A run goes
 * Start (probe capture plus JTAG writes to DEMCR, TPIU, ITM and DWT), then Stop, then
 * FetchAfterStop, which measures the run's cycles. The free queueing functions push buffers to the
 * provider, whose worker calls Decode. Decode runs the decoder under decoderMutex_ and hands the
 * output to PC samples, the log sink, the ITM log file and the terminal.
 */
#include "trace/swo/TdJTagTraceSWO.h"

#include "disasm/TdARMDisassemblerUtil.h"
#include "driver/TdCortexMDebug.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdSessionState.h"
#include "kernelapi/DkLibSupport.h"
#include "kernelapi/DkMacros.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/DbuFeatureManager.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "trace/PcSequence.h"
#include "trace/swo/SwoClockDivider.h"
#include "trace/swo/SwoTexts.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include <algorithm>
#include <new>

namespace
{

using TdCortexMDebug::kDemcr;
// ORed into DEMCR by a read-modify-write, so the target's other DEMCR bits are kept.
constexpr uint32_t kDemcrTrcEna = 0x01000000;
constexpr uint32_t kTpiuSppr = 0xE00400F0;
// Written whole to SPPR, not merged with what the target has.
constexpr uint32_t kTpiuSpprAsyncNrz = 2;
// ACPR takes the prescaler minus one: a Prescaler of 4 writes 3.
constexpr uint32_t kTpiuAcpr = 0xE0040010;
// ProgramTraceUnits writes the unlock before the ITM's TCR, TPR and TER.
constexpr uint32_t kItmLockAccess = 0xE0000FB0;
constexpr uint32_t kCoreSightUnlock = 0xC5ACCE55;
constexpr uint32_t kItmTcr = 0xE0000E80;
// ITMENA, SYNCENA, TXENA (the DWT's packets) and trace bus id 1.
constexpr uint32_t kItmTcrKeep = 0xFF81FCFD;
// ORed in after the TCR read back has been masked with kItmTcrKeep.
constexpr uint32_t kItmTcrEnable = 0x0001000D;
constexpr uint32_t kItmTpr = 0xE0000E40;
constexpr uint32_t kItmTprAllUnprivileged = 0xF;
// TER gets ITMportsEnable as it stands, one bit per stimulus port.
constexpr uint32_t kItmTer = 0xE0000E00;
constexpr uint32_t kDwtCtrl = 0xE0001000;
using TdCortexMDebug::kDwtCyccnt;
// Cleared before the engine's own choice: CYCEVTENA, EXCTRCENA, PCSAMPLENA, CYCTAP, POSTINIT,
// POSTPRESET. SYNCTAP and the other bits stay as the target has them.
constexpr uint32_t kDwtCtrlKeep = 0xFFBEEC01;
// Counter i of the five goes to bit 17 + i: CPI at bit 17, FOLD at bit 21.
constexpr uint32_t kDwtEventShift = 17; // CPI, EXC, SLEEP, LSU, FOLD counter events
constexpr uint32_t kTpiuFfcr = 0xE0040304;
// Written whole as the last step of ProgramTraceUnits.
constexpr uint32_t kTpiuFfcrTrigIn = 0x100;

// Persistent-storage section of every key that LoadSettings and StoreSettings use.
constexpr const char* kSection = "SWOTraceHWSettings";
constexpr const char* kAnySwoFeature = "ANY_SWO_FEATURE";
// Hook macro run only when the SWO engine is chosen and some feature wants SWO.
constexpr const char* kConfigureMacro = "execConfigureTraceSWO";
// Its presence in the loaded application turns stimulus port 0 on for the terminal.
constexpr const char* kStdoutSymbol = "__zel_sh_stdout_swo";
// Only this notification code makes the notifier re-check the standard-output symbol.
constexpr uint8_t kApplicationChanged = 7;
// The ITM overflow packet; queued alone and inserted, it is the end-of-run marker.
constexpr uint8_t kOverflowPacket = 0x70;
// Bits 1 to 5: stimulus ports 1 to 5, which carry the event log.
constexpr uint32_t kEventLogPorts = 0x3E;

// False when no manager is registered under the name, as well as when it is off.
bool AnySwoFeatureWanted()
{
    const DbuFeatureManager* manager = FindFeatureManager(kAnySwoFeature);
    return manager && manager->IsOn();
}

// Copies the records into a new array that the receiver owns, so output_'s vectors stay the
// engine's.
template <typename Record> std::unique_ptr<Record[]> Handed(const std::vector<Record>& records)
{
    auto array = std::make_unique<Record[]>(records.size());
    std::copy(records.begin(), records.end(), array.get());
    return array;
}

} // namespace

class SWONotifier : public DkNotifySubscriber
{
public:
    // The base is told to subscribe later and Subscribe runs in the body, so no notification
    // arrives before engine_ is bound.
    explicit SWONotifier(TdJTagTraceSWO& engine) : DkNotifySubscriber(DkSubscribeLater{}), engine_(engine)
    {
        Subscribe();
    }
    // Unsubscribes before engine_ can dangle; Shutdown resets the notifier before storing
    // settings.
    ~SWONotifier() override { Unsubscribe(); }
    void Notify(uint8_t code) override
    {
        if (code == kApplicationChanged)
            engine_.CheckStdoutViaSwo();
    }

private:
    TdJTagTraceSWO& engine_;
};

TdJTagTraceSWO::TdJTagTraceSWO()
{
    output_.records.reserve(TdSwoDecoder::kMaxBufferBytes);
}

TdJTagTraceSWO::~TdJTagTraceSWO() = default;

TdJTagTraceSWO& TheSwoEngine()
{
    // A function-local static, built on the first call; C++ makes that first construction
    // thread-safe.
    static TdJTagTraceSWO engine;
    return engine;
}

void TdJTagTraceSWO::SetDefaults()
{
    TdSwoHwSettings defaults;
    const TdEmuTargetInfo* info = TargetInfo();
    // The target's clock setup replaces the defaults only when its first entry (the CPU clock) is
    // non-zero.
    if (info && info->swoClockSetup[0] != 0)
    {
        defaults.CpuClock = info->swoClockSetup[0];
        defaults.ClockAutoDetect = info->swoClockSetup[1] != 0;
        defaults.ClockWanted = info->swoClockSetup[2];
    }
    std::lock_guard lock(settingsMutex_);
    // The five enables are read and written back under the same lock, so a concurrent
    // SetEventCounterEnables is not lost.
    const bool keepCounters[5] = {settings_.eventCpi, settings_.eventExc, settings_.eventSleep,
                                  settings_.eventLsu, settings_.eventFold};
    settings_ = defaults;
    settings_.eventCpi = keepCounters[0];
    settings_.eventExc = keepCounters[1];
    settings_.eventSleep = keepCounters[2];
    settings_.eventLsu = keepCounters[3];
    settings_.eventFold = keepCounters[4];
}

bool TdJTagTraceSWO::LoadSettings()
{
    const UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage || !JtagSwoEngineChosen())
        return false;
    std::lock_guard lock(settingsMutex_);
    TdSwoHwSettings loaded = settings_;
    uint32_t flag = 0;
    // Each step is written as `Load(...) && ok`, so Load still runs after an earlier key has
    // failed.
    bool ok = storage->Load(kSection, "OverrideDefaultClocks", flag);
    loaded.OverrideDefaultClocks = flag != 0;
    // The three clock keys are read only when the override flag loaded and is set.
    if (ok && loaded.OverrideDefaultClocks)
    {
        ok = storage->Load(kSection, "CpuClock", loaded.CpuClock) && ok;
        ok = storage->Load(kSection, "ClockAutoDetect", flag) && ok;
        loaded.ClockAutoDetect = flag != 0;
        ok = storage->Load(kSection, "ClockWanted", loaded.ClockWanted) && ok;
    }
    for (const auto& [key, field] : {std::pair{"JtagSpeed", &loaded.JtagSpeed},
                                     {"Prescaler", &loaded.Prescaler},
                                     {"TimeStampPrescIndex", &loaded.TimeStampPrescIndex},
                                     {"TimeStampPrescData", &loaded.TimeStampPrescData},
                                     {"PcSampCYCTAP", &loaded.PcSampCYCTAP},
                                     {"PcSampPOSTCNT", &loaded.PcSampPOSTCNT},
                                     {"DataLogMode", &loaded.DataLogMode},
                                     {"ITMportsEnable", &loaded.ITMportsEnable},
                                     {"ITMportsTermIO", &loaded.ITMportsTermIO},
                                     {"ITMportsLogFile", &loaded.ITMportsLogFile}})
        ok = storage->Load(kSection, key, *field) && ok;
    ok = storage->Load(kSection, "ITMlogFile", loaded.ITMlogFile) && ok;
    // PcSampIndex is optional: it falls back to 0 and its result does not change ok.
    loaded.PcSampIndex = 0;
    storage->Load(kSection, "PcSampIndex", loaded.PcSampIndex);
    if (ok)
        settings_ = loaded;
    return ok;
}

void TdJTagTraceSWO::StoreSettings() const
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage || !JtagSwoEngineChosen())
        return;
    // A snapshot taken through GetSettings, so no lock is held while storage writes; flags are
    // stored as 0 or 1.
    const TdSwoHwSettings s = GetSettings();
    for (const auto& [key, value] : {std::pair{"OverrideDefaultClocks", uint32_t{s.OverrideDefaultClocks}},
                                     {"CpuClock", s.CpuClock},
                                     {"ClockAutoDetect", uint32_t{s.ClockAutoDetect}},
                                     {"ClockWanted", s.ClockWanted},
                                     {"JtagSpeed", s.JtagSpeed},
                                     {"Prescaler", s.Prescaler},
                                     {"TimeStampPrescIndex", s.TimeStampPrescIndex},
                                     {"TimeStampPrescData", s.TimeStampPrescData},
                                     {"PcSampCYCTAP", s.PcSampCYCTAP},
                                     {"PcSampPOSTCNT", s.PcSampPOSTCNT},
                                     {"PcSampIndex", s.PcSampIndex},
                                     {"DataLogMode", s.DataLogMode},
                                     {"ITMportsEnable", s.ITMportsEnable},
                                     {"ITMportsTermIO", s.ITMportsTermIO},
                                     {"ITMportsLogFile", s.ITMportsLogFile}})
        storage->Store(kSection, key, value);
    storage->Store(kSection, "ITMlogFile", s.ITMlogFile);
}

TdSwoHwSettings TdJTagTraceSWO::GetSettings() const
{
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

void TdJTagTraceSWO::SetSettings(const TdSwoHwSettings& settings)
{
    std::lock_guard lock(settingsMutex_);
    // Keeps the current event enables whatever the caller passes.
    TdSwoHwSettings next = settings;
    next.eventCpi = settings_.eventCpi;
    next.eventExc = settings_.eventExc;
    next.eventSleep = settings_.eventSleep;
    next.eventLsu = settings_.eventLsu;
    next.eventFold = settings_.eventFold;
    settings_ = next;
}

void TdJTagTraceSWO::SetEventCounterEnables(bool cpi, bool exc, bool sleep, bool lsu, bool fold)
{
    std::lock_guard lock(settingsMutex_);
    settings_.eventCpi = cpi;
    settings_.eventExc = exc;
    settings_.eventSleep = sleep;
    settings_.eventLsu = lsu;
    settings_.eventFold = fold;
}

void TdJTagTraceSWO::SetEventLogEnabled(bool on)
{
    // Turning on sets ports 1 to 5: 0x01 becomes 0x3F. Turning off clears them: 0x3F becomes 0x01.
    eventLog_.store(on);
    std::lock_guard lock(settingsMutex_);
    settings_.ITMportsEnable =
        on ? (settings_.ITMportsEnable | kEventLogPorts) : (settings_.ITMportsEnable & ~kEventLogPorts);
}

void TdJTagTraceSWO::SetDataLogIds(const std::array<uint8_t, 4>& ids)
{
    std::lock_guard lock(settingsMutex_);
    dataLogIds_ = ids;
}

void TdJTagTraceSWO::Initialize()
{
    SetDefaults();
    // A failed load commits nothing, and defaults are applied again.
    if (!LoadSettings())
        SetDefaults();
    captureRunning_ = false;
    fetchPending_ = false;
    terminalHookAsked_ = false;
    {
        std::lock_guard lock(terminalMutex_);
        terminal_ = nullptr;
    }

    TdSwoSpeedInfo speed;
    if (JtagSwoGetSpeedInfo(speed) == 0)
    {
        std::lock_guard lock(settingsMutex_);
        settings_.probeBaseFrequency = speed.baseFrequency;
        settings_.largestDivider = speed.maxDivider;
        settings_.smallestDivider = speed.minDivider;
    }
    {
        std::lock_guard lock(settingsMutex_);
        TdSwoHwSettings& s = settings_;
        // With a 60 MHz base and a smallest divider of 2, the fastest is 30 MHz; a divider of 0
        // counts as undivided.
        const uint32_t fastest =
            s.smallestDivider == 0 ? s.probeBaseFrequency : s.probeBaseFrequency / s.smallestDivider;
        // Auto-detect, or a wish above what the probe can reach, sets the wanted clock to the
        // fastest.
        if (s.ClockAutoDetect || s.ClockWanted > fastest)
            s.ClockWanted = fastest;
        // Computed under the settings lock, so DecodeSettings never sees part of an update.
        SwoFindClockDivider(s.Prescaler, s.JtagSpeed, s.ClockWanted, s.CpuClock, s.probeBaseFrequency,
                            s.largestDivider, s.smallestDivider);
    }
    {
        std::lock_guard lock(decoderMutex_);
        decoder_.ResetParser();
    }
    // Called after the decoder lock is released, because ResetCounters takes that lock itself and
    // std::mutex is not recursive.
    ResetCounters();
    // Created last, so a notification finds the settings already loaded.
    notifier_ = std::make_unique<SWONotifier>(*this);
}

void TdJTagTraceSWO::Shutdown()
{
    // Released before storing, so no CheckStdoutViaSwo changes the ports while they are written
    // out.
    notifier_.reset();
    StoreSettings();
}

void TdJTagTraceSWO::RunConfigureMacro()
{
    if (JtagSwoEngineChosen() && AnySwoFeatureWanted())
        CallHookMacro(kConfigureMacro);
}

void TdJTagTraceSWO::Start()
{
    {
        std::lock_guard lock(decoderMutex_);
        // The decoder's run state is reset even when no capture follows, so LastPcSample shows no
        // sample from the previous run.
        decoder_.ForgetLastSample();
        PublishLastPcSample();
        decoder_.ClearFirstTimestampFlag();
        decoder_.RestartByteCount();
    }
    itmOn_.store(GetSettings().ITMportsEnable != 0);
    if (!JtagSwoEngineChosen())
        return;
    anyFeatureOn_.store(AnySwoFeatureWanted());
    // Nothing is captured or programmed when no feature wants SWO; Stop then returns at once.
    if (!anyFeatureOn_.load())
        return;
    // A capture still running is stopped before the new one starts at the current JTAG speed.
    if (captureRunning_)
        JtagSwoStop();
    JtagSwoStart(GetSettings().JtagSpeed);
    captureRunning_ = true;
    // Programmed after the capture starts, so the first packets the units send are captured.
    ProgramTraceUnits();
    if (GetSettings().ITMportsLogFile != 0)
        OpenLogFile();
}

void TdJTagTraceSWO::ProgramTraceUnits()
{
    const TdSwoHwSettings s = GetSettings();
    // With no feature on, every trace enable below is written off, while the cycle counter stays
    // on.
    const bool any = anyFeatureOn_.load();
    JtagWriteWord(kDemcr, JtagReadWord(kDemcr) | kDemcrTrcEna);
    JtagWriteWord(kTpiuSppr, kTpiuSpprAsyncNrz);
    JtagWriteWord(kTpiuAcpr, s.Prescaler - 1);
    JtagWriteWord(kItmLockAccess, kCoreSightUnlock);
    const uint32_t timestampsOn = any && timestamps_.load() ? 1 : 0;
    // The low two bits of TimeStampPrescData go to bits 8 and 9 (2 gives 0x200), and the timestamp
    // switch goes to bit 1.
    JtagWriteWord(kItmTcr, (JtagReadWord(kItmTcr) & kItmTcrKeep) | kItmTcrEnable |
                               ((s.TimeStampPrescData & 3) << 8) | (timestampsOn << 1));
    JtagWriteWord(kItmTpr, kItmTprAllUnprivileged);
    JtagWriteWord(kItmTer, s.ITMportsEnable);

    uint32_t control = JtagReadWord(kDwtCtrl);
    const bool events[5] = {s.eventCpi, s.eventExc, s.eventSleep, s.eventLsu, s.eventFold};
    for (uint32_t i = 0; i < 5; ++i)
    {
        const uint32_t bit = 1u << (kDwtEventShift + i);
        // Each counter event bit is set only if both its enable and any are true, and cleared
        // otherwise.
        control = (events[i] && any) ? (control | bit) : (control & ~bit);
    }
    // The mask is applied after the counter loop, so the cleared fields hold only what the
    // following ORs set.
    control &= kDwtCtrlKeep;
    // The interrupt log is made of the exception trace.
    control |= uint32_t{any && (exceptionTrace_.load() || interruptLog_.load())} << 16;
    control |= uint32_t{any && pcSampling_.load()} << 12;
    // The same four bits fill both fields: a PcSampPOSTCNT of 3 ORs in 0x60 and 0x06.
    control |= (s.PcSampCYCTAP & 1) << 9;
    control |= (s.PcSampPOSTCNT & 0xF) << 5;
    control |= (s.PcSampPOSTCNT & 0xF) << 1;
    control |= 1; // CYCCNTENA: the cycle counter dates every run
    JtagWriteWord(kDwtCtrl, control);
    JtagWriteWord(kTpiuFfcr, kTpiuFfcrTrigIn);
}

void TdJTagTraceSWO::OpenLogFile()
{
    std::string path = GetSettings().ITMlogFile;
    std::string error;
    // Expands variables in the configured path before it is opened.
    UxExpandSingleArgVars(path, true, error);
    std::lock_guard lock(logFileMutex_);
    if (logFile_.is_open())
        logFile_.close();
    const auto mode =
        std::ios::binary | std::ios::out | (firstLogFileOpen_ ? std::ios::trunc : std::ios::app);
    logFile_.open(path, mode);
    firstLogFileOpen_ = false;
    if (!logFile_.is_open())
        LogMessage((ResFormat(SwoText::kLogFileNotOpened) % path).Str());
}

void TdJTagTraceSWO::CloseLogFile()
{
    std::lock_guard lock(logFileMutex_);
    if (logFile_.is_open())
        logFile_.close();
}

void TdJTagTraceSWO::Stop()
{
    // Does nothing unless a capture runs. The fetch is marked pending only if a feature was on at
    // Start.
    if (!captureRunning_)
        return;
    captureRunning_ = false;
    JtagSwoStop();
    if (anyFeatureOn_.load())
    {
        fetchPending_ = true;
        CloseLogFile();
    }
}

void TdJTagTraceSWO::FetchAfterStop()
{
    if (!fetchPending_)
        return;
    // The pending flag is consumed once, so a second call does nothing.
    fetchPending_ = false;
    if (!JtagSwoEngineChosen() || !anyFeatureOn_.load())
        return;
    // The run changed the target's memory under the sampled PCs.
    if (TdARMDisassemblerUtil* disassembler = ProcessDisassemblerUtil())
        disassembler->InvalidateMemoryCache();
    const uint32_t now = JtagReadWord(kDwtCyccnt);
    // 32-bit subtraction survives counter wrap: a base of 0xFFFFFF00 and a now of 0x100 give 0x200
    // cycles.
    lastRunCycles_.store(static_cast<uint32_t>(now - static_cast<uint32_t>(cycleBase_)));
    // Rebased so that the next run counts from here.
    cycleBase_ = now;
}

void TdJTagTraceSWO::ResetCounters()
{
    // The power sampler reads at most once a period on this time line: left at the old time,
    // it would wait for the new one to catch up.
    if (TdPowerSampling* power = power_.load())
        power->ResetCounters();
    {
        std::lock_guard lock(decoderMutex_);
        decoder_.ResetCounters();
        PublishLastPcSample();
    }
    decoderTime_.store(0);
    lastRunCycles_.store(0);
    // The DWT cycle counter read now becomes the base from which the next FetchAfterStop measures.
    cycleBase_ = JtagReadWord(kDwtCyccnt);
}

TdSwoPcSample TdJTagTraceSWO::LastPcSample()
{
    std::lock_guard lock(lastSampleMutex_);
    return lastSample_;
}

void TdJTagTraceSWO::PublishLastPcSample()
{
    // Callers hold decoderMutex_. The lastSampleMutex_ is taken inside it, the order the header
    // requires.
    const TdSwoDecoder::LastPcSample last = decoder_.LastSample();
    std::lock_guard lock(lastSampleMutex_);
    lastSample_ = {last.known, last.time, last.pc, decoder_.CurrentTime()};
}

void TdJTagTraceSWO::SetProbeBuffer(TdProbeIoRecord*)
{
    // Once per session: Initialize clears the flag, and the record argument is not used.
    if (terminalHookAsked_)
        return;
    terminalHookAsked_ = true;
    // The host names its terminal through the kernel, never through a text the user edits.
    if (LibSupportHook::Register())
        SetTerminalOutput([](const uint8_t* bytes, uint32_t count) { LibSupportHook::Write(bytes, count); });
}

void TdJTagTraceSWO::SetTerminalOutput(TdSwoTerminalOutput output)
{
    std::lock_guard lock(terminalMutex_);
    terminal_ = std::move(output);
}

void TdJTagTraceSWO::FlushTerminalOutput(const std::string& text)
{
    std::lock_guard lock(terminalMutex_);
    if (!terminal_)
        return;
    // The terminal takes at most a buffer's capacity at a time.
    for (size_t offset = 0; offset < text.size(); offset += kTerminalCapacity - 1)
    {
        const size_t length = std::min<size_t>(kTerminalCapacity - 1, text.size() - offset);
        terminal_(reinterpret_cast<const uint8_t*>(text.data() + offset), static_cast<uint32_t>(length));
    }
}

void TdJTagTraceSWO::CheckStdoutViaSwo()
{
    DkLocation location{};
    const bool stdoutViaSwo = LookupSymbol(kStdoutSymbol, location);
    uint32_t enabled = 0;
    {
        std::lock_guard lock(settingsMutex_);
        // Bit 0 is set or cleared in both masks, so port 0 feeds the terminal exactly when the
        // symbol exists.
        settings_.ITMportsEnable =
            stdoutViaSwo ? (settings_.ITMportsEnable | 1u) : (settings_.ITMportsEnable & ~1u);
        settings_.ITMportsTermIO =
            stdoutViaSwo ? (settings_.ITMportsTermIO | 1u) : (settings_.ITMportsTermIO & ~1u);
        enabled = settings_.ITMportsEnable;
    }
    // The miscellaneous ITM feature is asked for whenever any port is enabled, not just port 0.
    RequestFeature("SWO_MISC", "SWO_MISC_ITM", enabled != 0);
}

void TdJTagTraceSWO::Feed(const uint8_t* bytes, uint32_t count, bool firstPoll)
{
    TdTraceQueueSwoBytes(bytes, count, firstPoll);
}

void TdJTagTraceSWO::QueueEndMarker()
{
    TdTraceQueueSwoMarker();
}

SwoDecodeSettings TdJTagTraceSWO::DecodeSettings()
{
    SwoDecodeSettings decode;
    decode.pcSampling = pcSampling_.load();
    decode.timestamps = timestamps_.load();
    decode.interruptLog = interruptLog_.load();
    decode.dataLog = dataLog_.load();
    decode.eventLog = eventLog_.load();
    decode.itmOn = itmOn_.load();
    decode.lastRunCycles = lastRunCycles_.load();
    {
        std::lock_guard lock(logFileMutex_);
        decode.logFileOpen = logFile_.is_open();
    }
    std::lock_guard lock(settingsMutex_);
    decode.termIoPorts = settings_.ITMportsTermIO;
    decode.logFilePorts = settings_.ITMportsLogFile;
    decode.timestampPrescaler = settings_.TimeStampPrescData;
    decode.pcSampleCycTap = settings_.PcSampCYCTAP;
    decode.pcSamplePostCnt = settings_.PcSampPOSTCNT;
    decode.dataLogIds = dataLogIds_;
    return decode;
}

void TdJTagTraceSWO::Decode(std::unique_ptr<TdAnonymousTraceSWOBuffer> buffer,
                            TdJTagTraceSWODataProvider& provider)
{
    const SwoDecodeSettings settings = DecodeSettings();
    {
        std::lock_guard lock(decoderMutex_);
        // Decodes into output_, the worker's own buffers, and publishes the decoder's time and
        // last sample before the lock is released.
        decoder_.Decode(buffer->Data(), buffer->ContinuesPrevious(), buffer->Inserted(), settings, output_);
        decoderTime_.store(decoder_.CurrentTime());
        PublishLastPcSample();
    }
    // The output belongs to this worker alone; the receivers may wait for their consumers, so
    // it is handed on outside the decoder's lock.
    if (output_.records.empty())
        return;
    std::unique_ptr<TdTraceSWODataProviderFragment> fragment;
    try
    {
        // The fragment is built before HandOver. A bad_alloc from either drops this buffer's
        // output and reports lost data.
        fragment =
            std::make_unique<TdTraceSWODataProviderFragment>(buffer->ContinuesPrevious(), output_.records);
        HandOver(output_);
    }
    catch (const std::bad_alloc&)
    {
        LogMessage(LoadStr(SwoText::kDataLost));
        return;
    }
    // Inserted buffers such as the end marker never become fragments, but every buffer that yields
    // records marks the trace unsaved.
    if (provider.IsCaptureOn() && !buffer->Inserted())
        provider.AddFragment(std::move(fragment));
    provider.MarkUnsavedTrace();
}

void TdJTagTraceSWO::HandOver(SwoDecodeOutput& out)
{
    // PC samples are published whether or not a log sink is installed; the log records need a
    // sink.
    if (!out.pcSamples.empty())
        Dbu::Trace::PublishPcSamples(Handed(out.pcSamples), static_cast<int32_t>(out.pcSamples.size()));
    if (TdSwoLogSink* sink = logSink_.load())
    {
        if (!out.interrupts.empty())
            sink->PushInterrupts(Handed(out.interrupts), static_cast<int32_t>(out.interrupts.size()));
        if (!out.dataLogs.empty())
            sink->PushDataLog(Handed(out.dataLogs), static_cast<int32_t>(out.dataLogs.size()));
        if (!out.events.empty())
            sink->PushEvents(Handed(out.events), static_cast<int32_t>(out.events.size()));
    }
    if (!out.logFile.empty())
    {
        std::lock_guard lock(logFileMutex_);
        if (logFile_.is_open())
            logFile_.write(out.logFile.data(), static_cast<std::streamsize>(out.logFile.size())).flush();
    }
    // The terminal goes last, outside the log-file lock.
    FlushTerminalOutput(out.terminal);
}

void TdTraceQueueSwoBytes(const uint8_t* bytes, uint32_t count, bool firstOfRun)
{
    TdJTagTraceSWODataProvider* provider = SwoTraceProvider();
    // Empty chunks, and chunks with no provider, are dropped without a message.
    if (!provider || count == 0)
        return;
    try
    {
        // The buffer continues the previous one unless it starts a run, and is never marked
        // inserted.
        provider->PushBuffer(std::make_unique<TdAnonymousTraceSWOBuffer>(bytes, count, !firstOfRun, false));
    }
    catch (const std::exception&)
    {
        LogMessage(LoadStr(SwoText::kDataLost));
    }
}

void TdTraceQueueSwoMarker()
{
    TdJTagTraceSWODataProvider* provider = SwoTraceProvider();
    if (!provider)
        return;
    try
    {
        // A single overflow byte that continues the run and is marked inserted, so Decode keeps
        // its records out of the provider's fragments.
        provider->PushBuffer(std::make_unique<TdAnonymousTraceSWOBuffer>(&kOverflowPacket, 1, true, true));
    }
    catch (const std::exception&)
    {
        LogMessage(LoadStr(SwoText::kDataLost));
    }
}

void TdTraceQueueSwoOverflow(bool firstOfRun)
{
    // The same byte as the marker but not inserted, so it is decoded and stored like captured
    // data.
    TdTraceQueueSwoBytes(&kOverflowPacket, 1, firstOfRun);
}
