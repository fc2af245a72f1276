/*
 * Stores a power flavour's probe samples as encoded entries and reads them back decoded; the
 * sampling flag picks one row of a flavour table for names, settings section and live file.
 * Initialise fixes the limits and feature clients and then starts the updater. The updater hands
 * batches to ConvertRecords, which feeds the power manager's summary, the timeline stripe and the
 * entry store, and OnEntryAdded then indexes each stored entry per channel and globally. Readers
 * take entries by sequence, row or time range, and removing a channel marks its entries in place
 * rather than deleting them.
 */
#include "power/DbuPowerKeeper.h"

#include "logs/DbuLogLayout.h"
#include "logs/DbuStripeContentFeed.h"
#include "norfra/UxPersistentStorage.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerProbeManager.h"
#include "power/DbuPowerTexts.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/ResString.h"

namespace
{

// The delta word plus up to 9 extra words; GetEntry reads at most this many words.
constexpr uint32_t kPowerEntryWords = 10;
constexpr const char* kPowerChannelPattern = "powerLog.*";

struct PowerKeeperFlavour
{
    const char* category;
    const char* displayName;
    const char* logClient;
    uint32_t logText;
    const char* graphClient;
    uint32_t graphText;
    const char* liveClient;
    const char* section;
    const char* defaultLiveFile;
};

constexpr PowerKeeperFlavour kPowerKeeperFlavours[] = {
    {"POWER_LOGS", "Power Logs", "POWER_LOG", DbuPowerText::kPowerLogClient, "POWER_GRAPH",
     DbuPowerText::kPowerGraphClient, "POWER_LIVE", "PowerLog", "PowerLogLive.log"},
    {"POWER_SAMPLES", "Power Samples", "POWER_SAMPLE", DbuPowerText::kPowerSampleClient, "POWER_SAMPLE_GRAPH",
     DbuPowerText::kPowerSampleGraphClient, "POWER_SAMPLE_LIVE", "PowerSample", "PowerSampleLive.log"},
};

const PowerKeeperFlavour& FlavourOf(bool sampling)
{
    // false selects row 0, the power log; true selects row 1, the power samples.
    return kPowerKeeperFlavours[sampling ? 1 : 0];
}

} // namespace

const char* DbuPowerCategory(bool sampling)
{
    return FlavourOf(sampling).category;
}

const char* DbuPowerLogClientName(bool sampling)
{
    return FlavourOf(sampling).logClient;
}

const char* DbuPowerGraphClientName(bool sampling)
{
    return FlavourOf(sampling).graphClient;
}

const char* DbuPowerDefaultFileName(bool sampling)
{
    return sampling ? "PowerSample.log" : "PowerLog.log";
}

// An overflow flag on channel 0 alone decides the overflow case, whatever the other channels hold.
// The marker and no-pc bits come from the first channel with a sample, the pc bit from any channel
// with kPcKnown, and a value bit and value from each channel with kValueRead. For example, if
// channel 0 has no value, channel 1 is high-speed and read with value 5, and channel 2 is pc-known
// and read with value 9, then the head gets the marker bit, the pc bit and bits 21 and 22, extra
// is {pc, 5, 9}, and the function returns 3.
uint32_t DbuPowerEncode(const DbuPowerSample& sample, uint32_t& head, uint32_t (&extra)[9])
{
    if (sample.flags[0] & DbuPowerSample::kOverflow)
    {
        head = DbuPowerKeeper::kOverflowHead;
        return 0;
    }
    head = 0;
    bool firstSeen = false;
    bool pcTaken = false;
    uint32_t values[DbuPowerSample::kChannels] = {};
    uint32_t valueCount = 0;
    for (uint32_t channel = 0; channel < DbuPowerSample::kChannels; ++channel)
    {
        const uint8_t flags = sample.flags[channel];
        if (flags & DbuPowerSample::kNoValue)
            continue;
        if (!firstSeen)
        {
            firstSeen = true;
            if (flags & DbuPowerSample::kHighSpeed)
                head |= DbuPowerKeeper::kMarkerBit;
            if (flags & DbuPowerSample::kPcUnknown)
                head |= DbuPowerKeeper::kNoPcBit;
        }
        if (!pcTaken && (flags & DbuPowerSample::kPcKnown))
        {
            pcTaken = true;
            head |= DbuPowerKeeper::kPcBit;
        }
        if (flags & DbuPowerSample::kValueRead)
        {
            values[valueCount++] = sample.value[channel];
            head |= 1u << (DbuPowerKeeper::kValueShift + channel);
        }
    }
    uint32_t count = 0;
    if (pcTaken)
        extra[count++] = sample.pc;
    for (uint32_t index = 0; index < valueCount; ++index)
        extra[count++] = values[index];
    return count;
}

