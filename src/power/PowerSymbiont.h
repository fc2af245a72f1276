#pragma once
// The power columns of the function profiler: while the profiler samples the program counter,
// each function row shows the values of one power channel measured while the function ran (how
// many, their share of all values, mean, smallest and largest).
//
// The profiler owns the symbiont and each row owns its sampler; the samplers' statistics live in
// records the symbiont and the rows share, under the symbiont's one lock, so that the polling
// thread that adds values, the user-interface thread that reads the cells and sorts, and the
// profiler's snapshots never see a half-updated record, and a row or a symbiont that goes leaves
// nothing dangling behind it. Its feature client holds the power log's capture on while the
// columns are wanted.
#include "power/DbuPowerKeeper.h"
#include "profiling/DbuSamplingSymbiont.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DbuFeatureClient;

// One row's statistics of the symbiont's channel.
struct PowerSamplerStats
{
    uint32_t count = 0;
    uint32_t min = 0xFFFFFFFF;
    uint32_t max = 0;
    uint64_t sum = 0;
    double mean = 0.0;

    void Add(uint32_t value);
};

class PowerSymbiont final : public DbuSamplingSymbiont
{
public:
    // The record a row's sampler and the symbiont share.
    struct Slot
    {
        uint32_t start = 0;
        uint32_t end = 0;
        PowerSamplerStats live;
        PowerSamplerStats saved;
    };
    // What the symbiont and its samplers share: the lock, the grand totals, the name. The grand
    // totals are the sums of the live (and the saved) values of the rows that are there, which
    // each row's share is taken of.
    struct Shared
    {
        mutable std::mutex mutex;
        uint64_t grandTotal = 0;
        uint64_t savedTotal = 0;
        std::string name = "mA";
        bool shown = false;
        std::vector<std::weak_ptr<Slot>> slots;
    };

    explicit PowerSymbiont(uint32_t channel);
    ~PowerSymbiont() override;
    PowerSymbiont(const PowerSymbiont&) = delete;
    PowerSymbiont& operator=(const PowerSymbiont&) = delete;

    // DbuSamplingSymbiont
    std::unique_ptr<DbuSymbiontData> MakeAccumulator(uint32_t start, uint32_t end) override;
    void AddColumns(std::vector<DbuProfilingColumn>& columns) override;
    // Column 0 count, 1 share (by sum), 2 mean, 3 minimum, 4 maximum; `largestFirst` puts the
    // largest first. Null for any other column.
    const DbuProfilerDataLess* GetSortLess(int32_t column, bool largestFirst) override;
    void SetOn(bool on) override;
    bool IsOn() const override;
    std::wstring DisplayName() const override;
    // The profiler's time range: the power log's entries of the channel from `start` to `end`
    // (time stamp words) counted as the live statistics.
    void SetTimeRange(uint64_t start, uint64_t end) override;
    void Clear() override;
    void Save() override;
    void Restore() override;
    void Swap() override;

    // The channel's title, the columns' unit text.
    void SetName(const std::string& name);
    std::string Name() const;
    // The channel the columns follow: the probe's choice, known once it described its channels.
    uint32_t Channel() const { return channel_.load(); }
    void SetChannel(uint32_t channel) { channel_.store(channel); }
    // Adds a value to the row whose range holds `pc`, or to the "other" row (`noPc`, or no
    // row's range holds it). Nothing while no row asked for a sampler.
    void AddValue(bool noPc, uint32_t pc, uint32_t value);
    uint64_t GrandTotal() const;

    // Symbionts alive in the process: each is deleted with its profiler attachment.
    static int LiveCount();

private:
    // Under the lock: the slot of the row holding `pc` (the "other" row's for `noPc`), or null.
    std::shared_ptr<Slot> FindSlotLocked(bool noPc, uint32_t pc);

    std::atomic<uint32_t> channel_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<DbuFeatureClient> client_;
};

// A row's sampler: its cells and its statistics.
class PowerSampler final : public DbuSymbiontData
{
public:
    PowerSampler(std::shared_ptr<PowerSymbiont::Shared> shared, std::shared_ptr<PowerSymbiont::Slot> slot);
    // The row goes (the profile's rows are made anew: another program, profiling switched off):
    // its values leave the grand totals with it.
    ~PowerSampler() override;
    PowerSampler(const PowerSampler&) = delete;
    PowerSampler& operator=(const PowerSampler&) = delete;

    // Count, share of the grand total ("-" while it is 0), mean, minimum, maximum ("-" while
    // the row has no value).
    void AppendCells(std::vector<std::string>& cells, uint64_t totalSamples, bool bars) const override;
    PowerSamplerStats Stats() const;
    void Add(uint32_t value);
    void Reset();

private:
    std::shared_ptr<PowerSymbiont::Shared> shared_;
    std::shared_ptr<PowerSymbiont::Slot> slot_;
};
