/*
 * Buffers stripe samples per source and a list of mark times for a timeline view, and passes the
 * view's other queries on to a log manager and a log keeper, either of which may be null. The
 * rings and marks share mutex_, while pointLimit_ and changed_ are read and written with load and
 * store outside it. Trimming and collecting binary search by time, so a source's samples and the
 * marks must be added in time order. Times arrive in nanoseconds, become keeper timestamps through
 * the keeper's clock index and are returned as nanoseconds; with no manager or keeper the forwards
 * return false, zero or an empty string.
 */
#include "logs/DbuStripeContent.h"

#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogManager.h"

#include <algorithm>

namespace
{

// Comparator for lower_bound over a ring: true while the sample lies before time.
bool StripeSampleBefore(const DbuStripeSample& sample, Dbu::Trace::Timestamp time)
{
    return sample.time < time;
}

} // namespace

DbuStripeContent::DbuStripeContent(DbuLogManager* manager, DbuLogKeeper* keeper)
    : manager_(manager), keeper_(keeper)
{
}

void DbuStripeContent::AddSample(uint32_t source, const DbuStripeSample& sample)
{
    // Read before locking; a new limit from SetPointLimit trims a ring only when that ring gets
    // its next sample.
    const uint32_t limit = pointLimit_.load();
    std::lock_guard lock(mutex_);
    // A source's ring is created by its first sample.
    Ring& ring = rings_[source];
    ring.push_back(sample);
    // Drops the oldest samples until the ring fits; a limit of 0 leaves the ring empty after every
    // add.
    while (ring.size() > limit)
        ring.pop_front();
}

void DbuStripeContent::AddMark(Dbu::Trace::Timestamp time)
{
    std::lock_guard lock(mutex_);
    marks_.push_back(time);
}

void DbuStripeContent::TrimBefore(Dbu::Trace::Timestamp time)
{
    std::lock_guard lock(mutex_);
    for (auto& [source, ring] : rings_)
    {
        if (ring.empty())
            continue;
        // lower_bound gives the first sample not earlier than time, and everything before it is
        // erased.
        const auto first = std::lower_bound(ring.begin(), ring.end(), time, StripeSampleBefore);
        if (first != ring.begin())
            ring.erase(ring.begin(), first);
        else if (!(time < ring.front().time))
            ring.pop_front();
    }
    // Marks at or before time are dropped: with marks at 5, 10 and 15 and time 10, only 15 is
    // left.
    while (!marks_.empty() && !(time < marks_.front()))
        marks_.pop_front();
}

void DbuStripeContent::ResetSource(uint32_t source)
{
    std::lock_guard lock(mutex_);
    const auto found = rings_.find(source);
    // Swapping with an empty ring frees its storage but keeps the source's key, unlike
    // RemoveSource.
    if (found != rings_.end())
        Ring().swap(found->second);
}

void DbuStripeContent::SetPointLimit(uint32_t limit)
{
    pointLimit_.store(limit);
}

void DbuStripeContent::RemoveSource(uint32_t source)
{
    std::lock_guard lock(mutex_);
    rings_.erase(source);
}

void DbuStripeContent::Clear()
{
    std::lock_guard lock(mutex_);
    for (auto& [source, ring] : rings_)
        Ring().swap(ring);
    marks_.clear();
}

uint32_t DbuStripeContent::SampleCount(uint32_t source) const
{
    std::lock_guard lock(mutex_);
    const auto found = rings_.find(source);
    // An unknown source counts as 0.
    return found == rings_.end() ? 0 : static_cast<uint32_t>(found->second.size());
}

void DbuStripeContent::CollectMarks(uint64_t fromNs, uint64_t toNs, std::vector<uint64_t>& marks) const
{
    // An inverted range returns before the lock and leaves marks as the caller passed it.
    if (toNs < fromNs)
        return;
    std::lock_guard lock(mutex_);
    marks.clear();
    // The marks are in time order, and so are their times in nanoseconds.
    auto mark =
        std::upper_bound(marks_.begin(), marks_.end(), fromNs,
                         [](uint64_t ns, Dbu::Trace::Timestamp each) { return ns < each.ToNanoseconds(); });
    // upper_bound skips a mark at exactly fromNs: marks at 10, 20 and 30 ns with the range 10 to
    // 30 give 20 and 30.
    for (; mark != marks_.end(); ++mark)
    {
        const uint64_t ns = mark->ToNanoseconds();
        if (ns > toNs)
            break;
        marks.push_back(ns);
    }
}

