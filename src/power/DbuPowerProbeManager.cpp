/*
 * Connects a power probe, reached through the target interface, to its log manager: it asks the
 * probe for up to kChannels channel descriptions, keeps each channel's set-up, scaling, filter and
 * halt threshold under one mutex, and stores the set-up in the "Debug" storage. The flavour's
 * factory makes the probe manager, gives it its power manager, starts the manager and then the
 * probe, and publishes last. Start reads the probe, loads the stored set-up and defines each
 * enabled channel on the manager; Refresh, SetChannelSetup and SetFrequency later redefine or
 * remove channels as the probe or the set-up changes. PushSamples filters each batch before the
 * manager sees it. The mutex is held only to copy fields in or out; calls into the target and the
 * power manager are made with it released.
 */
#include "power/DbuPowerProbeManager.h"

#include "logs/DbuLogWindowFactories.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxText.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerSetupWindowProvider.h"
#include "power/DbuPowerTexts.h"
#include "power/DbuPowerUnits.h"
#include "runtime/DbuMessages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>

namespace
{

// The settings section names, one per flavour, and the key under which the requested sampling rate
// is stored.
const char* const kPowerProbeSection = "PowerProbe";
const char* const kPowerSampleProbeSection = "PowerSampleProbe";
const char* const kFrequencyKey = "Frequency";

// One slot per flavour, index 1 for the sampling flavour; the constructor fills it and the
// destructor empties it.
std::atomic<DbuPowerProbeManager*> powerProbeManagers[2] = {nullptr, nullptr};

// The key of a channel's stored title, e.g. "Probe3" for channel 3.
std::string ProbeKey(uint32_t channel)
{
    return "Probe" + std::to_string(channel);
}

// The key of a channel's stored set-up fields, e.g. "ProbeSetup3", in the format SaveSettings
// writes.
std::string ProbeSetupKey(uint32_t channel)
{
    return "ProbeSetup" + std::to_string(channel);
}

// Reads a leading decimal number into 64 bits, so a value above UINT32_MAX is refused instead of
// wrapping; any text after the number is ignored, e.g. "200x" gives 200.
bool ParsePowerRate(const std::string& text, uint32_t& rate)
{
    std::istringstream stream(text);
    uint64_t value = 0;
    if (!(stream >> value) || value > UINT32_MAX)
        return false;
    rate = static_cast<uint32_t>(value);
    return true;
}

// The probe's Start defines the enabled channels through manager_, so the manager is set and
// started before it; publishing comes last, once the channels exist.
std::unique_ptr<DbuPowerProbeManager> CreatePowerProbeFlavour(bool sampling, DbuPowerTargetApi& target)
{
    auto probe = std::make_unique<DbuPowerProbeManager>(sampling, target);
    probe->SetPowerManager(CreatePowerManager(sampling, *probe));
    probe->PowerManager()->Start();
    probe->Start();
    probe->PowerManager()->Publish();
    return probe;
}

} // namespace

// Every channel first gets the scaling of the default description, so conversions work before
// Start has asked the probe; subscribing waits until the flavour's slot points here.
DbuPowerProbeManager::DbuPowerProbeManager(bool sampling, DbuPowerTargetApi& target)
    : DkNotifySubscriber(DkSubscribeLater{}), sampling_(sampling), target_(target)
{
    for (Channel& channel : channels_)
        ComputeScalingLocked(channel);
    powerProbeManagers[sampling_ ? 1 : 0].store(this);
    Subscribe();
}

// Notifications stop first; Stop then saves the set-up if started and shuts the manager down. The
// exchange empties the slot only while it still points here, so a newer probe manager of the same
// flavour stays registered.
DbuPowerProbeManager::~DbuPowerProbeManager()
{
    Unsubscribe();
    Stop();
    DbuPowerProbeManager* self = this;
    powerProbeManagers[sampling_ ? 1 : 0].compare_exchange_strong(self, nullptr);
}

const char* DbuPowerProbeManager::Section() const
{
    return sampling_ ? kPowerSampleProbeSection : kPowerProbeSection;
}