void DbuPowerDecode(uint32_t head, const uint32_t* words, uint32_t wordCount, DbuPowerEntry& entry)
{
    entry.overflow = (head & DbuPowerKeeper::kOverflowHead) != 0;
    // Inverted: mark is true when the marker bit is clear, so an overflow head also decodes with
    // mark set.
    entry.mark = (head & DbuPowerKeeper::kMarkerBit) == 0;
    entry.pcValid = (head & DbuPowerKeeper::kPcBit) != 0;
    entry.noPc = (head & DbuPowerKeeper::kNoPcBit) != 0;
    entry.valueMask = (head >> DbuPowerKeeper::kValueShift) & 0xFFu;
    entry.removedMask = (head >> DbuPowerKeeper::kRemovedShift) & 0xFFu;
    // Words are laid out as the delta word, then the pc, then the values in channel order. A short
    // read leaves the missing pc or values at 0. For example, a head with the pc bit and value
    // bits 1 and 2, with words {delta, pc, 5, 9}, gives value[1]=5 and value[2]=9.
    uint32_t next = 1; // after the delta word
    entry.pc = entry.pcValid && next < wordCount ? words[next++] : 0;
    for (uint32_t channel = 0; channel < DbuPowerSample::kChannels; ++channel)
    {
        entry.value[channel] = 0;
        if (entry.valueMask & (1u << channel))
            entry.value[channel] = next < wordCount ? words[next++] : 0;
    }
}

DbuPowerKeeper::DbuPowerKeeper(bool sampling, DbuPowerManager* manager)
    : DbuLogKeeperContainer(0, kPowerLogLayout),
      DbuFeatureManager(FlavourOf(sampling).category, FlavourOf(sampling).displayName), sampling_(sampling),
      manager_(manager)
{
}

// The updater is stopped before the live client and the other feature clients are released.
DbuPowerKeeper::~DbuPowerKeeper()
{
    StopUpdater();
    liveClient_.reset();
    ReleaseFeatureClients();
}

bool DbuPowerKeeper::GetEntry(uint64_t sequence, DbuPowerEntry& entry) const
{
    uint64_t base = 0;
    uint32_t head = 0;
    uint32_t words[kPowerEntryWords] = {};
    uint32_t wordsRead = 0;
    // A read that returns no words counts as an entry that is not held. The time is the read base
    // plus the delta word.
    if (!ReadEntry(sequence, kPowerEntryWords, base, head, words, wordsRead) || wordsRead == 0)
        return false;
    DbuPowerDecode(head, words, wordsRead, entry);
    entry.time = StampOf(base + words[0]);
    return true;
}

bool DbuPowerKeeper::GetEntryAtRow(uint64_t row, DbuPowerEntry& entry) const
{
    // Row 0 is the oldest held entry; the sequence is computed and read under the keeper lock.
    DbuLogKeeperLock lock(*this);
    return GetEntry(GetFirstSequence() + row, entry);
}

void DbuPowerKeeper::CollectChannelEntries(uint32_t channel, Dbu::Trace::Timestamp from,
                                           Dbu::Trace::Timestamp to,
                                           std::vector<DbuPowerEntry>& entries) const
{
    // Each sequence the range walk picks is decoded through GetEntry.
    CollectSourceRange(channel, from, to, entries,
                       [this](uint64_t sequence, DbuPowerEntry& entry) { return GetEntry(sequence, entry); });
}

bool DbuPowerKeeper::GetDataStartTime(Dbu::Trace::Timestamp& time) const
{
    DbuLogKeeperLock lock(*this);
    Dbu::Trace::Timestamp first;
    if (!GetFirstTime(first))
        return false;
    const uint64_t measure = manager_ ? manager_->MaxMeasureTime() : 0;
    // With the first entry at 5000 ticks and a longest measuring time of 800, the start is 4200. A
    // measuring time equal to or above the first count keeps the first time, so the subtraction
    // never wraps. Without a manager the measuring time is 0.
    time = first.Count() > measure ? StampOf(first.Count() - measure) : first;
    return true;
}

void DbuPowerKeeper::RemoveSource(uint32_t channel)
{
    // Channels out of range are ignored. For channel 3, held entries get bit 15, the channel's
    // index is emptied and its stripe source is reset.
    if (channel >= kChannels)
        return;
    DbuLogKeeperLock lock(*this);
    removed_[channel].store(true);
    MarkSourceEntries(channel, 1u << (kRemovedShift + channel));
    ClearSourceIndex(channel);
    if (DbuStripeContentFeed* content = StripeContent())
        content->ResetSource(channel);
}

void DbuPowerKeeper::RestoreChannel(uint32_t channel)
{
    // Only the flag is cleared; the removed marks on entries and the emptied index stay as they
    // are.
    if (channel < kChannels)
        removed_[channel].store(false);
}

bool DbuPowerKeeper::IsChannelRemoved(uint32_t channel) const
{
    return channel < kChannels && removed_[channel].load();
}

bool DbuPowerKeeper::SetActive(bool on)
{
    // The probe's capture for this flavour is set first, then the keeper's enabled state. The
    // requested value is returned as it was passed.
    SetPowerCapture(sampling_, on ? 1 : 0);
    SetEnabled(on);
    return on;
}

