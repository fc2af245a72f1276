// Data sampling: the sampler's passes on a stepped clock, its thread, the manager's set-up list,
// slots and settings, the keeper's entries, summary and DataSample.log, and the list and set-up
// windows, over a memory the test scripts.
#include "../common/ZelOwnProcess.h"
#include "DriverTestSupport.h"

#include "firmware/ZelFirmwarePaths.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"

#include "logs/DbuStripeContent.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "power/DbuDataSampleManager.h"
#include "power/DbuDataSampleSetupWindowProvider.h"
#include "power/DbuDataSampleTexts.h"
#include "power/DbuDataSampleWindowProvider.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace
{

// A clock the test steps; its pause between passes, when gated, waits until the test lets the
// next pass run.
class SteppedSampleClock final : public DbuDataSampleClock
{
public:
    explicit SteppedSampleClock(bool gated = false) : gated_(gated) {}

    double NowMs() override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void Sleep(uint32_t milliseconds) override
    {
        std::unique_lock lock(mutex_);
        now_ += milliseconds;
        ++passes_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !gated_ || allowed_ > 0 || open_; });
        if (allowed_ > 0)
            --allowed_;
    }
    void Advance(double milliseconds)
    {
        std::lock_guard lock(mutex_);
        now_ += milliseconds;
    }
    // Lets `count` more passes run and waits until they have.
    void RunPasses(uint32_t count)
    {
        std::unique_lock lock(mutex_);
        const uint64_t target = passes_ + count;
        allowed_ += count;
        changed_.notify_all();
        changed_.wait(lock, [&] { return passes_ >= target; });
    }
    // Waits for the thread's first pause.
    void WaitForPass()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return passes_ > 0; });
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    double now_ = 1000;
    uint64_t passes_ = 0;
    uint32_t allowed_ = 0;
    bool gated_;
    bool open_ = false;
};

// Target memory by address; reads of an address in `failing` fail.
struct ScriptedSampleMemory
{
    std::mutex mutex;
    std::map<uint64_t, uint32_t> values;
    std::vector<uint64_t> failing;
    uint32_t reads = 0;

    DbuDataSampleReader Reader()
    {
        return [this](const DkLocation& at, uint32_t size, uint32_t& value) -> int16_t
        {
            std::lock_guard lock(mutex);
            ++reads;
            for (const uint64_t address : failing)
                if (address == at.address)
                    return -1;
            value = values[at.address] & (size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1u);
            return 0;
        };
    }
    void Set(uint64_t address, uint32_t value)
    {
        std::lock_guard lock(mutex);
        values[address] = value;
    }
};

DkLocation SampleAt(uint64_t address)
{
    return DkLocation{0, 0, address};
}

// The sampler alone, its records collected.
struct SamplerRig
{
    SteppedSampleClock* clock = new SteppedSampleClock();
    ScriptedSampleMemory memory;
    DbuDataSampler sampler{std::unique_ptr<DbuDataSampleClock>(clock), memory.Reader()};
    std::mutex mutex;
    std::vector<DbuDataSample> records;

    SamplerRig()
    {
        sampler.SetSink(
            [this](const DbuDataSample& record)
            {
                std::lock_guard lock(mutex);
                records.push_back(record);
            });
    }
    // Passes 10 ms apart, as the thread makes them.
    void Passes(int count)
    {
        for (int pass = 0; pass < count; ++pass)
        {
            sampler.RunPass();
            clock->Advance(10);
        }
    }
    std::vector<DbuDataSample> Taken()
    {
        std::lock_guard lock(mutex);
        return std::exchange(records, {});
    }
};

uint64_t StampMs(const DbuDataSample& record)
{
    return record.time.Count() / 1000;
}

TEST(DataSampler, PeriodsOfTenAndTwentyReadSlotOneEverySecondPassOnTheSamplingClock)
{
    SamplerRig rig;
    rig.memory.Set(0x100, 7);
    rig.memory.Set(0x200, 9);
    ASSERT_TRUE(rig.sampler.SetSlot(0, SampleAt(0x100), 4, 10));
    ASSERT_TRUE(rig.sampler.SetSlot(1, SampleAt(0x200), 2, 20));
    rig.sampler.SetEnabled(true);
    rig.clock->Advance(3.7); // the run time starts with the target, not with the process
    rig.sampler.OnTargetStarted();
    rig.Passes(6);
    const std::vector<DbuDataSample> records = rig.Taken();
    ASSERT_EQ(records.size(), 6u);
    for (size_t pass = 0; pass < records.size(); ++pass)
    {
        EXPECT_EQ(records[pass].time.Source(), DbuDataSampler::kClockIndex);
        EXPECT_EQ(records[pass].time.Count(), pass * 10 * 1000) << "whole ms x 1000, pass " << pass;
        EXPECT_EQ(records[pass].status[0], DbuDataSample::kValid);
        EXPECT_EQ(records[pass].value[0], 7u);
        EXPECT_EQ(records[pass].status[1], pass % 2 == 0 ? DbuDataSample::kValid : DbuDataSample::kNotRead)
            << "pass " << pass;
        EXPECT_EQ(records[pass].status[2], DbuDataSample::kNotRead);
    }
}