// Takes ownership; Stop shuts the manager down and releases it.
void DbuPowerProbeManager::SetPowerManager(std::unique_ptr<DbuPowerManager> manager)
{
    manager_ = std::move(manager);
}

// --- scaling

void DbuPowerProbeManager::ComputeScalingLocked(Channel& channel) const
{
    // The caller holds mutex_. The factor is the raw width over the value width, and only a kind-0
    // set-up multiplies in its calibration: the default 0-10000 over 0-1000 gives 10, and a
    // calibration of 2 makes it 20.
    const DbuPowerProbeChannel& probe = channel.probe;
    channel.rawToNano = DbuPowerNanoUnits(probe.unit);
    // The probe's ranges are checked when it describes them; the defaults are 0-10000 over
    // 0-1000. Single precision, as the scaling always was.
    const float rawWidth = static_cast<float>(probe.rawMax - probe.rawMin);
    const float valueWidth = static_cast<float>(probe.valueMax - probe.valueMin);
    // A value range of no width leaves the factor at 1 rather than dividing by zero.
    float factor = valueWidth > 0.0F ? rawWidth / valueWidth : 1.0F;
    if (channel.setup.kind == 0)
        factor *= channel.setup.calibration;
    channel.factor = static_cast<double>(factor);
    channel.nanoToUnit = DbuPowerNanoUnits(channel.setup.unit);
}

// value = raw × rawToNano ÷ factor ÷ nanoToUnit. With factor 10 and both unit lookups giving the
// same number, raw 5000 gives 500.
bool DbuPowerProbeManager::RawToValue(uint32_t channel, uint32_t raw, double& out) const
{
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    const Channel& record = channels_[channel];
    out = static_cast<double>(raw) * record.rawToNano / record.factor / record.nanoToUnit;
    return true;
}

bool DbuPowerProbeManager::ValueToRaw(uint32_t channel, double value, uint32_t& out) const
{
    if (channel >= kChannels)
        return false;
    double raw = 0.0;
    {
        std::lock_guard lock(mutex_);
        const Channel& record = channels_[channel];
        raw = record.nanoToUnit * value * record.factor / record.rawToNano;
    }
    // A value below the scale, beyond it or not a number at all has no raw value of its own:
    // it is held to the scale's ends instead of wrapping.
    if (!(raw > 0.0))
        out = 0;
    else if (raw >= static_cast<double>(UINT32_MAX))
        out = UINT32_MAX;
    else
        out = static_cast<uint32_t>(std::trunc(raw));
    return true;
}

// --- thresholds

void DbuPowerProbeManager::ApplyActionLocked(Channel& channel, int32_t action)
{
    // The caller holds mutex_. An action switches on at most one of the filter and the halt check,
    // the other goes off, e.g. kPowerHaltAbove sets halt active and above with the filter
    // inactive; both copies take the set-up's threshold.
    channel.setup.action = action;
    channel.filter.active = action == kPowerLogAbove || action == kPowerLogBelow;
    channel.filter.above = action == kPowerLogAbove;
    channel.halt.active = action == kPowerHaltAbove || action == kPowerHaltBelow;
    channel.halt.above = action == kPowerHaltAbove;
    channel.filter.threshold = channel.halt.threshold = channel.setup.threshold;
}

void DbuPowerProbeManager::ApplyAction(uint32_t channel, int32_t action)
{
    // An out-of-range channel or action is ignored without a warning.
    if (channel >= kChannels || action < 0 || action >= kPowerActionCount)
        return;
    std::lock_guard lock(mutex_);
    ApplyActionLocked(channels_[channel], action);
}

void DbuPowerProbeManager::SetThresholdFromSetup(uint32_t channel)
{
    if (channel >= kChannels)
        return;
    std::lock_guard lock(mutex_);
    Channel& record = channels_[channel];
    record.filter.threshold = record.halt.threshold = record.setup.threshold;
}

