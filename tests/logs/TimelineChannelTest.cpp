// The timeline channels of the logs behind a separate front end: the record and mark texts, the
// range a channel answers, the registry of channels and what it announces, and the data log's
// channels made and dropped with its sources.
#include "LogTestKeeper.h"

#include "logs/DbuDataLogManager.h"
#include "logs/DbuLogTimelineService.h"
#include "logs/DbuStripeContent.h"
#include "logs/DbuTimelineLogChannels.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace
{

constexpr uint8_t kTlExact = 0x01;
constexpr uint8_t kTlPc = 0x02;
constexpr uint8_t kTlValue = 0x08;
constexpr uint8_t kTlWrite = 0x10;
constexpr uint8_t kTlSize4 = 0x60;
constexpr uint8_t kTlOverflow = 0x80;

// What the registry and the channels announce, in order, one line each.
class TimelineAnnouncements final : public DbuLogTimelineService
{
public:
    void SendDataAvailableNotification(const std::string& pattern, uint64_t firstNs, uint64_t lastNs) override
    {
        Say("data " + pattern + " " + std::to_string(firstNs) + " " + std::to_string(lastNs));
    }
    void SendCpuClockChangedNotification(uint64_t cpuClock) override
    {
        Say("clock " + std::to_string(cpuClock));
    }
    void SendChannelAvailableNotification(const std::string& name, const std::wstring& displayName) override
    {
        Say("available " + name + " " + UxU2M(displayName));
    }
    void SendChannelRemovedNotification(const std::string& name) override { Say("removed " + name); }
    void SendEnablementChangedNotification(const std::string& pattern, bool enabled) override
    {
        Say("enablement " + pattern + (enabled ? " on" : " off"));
    }

    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(said_, {});
    }

private:
    void Say(std::string line)
    {
        std::lock_guard lock(mutex_);
        said_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> said_;
};

class MicrosecondClock : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return true; }
    std::string Name() override { return "test clock"; }
};

// A channel that reads nothing, to fill the registry.
class IdleChannel final : public DbuTimelineChannelWithId
{
public:
    IdleChannel(const std::string& base, int32_t id) : DbuTimelineChannelWithId(base, L"idle", id) {}
    void SetEnabled(bool) override {}
    bool IsEnabled() const override { return false; }
    uint64_t GetRecords(std::string&, uint64_t, uint64_t to, uint64_t) override { return to; }
    uint64_t GetMarks(std::string&, uint64_t, uint64_t to, uint64_t) override { return to; }
};

std::vector<std::string> RegisteredNames()
{
    std::vector<DbuTimelineChannelInfo> channels;
    DbuTimelineForEachChannel(channels);
    std::vector<std::string> names;
    for (const DbuTimelineChannelInfo& channel : channels)
        names.push_back(channel.name);
    return names;
}

// Behind a front end, with the announcements recorded; the registry is left empty.
class TimelineRegistry : public testing::Test
{
protected:
    void SetUp() override
    {
        mode_ = UxGetUsingMode();
        UxSetUsingMode(UxUsingMode::Eclipse);
        DbuSetLogTimelineService(&said);
    }
    void TearDown() override
    {
        DbuSetLogTimelineService(nullptr);
        for (const std::string& name : RegisteredNames())
            DbuTimelineRemoveChannelByName(name);
        UxSetUsingMode(mode_);
    }

    TimelineAnnouncements said;

private:
    UxUsingMode mode_ = UxUsingMode::Batch;
};

// The data log of core 0 behind a front end, on a clock of 1 MHz: a tick is 1000 ns.
class TimelineDataChannel : public TimelineRegistry
{
protected:
    void SetUp() override
    {
        TimelineRegistry::SetUp();
        Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock_, 1e6);
        DbuCreateDataLogManagers(1);
        manager = DbuDataLogManagerForCore(0);
        ASSERT_NE(manager, nullptr);
        pusher_.Attach(*manager->Keeper());
        manager->Keeper()->SetLogEnabled(true);
    }
    void TearDown() override
    {
        DbuDestroyDataLogManagers();
        UxPumpUiQueue();
        DbuLogManager::ResetLatestCounts();
        Dbu::Trace::TimepieceRegistry::Instance().Reset();
        TimelineRegistry::TearDown();
    }

    uint32_t AddSource(const std::string& name)
    {
        DataLogSourceInfo info;
        info.desc = name;
        return manager->AddSource(info);
    }

    void Push(std::initializer_list<std::tuple<uint64_t, uint8_t, uint8_t, uint32_t>> accesses)
    {
        std::vector<DataLogRecord> records;
        for (const auto& [ticks, id, flags, value] : accesses)
        {
            DataLogRecord record;
            record.time = At(ticks);
            record.id = id;
            record.flags = flags;
            record.value = value;
            records.push_back(record);
        }
        pusher_.PushAndWait(records, [this](std::unique_ptr<DataLogRecord[]> batch, uint32_t count)
                            { manager->Keeper()->PushFragment(std::move(batch), count); });
    }

    std::shared_ptr<DbuTimelineChannel> Channel(uint32_t id)
    {
        return DbuTimelineFindChannel(DbuTimelineChannelFullName("dataLog", static_cast<int32_t>(id)));
    }

    DbuDataLogManager* manager = nullptr;