void DbuStripeContent::CollectMarkStamps(uint64_t fromNs, uint64_t toNs,
                                         std::vector<Dbu::Trace::Timestamp>& marks) const
{
    marks.clear();
    if (toNs < fromNs)
        return;
    std::lock_guard lock(mutex_);
    auto mark =
        std::lower_bound(marks_.begin(), marks_.end(), fromNs,
                         [](Dbu::Trace::Timestamp each, uint64_t ns) { return each.ToNanoseconds() < ns; });
    // Here lower_bound keeps a mark at exactly fromNs, so the same marks and range give 10, 20 and
    // 30; the output is cleared even for an inverted range.
    for (; mark != marks_.end() && mark->ToNanoseconds() <= toNs; ++mark)
        marks.push_back(*mark);
}

void DbuStripeContent::CollectSamples(uint32_t source, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                                      uint32_t& position, std::vector<DbuStripeSample>& samples) const
{
    std::lock_guard lock(mutex_);
    samples.clear();
    const auto found = rings_.find(source);
    // position is left untouched when nothing is returned.
    if (found == rings_.end() || found->second.empty() || to < from)
        return;
    const Ring& ring = found->second;
    auto sample = std::lower_bound(ring.begin(), ring.end(), from, StripeSampleBefore);
    // Steps back one so the last sample before from is included when there is one.
    if (sample != ring.begin())
        --sample;
    // The ring index of the first sample returned.
    position = static_cast<uint32_t>(sample - ring.begin());
    for (; sample != ring.end(); ++sample)
    {
        samples.push_back(*sample);
        // The first sample after to is pushed before the loop stops: samples at 5, 10, 15, 20 and
        // 25 with from 12 and to 18 give 10, 15 and 20, with position 1.
        if (to < sample->time)
            break;
    }
}

Dbu::Trace::Timestamp DbuStripeContent::KeeperTime(uint64_t ns) const
{
    // Without a keeper the clock index is DbuLogKeeper::kNoClock.
    return Dbu::Trace::Timestamp::FromNanoseconds(GetClockIndex(), ns);
}

// --- what forwards to the manager and the keeper

bool DbuStripeContent::IsTargetRunning() const
{
    return manager_ && manager_->IsRunning();
}

void DbuStripeContent::Lock() const
{
    if (keeper_)
        keeper_->Lock();
}

void DbuStripeContent::Unlock() const
{
    if (keeper_)
        keeper_->Unlock();
}

uint32_t DbuStripeContent::GetLastSourceIndex() const
{
    return keeper_ ? keeper_->GetLastSourceIndex() : 0;
}

bool DbuStripeContent::HasSource(uint32_t source) const
{
    return manager_ && manager_->HasSource(source);
}

bool DbuStripeContent::GetSourceName(uint32_t source, std::string& name) const
{
    return manager_ && manager_->GetSourceName(source, name);
}

bool DbuStripeContent::GetSourceSymbol(uint32_t source, DataLogSymbol& symbol) const
{
    return manager_ && manager_->GetSourceSymbol(source, symbol);
}

bool DbuStripeContent::IsChanged() const
{
    // Counts as changed when either its own flag or the manager's flag is set.
    return changed_.load() || (manager_ && manager_->IsChanged());
}

void DbuStripeContent::ClearChanged()
{
    changed_.store(false);
    if (manager_)
        manager_->ClearChanged();
}

void DbuStripeContent::SetGraphEnabled(bool on)
{
    if (keeper_)
        keeper_->SetGraphEnabled(on);
    // Turning the graph on marks the content changed; turning it off clears its own flag.
    changed_.store(on);
}

bool DbuStripeContent::IsGraphEnabled() const
{
    return keeper_ && keeper_->IsGraphEnabled();
}

bool DbuStripeContent::KeeperRequest(uint32_t request)
{
    return keeper_ && keeper_->ForwardRequest(request);
}

void DbuStripeContent::GoToCode(uint32_t /*address*/)
{
    // No source editor is linked to the logs in this host.
}

void DbuStripeContent::ClearCodeMark() {}

void DbuStripeContent::SetHexDisplay(uint32_t source, bool hex)
{
    if (manager_)
        manager_->SetHexDisplay(source, hex);
}

bool DbuStripeContent::IsHexDisplay(uint32_t source) const
{
    return manager_ && manager_->IsHexDisplay(source);
}

bool DbuStripeContent::GetValueRange(uint32_t source, DbuLogValueStats& range) const
{
    return manager_ && manager_->GetValueRange(source, range);
}