TEST(DataSampler, HaltingGivesOneHaltRecordAtTheRunTimeAndTheHaltedIntervalIsNotCounted)
{
    SamplerRig rig;
    rig.sampler.SetEnabled(true);
    rig.sampler.OnTargetStarted();
    rig.clock->Advance(25.4);
    rig.sampler.OnTargetStopped();
    EXPECT_TRUE(rig.Taken().empty()) << "no halt record without a used slot";
    rig.clock->Advance(500);
    ASSERT_TRUE(rig.sampler.SetSlot(0, SampleAt(0x100), 1, 10));
    rig.sampler.OnTargetStarted();
    rig.clock->Advance(4.9);
    rig.sampler.OnTargetStopped();
    rig.sampler.OnTargetStopped(); // a second report of the same halt
    std::vector<DbuDataSample> records = rig.Taken();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].IsHalt());
    EXPECT_EQ(StampMs(records[0]), 30u) << "25.4 ms, then 4.9 ms more run time";
    // Halted, nothing is read whatever the periods.
    rig.clock->Advance(100);
    EXPECT_FALSE(rig.sampler.RunPass());
    EXPECT_EQ(rig.memory.reads, 0u);
    rig.sampler.OnTargetStarted();
    rig.sampler.RunPass();
    records = rig.Taken();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(StampMs(records[0]), 30u) << "the run time goes on from the halt";
}

TEST(DataSampler, AFailedReadOrAWidthItCannotReadMarksOnlyThatSlot)
{
    SamplerRig rig;
    const uint64_t addresses[] = {0x100, 0x104, 0x108, 0x10C};
    for (uint32_t slot = 0; slot < 4; ++slot)
        rig.memory.Set(addresses[slot], 0x11223344u * (slot + 1));
    rig.memory.failing = {0x108};
    ASSERT_TRUE(rig.sampler.SetSlot(0, SampleAt(0x100), 8, 10));
    ASSERT_TRUE(rig.sampler.SetSlot(1, SampleAt(0x104), 1, 10));
    ASSERT_TRUE(rig.sampler.SetSlot(2, SampleAt(0x108), 4, 10));
    ASSERT_TRUE(rig.sampler.SetSlot(3, SampleAt(0x10C), 2, 10));
    rig.sampler.SetEnabled(true);
    rig.sampler.OnTargetStarted();
    rig.Passes(1);
    const std::vector<DbuDataSample> records = rig.Taken();
    ASSERT_EQ(records.size(), 1u);
    const struct
    {
        uint8_t status;
        uint32_t value;
    } expected[] = {{DbuDataSample::kFailed, 0},
                    {DbuDataSample::kValid, 0x88},
                    {DbuDataSample::kFailed, 0},
                    {DbuDataSample::kValid, 0xCD10}};
    for (uint32_t slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ(records[0].status[slot], expected[slot].status) << "slot " << slot;
        EXPECT_EQ(records[0].value[slot], expected[slot].value) << "slot " << slot;
    }
}

TEST(DataSampler, SwitchingOnWhileRunningAndResettingNeverTakeTheTimeBackwards)
{
    SamplerRig rig;
    ASSERT_TRUE(rig.sampler.SetSlot(0, SampleAt(0x100), 4, 10));
    rig.sampler.OnTargetStarted();
    rig.clock->Advance(50);
    rig.sampler.SetEnabled(true);
    rig.Passes(2);
    rig.sampler.SetEnabled(false);
    rig.clock->Advance(30);
    rig.sampler.SetEnabled(true);
    rig.Passes(1);
    std::vector<DbuDataSample> records = rig.Taken();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(StampMs(records[0]), 50u);
    EXPECT_EQ(StampMs(records[1]), 60u);
    EXPECT_EQ(StampMs(records[2]), 100u) << "switched on again, the run time goes on";
    // A reset restarts the run time at 0; each slot is due one period later.
    rig.sampler.ResetClock();
    EXPECT_FALSE(rig.sampler.RunPass());
    rig.clock->Advance(10);
    rig.sampler.RunPass();
    records = rig.Taken();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(StampMs(records[0]), 10u);
}