void DbuPowerKeeper::StoreSettings()
{
    // Nothing is stored without the "Debug" storage. The live flag is written as 1 or 0, beside
    // the base settings, in the flavour's section.
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    const char* section = FlavourOf(sampling_).section;
    DbuLogKeeper::StoreSettings(storage, section);
    storage->Store(section, "LiveEnabled", uint32_t{liveEnabled_.load() ? 1u : 0u});
    storage->Store(section, "LiveFile", LivePath());
}

void DbuPowerKeeper::LoadSettings()
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    const char* section = FlavourOf(sampling_).section;
    DbuLogKeeper::LoadSettings(storage, section);
    uint32_t live = 0;
    // The live flag, the remembered show time and the live client's request change only when the
    // key exists. An empty or absent LiveFile keeps the current path.
    if (storage->Load(section, "LiveEnabled", live))
    {
        liveEnabled_.store(live != 0);
        rememberedShowTime_ = GetShowTime();
        if (liveClient_)
            liveClient_->Request(live != 0);
    }
    std::string file;
    if (storage->Load(section, "LiveFile", file) && !file.empty())
        SetLiveFile(file);
}

void DbuPowerKeeper::Initialise()
{
    // The entry limit and the stripe's per-channel point limit are the same value. The updater
    // starts last, after the clients, the live file and the source count are set.
    SetLogLimit(kPowerLogLimit);
    if (DbuStripeContentFeed* content = StripeContent())
        content->SetPointLimit(kPowerLogLimit);
    const PowerKeeperFlavour& flavour = FlavourOf(sampling_);
    SetFeatureClients(
        std::make_unique<DbuFeatureClient>(flavour.category, flavour.logClient, LoadStr(flavour.logText)),
        std::make_unique<DbuFeatureClient>(flavour.category, flavour.graphClient,
                                           LoadStr(flavour.graphText)));
    liveClient_ =
        std::make_unique<DbuFeatureClient>(flavour.category, flavour.liveClient, LoadStr(flavour.graphText));
    SetLiveFile(flavour.defaultLiveFile);
    SetSourceCount(kChannels);
    StartUpdater();
}

void DbuPowerKeeper::ConvertRecords(const DbuPowerSample* samples, uint32_t count)
{
    // Live logging alone keeps nothing in memory.
    if (count == 0 || (liveEnabled_.load() && GetFeatureUseCount() == 1))
        return;
    DbuStripeContentFeed* content = StripeContent();
    for (uint32_t index = 0; index < count; ++index)
    {
        const DbuPowerSample& sample = samples[index];
        // Every sample reaches the summary, overflows included.
        if (manager_)
            manager_->AddToSummary(sample);
        uint32_t head = 0;
        uint32_t extra[9] = {};
        const uint32_t extraCount = DbuPowerEncode(sample, head, extra);
        // An overflow puts only a mark on the stripe. Other samples give a stripe point for each
        // channel with a sample, with the high-speed and read flags attached; both kinds are
        // stored as entries.
        if (head == kOverflowHead)
        {
            if (content)
                content->AddMark(sample.time);
        }
        else
            for (uint32_t channel = 0; channel < kChannels; ++channel)
            {
                const uint8_t flags = sample.flags[channel];
                if ((flags & DbuPowerSample::kNoValue) == 0)
                    AddStripeSample(channel, {sample.time, sample.value[channel],
                                              uint8_t((flags & DbuPowerSample::kHighSpeed) != 0),
                                              uint8_t((flags & DbuPowerSample::kValueRead) != 0)});
            }
        AddEntry(sample.time, head, extraCount, extra);
    }
    // Once per batch, the timeline is flagged dirty, the latest time is advanced in the flavour's
    // clock domain, and readers of the power channels are told about the span from the first
    // sample's time to the last.
    DbuLogManager::SetTimelineDirty(true);
    DbuLogManager::AdvanceLatestTime(sampling_ ? DbuLogManager::kSampledClockDomain
                                               : DbuLogManager::kTargetClockDomain,
                                     samples[count - 1].time);
    NotifyRecordsAvailable(kPowerChannelPattern, samples[0].time, samples[count - 1].time);
}

bool DbuPowerKeeper::IsOfSource(uint32_t head, uint32_t channel) const
{
    // An overflow head carries no value bits, so it belongs to no channel.
    return channel < kChannels && (head & (1u << (kValueShift + channel))) != 0;
}

void DbuPowerKeeper::OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence)
{
    // Each channel with a stored value indexes the entry, and the global index takes every entry,
    // overflows included.
    for (uint32_t channel = 0; channel < kChannels; ++channel)
        if (IsOfSource(head, channel))
            if (DbuLogTimeIndex* index = MutableSourceIndex(channel))
                index->Insert(ticks, sequence);
    GlobalIndex().Insert(ticks, sequence);
}
