#pragma once
// A keeper of test records over any layout, a stripe content that records what it was told,
// and time stamps at given ticks: the fixtures of the log framework's tests.
#include "logs/DbuLogKeeperContainer.h"
#include "logs/DbuLogManager.h"
#include "logs/DbuStripeContentFeed.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A time stamp of the first clock at the given ticks.
inline Dbu::Trace::Timestamp At(uint64_t ticks)
{
    return Dbu::Trace::Timestamp::OfCount(0, ticks);
}

// One test record becomes one entry: its head bits, and one extra word when it has one.
struct TestLogRecord
{
    Dbu::Trace::Timestamp time;
    uint32_t head = 0;
    uint32_t extra = 0;
    bool hasExtra = false;
};

class TestLogKeeper final : public DbuLogKeeperContainer<TestLogRecord>
{
public:
    explicit TestLogKeeper(const DbuLogLayout& layout = kDataSampleLogLayout, int32_t core = 0)
        : DbuLogKeeperContainer(core, layout)
    {
    }
    ~TestLogKeeper() override { StopUpdater(); }

    void SaveToFile() override {}
    void StoreSettings() override {}
    void LoadSettings() override {}
    void Initialise() override { StartUpdater(); }
    std::string Name() const override { return "Test Log"; }

    void Record(bool on) { SetEnabled(on); }
    const DbuLogTimeIndex& Global() { return GlobalIndex(); }
    using DbuLogKeeper::StampOf;

    // Adds one entry of clock 0 at `ticks`, with one extra word (the entry's number) or none.
    bool Add(uint64_t ticks, uint32_t head = 0, bool withExtra = false, uint32_t extra = 0)
    {
        return AddEntry(Dbu::Trace::Timestamp::OfCount(0, ticks), head, withExtra ? 1 : 0, &extra);
    }

    std::atomic<uint32_t> converted{0};

protected:
    void ConvertRecords(const TestLogRecord* records, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            AddEntry(records[i].time, records[i].head, records[i].hasExtra ? 1 : 0, &records[i].extra);
        converted += count;
    }
};

class RecordingStripeFeed final : public DbuStripeContentFeed
{
public:
    void AddSample(uint32_t source, const DbuStripeSample& sample) override
    {
        std::lock_guard lock(mutex);
        samples.push_back({source, sample.time.Count(), sample.value});
    }
    void AddMark(Dbu::Trace::Timestamp time) override
    {
        std::lock_guard lock(mutex);
        marks.push_back(time.Count());
    }
    void TrimBefore(Dbu::Trace::Timestamp time) override
    {
        std::lock_guard lock(mutex);
        trims.push_back(time.Count());
    }
    void ResetSource(uint32_t source) override
    {
        std::lock_guard lock(mutex);
        resets.push_back(source);
    }
    void SetPointLimit(uint32_t limit) override { pointLimit = limit; }

    struct Sample
    {
        uint32_t source;
        uint64_t ticks;
        uint32_t value;
    };
    std::mutex mutex;
    std::vector<Sample> samples;
    std::vector<uint64_t> marks;
    std::vector<uint64_t> trims;
    std::vector<uint32_t> resets;
    std::atomic<uint32_t> pointLimit{0};
};

// A manager of no sources and no windows: the base's own behaviour around a test keeper.
class TestLogManager : public DbuLogManager
{
public:
    explicit TestLogManager(int32_t core = 0) : DbuLogManager(core) { Subscribe(); }
    ~TestLogManager() override { Unsubscribe(); }
    void Shutdown() override {}
    void UpdateLogWindow(bool) override {}
    void UpdateSummaryWindow(bool) override {}
    bool IsSourceInUse(uint32_t) const override { return false; }
    bool GetSourceName(uint32_t, std::string&) const override { return false; }
    bool GetSourceSymbol(uint32_t, DataLogSymbol&) const override { return false; }
    uint64_t GetSummaryTotal() const override { return 0; }
    void ResetSources() override {}
    void OnResetCleared() override {}
    void OnCleared() override {}
    void StoreSettings() override {}
    void LoadSettings() override {}
    std::string GetSourceText(uint32_t) const override { return {}; }
    using DbuLogManager::SetKeeper;
};

// Lets a test push a batch into a started keeper and wait until its updater has taken it:
// the keeper's drain hook counts the batches.
class LogBatchPusher
{
public:
    template <typename Keeper> void Attach(Keeper& keeper)
    {
        keeper.SetDrainHook(
            [this]
            {
                std::lock_guard lock(mutex_);
                ++drained_;
                changed_.notify_all();
            });
    }
    template <typename Record, typename Push>
    void PushAndWait(std::initializer_list<Record> records, const Push& push)
    {
        PushAndWait(std::vector<Record>(records), push);
    }
    template <typename Record, typename Push>
    void PushAndWait(const std::vector<Record>& records, const Push& push)
    {
        auto batch = std::make_unique<Record[]>(records.size());
        std::copy(records.begin(), records.end(), batch.get());
        uint32_t target = 0;
        {
            std::lock_guard lock(mutex_);
            target = drained_ + 1;
        }
        push(std::move(batch), static_cast<uint32_t>(records.size()));
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return drained_ >= target; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t drained_ = 0;
};

// The rows of a saved log after its clock and title lines, each without its time cell.
inline std::vector<std::string> SavedLogRows(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> rows;
    std::string line;
    for (int skipped = 0; skipped < 2 && std::getline(file, line); ++skipped)
    {
    }
    while (std::getline(file, line))
        rows.push_back(line.substr(line.find('\t')));
    file.close();
    std::filesystem::remove(path);
    return rows;
}