private:
    MicrosecondClock clock_;
    LogBatchPusher pusher_;
};

std::string Records(DbuTimelineChannel& channel, uint64_t from, uint64_t to)
{
    std::string text;
    channel.GetRecords(text, from, to);
    return text;
}

} // namespace

TEST(TimelineRecordText, EachLogsEntryPrintsItsValuesInTheOrderOfItsLayout)
{
    DataLogEntry data;
    data.pc = 256;
    data.value = 7;
    data.addrOffset = 4;
    data.id = 2;
    data.pcPresent = data.valuePresent = data.addrPresent = true;
    data.sizeCode = 2;
    data.timeStampFlagClear = true;
    DataLogEntry absent = data;
    absent.valuePresent = absent.addrPresent = false;
    absent.write = true;
    absent.timeStampFlagClear = false;

    DbuStateLogEntry interrupt;
    interrupt.address = 0x80001234;
    interrupt.id = 15;
    interrupt.status = 4; // Leave
    interrupt.addressPresent = true;
    interrupt.level = 2;
    DbuStateLogEntry flagged = interrupt;
    flagged.flagged = true;
    flagged.addressPresent = false;
    flagged.addressNotAvailable = true;

    EventLogEntry event;
    event.value = 0xFFFFFFFF;
    event.pc = 0x1000;
    event.channel = 3;
    event.hasPc = true;
    event.widthCode = 2;
    EventLogEntry noPc = event;
    noPc.hasPc = false;
    noPc.timeFlagClear = true;
    noPc.widthCode = 0;

    const auto print = [](auto append, uint64_t ns, const auto& entry)
    {
        std::string text = "before";
        append(text, ns, entry);
        return text;
    };
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        // Flag 78: PC, address and value present, read, size code 2.
        {print(DbuTimelineAppendDataRecord, 1500, data), "before{1500,256,7,4,2,78}"},
        // Values whose presence bit is clear print as 0 whatever the entry holds.
        {print(DbuTimelineAppendDataRecord, 0, absent), "before{0,256,0,0,2,83}"},
        // Status 4, exact time (bit 3), address present (bit 4).
        {print(DbuTimelineAppendInterruptRecord, 18446744073709551615u, interrupt),
         "before{18446744073709551615,2147488308,15,28,2}"},
        {print(DbuTimelineAppendInterruptRecord, 9, flagged), "before{9,0,15,36,2}"},
        {print(DbuTimelineAppendEventRecord, 42, event), "before{42,4294967295,4096,11,3}"},
        {print(DbuTimelineAppendEventRecord, 42, noPc), "before{42,4294967295,0,0,3}"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(each.text, each.expected);
    EXPECT_EQ(DbuTimelineDataLogLayout(),
              "(uint64_t timeStamp;uint32_t pc;uint32_t value;uint16_t addrOffset;uint8_t id;uint8_t flag;)");
}

TEST_F(TimelineRegistry, NamesOrderAsBytesAndEveryChangeIsAnnouncedInTurn)
{
    for (const auto& [base, id] : std::initializer_list<std::pair<const char*, int32_t>>{
             {"eventLog", 0}, {"dataLog", 2}, {"dataLog", 10}, {"dataLog", -3}})
        DbuTimelineAddChannel(std::make_shared<IdleChannel>(base, id));
    EXPECT_EQ(RegisteredNames(),
              (std::vector<std::string>{"dataLog.-3", "dataLog.10", "dataLog.2", "eventLog.0"}));
    EXPECT_EQ(DbuTimelineFindChannel("dataLog.7"), nullptr);
    EXPECT_EQ(RegisteredNames().size(), 4u);
    said.Take();

    // Defining an interrupt twice: the old channel goes, a new one comes, one entry stays.
    DbuTimelineCreateInterruptLogChannel(L"{descriptorVersion,1}", 15);
    const std::shared_ptr<DbuTimelineChannel> first = DbuTimelineFindChannel("interruptLog.15");
    DbuTimelineCreateInterruptLogChannel(L"{descriptorVersion,1}", 15);
    const std::shared_ptr<DbuTimelineChannel> second = DbuTimelineFindChannel("interruptLog.15");
    EXPECT_NE(first, second);
    EXPECT_EQ(said.Take(), (std::vector<std::string>{"available interruptLog.15 {descriptorVersion,1}",
                                                     "removed interruptLog.15",
                                                     "available interruptLog.15 {descriptorVersion,1}"}));
    const std::vector<std::string> names = RegisteredNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "interruptLog.15"), 1);

    DbuTimelineRemoveChannelByName("interruptLog.15");
    EXPECT_EQ(DbuTimelineFindChannel("interruptLog.15"), nullptr);
    // An unknown name changes nothing and says nothing.
    DbuTimelineRemoveChannelByName("interruptLog.99");
    EXPECT_EQ(said.Take(), (std::vector<std::string>{"removed interruptLog.15"}));
}

