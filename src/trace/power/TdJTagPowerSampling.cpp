#include "trace/power/TdJTagPowerSampling.h"

#include "runtime/DbuFeatureManager.h"
#include "runtime/DbuMessages.h"
#include "trace/TdStateLog.h"

#include <algorithm>

namespace
{
constexpr uint32_t kCapabilityStateLog = 1u << 1;
constexpr uint32_t kValueMask = 0x00FFFFFF;
constexpr const char* kSampleCategory = "PC_SAMPLING";
constexpr const char* kSampleClient = "POWERLOG_SAMPLE";
constexpr const char* kTimestampCategory = "SWO_TIMESTAMPS";
constexpr const char* kTimestampClient = "POWER_TIMESTAMPS";
} // namespace

TdJTagPowerSampling::TdJTagPowerSampling(std::unique_ptr<TdPowerProbe> probe)
    : probe_(probe ? std::move(probe) : std::make_unique<TdPowerFacadeProbe>())
{
    caps_.second = 1;
}

TdJTagPowerSampling::~TdJTagPowerSampling() = default;

bool TdJTagPowerSampling::GetChannel(uint32_t index, DbuPowerProbeChannel& out)
{
    std::lock_guard lock(mutex_);
    constexpr uint32_t kRange = 100000000;
    if (probe_->DriverType() == kMspFetDriverType)
    {
        struct Row
        {
            int32_t kind;
            const wchar_t* name;
            int32_t unit;
        };
        constexpr Row kRows[] = {{0, L"Current", 0}, {1, L"Voltage", 4}, {4, L"Energy", 7}};
        channelCount_ = 3;
        if (index >= 3)
            return false;
        out = {kRows[index].kind, kRows[index].name, kRows[index].unit, 0, kRange, 0, kRange, 150, 4, true};
        channelSlot_[index] = index;
        return true;
    }
    channelCount_ = 1;
    if (index != 0)
        return false;
    const uint32_t clock = probe_->CpuClockHz();
    out = {2,
           L"I0",
           caps_.unitFactor == 1000 ? 2 : 1,
           caps_.rawMinimum,
           caps_.rawMaximum,
           caps_.rawMinimum,
           caps_.rawMaximum,
           clock / std::max<uint32_t>(currentRate_, 1) / 2,
           4,
           true};
    channelSlot_[0] = 0;
    return true;
}

uint32_t TdJTagPowerSampling::GetMaxRate()
{
    std::lock_guard lock(mutex_);
    return caps_.rate;
}

uint32_t TdJTagPowerSampling::SetRate(uint32_t rate, uint32_t* actual)
{
    std::lock_guard lock(mutex_);
    currentRate_ = std::max<uint32_t>(probe_->SetRate(std::max<uint32_t>(rate, 1), channelMask_), 1);
    if (actual)
        *actual = currentRate_;
    return currentRate_;
}

int TdJTagPowerSampling::SetCapture(int on)
{
    // The samples are taken on the SWO polls and stamped with SWO time: sampling needs both
    // streams. The request switches the SWO engine, so it runs outside the lock.
    if (probe_->DriverType() != kMspFetDriverType)
    {
        RequestFeature(kSampleCategory, kSampleClient, on != 0);
        RequestFeature(kTimestampCategory, kTimestampClient, on != 0);
    }
    std::lock_guard lock(mutex_);
    enabled_ = on != 0;
    return on;
}

bool TdJTagPowerSampling::SetChannelEnabled(uint32_t channel, bool on)
{
    std::lock_guard lock(mutex_);
    if (channel != 0)
        return false;
    if (on && !channelOn_[channel])
    {
        channelOn_[channel] = true;
        ++enabledChannels_;
        channelMask_ |= 1u << channel;
    }
    else if (!on && channelOn_[channel])
    {
        channelOn_[channel] = false;
        --enabledChannels_;
        channelMask_ &= ~(1u << channel);
    }
    return true;
}

void TdJTagPowerSampling::Initialize()
{
    {
        std::lock_guard lock(mutex_);
        caps_ = probe_->GetCaps();
        caps_.rate = std::max<uint32_t>(caps_.rate, 1);
        currentRate_ = caps_.rate;
        periodMicroseconds_ = 1000000 / caps_.rate;
    }
    // The manager asks this object for its channels while it starts, and an earlier one
    // switches the capture off as it ends: both outside the lock.
    std::unique_ptr<DbuPowerManagerApi> made = DbuCreatePowerProbeManager(*this);
    {
        std::lock_guard lock(mutex_);
        std::swap(made, manager_);
    }
    made.reset();
    std::lock_guard lock(mutex_);
    uint32_t capabilities = 0;
    if (probe_->QueryPowerSampling(capabilities) && (capabilities & kCapabilityStateLog) != 0)
    {
        stateLog_ = std::make_unique<TdStateLog>();
        stateManager_ = CreateUnitLogManager(*stateLog_);
    }
    NewBatch();
    lastTime_ = 0;
    cpuClockSeen_ = 0;
}