TEST(DataSampler, TheThreadPassesOnItsClockUntilStopped)
{
    auto* clock = new SteppedSampleClock(true);
    ScriptedSampleMemory memory;
    memory.Set(0x100, 5);
    DbuDataSampler sampler(std::unique_ptr<DbuDataSampleClock>(clock), memory.Reader());
    std::mutex mutex;
    std::vector<DbuDataSample> records;
    sampler.SetSink(
        [&](const DbuDataSample& record)
        {
            std::lock_guard lock(mutex);
            records.push_back(record);
        });
    ASSERT_TRUE(sampler.SetSlot(0, SampleAt(0x100), 4, 10));
    sampler.SetEnabled(true);
    sampler.OnTargetStarted();
    sampler.StartThread();
    clock->WaitForPass();
    clock->RunPasses(3);
    sampler.OnTargetStopped();
    clock->Open();
    sampler.StopThread();
    EXPECT_FALSE(sampler.IsThreadRunning());
    std::lock_guard lock(mutex);
    ASSERT_EQ(records.size(), 5u) << "four passes and the halt";
    for (size_t index = 0; index < 4; ++index)
        EXPECT_EQ(StampMs(records[index]), index * 10);
    EXPECT_TRUE(records[4].IsHalt());
    EXPECT_EQ(StampMs(records[4]), 40u);
}

// The one manager as a session makes it, over a stepped clock and a scripted memory, its keeper's
// updater watched. The project's settings are open and empty.
class DataSampleRig : public testing::Test
{
protected:
    void SetUp() override
    {
        storage = &UxPersistentStorage::Open("Debug");
        storage->ReplaceFromText("");
        UseDriverTexts();
        ShownMessages::Instance().Clear();
    }
    void TearDown() override
    {
        DestroyDataSampleManager();
        UxPumpUiQueue();
        DbuLogManager::ResetLatestCounts();
        UxPersistentStorage::Close("Debug");
    }

    void Make(DbuDataSampleValidator* validator = nullptr)
    {
        DbuDataSampleManagerParts parts;
        clock = new SteppedSampleClock();
        parts.clock.reset(clock);
        parts.reader = memory.Reader();
        parts.keeperDrained = [this]
        {
            std::lock_guard lock(mutex);
            ++drained;
            changed.notify_all();
        };
        api = CreateDataSampleManager(validator, std::move(parts));
        manager = GetDataSampleManager();
    }
    // Made, recording, the target running.
    void MakeRecording()
    {
        Make();
        manager->Keeper()->SetLogEnabled(true);
        manager->OnNotify(1);
    }
    // The entry at `address` of `size` bytes; sampled when asked.
    int32_t Add(const std::string& expression, uint64_t address, bool active, int32_t size = 4,
                bool isSigned = false)
    {
        DbuDataSampleSetupEntry entry;
        entry.expression = expression;
        entry.location = SampleAt(address);
        entry.size = size;
        entry.isSigned = isSigned;
        entry.active = active;
        int32_t key = -1;
        manager->AddSetupEntry(entry, key);
        return key;
    }
    // One pass of the sampler, 10 ms later, and the keeper's conversion of what it handed over.
    void Pass()
    {
        manager->Sampler().RunPass();
        clock->Advance(10);
        WaitForKeeper();
    }
    void Halt()
    {
        manager->OnNotify(0);
        WaitForKeeper();
    }
    // The drain hook notifies after each fragment, once the keeper no longer counts it.
    void WaitForKeeper()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return manager->Keeper()->PendingFragments() == 0; });
    }
    std::string Warnings() { return ShownMessages::Instance().All(); }

    UxPersistentStorage* storage = nullptr;
    SteppedSampleClock* clock = nullptr;
    ScriptedSampleMemory memory;
    DbuDataSampleManagerApi* api = nullptr;
    DbuDataSampleManager* manager = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t drained = 0;
};

TEST_F(DataSampleRig, SettingsKeepEachEntryAsExpressionAndSetupText)
{
    ZEL_IN_OWN_PROCESS();
    Make();
    DbuDataSampleSetupEntry entry;
    entry.expression = "x";
    entry.location = SampleAt(0x20000000);
    entry.size = 4;
    entry.period = 20;
    entry.active = true;
    int32_t key = -1;
    ASSERT_TRUE(manager->AddSetupEntry(entry, key));
    EXPECT_EQ(key, 0);
    Add("y", 0x20000004, false);
    DbuDataSampleSetupEntry broken;
    broken.expression = "z(";
    broken.invalid = true;
    broken.period = 30;
    manager->AddSetupEntry(broken, key);
    manager->SetHexDisplay(static_cast<uint32_t>(Add("w", 0x20000008, false)), true);
    manager->StoreSettings();
    const struct
    {
        const char* key;
        const char* text;
    } stored[] = {{"expr0", "x"},  {"setup0", "1 20 0"}, {"expr1", "y"}, {"setup1", "0 10 0"},
                  {"expr2", "z("}, {"setup2", "1 10 0"}, {"expr3", "w"}, {"setup3", "0 10 1"}};
    for (const auto& row : stored)
    {
        std::string text;
        EXPECT_TRUE(storage->Load("DataSample", row.key, text)) << row.key;
        EXPECT_EQ(text, row.text) << row.key;
    }
}