// Keeper threads change the registry while the connection's threads read it.
TEST_F(TimelineRegistry, ThreadsChangeAndReadTheRegistryTogether)
{
    std::vector<std::thread> changers;
    for (int32_t thread = 0; thread < 3; ++thread)
        changers.emplace_back(
            [thread]
            {
                for (int32_t round = 0; round < 200; ++round)
                {
                    DbuTimelineCreateEventLogChannel(L"{descriptorVersion,1}", thread * 1000 + round % 7);
                    if (round % 3 == 0)
                        DbuTimelineRemoveChannel("eventLog", thread * 1000 + round % 7);
                }
            });
    for (int round = 0; round < 200; ++round)
    {
        std::vector<DbuTimelineChannelInfo> listed;
        DbuTimelineForEachChannel(listed);
        for (const DbuTimelineChannelInfo& channel : listed)
            if (std::shared_ptr<DbuTimelineChannel> found = DbuTimelineFindChannel(channel.name))
                EXPECT_EQ(found->GetInfo().name, channel.name);
    }
    for (std::thread& changer : changers)
        changer.join();
    // Of each thread's seven ids, those whose last round (193 to 199) removed it are gone: 195 and
    // 198.
    EXPECT_EQ(RegisteredNames().size(), 15u);
    const std::vector<std::string> announced = said.Take();
    EXPECT_EQ(std::count_if(announced.begin(), announced.end(),
                            [](const std::string& line) { return line.rfind("available", 0) == 0; }),
              600);
}

TEST_F(TimelineDataChannel, ASourceBringsItsChannelWithItsDescriptorAndTakesItAway)
{
    ASSERT_EQ(AddSource("a"), 0u);
    ASSERT_EQ(AddSource("b"), 1u);
    ASSERT_EQ(AddSource("counter"), 2u);
    ASSERT_EQ(AddSource("d"), 3u);
    const std::vector<std::string> added = said.Take();
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[3].rfind("available dataLog.3 {descriptorVersion,1}{info.desc,d}", 0), 0u) << added[3];
    EXPECT_NE(added[3].find("{logEntryFormat,(uint64_t timeStamp;uint32_t pc;uint32_t value;uint16_t "
                            "addrOffset;uint8_t id;uint8_t flag;)}"),
              std::string::npos);
    ASSERT_TRUE(manager->RemoveSource(3));
    EXPECT_EQ(said.Take(), std::vector<std::string>{"removed dataLog.3"});
    EXPECT_EQ(RegisteredNames(), (std::vector<std::string>{"dataLog.0", "dataLog.1", "dataLog.2"}));

    // Switching one channel switches the log: announced under the log's name even unchanged.
    const std::shared_ptr<DbuTimelineChannel> two = Channel(2);
    two->SetEnabled(true);
    two->SetEnabled(true);
    EXPECT_TRUE(Channel(0)->IsEnabled());
    EXPECT_EQ(said.Take(), (std::vector<std::string>{"enablement dataLog.* on", "enablement dataLog.* on"}));

    // Without the log, a channel answers nothing and says nothing.
    DbuDestroyDataLogManagers();
    two->SetEnabled(false);
    EXPECT_FALSE(two->IsEnabled());
    EXPECT_EQ(Records(*two, 0, ~uint64_t{0}), "");
    EXPECT_TRUE(said.Take().empty());
}