std::string DbuStripeContent::GetValueText(uint32_t source, uint32_t value, uint32_t size) const
{
    return manager_ ? manager_->GetValueText(source, value, size) : std::string();
}

void DbuStripeContent::SetTimelineDirty(bool dirty)
{
    // These dirty flags are static on DbuLogManager, so they are shared by every instance and work
    // even when manager_ is null.
    DbuLogManager::SetTimelineDirty(dirty);
}

bool DbuStripeContent::IsTimelineDirty() const
{
    return DbuLogManager::IsTimelineDirty();
}

void DbuStripeContent::SetSampledTimelineDirty(bool dirty)
{
    DbuLogManager::SetSampledTimelineDirty(dirty);
}

bool DbuStripeContent::IsSampledTimelineDirty() const
{
    return DbuLogManager::IsSampledTimelineDirty();
}

void DbuStripeContent::ClearLog()
{
    if (manager_)
        manager_->Clear();
}

uint64_t DbuStripeContent::GetOverflowCount() const
{
    return manager_ ? manager_->GetSummaryTotal() : 0;
}

uint64_t DbuStripeContent::GetFirstSequence() const
{
    return keeper_ ? keeper_->GetFirstSequence() : 0;
}

uint32_t DbuStripeContent::GetEntryCount() const
{
    return keeper_ ? keeper_->GetEntryCount() : 0;
}

uint32_t DbuStripeContent::GetSourceEntryCount(uint32_t source) const
{
    return keeper_ ? keeper_->GetSourceEntryCount(source) : 0;
}

int DbuStripeContent::GetClockIndex() const
{
    return keeper_ ? keeper_->GetClockIndex() : DbuLogKeeper::kNoClock;
}

std::string DbuStripeContent::GetClockName() const
{
    return keeper_ ? keeper_->GetClockName() : std::string();
}

uint64_t DbuStripeContent::GetLatestTime(int domain) const
{
    // Static as well, so it answers even without a manager.
    return DbuLogManager::GetLatestTime(domain).ToNanoseconds();
}

bool DbuStripeContent::GetSourceLastTime(uint32_t source, uint64_t& ns) const
{
    Dbu::Trace::Timestamp time;
    // ns is written only on success.
    if (!keeper_ || !keeper_->GetSourceLastTime(source, time))
        return false;
    ns = time.ToNanoseconds();
    return true;
}

bool DbuStripeContent::GetFirstTime(uint64_t& ns) const
{
    Dbu::Trace::Timestamp time;
    if (!keeper_ || !keeper_->GetFirstTime(time))
        return false;
    ns = time.ToNanoseconds();
    return true;
}

bool DbuStripeContent::GetLastTime(uint64_t& ns) const
{
    Dbu::Trace::Timestamp time;
    if (!keeper_ || !keeper_->GetLastTime(time))
        return false;
    ns = time.ToNanoseconds();
    return true;
}

bool DbuStripeContent::FindNextTime(uint64_t ns, uint64_t& found, uint64_t& sequence) const
{
    Dbu::Trace::Timestamp time;
    // ns becomes a timestamp on the keeper's clock; found is written only when the keeper finds an
    // entry.
    if (!keeper_ || !keeper_->FindNextEntry(KeeperTime(ns), time, sequence))
        return false;
    found = time.ToNanoseconds();
    return true;
}

bool DbuStripeContent::FindPrevTime(uint64_t ns, uint64_t& found, uint64_t& sequence) const
{
    Dbu::Trace::Timestamp time;
    if (!keeper_ || !keeper_->FindPrevEntry(KeeperTime(ns), time, sequence))
        return false;
    found = time.ToNanoseconds();
    return true;
}

bool DbuStripeContent::FindNextSourceTime(uint32_t source, uint64_t ns, uint64_t& found,
                                          uint64_t& sequence) const
{
    Dbu::Trace::Timestamp time;
    // Same conversion as FindNextTime, with the source passed on to the keeper.
    if (!keeper_ || !keeper_->FindNextSourceEntry(source, KeeperTime(ns), time, sequence))
        return false;
    found = time.ToNanoseconds();
    return true;
}

bool DbuStripeContent::FindPrevSourceTime(uint32_t source, uint64_t ns, uint64_t& found,
                                          uint64_t& sequence) const
{
    Dbu::Trace::Timestamp time;
    if (!keeper_ || !keeper_->FindPrevSourceEntry(source, KeeperTime(ns), time, sequence))
        return false;
    found = time.ToNanoseconds();
    return true;
}