TEST_F(DataSampleRig, AFifthActivationOrOneBeyondTheMaximumIsRefusedWithTheWarning)
{
    ZEL_IN_OWN_PROCESS();
    Make();
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(Add("v" + std::to_string(index), 0x100 + 4 * index, true), index);
    const int32_t fifth = Add("v4", 0x200, true);
    EXPECT_EQ(fifth, 8) << "kept after the four made before it, not sampled";
    EXPECT_FALSE(manager->IsSourceActive(static_cast<uint32_t>(fifth)));
    EXPECT_NE(Warnings().find((ResFormat(DbuDataSampleText::kTooManySampled) % "4").Str()), std::string::npos)
        << Warnings();
    // Switching one off frees its slot, and the lowest free slot is taken again.
    int32_t newKey = -1;
    ASSERT_TRUE(manager->SetEntryActive(1, false, newKey));
    EXPECT_EQ(newKey, 9);
    ASSERT_TRUE(manager->SetEntryActive(fifth, true, newKey));
    EXPECT_EQ(newKey, 1);
    // A lower maximum refuses the next activation and leaves the sampled entries be.
    api->SetMaxSampled(0);
    api->SetMaxSampled(5);
    api->SetMaxSampled(2);
    ShownMessages::Instance().Clear();
    EXPECT_FALSE(manager->SetEntryActive(9, true, newKey));
    EXPECT_EQ(newKey, 9);
    EXPECT_NE(Warnings().find((ResFormat(DbuDataSampleText::kTooManySampled) % "2").Str()),
              std::string::npos);
    EXPECT_EQ(manager->GetUsedSlotCount(), 4u);
    std::vector<DbuDataSampleLocation> locations;
    api->GetSampledLocations(locations);
    ASSERT_EQ(locations.size(), 4u);
    EXPECT_EQ(locations[1].address, 0x200u);
    EXPECT_EQ(locations[1].size, 4u);
}

class RefusingValidator final : public DbuDataSampleValidator
{
public:
    bool IsSamplingAllowed(const DbuDataSampleLocation& location, std::string& reason) override
    {
        asked.push_back(location);
        reason = " (flash)";
        return false;
    }
    std::vector<DbuDataSampleLocation> asked;
};

TEST_F(DataSampleRig, TheValidatorsRefusalKeepsTheEntryUnsampledAndSaysWhy)
{
    ZEL_IN_OWN_PROCESS();
    RefusingValidator validator;
    Make(&validator);
    EXPECT_EQ(Add("g_table", 0x08000100, true, 2), 4);
    ASSERT_EQ(validator.asked.size(), 1u);
    EXPECT_EQ(validator.asked[0].address, 0x08000100u);
    EXPECT_EQ(validator.asked[0].size, 2u);
    EXPECT_NE(Warnings().find("Data sampling for 'g_table' not allowed by the driver. Silly driver! (flash)"),
              std::string::npos)
        << Warnings();
    EXPECT_EQ(manager->GetUsedSlotCount(), 0u);
}

TEST_F(DataSampleRig, QueriesOfAbsentKeysAnswerWithoutAddingEntries)
{
    ZEL_IN_OWN_PROCESS();
    Make();
    EXPECT_TRUE(manager->IsHexDisplay(7));
    EXPECT_FALSE(manager->IsSourceSigned(7));
    EXPECT_EQ(manager->GetSourceSize(7), 0u);
    EXPECT_FALSE(manager->IsSourceInUse(7));
    EXPECT_EQ(manager->GetSetupEntryCount(), 0u);
    DbuDataSampleSetupEntry entry;
    EXPECT_FALSE(manager->GetSetupEntry(7, entry));
    EXPECT_FALSE(manager->RemoveEntry(7));
    EXPECT_FALSE(manager->SetEntryPeriod(7, 20));
}

