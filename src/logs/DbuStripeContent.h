#pragma once
// The stripe content of one log: per source a ring of samples, oldest first, and the marks of
// the times the producer lost data. The keeper's updater fills it under the keeper lock and
// trims it when the log drops old entries; stripes read it through DbuStripeContentApi. Its own
// lock is always taken last (keeper, then manager or summary, then this), and it never calls
// out while holding it.
//
// A ring holds at most the point limit; a source's ring grows as its samples come rather than
// claiming the limit's room up front, so a log of many quiet sources stays small.
#include "logs/DbuStripeContentApi.h"
#include "logs/DbuStripeContentFeed.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

class DbuLogKeeper;
class DbuLogManager;

class DbuStripeContent final : public DbuStripeContentApi, public DbuStripeContentFeed
{
public:
    static constexpr uint32_t kDefaultPointLimit = 100000;

    DbuStripeContent(DbuLogManager* manager, DbuLogKeeper* keeper);

    // --- the keeper's and the manager's side
    void AddSample(uint32_t source, const DbuStripeSample& sample) override;
    void AddMark(Dbu::Trace::Timestamp time) override;
    void TrimBefore(Dbu::Trace::Timestamp time) override;
    void ResetSource(uint32_t source) override;
    void SetPointLimit(uint32_t limit) override;
    void RemoveSource(uint32_t source);
    void Clear();
    uint32_t PointLimit() const { return pointLimit_.load(); }
    // Samples the source's ring holds (0 without a ring).
    uint32_t SampleCount(uint32_t source) const;

    // --- the stripes' side
    bool IsTargetRunning() const override;
    void Lock() const override;
    void Unlock() const override;
    uint32_t GetLastSourceIndex() const override;
    bool HasSource(uint32_t source) const override;
    bool GetSourceName(uint32_t source, std::string& name) const override;
    bool GetSourceSymbol(uint32_t source, DataLogSymbol& symbol) const override;
    bool IsChanged() const override;
    void ClearChanged() override;
    void SetGraphEnabled(bool on) override;
    bool IsGraphEnabled() const override;
    bool KeeperRequest(uint32_t request) override;
    void GoToCode(uint32_t address) override;
    void ClearCodeMark() override;
    void SetHexDisplay(uint32_t source, bool hex) override;
    bool IsHexDisplay(uint32_t source) const override;
    bool GetValueRange(uint32_t source, DbuLogValueStats& range) const override;
    std::string GetValueText(uint32_t source, uint32_t value, uint32_t size) const override;
    void SetTimelineDirty(bool dirty) override;
    bool IsTimelineDirty() const override;
    void SetSampledTimelineDirty(bool dirty) override;
    bool IsSampledTimelineDirty() const override;
    void ClearLog() override;
    uint64_t GetOverflowCount() const override;
    uint64_t GetFirstSequence() const override;
    uint32_t GetEntryCount() const override;
    uint32_t GetSourceEntryCount(uint32_t source) const override;
    void CollectMarks(uint64_t fromNs, uint64_t toNs, std::vector<uint64_t>& marks) const override;
    // The marks m with fromNs <= m <= toNs as the stamps they were made with, in time order.
    void CollectMarkStamps(uint64_t fromNs, uint64_t toNs, std::vector<Dbu::Trace::Timestamp>& marks) const;
    void CollectSamples(uint32_t source, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                        uint32_t& position, std::vector<DbuStripeSample>& samples) const override;
    int GetClockIndex() const override;
    std::string GetClockName() const override;
    uint64_t GetLatestTime(int domain) const override;
    bool GetSourceLastTime(uint32_t source, uint64_t& ns) const override;
    bool GetFirstTime(uint64_t& ns) const override;
    bool GetLastTime(uint64_t& ns) const override;
    bool FindNextTime(uint64_t ns, uint64_t& found, uint64_t& sequence) const override;
    bool FindPrevTime(uint64_t ns, uint64_t& found, uint64_t& sequence) const override;
    bool FindNextSourceTime(uint32_t source, uint64_t ns, uint64_t& found, uint64_t& sequence) const override;
    bool FindPrevSourceTime(uint32_t source, uint64_t ns, uint64_t& found, uint64_t& sequence) const override;

private:
    using Ring = std::deque<DbuStripeSample>;

    Dbu::Trace::Timestamp KeeperTime(uint64_t ns) const;

    DbuLogManager* manager_;
    DbuLogKeeper* keeper_;
    std::atomic<bool> changed_{true};
    std::atomic<uint32_t> pointLimit_{kDefaultPointLimit};
    mutable std::mutex mutex_;
    std::map<uint32_t, Ring> rings_;
    std::deque<Dbu::Trace::Timestamp> marks_;
};