// The halt copy is taken under the lock so the message is logged without it. The test is strict:
// with "above" and threshold 100, raw 100 does not halt and raw 101 does.
bool DbuPowerProbeManager::CheckHalt(uint32_t channel, uint32_t raw)
{
    if (channel >= kChannels)
        return false;
    DbuPowerThreshold halt;
    {
        std::lock_guard lock(mutex_);
        halt = channels_[channel].halt;
    }
    if (!halt.active)
        return false;
    const bool meets = halt.above ? raw > halt.threshold : raw < halt.threshold;
    if (meets)
        LogMessageRes(halt.above ? DbuPowerText::kHaltAbove : DbuPowerText::kHaltBelow);
    return meets;
}

// Without a manager, or with an empty batch, the samples are dropped. Each sample keeps only the
// channels that are enabled, in use by the manager, carry a value and pass the log filter; the
// others are flagged kNoValue.
void DbuPowerProbeManager::PushSamples(std::unique_ptr<DbuPowerSample[]> samples, uint32_t count)
{
    if (!samples || count == 0 || !manager_)
        return;
    // The set-up is snapshotted under the lock; IsSourceInUse is asked after it is released.
    std::array<FilterView, kChannels> views;
    {
        std::lock_guard lock(mutex_);
        for (uint32_t channel = 0; channel < kChannels; ++channel)
            views[channel] = {channels_[channel].setup.enabled, channels_[channel].filter};
    }
    for (uint32_t channel = 0; channel < kChannels; ++channel)
        views[channel].enabled = views[channel].enabled && manager_->IsSourceInUse(channel);
    uint32_t kept = 0;
    for (uint32_t index = 0; index < count; ++index)
    {
        DbuPowerSample& sample = samples[index];
        bool any = false;
        for (uint32_t channel = 0; channel < kChannels; ++channel)
        {
            const FilterView& view = views[channel];
            const uint32_t value = sample.value[channel];
            bool keep = view.enabled && (sample.flags[channel] & DbuPowerSample::kNoValue) == 0;
            if (keep && view.filter.active)
                keep = view.filter.above ? value >= view.filter.threshold : value <= view.filter.threshold;
            if (keep)
                any = true;
            else
                sample.flags[channel] |= DbuPowerSample::kNoValue;
        }
        // Samples with any kept channel are compacted to the front; kept never exceeds index, so a
        // write never overtakes a sample still to be read.
        if (any)
            samples[kept++] = sample;
    }
    // The manager gets the array with only the first kept entries counted; a batch with nothing
    // left is not passed on.
    if (kept != 0)
        manager_->PushSamples(std::move(samples), kept);
}

// --- the probe's channels

bool DbuPowerProbeManager::AcceptDescription(uint32_t index, const DbuPowerProbeChannel& description) const
{
    // A range of no width cannot be scaled: every value would divide by zero.
    if (description.rawMax > description.rawMin && description.valueMax > description.valueMin)
        return true;
    // The channel is then treated as absent, like one the target does not report.
    ReportWarning("Power channel " + std::to_string(index) + " (" + UxU2M(description.name) +
                  ") is left out: the probe reports a raw range " + std::to_string(description.rawMin) + "-" +
                  std::to_string(description.rawMax) + " and a value range " +
                  std::to_string(description.valueMin) + "-" + std::to_string(description.valueMax) +
                  "; each must end above its start");
    return false;
}

bool DbuPowerProbeManager::AskChannel(uint32_t index, DbuPowerProbeChannel& description)
{
    // Each ask starts from the default description, and the range check runs only when the target
    // reports the channel.
    description = DbuPowerProbeChannel();
    return target_.GetChannel(index, description) && AcceptDescription(index, description);
}

// The caller holds mutex_. The info carries the probe's ranges with the current scaling and the
// set-up's title and unit.
DbuPowerChannelInfo DbuPowerProbeManager::InfoLocked(const Channel& channel) const
{
    DbuPowerChannelInfo info;
    info.pcSizeInBytes = channel.probe.pcSizeInBytes;
    info.measureTime = channel.probe.measureTime;
    info.rawMinValue = channel.probe.rawMin;
    info.rawMaxValue = channel.probe.rawMax;
    info.rawToNano = channel.rawToNano;
    info.factor = channel.factor;
    info.nanoToUnit = channel.nanoToUnit;
    info.title = channel.setup.title;
    info.showUnit = DbuPowerUnitText(channel.setup.unit);
    return info;
}