void TdJTagPowerSampling::Start()
{
    DbuPowerManagerApi* refresh = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!AnyChannelOn())
            return;
        const uint32_t clock = probe_->CpuClockHz();
        if (cpuClockSeen_ != 0 && clock != cpuClockSeen_)
            refresh = manager_.get();
        cpuClockSeen_ = clock;
        triggered_ = false;
        messageShown_ = false;
        triggerValue_ = 0;
        highSpeedCount_ = 0;
        highSpeedRead_ = 0;
        firstFrame_ = true;
        if (probe_->IsHighSpeed())
            probe_->StartHighSpeed();
    }
    // The manager reads the channels back from this object.
    if (refresh)
        refresh->Refresh();
}

void TdJTagPowerSampling::CheckClockChange()
{
    DbuPowerManagerApi* refresh = nullptr;
    {
        std::lock_guard lock(mutex_);
        const uint32_t clock = probe_->CpuClockHz();
        if (cpuClockSeen_ != 0 && clock != cpuClockSeen_)
            refresh = manager_.get();
        cpuClockSeen_ = clock;
    }
    if (refresh)
        refresh->Refresh();
}

void TdJTagPowerSampling::Shutdown()
{
    std::unique_ptr<DbuPowerManagerApi> manager;
    {
        std::lock_guard lock(mutex_);
        stateManager_.reset();
        stateLog_.reset();
        manager = std::move(manager_);
        batch_.reset();
        batchCount_ = 0;
    }
    // The manager's end switches the capture off through this object: outside the lock.
    manager.reset();
}

bool TdJTagPowerSampling::IsSwitchedOn()
{
    std::lock_guard lock(mutex_);
    return AnyChannelOn();
}

void TdJTagPowerSampling::SampleAtTime(bool pcKnown, uint64_t cycles, uint32_t pc)
{
    SampleAtTime(TdSwoPcSample{pcKnown, cycles, pc, cycles});
}

uint32_t TdJTagPowerSampling::SlotOf(uint32_t probeChannel) const
{
    return probeChannel < channelSlot_.size() ? channelSlot_[probeChannel] : 0;
}

uint64_t TdJTagPowerSampling::CyclesPerSample()
{
    return probe_->CpuClockHz() / std::max<uint32_t>(currentRate_, 1);
}

void TdJTagPowerSampling::ShowBreakMessage(uint64_t cycles)
{
    LogMessage("Power condition trigged after approx " +
               Dbu::Trace::Timestamp::OfCount(0, cycles).ToString(0, 0) + " cycles");
    messageShown_ = true;
}

void TdJTagPowerSampling::SampleAtTime(const TdSwoPcSample& swo)
{
    std::lock_guard lock(mutex_);
    if (!AnyChannelOn())
        return;
    const uint64_t period = CyclesPerSample();
    if (lastTime_ == 0)
        lastTime_ = std::max(swo.cycles, swo.now);
    // A reading is dated by the last PC sample and filed under its PC when that sample lies a
    // period past the last reading. When the PC samples stop (a line that loses them, a sampling
    // rate slower than the probe's), a reading is taken at the SWO time a period past both the
    // last reading and the last PC sample, and names no PC: while samples come, none is that old.
    bool pcKnown = false;
    uint64_t cycles = 0;
    uint32_t pc = 0;
    if (swo.cycles > lastTime_ + period)
    {
        pcKnown = swo.pcKnown;
        cycles = swo.cycles;
        pc = swo.pc;
    }
    else if (swo.now > std::max(lastTime_, swo.cycles) + period)
        cycles = swo.now;
    else
        return;
    // A halted core is read no more: what the polls still bring of the SWO stream after the
    // halt belongs to the run, and the probe's value no longer does.
    if (probe_->IsTargetHalted())
        return;
    lastTime_ = cycles;
    uint32_t value = 0;
    const bool read = probe_->ReadValue(value);
    // The core halted while the probe measured: the value may be the halted core's, which no
    // function of the run drew, and lies after everything the SWO stream has dated.
    if (probe_->IsTargetHalted())
    {
        pcKnown = false;
        cycles = lastTime_ = std::max(cycles, swo.now);
    }
    DbuPowerSample sample;
    sample.time = Dbu::Trace::Timestamp::OfCount(0, cycles);
    const uint32_t slot = SlotOf(0);
    sample.pc = pcKnown ? pc : 0;
    sample.flags[slot] = pcKnown ? DbuPowerSample::kPcKnown : DbuPowerSample::kPcUnknown;
    if (read)
    {
        sample.value[slot] = value;
        sample.flags[slot] |= DbuPowerSample::kValueRead;
    }
    if (!triggered_ && manager_ && manager_->CheckHalt(0, sample.value[slot]))
    {
        probe_->StopTarget();
        triggered_ = true;
        if (!messageShown_)
            ShowBreakMessage(cycles);
    }
    Append(sample);
    FlushLocked(true);
}

