#include "logs/DbuLogManager.h"

#include "logs/DbuHostLogLink.h"
#include "norfra/UxHostLogs.h"
#include "norfra/UxUiQueue.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <ostream>

namespace
{

constexpr int kClockDomainCount = 2;
// The sampled timeline's own clock.
constexpr int kSampledClockIndex = 14;

struct ClockDomains
{
    std::array<std::atomic<uint64_t>, kClockDomainCount> latest{};
    std::array<std::atomic<bool>, kClockDomainCount> dirty{};

    ClockDomains()
    {
        for (std::atomic<uint64_t>& word : latest)
            word.store(Dbu::Trace::Timestamp().Word());
    }
};

ClockDomains& TheClockDomains()
{
    static ClockDomains domains;
    return domains;
}

bool IsClockDomain(int domain)
{
    return domain >= 0 && domain < kClockDomainCount;
}

// Whether `current` is earlier than `offered`; stamps that cannot be compared count as earlier,
// so that the offered time is taken.
bool LatestIsEarlier(Dbu::Trace::Timestamp current, Dbu::Trace::Timestamp offered)
{
    if (current.Source() == offered.Source())
        return current.Count() < offered.Count();
    if (!DbuLogClockTellsTime(current) || !DbuLogClockTellsTime(offered))
        return true;
    return current < offered;
}

} // namespace

// Shared by the manager and the updates it posted: the manager leaves before it goes, under the
// mutex that a running update holds.
struct DbuLogManager::WindowUpdates
{
    // Recursive: a window that updates may ask for the next update.
    std::recursive_mutex mutex;
    DbuLogManager* manager = nullptr;
    bool queued = false;
};

std::string DbuLogCoreSuffix(int32_t core)
{
    return core == 0 ? std::string() : "Core" + std::to_string(core);
}

bool DbuLogClockTellsTime(Dbu::Trace::Timestamp time)
{
    if (!time.IsConvertible())
        return false;
    for (const auto& change : Dbu::Trace::TimepieceRegistry::Instance().Changes(time.Source()))
        if (!(change.frequency > 0) || !std::isfinite(change.frequency))
            return false;
    return true;
}

DbuLogManager::DbuLogManager(int32_t core)
    : core_(core), coreSuffix_(DbuLogCoreSuffix(core)), windowUpdates_(std::make_shared<WindowUpdates>())
{
    windowUpdates_->manager = this;
    TheClockDomains().latest[kSampledClockDomain].store(
        Dbu::Trace::Timestamp::OfCount(kSampledClockIndex, 0).Word());
}

DbuLogManager::~DbuLogManager()
{
    WithdrawFromHost();
    std::lock_guard lock(windowUpdates_->mutex);
    windowUpdates_->manager = nullptr;
}

void DbuLogManager::PublishToHost(const std::string& name, DbuLogKeeper& keeper)
{
    WithdrawFromHost();
    hostName_ = name;
    hostLink_ = std::make_unique<DbuHostLogLink>(keeper);
    UxAddHostLog(hostName_, hostLink_.get());
}

void DbuLogManager::WithdrawFromHost()
{
    if (!hostLink_)
        return;
    UxRemoveHostLog(hostName_, hostLink_.get());
    hostLink_.reset();
}

void DbuLogManager::UpdateWindows(bool full)
{
    UpdateLogWindow(full);
    UpdateSummaryWindow(full);
    SetTimelineDirty(true);
    SetSampledTimelineDirty(true);
}

void DbuLogManager::PostWindowUpdate()
{
    const std::shared_ptr<WindowUpdates> updates = windowUpdates_;
    {
        std::lock_guard lock(updates->mutex);
        if (updates->queued)
            return;
        updates->queued = true;
    }
    UxPostToUiThread(
        [updates]
        {
            std::lock_guard lock(updates->mutex);
            // Cleared first: records that arrive while the windows update post the next one.
            updates->queued = false;
            if (updates->manager)
                updates->manager->UpdateWindows(false);
        });
}

std::string DbuLogTimeText(Dbu::Trace::Timestamp time, bool showTime)
{
    if (showTime && DbuLogClockTellsTime(time))
        return time.ToString(1, 0);
    return time.ToString(0, 0);
}

std::string DbuLogManager::GetTimeText(Dbu::Trace::Timestamp time, bool showTime) const
{
    return DbuLogTimeText(time, showTime);
}

void DbuLogManager::WriteTimeText(std::ostream& stream, Dbu::Trace::Timestamp time, bool showTime) const
{
    stream << GetTimeText(time, showTime);
}

void DbuLogManager::AdvanceLatestTime(int domain, Dbu::Trace::Timestamp time)
{
    if (!IsClockDomain(domain))
        return;
    ClockDomains& domains = TheClockDomains();
    std::atomic<uint64_t>& latest = domains.latest[static_cast<size_t>(domain)];
    uint64_t word = latest.load();
    for (;;)
    {
        const Dbu::Trace::Timestamp current = Dbu::Trace::Timestamp::FromWord(word);
        if (current.IsValid() && !LatestIsEarlier(current, time))
            return;
        if (latest.compare_exchange_weak(word, time.Word()))
            break;
    }
    domains.dirty[static_cast<size_t>(domain)].store(true);
}

Dbu::Trace::Timestamp DbuLogManager::GetLatestTime(int domain)
{
    if (!IsClockDomain(domain))
        return {};
    return Dbu::Trace::Timestamp::FromWord(TheClockDomains().latest[static_cast<size_t>(domain)].load());
}

void DbuLogManager::SetTimelineDirty(bool dirty)
{
    TheClockDomains().dirty[kTargetClockDomain].store(dirty);
}

bool DbuLogManager::IsTimelineDirty()
{
    return TheClockDomains().dirty[kTargetClockDomain].load();
}

void DbuLogManager::SetSampledTimelineDirty(bool dirty)
{
    TheClockDomains().dirty[kSampledClockDomain].store(dirty);
}

bool DbuLogManager::IsSampledTimelineDirty()
{
    return TheClockDomains().dirty[kSampledClockDomain].load();
}