// The info is filled even for an absent channel; the result tells whether the probe has it.
bool DbuPowerProbeManager::GetChannelInfo(uint32_t channel, DbuPowerChannelInfo& info) const
{
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    info = InfoLocked(channels_[channel]);
    return channels_[channel].present;
}

// No range check here: the callers pass an index below kChannels. The info is copied under the
// lock and handed over after it is released.
void DbuPowerProbeManager::Define(uint32_t channel)
{
    DbuPowerChannelInfo info;
    {
        std::lock_guard lock(mutex_);
        info = InfoLocked(channels_[channel]);
    }
    if (manager_)
        manager_->DefineChannel(channel, info);
}

void DbuPowerProbeManager::Remove(uint32_t channel)
{
    if (manager_)
        manager_->RemoveChannel(channel);
}

// The requested rate is read under the lock, the target is asked without it, and the answers are
// stored under a second lock.
void DbuPowerProbeManager::ReadRates()
{
    uint32_t requested = 0;
    {
        std::lock_guard lock(mutex_);
        requested = frequency_.requestedRate;
    }
    const uint32_t maxRate = target_.GetMaxRate();
    uint32_t actualOut = 0;
    const uint32_t actual = target_.SetRate(requested, &actualOut);
    std::lock_guard lock(mutex_);
    frequency_.maxRate = maxRate;
    frequency_.actualRate = actual;
    frequency_.actualRateOut = actualOut;
}

// The probe's flags and channel descriptions are read before the lock is taken.
void DbuPowerProbeManager::Start()
{
    const bool pcColumn = target_.PcColumnShown();
    const bool smallestCurrent = target_.SmallestCurrentUnitAllowed();
    const bool smallestPower = target_.SmallestPowerUnitAllowed();
    const int32_t symbiont = target_.SymbiontChannel();
    std::array<bool, kChannels> present{};
    std::array<DbuPowerProbeChannel, kChannels> descriptions;
    for (uint32_t channel = 0; channel < kChannels; ++channel)
        present[channel] = AskChannel(channel, descriptions[channel]);
    {
        std::lock_guard lock(mutex_);
        pcColumn_ = pcColumn;
        smallestCurrentUnit_ = smallestCurrent;
        smallestPowerUnit_ = smallestPower;
        symbiontChannel_ = symbiont;
        for (uint32_t index = 0; index < kChannels; ++index)
        {
            Channel& channel = channels_[index];
            channel.present = present[index];
            if (!channel.present)
                continue;
            channel.probe = descriptions[index];
            channel.setup.kind = channel.probe.kind;
            channel.setup.probeName = channel.setup.title = channel.probe.name;
            channel.setup.unit = DbuPowerKindDefaultUnit(channel.probe.kind);
            // A channel starts enabled when the probe says so or when its kind is
            // kPowerKindProbeCurrent; the stored set-up may change this next.
            channel.setup.enabled =
                channel.probe.defaultEnabled || channel.probe.kind == kPowerKindProbeCurrent;
            ComputeScalingLocked(channel);
        }
    }
    // Loading follows the probe's defaults so stored values override them, and precedes the
    // enabling below so the target sees the loaded state.
    LoadSettings();
    std::array<bool, kChannels> enabled{};
    {
        std::lock_guard lock(mutex_);
        // From here Stop saves the set-up.
        started_ = true;
        for (uint32_t channel = 0; channel < kChannels; ++channel)
            enabled[channel] = channels_[channel].setup.enabled;
    }
    for (uint32_t channel = 0; channel < kChannels; ++channel)
    {
        // The target is told every channel's state, disabled ones included; only enabled channels
        // are defined on the manager.
        target_.SetChannelEnabled(channel, enabled[channel]);
        if (enabled[channel])
            Define(channel);
    }
    const bool calibrationColumn = target_.CalibrationColumnShown();
    const bool frequencyBar = target_.FrequencyBarShown();
    const bool frequencyEditable = target_.FrequencyEditable();
    {
        std::lock_guard lock(mutex_);
        calibrationColumn_ = calibrationColumn;
        frequencyBar_ = frequencyBar;
        frequencyEditable_ = frequencyEditable;
    }
    ReadRates();
    if (DbuLogWindowsWanted())
        DbuRegisterPowerSetupWindow(*this);
}

