#pragma once
// What a timeline stripe reads of one log: the samples and marks of a time range, the log's
// sources and how they are shown, time lookups in the log, and the log's switches. Times go in
// and out as nanoseconds of the log's clock, except where a Timestamp is named.
//
// A stripe holds Lock() around a run of reads; the content's own lock is taken inside it.
#include "logs/DbuLogManager.h"
#include "logs/DbuStripeContentFeed.h"
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuStripeContentApi
{
public:
    virtual bool IsTargetRunning() const = 0;
    virtual void Lock() const = 0;
    virtual void Unlock() const = 0;
    virtual uint32_t GetLastSourceIndex() const = 0;
    virtual bool HasSource(uint32_t source) const = 0;
    virtual bool GetSourceName(uint32_t source, std::string& name) const = 0;
    virtual bool GetSourceSymbol(uint32_t source, DataLogSymbol& symbol) const = 0;
    virtual bool IsChanged() const = 0;
    virtual void ClearChanged() = 0;
    virtual void SetGraphEnabled(bool on) = 0;
    virtual bool IsGraphEnabled() const = 0;
    virtual bool KeeperRequest(uint32_t request) = 0;
    virtual void GoToCode(uint32_t address) = 0;
    virtual void ClearCodeMark() = 0;
    virtual void SetHexDisplay(uint32_t source, bool hex) = 0;
    virtual bool IsHexDisplay(uint32_t source) const = 0;
    virtual bool GetValueRange(uint32_t source, DbuLogValueStats& range) const = 0;
    virtual std::string GetValueText(uint32_t source, uint32_t value, uint32_t size) const = 0;
    virtual void SetTimelineDirty(bool dirty) = 0;
    virtual bool IsTimelineDirty() const = 0;
    virtual void SetSampledTimelineDirty(bool dirty) = 0;
    virtual bool IsSampledTimelineDirty() const = 0;
    virtual void ClearLog() = 0;
    virtual uint64_t GetOverflowCount() const = 0;
    virtual uint64_t GetFirstSequence() const = 0;
    virtual uint32_t GetEntryCount() const = 0;
    virtual uint32_t GetSourceEntryCount(uint32_t source) const = 0;
    // The marks after `fromNs` up to and including `toNs`.
    virtual void CollectMarks(uint64_t fromNs, uint64_t toNs, std::vector<uint64_t>& marks) const = 0;
    // The source's samples from the one in force at `from` to the first one after `to`;
    // `position` is the first one's place in the source's ring (0 the oldest).
    virtual void CollectSamples(uint32_t source, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                                uint32_t& position, std::vector<DbuStripeSample>& samples) const = 0;
    virtual int GetClockIndex() const = 0;
    virtual std::string GetClockName() const = 0;
    virtual uint64_t GetLatestTime(int domain) const = 0;
    virtual bool GetSourceLastTime(uint32_t source, uint64_t& ns) const = 0;
    virtual bool GetFirstTime(uint64_t& ns) const = 0;
    virtual bool GetLastTime(uint64_t& ns) const = 0;
    virtual bool FindNextTime(uint64_t ns, uint64_t& found, uint64_t& sequence) const = 0;
    virtual bool FindPrevTime(uint64_t ns, uint64_t& found, uint64_t& sequence) const = 0;
    virtual bool FindNextSourceTime(uint32_t source, uint64_t ns, uint64_t& found,
                                    uint64_t& sequence) const = 0;
    virtual bool FindPrevSourceTime(uint32_t source, uint64_t ns, uint64_t& found,
                                    uint64_t& sequence) const = 0;
    virtual ~DbuStripeContentApi() = default;
};