TEST_F(DataSampleRig, TheLogKeepsReadsFailuresHaltsAndRemovedSlotsAsDataSampleLogShowsThem)
{
    ZEL_IN_OWN_PROCESS();
    MakeRecording();
    memory.Set(0x100, 0xFF);
    memory.Set(0x104, 0x1234);
    Add("level", 0x100, true, 1, true);
    Add("word", 0x104, true, 2);
    manager->SetHexDisplay(1, true);
    Pass();
    memory.failing = {0x100};
    Pass();
    memory.failing.clear();
    memory.Set(0x100, 0x05);
    Pass();
    Halt();
    DbuLogValueStats stats;
    ASSERT_TRUE(manager->GetSummaryEntry(0, stats));
    EXPECT_TRUE(stats.valid);
    EXPECT_EQ(stats.minimum, -1) << "a signed byte of 0xFF";
    EXPECT_EQ(stats.maximum, 5);
    EXPECT_EQ(manager->GetSummaryTotal(), 1u) << "the halt mark";

    const std::string path = testing::TempDir() + "DataSampleTest.log";
    ASSERT_TRUE(manager->Keeper()->WriteDataSampleLog(path));
    const std::string time = LoadStr(DbuDataSampleText::kTimeUnit);
    const std::string halt = LoadStr(DbuDataSampleText::kHaltMark);
    std::ostringstream expected;
    expected << "Data sampling clock\n"
             << LoadStr(25747) << "\t" << halt << "\tlevel\tword\n"
             << "0" << time << "\t\t-1\t0x1234\t\n"
             << "10" << time << "\t\t---\t0x1234\t\n"
             << "20" << time << "\t\t5\t0x1234\t\n"
             << "30" << time << "\t" << halt << "\n";
    std::ifstream file(path);
    std::stringstream written;
    written << file.rdbuf();
    EXPECT_EQ(written.str(), expected.str());
    // The list window's Save writes the same file where the save dialog points.
    const std::string chosen = testing::TempDir() + "DataSampleTestSaved.log";
    UxPersistentStorage::GetStorage("Debug")->Store("VeskOpal", "FileSaveDialog:Path", chosen);
    manager->Keeper()->SaveToFile();
    std::ifstream saved(chosen);
    std::stringstream savedText;
    savedText << saved.rdbuf();
    EXPECT_EQ(savedText.str(), expected.str());
    std::remove(chosen.c_str());

    // Switching "word" off marks its values removed: its column goes, and no cell of it moves
    // under another title.
    manager->OnNotify(0);
    int32_t newKey = -1;
    ASSERT_TRUE(manager->SetEntryActive(1, false, newKey));
    ASSERT_TRUE(manager->Keeper()->WriteDataSampleLog(path));
    std::ifstream again(path);
    std::stringstream rewritten;
    rewritten << again.rdbuf();
    std::ostringstream afterRemoval;
    afterRemoval << "Data sampling clock\n"
                 << LoadStr(25747) << "\t" << halt << "\tlevel\n"
                 << "0" << time << "\t\t-1\t\n"
                 << "10" << time << "\t\t---\t\n"
                 << "20" << time << "\t\t5\t\n"
                 << "30" << time << "\t" << halt << "\n";
    EXPECT_EQ(rewritten.str(), afterRemoval.str());
    std::remove(path.c_str());

    // Switching the last one off clears the log.
    ASSERT_TRUE(manager->SetEntryActive(0, false, newKey));
    EXPECT_EQ(manager->Keeper()->GetEntryCount(), 0u);
}

TEST_F(DataSampleRig, WithTheFeatureOffNothingIsSampledOrStored)
{
    ZEL_IN_OWN_PROCESS();
    Make();
    manager->OnNotify(1);
    Add("x", 0x100, true);
    EXPECT_FALSE(manager->Sampler().RunPass());
    manager->Keeper()->SetGraphEnabled(true);
    EXPECT_TRUE(manager->Sampler().IsSampling()) << "the stripe's client holds the feature too";
    manager->Keeper()->SetGraphEnabled(false);
    EXPECT_FALSE(manager->Sampler().IsSampling());
    EXPECT_EQ(manager->Keeper()->GetEntryCount(), 0u);
    EXPECT_EQ(memory.reads, 0u);
}