// started_ is cleared under the lock, so the set-up is saved once even when Stop runs again from
// the destructor. The manager is then shut down and released, after which Define, Remove and
// PushSamples do nothing.
void DbuPowerProbeManager::Stop()
{
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        started = started_;
        started_ = false;
    }
    if (started)
        SaveSettings();
    if (manager_)
    {
        manager_->ShutdownPower();
        manager_.reset();
    }
}

// Asks the probe again for every channel and brings the manager and the target in line with four
// cases: newly present, measure time changed, scaling changed, gone.
void DbuPowerProbeManager::Refresh()
{
    for (uint32_t index = 0; index < kChannels; ++index)
    {
        DbuPowerProbeChannel description;
        const bool nowPresent = AskChannel(index, description);
        bool wasPresent = false;
        bool enabled = false;
        bool measureChanged = false;
        bool scalingChanged = false;
        {
            std::lock_guard lock(mutex_);
            Channel& channel = channels_[index];
            wasPresent = channel.present;
            enabled = channel.setup.enabled;
            if (nowPresent)
            {
                // A measure time change counts only for a channel that was already present.
                measureChanged = wasPresent && description.measureTime != channel.probe.measureTime;
                const double rawToNano = channel.rawToNano;
                const double factor = channel.factor;
                channel.probe = description;
                // The probe may have switched its unit or its ranges ("uA" to "mA"): the scaling
                // follows, or every value would be off by the change.
                ComputeScalingLocked(channel);
                // Comparing with the previous scaling decides whether the manager needs the
                // channel redefined.
                scalingChanged = channel.rawToNano != rawToNano || channel.factor != factor;
            }
            channel.present = nowPresent;
        }
        if (nowPresent && !wasPresent)
        {
            Define(index);
            target_.SetChannelEnabled(index, true);
        }
        else if (nowPresent && measureChanged && enabled)
        {
            // A new measure time removes and redefines the channel, turning it off and on at the
            // target around the change.
            Remove(index);
            target_.SetChannelEnabled(index, false);
            Define(index);
            target_.SetChannelEnabled(index, true);
        }
        else if (nowPresent && scalingChanged && enabled)
            Define(index);
        else if (!nowPresent && wasPresent)
        {
            Remove(index);
            target_.SetChannelEnabled(index, false);
        }
    }
    ReadRates();
}

// --- set-up

bool DbuPowerProbeManager::GetChannelSetup(uint32_t channel, DbuPowerChannelSetup& out) const
{
    // The set-up is returned even for an absent channel; the result tells whether the probe has
    // it.
    if (channel >= kChannels)
        return false;
    std::lock_guard lock(mutex_);
    out = channels_[channel].setup;
    return channels_[channel].present;
}

// A set-up is refused as a whole for an invalid unit or action, or a calibration that is 0,
// infinite or not a number (the last two fail isfinite).
bool DbuPowerProbeManager::SetChannelSetup(uint32_t channel, const DbuPowerChannelSetup& setup)
{
    if (channel >= kChannels)
    {
        ReportWarning("Power channel " + std::to_string(channel) + " does not exist: channels are 0 to 7");
        return false;
    }
    if (!DbuPowerUnitValid(setup.unit) || setup.action < 0 || setup.action >= kPowerActionCount ||
        !(setup.calibration != 0.0F) || !std::isfinite(setup.calibration))
    {
        ReportWarning(
            "Power channel " + std::to_string(channel) +
            " keeps its set-up: a unit 0-11, an action 0-4 and a calibration other than 0 are needed");
        return false;
    }
    bool enabledChanged = false;
    bool anyChanged = false;
    bool enabled = false;
    {
        std::lock_guard lock(mutex_);
        Channel& record = channels_[channel];
        // Old and new set-ups are compared so only what changed is recomputed.
        const DbuPowerChannelSetup old = record.setup;
        record.setup = setup;
        enabledChanged = old.enabled != setup.enabled;
        const bool scalingChanged = old.calibration != setup.calibration || old.unit != setup.unit;
        const bool thresholdChanged = old.threshold != setup.threshold;
        const bool actionChanged = old.action != setup.action;
        anyChanged =
            enabledChanged || scalingChanged || thresholdChanged || actionChanged || old.title != setup.title;
        if (scalingChanged)
            ComputeScalingLocked(record);
        if (thresholdChanged)
            record.filter.threshold = record.halt.threshold = setup.threshold;
        if (actionChanged)
            ApplyActionLocked(record, setup.action);
        enabled = setup.enabled;
    }
    if (!anyChanged)
        return true;
    // Any change on an enabled channel redefines it, so the manager gets a new title or unit too;
    // for a disabled channel only a change of the enabled flag reaches the manager and the target.
    if (enabled)
    {
        Define(channel);
        target_.SetChannelEnabled(channel, true);
        ReadRates();
    }
    else if (enabledChanged)
    {
        Remove(channel);
        target_.SetChannelEnabled(channel, false);
        ReadRates();
    }
    return true;
}