void TdJTagPowerSampling::ProcessHighSpeedSamples(uint16_t stamp, bool pcKnown, uint64_t cycles, uint32_t pc)
{
    std::lock_guard lock(mutex_);
    if (!AnyChannelOn() || !probe_->IsHighSpeed())
        return;
    const uint64_t period = CyclesPerSample();
    uint64_t offset = 0;
    while (true)
    {
        if (highSpeedCount_ == 0 || highSpeedRead_ >= highSpeedCount_)
        {
            highSpeed_.resize(kHighSpeedEntries);
            highSpeedCount_ = kHighSpeedEntries;
            if (!probe_->ReadSamples(highSpeed_.data(), highSpeedCount_))
                highSpeedCount_ = 0;
            highSpeedCount_ = std::min(highSpeedCount_, kHighSpeedEntries);
            for (uint32_t index = 0; index < highSpeedCount_; ++index)
            {
                const TdPowerProbeRawSample& raw = highSpeed_[index];
                if (!triggered_ && manager_ &&
                    manager_->CheckHalt(SlotOf((raw.word >> 24) & 0xF), raw.word & kValueMask))
                {
                    probe_->StopTarget();
                    triggered_ = true;
                    triggerValue_ = raw.word & kValueMask;
                }
            }
            highSpeedRead_ = 0;
            if (highSpeedCount_ == 0)
                return;
        }
        const TdPowerProbeRawSample& raw = highSpeed_[highSpeedRead_];
        // The two stamps count on a 16-bit scale that wraps: the one just past the wrap is the
        // later.
        uint64_t sampleStamp = raw.stamp;
        uint64_t callerStamp = stamp;
        if (sampleStamp >= 0x8000 && callerStamp < 0x4000)
            callerStamp += 0x10000;
        else if (callerStamp >= 0x8000 && sampleStamp < 0x4000)
            sampleStamp += 0x10000;
        if (sampleStamp >= callerStamp)
            return;
        // The first SWO time after a start is the floor: samples the probe took before it belong
        // to no time of this run. The floor is compared on the wrapping scale and only until the
        // first sample is placed, so the samples after a wrap of the stamps are not lost.
        if (firstFrame_)
        {
            floorStamp_ = stamp;
            floorActive_ = true;
            firstFrame_ = false;
        }
        if (floorActive_ && static_cast<int16_t>(static_cast<uint16_t>(raw.stamp - floorStamp_)) < 0)
        {
            ++highSpeedRead_;
            continue;
        }
        floorActive_ = false;
        const uint64_t candidate = cycles + offset;
        if (candidate < lastTime_ + period / 2)
        {
            ++highSpeedRead_;
            offset += period;
            continue;
        }
        lastTime_ = candidate;
        DbuPowerSample sample;
        sample.time = Dbu::Trace::Timestamp::OfCount(0, candidate);
        const uint32_t slot = SlotOf((raw.word >> 24) & 0xF) % DbuPowerSample::kChannels;
        if (pcKnown)
        {
            sample.pc = pc;
            sample.flags[slot] = 0x0B;
        }
        else
            sample.flags[slot] = 0x0D;
        sample.value[slot] = raw.word & kValueMask;
        if (triggered_ && !messageShown_ && sample.value[slot] == triggerValue_)
            ShowBreakMessage(candidate);
        Append(sample);
        FlushLocked(false);
        ++highSpeedRead_;
        offset += period;
    }
}

void TdJTagPowerSampling::Append(const DbuPowerSample& sample)
{
    if (!batch_)
        NewBatch();
    if (batchCount_ < kBatchSize)
        batch_[batchCount_++] = sample;
}

void TdJTagPowerSampling::FlushSamples(bool force)
{
    std::lock_guard lock(mutex_);
    FlushLocked(force);
}

void TdJTagPowerSampling::FlushLocked(bool force)
{
    if (!(force || batchCount_ > kBatchSize - 1) || batchCount_ == 0)
        return;
    if (enabled_ && manager_)
        manager_->PushSamples(std::move(batch_), batchCount_);
    NewBatch();
}

void TdJTagPowerSampling::NewBatch()
{
    batch_ = std::make_unique<DbuPowerSample[]>(kBatchSize);
    batchCount_ = 0;
}

void TdJTagPowerSampling::ResetCounters()
{
    std::lock_guard lock(mutex_);
    batchCount_ = 0;
    lastTime_ = 0;
}