TEST_F(DataSampleRig, TheListWindowShowsValuesFailuresAndHaltsOrOneNoticeRowWhileOff)
{
    ZEL_IN_OWN_PROCESS();
    Make();
    memory.Set(0x100, 42);
    memory.failing = {0x104};
    Add("a", 0x100, true);
    Add("b", 0x104, true);
    auto* window = new DbuDataSampleWindowProvider();
    std::vector<UxColumnHeader> headers;
    EXPECT_EQ(window->GetColumnHeaders(headers), 3);
    UxRowContent row;
    ASSERT_EQ(window->NumberOfRows(), 1);
    ASSERT_TRUE(window->GetRowCells(0, row));
    EXPECT_EQ(row.cells[0], L"     " + LoadStrW(DbuDataSampleText::kLogOff));
    std::vector<UxListModel2::MenuItem> menu;
    window->GetContextMenu(menu);
    for (const auto& item : menu)
        EXPECT_EQ(item.enabled, item.id == 0 || item.id == 3) << UxU2M(item.text);

    window->HandleContextMenu(0);
    EXPECT_TRUE(manager->Keeper()->IsLogEnabled());
    manager->OnNotify(1);
    Pass();
    Halt();
    ASSERT_EQ(window->NumberOfRows(), 2);
    ASSERT_TRUE(window->GetRowCells(0, row));
    EXPECT_EQ(row.cells,
              (std::vector<std::wstring>{L"0" + LoadStrW(DbuDataSampleText::kTimeUnit), L"42", L"-"}));
    ASSERT_TRUE(window->GetRowCells(1, row));
    EXPECT_EQ(row.cells[1], LoadStrW(DbuDataSampleText::kHaltMark));
    // Another expression in a slot is another column, though their number stays.
    int32_t newKey = -1;
    ASSERT_TRUE(manager->SetEntryActive(0, false, newKey));
    EXPECT_EQ(Add("c", 0x108, true), 0);
    window->OnManagerUpdate(false);
    ASSERT_EQ(window->GetColumnHeaders(headers), 3);
    EXPECT_EQ(headers[1].title, L"c");
    EXPECT_EQ(headers[2].title, L"b");
    ASSERT_TRUE(window->GetRowCells(0, row));
    EXPECT_EQ(row.cells[1], L"") << "a's value is not shown under c";
    EXPECT_EQ(row.cells[2], L"-");
    window->Detach();
}

TEST_F(DataSampleRig, TheSetupWindowRoundsPeriodsAndKeepsEveryEntryOnARow)
{
    ZEL_IN_OWN_PROCESS();
    Make();
    Add("x", 0x100, true);
    auto* window = new DbuDataSampleSetupWindowProvider();
    const struct
    {
        const wchar_t* typed;
        bool taken;
        uint32_t period;
        uint32_t warning; // 0: none
    } cases[] = {
        {L"25", true, 20, DbuDataSampleText::kPeriodRounded},
        {L"5", true, 10, DbuDataSampleText::kPeriodRounded},
        {L"30", true, 30, 0},
        {L"", false, 30, DbuDataSampleText::kEmptyPeriod},
        {L"ten", false, 30, DbuDataSampleText::kEmptyPeriod},
        {L"-20", false, 30, DbuDataSampleText::kEmptyPeriod},
    };
    for (const auto& c : cases)
    {
        ShownMessages::Instance().Clear();
        EXPECT_EQ(window->SetValue(0, DbuDataSampleSetupWindowProvider::kPeriod, c.typed), c.taken)
            << UxU2M(c.typed);
        DbuDataSampleSetupEntry entry;
        ASSERT_TRUE(manager->GetSetupEntry(0, entry));
        EXPECT_EQ(entry.period, c.period) << UxU2M(c.typed);
        EXPECT_EQ(Warnings().find(LoadStr(c.warning)) != std::string::npos, c.warning != 0)
            << UxU2M(c.typed) << ": " << Warnings();
    }
    // Clearing a row's expression removes its entry and its row.
    Add("y", 0x104, false);
    delete window;
    window = new DbuDataSampleSetupWindowProvider();
    ASSERT_EQ(window->NumberOfRows(), 3);
    EXPECT_TRUE(window->SetValue(0, DbuDataSampleSetupWindowProvider::kExpression, L""));
    EXPECT_EQ(window->RowKeys(), std::vector<int32_t>{5});
    EXPECT_EQ(manager->GetSetupEntryCount(), 1u);
    // An expression that does not evaluate replaces the row's entry all the same: no entry is
    // left without a row.
    EXPECT_TRUE(window->SetValue(0, DbuDataSampleSetupWindowProvider::kExpression, L"no such"));
    ASSERT_EQ(window->RowKeys().size(), 1u);
    DbuDataSampleSetupEntry replaced;
    ASSERT_TRUE(manager->GetSetupEntry(window->RowKeys()[0], replaced));
    EXPECT_EQ(replaced.expression, "no such");
    EXPECT_TRUE(replaced.invalid);
    EXPECT_EQ(manager->GetSetupEntryCount(), 1u);
    UxRowContent row;
    ASSERT_TRUE(window->GetRowCells(0, row));
    EXPECT_EQ(row.cells, (std::vector<std::wstring>{L"no such", L"-", L"-", L"-"}));
    EXPECT_EQ(row.checkMark, UxCheckMark::kClear);
    // While the target runs the check box does nothing.
    manager->OnNotify(1);
    Add("z", 0x108, false);
    delete window;
    window = new DbuDataSampleSetupWindowProvider();
    window->ToggleCheckMark(1);
    EXPECT_FALSE(manager->IsSourceActive(static_cast<uint32_t>(window->RowKeys()[1])));
    delete window;
}

} // namespace

