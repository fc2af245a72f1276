/*
 * Answers the timeline's power-stripe questions for one flavour by forwarding each to that
 * flavour's manager, its probe manager or its keeper. Every method fetches the manager again
 * through GetPowerManager, and answers false, null or an empty string when the manager is absent,
 * so a link stays usable after its manager has gone. GetSample turns a keeper entry into the
 * timeline's sample record, and DbuPowerStripeLinkOf hands out the flavour's link only while a
 * manager exists.
 */
#include "power/DbuPowerStripeLink.h"

#include "logs/DbuStripeContent.h"
#include "power/DbuPowerKeeper.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerProbeManager.h"
#include "power/DbuPowerWindowProvider.h"

DbuPowerManager* DbuPowerStripeLink::Manager() const
{
    // The manager is not cached, so a manager that was destroyed and made again is never reached
    // through an old pointer.
    return GetPowerManager(sampling_);
}

DbuStripeContentApi* DbuPowerStripeLink::StripeContent() const
{
    DbuPowerManager* manager = Manager();
    return manager ? manager->GetStripeContent() : nullptr;
}

DbuLogKeeper* DbuPowerStripeLink::Keeper() const
{
    DbuPowerManager* manager = Manager();
    return manager ? manager->Keeper() : nullptr;
}

bool DbuPowerStripeLink::PcKnown() const
{
    DbuPowerManager* manager = Manager();
    return manager && manager->Probe().PcColumn();
}

bool DbuPowerStripeLink::GetChannelRecord(uint32_t channel, DbuPowerStripeChannel& record) const
{
    DbuPowerManager* manager = Manager();
    DbuPowerChannelInfo info;
    // Fails when there is no manager or the manager has no info for the channel; the record is
    // then left as it was.
    if (!manager || !manager->GetChannelInfo(channel, info))
        return false;
    record.pcSizeInBytes = info.pcSizeInBytes;
    record.measureTime = info.measureTime;
    record.name = info.title;
    record.unit = info.showUnit;
    return true;
}

bool DbuPowerStripeLink::RawToValue(uint32_t channel, uint32_t raw, double& value) const
{
    DbuPowerManager* manager = Manager();
    return manager && manager->Probe().RawToValue(channel, raw, value);
}

bool DbuPowerStripeLink::ValueToRaw(uint32_t channel, double value, uint32_t& raw) const
{
    DbuPowerManager* manager = Manager();
    return manager && manager->Probe().ValueToRaw(channel, value, raw);
}

std::string DbuPowerStripeLink::ValueText(uint32_t channel, uint32_t raw) const
{
    DbuPowerManager* manager = Manager();
    return manager ? manager->FormatChannelValue(channel, raw) : std::string();
}

bool DbuPowerStripeLink::GetSummaryEntry(uint32_t channel, DbuLogValueStats& stats) const
{
    DbuPowerManager* manager = Manager();
    return manager && manager->GetSummaryEntry(channel, stats);
}

bool DbuPowerStripeLink::GetSample(uint64_t sequence, DbuPowerStripeSample& sample) const
{
    DbuPowerManager* manager = Manager();
    DbuPowerEntry entry;
    // A manager without a keeper yields no sample, in the same way as a sequence the keeper no
    // longer holds.
    if (!manager || !manager->Keeper() || !manager->Keeper()->GetEntry(sequence, entry))
        return false;
    sample.time = entry.time;
    // The keeper keeps no exactness of its own: a sample without the producer's marker is the
    // one whose time is not exact, as the summary counts it.
    sample.timeNotExact = entry.mark;
    sample.pcPresent = entry.pcValid;
    sample.pcUnavailable = entry.noPc;
    sample.pc = entry.pc;
    // Removed channels leave the mask: valueMask 0b0101 with removedMask 0b0100 gives channelMask
    // 0b0001.
    sample.channelMask = entry.valueMask & ~entry.removedMask;
    // All kChannels values are copied whatever the mask says; readers go by channelMask to know
    // which of them count.
    for (uint32_t channel = 0; channel < DbuPowerStripeSample::kChannels; ++channel)
        sample.values[channel] = entry.value[channel];
    return true;
}

bool DbuPowerStripeLink::SelectLogRow(int64_t row) const
{
    // False when no list window of the flavour is open; otherwise the row goes through that
    // window's own selection handling.
    DbuPowerWindowProvider* window = DbuPowerWindowProvider::Live(sampling_);
    if (!window)
        return false;
    window->SetSelection(row);
    return true;
}

DbuPowerStripeSource* DbuPowerStripeLinkOf(bool sampling)
{
    // Two links are built on the first call, slot 0 for the log and slot 1 for sampling, and the
    // same addresses are handed out from then on.
    static DbuPowerStripeLink links[2] = {DbuPowerStripeLink(false), DbuPowerStripeLink(true)};
    return GetPowerManager(sampling) ? &links[sampling ? 1 : 0] : nullptr;
}