// In and out: kFillFromCurrent in maxRate asks for the current rates, and a requested rate of 0 is
// turned into that same request. Otherwise the target sets the requested rate and reports what it
// took.
void DbuPowerProbeManager::SetFrequency(DbuPowerFrequency& frequency)
{
    if (frequency.maxRate != DbuPowerFrequency::kFillFromCurrent && frequency.requestedRate == 0)
    {
        ReportWarning("A power sampling rate of 0 is refused: the rate stays as it was");
        frequency.maxRate = DbuPowerFrequency::kFillFromCurrent;
    }
    if (frequency.maxRate == DbuPowerFrequency::kFillFromCurrent)
    {
        std::lock_guard lock(mutex_);
        frequency = frequency_;
    }
    else
    {
        frequency.maxRate = target_.GetMaxRate();
        frequency.actualRate = target_.SetRate(frequency.requestedRate, &frequency.actualRateOut);
    }
    {
        std::lock_guard lock(mutex_);
        frequency_ = frequency;
    }
    // Refresh ends with ReadRates, so the caller gets the rates as the target reports them
    // afterwards.
    Refresh();
    std::lock_guard lock(mutex_);
    frequency = frequency_;
}

DbuPowerFrequency DbuPowerProbeManager::GetFrequency() const
{
    std::lock_guard lock(mutex_);
    return frequency_;
}

// --- notifications and settings

void DbuPowerProbeManager::Notify(uint8_t code)
{
    // Only codes 0 (stopped) and 1 (running) are used; others leave the state as it is.
    if (code != 0 && code != 1)
        return;
    std::lock_guard lock(mutex_);
    targetRunning_ = code == 1;
}

bool DbuPowerProbeManager::IsTargetRunning() const
{
    std::lock_guard lock(mutex_);
    return targetRunning_;
}

// The section is wiped and rewritten, so channels absent now lose their stored set-up. A set-up
// line reads kind, enabled, calibration, unit, threshold and action, e.g. "0 1 2 3 100 1".
void DbuPowerProbeManager::SaveSettings()
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    std::lock_guard lock(mutex_);
    storage->DeleteSection(Section());
    storage->Store(Section(), kFrequencyKey, std::to_string(frequency_.requestedRate));
    for (uint32_t index = 0; index < kChannels; ++index)
    {
        const Channel& channel = channels_[index];
        if (!channel.present)
            continue;
        const DbuPowerChannelSetup& setup = channel.setup;
        std::ostringstream fields;
        fields << setup.kind << ' ' << (setup.enabled ? 1 : 0) << ' ' << setup.calibration << ' '
               << setup.unit << ' ' << setup.threshold << ' ' << setup.action;
        storage->Store(Section(), ProbeKey(index), UxU2M(setup.title));
        storage->Store(Section(), ProbeSetupKey(index), fields.str());
    }
}