// Records are in nanoseconds, marks in the log clock's ticks.
TEST_F(TimelineDataChannel, ARangeGivesTheValueInForceTheRecordsInsideAndTheNextOne)
{
    ASSERT_EQ(AddSource("a"), 0u);
    ASSERT_EQ(AddSource("b"), 1u);
    constexpr uint8_t kWord = kTlExact | kTlValue | kTlWrite | kTlSize4;
    Push({{10, 0, kWord, 1},
          {20, 1, kWord, 9},
          {30, 0, kTlOverflow, 0},
          {40, 0, kWord, 2},
          {60, 0, kWord, 3},
          {70, 0, kTlOverflow, 0}});
    DbuTimelineChannel& channel = *Channel(0);
    const struct
    {
        uint64_t from, to;
        const char* records;
    } ranges[] = {
        // Nothing inside: the last before and the first after, and the overflow between them is
        // no record.
        {15000, 35000, "{10000,0,1,0,0,121}{40000,0,2,0,0,121}"},
        {40000, 40000, "{10000,0,1,0,0,121}{40000,0,2,0,0,121}{60000,0,3,0,0,121}"},
        // A nanosecond into a tick of 1000 ns is after the entry at its start.
        {40001, 59999, "{40000,0,2,0,0,121}{60000,0,3,0,0,121}"},
        {0, 5000, "{10000,0,1,0,0,121}"},
        // After the last entry of the source, and backwards: nothing.
        {61000, 90000, ""},
        {40000, 10000, ""},
    };
    for (const auto& range : ranges)
        EXPECT_EQ(Records(channel, range.from, range.to), range.records) << range.from << ".." << range.to;

    std::string marks;
    EXPECT_EQ(channel.GetMarks(marks, 0, 100000), 100000u);
    EXPECT_EQ(marks, "30,70,");
    marks.clear();
    channel.GetMarks(marks, 30000, 69999);
    EXPECT_EQ(marks, "30,");

    // A cut text ends at a change of time and says where; the next call goes on from there.
    std::string text;
    EXPECT_EQ(channel.GetRecords(text, 0, 100000, 2), 40000u);
    EXPECT_EQ(text, "{10000,0,1,0,0,121}{40000,0,2,0,0,121}");
    text.clear();
    EXPECT_EQ(channel.GetRecords(text, 40001, 100000, 2), 100000u);
    EXPECT_EQ(text, "{40000,0,2,0,0,121}{60000,0,3,0,0,121}");
}

// Every entry is a record, those of one time in the order they were logged; a range's end is
// inclusive and never moved to the next tick: 29,500 ns lies between the ticks of 29 and 30 us.
TEST_F(TimelineDataChannel, EntriesOfOneTimeAreAllRecordsAndARangeEndsWhereItSays)
{
    ASSERT_EQ(AddSource("a"), 0u);
    constexpr uint8_t kWord = kTlExact | kTlValue | kTlWrite | kTlSize4;
    Push({{10, 0, kWord, 1},
          {20, 0, kWord, 2},
          {20, 0, kWord, 3},
          {20, 0, kWord, 4},
          {30, 0, kWord, 5},
          {40, 0, kWord, 6}});
    DbuTimelineChannel& channel = *Channel(0);
    const auto record = [](uint64_t us, uint32_t value)
    { return "{" + std::to_string(us * 1000) + ",0," + std::to_string(value) + ",0,0,121}"; };
    const std::string atTwenty = record(20, 2) + record(20, 3) + record(20, 4);
    const struct
    {
        uint64_t from, to;
        std::string records;
    } ranges[] = {
        {0, ~uint64_t{0}, record(10, 1) + atTwenty + record(30, 5) + record(40, 6)},
        {20000, 20000, record(10, 1) + atTwenty + record(30, 5)},
        // The last entry of the time before the range is the one in force at its start.
        {21000, 29500, record(20, 4) + record(30, 5)},
        {21000, 29999, record(20, 4) + record(30, 5)},
        {21000, 30000, record(20, 4) + record(30, 5) + record(40, 6)},
        // Between two ticks: the entries on either side.
        {20400, 20600, record(20, 4) + record(30, 5)},
    };
    for (const auto& range : ranges)
        EXPECT_EQ(Records(channel, range.from, range.to), range.records) << range.from << ".." << range.to;

    // A cut never splits the entries of one time.
    std::string text;
    EXPECT_EQ(channel.GetRecords(text, 0, 100000, 2), 20000u);
    EXPECT_EQ(text, record(10, 1) + atTwenty);
    text.clear();
    EXPECT_EQ(channel.GetRecords(text, 20001, 100000, 2), 30000u);
    EXPECT_EQ(text, record(20, 4) + record(30, 5));
}