namespace
{

// The manager over the kernel stand-in with the test firmware's symbols loaded.
class DataSampleExpressions : public DataSampleRig
{
protected:
    void SetUp() override
    {
        DataSampleRig::SetUp();
        ASSERT_EQ(BindKernel(sim.Table()), DkOk);
        std::string error;
        ASSERT_TRUE(sim.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
    }

    KernelSim sim;
};

TEST_F(DataSampleExpressions, AnExpressionBecomesAPlaceOfAWidthTheSamplerReadsOrAnInvalidEntry)
{
    ZEL_IN_OWN_PROCESS();
    Make();
    const struct
    {
        const char* text;
        bool evaluates;
        int32_t size;
        bool isSigned;
        uint32_t warning; // 0: none
    } cases[] = {
        // The kernel's even integer kinds are the signed ones: g_counter is an int32_t (kind 6).
        {"g_counter", true, 4, true, 0},
        {"g_byteValue", true, 1, false, 0},
        {"g_halfValue", true, 2, false, 0},
        {"g_sample.level", true, 2, true, 0},
        {"g_wideValue", false, 8, false, DbuDataSampleText::kNotAnIntegerKind},
        {"g_sample", false, 1, false, DbuDataSampleText::kNotAnInteger},
        {"no_such_variable", false, 1, false, DbuDataSampleText::kNotAPlace},
        {"1 + 2", false, 1, false, DbuDataSampleText::kNotAPlace},
    };
    for (const auto& c : cases)
    {
        const size_t loggedBefore = sim.Recorder().CountOf(DkKop_Log_Write);
        DbuDataSampleSetupEntry entry;
        entry.active = true;
        EXPECT_EQ(manager->EvaluateExpression(c.text, entry), c.evaluates) << c.text;
        EXPECT_EQ(entry.invalid, !c.evaluates) << c.text;
        EXPECT_EQ(entry.size, c.size) << c.text;
        EXPECT_EQ(entry.isSigned, c.isSigned) << c.text;
        EXPECT_EQ(entry.expression, c.text);
        // The bound kernel's log has the warnings.
        std::string logged;
        const std::vector<KsCall> calls = sim.Recorder().CallsTo(DkKop_Log_Write);
        for (size_t index = loggedBefore; index < calls.size(); ++index)
            for (const KsArg& argument : calls[index].args)
                logged += argument.text + "\n";
        if (c.warning != 0)
        {
            EXPECT_FALSE(entry.active) << c.text;
            EXPECT_NE(logged.find((ResFormat(c.warning) % c.text).Str()), std::string::npos)
                << c.text << ": " << logged;
        }
        else
            EXPECT_EQ(logged, "") << c.text;
        // An entry that did not evaluate is kept but never takes a slot.
        int32_t key = -1;
        EXPECT_EQ(manager->AddSetupEntry(entry, key), c.evaluates) << c.text;
        if (c.evaluates)
            manager->RemoveEntry(key);
    }
}

TEST_F(DataSampleExpressions, AStoredSetupComesBackInTheNextSessionSampledFirst)
{
    ZEL_IN_OWN_PROCESS();
    Make();
    const struct
    {
        const char* text;
        bool active;
        uint32_t period;
        bool hex;
    } stored[] = {
        {"g_byteValue", false, 30, true}, {"g_halfValue", true, 20, false}, {"g_sample", true, 10, false}};
    for (const auto& row : stored)
    {
        DbuDataSampleSetupEntry entry;
        manager->EvaluateExpression(row.text, entry);
        entry.active = row.active && !entry.invalid;
        entry.period = row.period;
        entry.hex = row.hex;
        int32_t key = -1;
        manager->AddSetupEntry(entry, key);
    }
    manager->StoreSettings();
    DestroyDataSampleManager();
    Make();
    manager->LoadSetupEntries();
    // In key order: the sampled entry first, then the others as they were stored; the invalid
    // one was stored to be sampled and is evaluated again (and refused again).
    const std::vector<int32_t> keys = manager->GetSetupKeys();
    ASSERT_EQ(keys.size(), 3u);
    const struct
    {
        const char* text;
        bool active;
        uint32_t period;
        bool hex;
        bool invalid;
    } restored[] = {{"g_halfValue", true, 20, false, false},
                    {"g_byteValue", false, 30, true, false},
                    {"g_sample", false, 10, false, true}};
    for (size_t index = 0; index < keys.size(); ++index)
    {
        DbuDataSampleSetupEntry entry;
        ASSERT_TRUE(manager->GetSetupEntry(keys[index], entry));
        EXPECT_EQ(entry.expression, restored[index].text);
        EXPECT_EQ(entry.active, restored[index].active) << entry.expression;
        EXPECT_EQ(entry.period, restored[index].period) << entry.expression;
        EXPECT_EQ(entry.hex, restored[index].hex) << entry.expression;
        EXPECT_EQ(entry.invalid, restored[index].invalid) << entry.expression;
    }
    EXPECT_EQ(keys[0], 0) << "sampled in slot 0";
}

// Another program downloaded: each entry names the place its expression names in it, under the
// key, check mark, period and display it had; a sampled one is read there, and one whose
// expression names no place in the new program is read no more.
TEST_F(DataSampleExpressions, AfterADownloadEachEntryNamesItsPlaceInTheNewProgram)
{
    ZEL_IN_OWN_PROCESS();
    Make();
    const auto add = [this](const char* text, bool active, uint32_t period, bool hex)
    {
        DbuDataSampleSetupEntry entry;
        EXPECT_TRUE(manager->EvaluateExpression(text, entry)) << text;
        entry.active = active;
        entry.period = period;
        entry.hex = hex;
        int32_t key = -1;
        manager->AddSetupEntry(entry, key);
        return key;
    };
    const int32_t ticks = add("g_tickCount", true, 20, true);
    const int32_t calls = add("g_calls", true, 10, false);
    const int32_t bytes = add("g_byteValue", false, 30, false);
    ASSERT_EQ(ticks, 0);
    ASSERT_EQ(calls, 1);
    const auto placeOf = [this](const int32_t key)
    {
        DbuDataSampleSetupEntry entry;
        EXPECT_TRUE(manager->GetSetupEntry(key, entry));
        return entry;
    };
    const auto evaluated = [this](const char* text)
    {
        DbuDataSampleSetupEntry entry;
        manager->EvaluateExpression(text, entry);
        return entry.location.address;
    };
    const uint64_t ticksBefore = placeOf(ticks).location.address;

    // The unoptimised build has its variables elsewhere.
    std::string error;
    ASSERT_TRUE(sim.Target().LoadSymbols(ZEL_FIRMWARE_O0_ELF, error)) << error;
    ASSERT_NE(evaluated("g_tickCount"), ticksBefore);
    manager->EvaluateEntriesAgain();
    EXPECT_EQ(manager->GetSetupKeys(), (std::vector<int32_t>{ticks, calls, bytes}));
    const struct
    {
        int32_t key;
        const char* text;
        bool active;
        uint32_t period;
        bool hex;
    } kept[] = {{ticks, "g_tickCount", true, 20, true},
                {calls, "g_calls", true, 10, false},
                {bytes, "g_byteValue", false, 30, false}};
    for (const auto& row : kept)
    {
        const DbuDataSampleSetupEntry entry = placeOf(row.key);
        EXPECT_EQ(entry.location.address, evaluated(row.text)) << row.text;
        EXPECT_FALSE(entry.invalid) << row.text;
        EXPECT_EQ(entry.active, row.active) << row.text;
        EXPECT_EQ(entry.period, row.period) << row.text;
        EXPECT_EQ(entry.hex, row.hex) << row.text;
    }
    std::vector<DbuDataSampleLocation> sampled;
    api->GetSampledLocations(sampled);
    ASSERT_EQ(sampled.size(), 2u);
    EXPECT_EQ(sampled[0].address, evaluated("g_tickCount"));
    EXPECT_EQ(sampled[1].address, evaluated("g_calls"));

    // A program without g_calls: the entry stays on its row, read no more.
    ASSERT_TRUE(sim.Target().LoadSymbols(ZEL_FIRMWARE_FPU_ELF, error)) << error;
    manager->EvaluateEntriesAgain();
    EXPECT_EQ(manager->GetSetupKeys(), (std::vector<int32_t>{ticks, calls, bytes}));
    EXPECT_TRUE(placeOf(calls).invalid);
    EXPECT_FALSE(manager->Sampler().IsSlotUsed(static_cast<uint32_t>(calls)));
    EXPECT_TRUE(manager->Sampler().IsSlotUsed(static_cast<uint32_t>(ticks)));
    sampled.clear();
    api->GetSampledLocations(sampled);
    ASSERT_EQ(sampled.size(), 1u);
    EXPECT_EQ(sampled[0].address, evaluated("g_tickCount"));
    // Unchecked, it gives its slot back.
    int32_t newKey = -1;
    EXPECT_TRUE(manager->SetEntryActive(calls, false, newKey));
    EXPECT_EQ(manager->GetUsedSlotCount(), 1u);
}

} // namespace