void DbuPowerProbeManager::LoadSettings()
{
    const UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    std::string text;
    if (storage->Load(Section(), kFrequencyKey, text))
    {
        uint32_t rate = 0;
        // An unparsable or zero rate keeps the current requested rate.
        if (!ParsePowerRate(text, rate) || rate == 0)
            ReportWarning("The stored power sampling rate \"" + text +
                          "\" is refused: a rate of 1 or more is needed");
        else
        {
            std::lock_guard lock(mutex_);
            frequency_.requestedRate = rate;
        }
    }
    std::lock_guard lock(mutex_);
    // Settings stored for other channels than the probe's now are left alone as a whole.
    for (uint32_t index = 0; index < kChannels; ++index)
    {
        // If any stored kind differs from the channel's kind now, no channel's set-up is loaded,
        // though the rate above already was. A stored line whose kind does not parse does not
        // count.
        int32_t kind = 0;
        if (storage->Load(Section(), ProbeSetupKey(index), text) && std::istringstream(text) >> kind &&
            kind != channels_[index].setup.kind)
            return;
    }
    // Only the probe's channels are stored, so a channel the probe lacked leaves a gap: the
    // channels after it are loaded all the same.
    for (uint32_t index = 0; index < kChannels; ++index)
    {
        Channel& channel = channels_[index];
        // The title loads even for a channel that has no set-up line.
        if (storage->Load(Section(), ProbeKey(index), text))
            channel.setup.title = UxM2U(text);
        if (!storage->Load(Section(), ProbeSetupKey(index), text))
            continue;
        std::istringstream fields(text);
        int32_t kind = 0;
        int32_t enabled = 0;
        float calibration = 0.0F;
        int32_t unit = 0;
        uint32_t threshold = 0;
        int32_t action = 0;
        // The fields are read in order, and a failed read stops every later one; each field is
        // checked on its own, e.g. "0 1 abc" sets only the enabled flag. The stored kind is read
        // but not applied.
        if (fields >> kind >> enabled)
            channel.setup.enabled = enabled != 0;
        if (fields >> calibration && calibration != 0.0F && std::isfinite(calibration))
            channel.setup.calibration = calibration;
        if (fields >> unit && DbuPowerUnitValid(unit))
            channel.setup.unit = unit;
        if (fields >> threshold)
            channel.setup.threshold = threshold;
        if (fields >> action && action >= 0 && action < kPowerActionCount)
            channel.setup.action = action;
        // Every channel with a set-up line has its scaling and action recomputed from the loaded
        // values.
        ComputeScalingLocked(channel);
        ApplyActionLocked(channel, channel.setup.action);
    }
}

// --- the flavours

std::unique_ptr<DbuPowerProbeManager> DbuCreatePowerLogProbeManager(DbuPowerTargetApi& target)
{
    return CreatePowerProbeFlavour(false, target);
}

std::unique_ptr<DbuPowerProbeManager> DbuCreatePowerSampleProbeManager(DbuPowerTargetApi& target)
{
    return CreatePowerProbeFlavour(true, target);
}

// Null when no probe manager of that flavour exists.
DbuPowerProbeManager* GetPowerProbeManager(bool sampling)
{
    return powerProbeManagers[sampling ? 1 : 0].load();
}

// Returns 0 without calling the target when no probe manager of the flavour exists.
int SetPowerCapture(bool sampling, int on)
{
    DbuPowerProbeManager* manager = GetPowerProbeManager(sampling);
    return manager ? manager->Target().SetCapture(on) : 0;
}

// The display flags Start copies from the target, read under the lock because they are written
// under it.
bool DbuPowerProbeManager::CalibrationColumn() const
{
    std::lock_guard lock(mutex_);
    return calibrationColumn_;
}

bool DbuPowerProbeManager::FrequencyBar() const
{
    std::lock_guard lock(mutex_);
    return frequencyBar_;
}

bool DbuPowerProbeManager::FrequencyEditable() const
{
    std::lock_guard lock(mutex_);
    return frequencyEditable_;
}

bool DbuPowerProbeManager::SmallestCurrentUnit() const
{
    std::lock_guard lock(mutex_);
    return smallestCurrentUnit_;
}

bool DbuPowerProbeManager::SmallestPowerUnit() const
{
    std::lock_guard lock(mutex_);
    return smallestPowerUnit_;
}
