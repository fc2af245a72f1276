// The power log's timeline channels behind a separate front end: a channel per defined power
// channel with its descriptor, and records that fan out to every channel value of an entry.
#include "PowerTestSupport.h"

#include "logs/DbuLogTimelineService.h"
#include "logs/DbuTimelineChannel.h"
#include "norfra/UxText.h"
#include "power/DbuTimelinePowerLogChannel.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{

using namespace PowerTest;

// Turns each channel-available and channel-removed notice into a line of text in `said`, under its
// own mutex; every other notice is dropped.
class PowerTimelineNews final : public DbuLogTimelineService
{
public:
    void SendDataAvailableNotification(const std::string&, uint64_t, uint64_t) override {}
    void SendCpuClockChangedNotification(uint64_t) override {}
    void SendChannelAvailableNotification(const std::string& name, const std::wstring& displayName) override
    {
        std::lock_guard lock(mutex);
        // The display name is converted to a multibyte string, so tests compare plain strings such
        // as "available powerLog.0 ...".
        said.push_back("available " + name + " " + UxU2M(displayName));
    }
    void SendChannelRemovedNotification(const std::string& name) override
    {
        std::lock_guard lock(mutex);
        said.push_back("removed " + name);
    }
    void SendEnablementChangedNotification(const std::string&, bool) override {}

    std::mutex mutex;
    std::vector<std::string> said;
};

// A real-time clock that shows no ticks on the timeline; SetUp registers it at 1e6 per second, so
// tick 5 of a sample becomes 5000 in a record.
class MegahertzClock : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return true; }
    std::string Name() override { return "power test clock"; }
};

class PowerTimeline : public PowerPipeline
{
protected:
    void SetUp() override
    {
        PowerPipeline::SetUp();
        // The base class's TearDown puts back the using mode it saved in SetUp.
        UxSetUsingMode(UxUsingMode::Eclipse);
        DbuSetLogTimelineService(&news);
        Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock_, 1e6);
    }
    void TearDown() override
    {
        // The base TearDown runs first, destroying the probe while the news service is still set;
        // leftover timeline channels are then removed by name, so the next test starts with none
        // registered.
        PowerPipeline::TearDown();
        Dbu::Trace::TimepieceRegistry::Instance().Reset();
        DbuSetLogTimelineService(nullptr);
        std::vector<DbuTimelineChannelInfo> left;
        DbuTimelineForEachChannel(left);
        for (const DbuTimelineChannelInfo& channel : left)
            DbuTimelineRemoveChannelByName(channel.name);
    }

    // Channels are named "powerLog." plus the channel index; when no channel has that name the
    // result is empty.
    std::string Records(int32_t channel)
    {
        std::string text;
        if (std::shared_ptr<DbuTimelineChannel> found =
                DbuTimelineFindChannel("powerLog." + std::to_string(channel)))
            found->GetRecords(text, 0, 1000000);
        return text;
    }

    PowerTimelineNews news;

private:
    MegahertzClock clock_;
};

TEST_F(PowerTimeline, AProbeChannelRegistersWithItsDescriptor)
{
    MakeRecording();
    ASSERT_FALSE(news.said.empty());
    // The descriptor comes from ProbeCurrent: raw range 0 to 65535, measure time 100, PC size 4,
    // unit 1 shown as mA, title I0.
    EXPECT_EQ(news.said[0],
              "available powerLog.0 {descriptorVersion,1}{factor,1}{measureTime,100}"
              "{nanoToUnit,1e+06}{pcSizeInBytes,4}{rawMaxValue,65535}{rawMinValue,0}{rawToNano,1000}"
              "{showUnit,mA}{title,I0}{id,0}{logEntryFormat,(uint64_t timeStamp;uint32_t pc;uint32_t "
              "value;uint8_t flag;uint8_t id;)}");
}

// Whatever channel is read, an entry gives a record per channel value it holds.
TEST_F(PowerTimeline, AnEntryGivesARecordForEachOfItsChannelValuesWhicheverChannelIsRead)
{
    target.channels[3] = Channel(0, L"I3", 2);
    MakeRecording();
    // One sample holding values on channels 0 and 3, with PC 0x400 but neither PC flag set.
    PushToKeeper(
        {Sample(5, {{0, DbuPowerSample::kValueRead, 1}, {3, DbuPowerSample::kValueRead, 31}}, 0x400)});
    // Flag 8: the sample's marker missing (bit 0 clear), no PC (0 in its place), a value read.
    EXPECT_EQ(Records(0), "{5000,0,1,8,0}{5000,0,31,8,3}");
    // Channel 3 reads the same two records as channel 0.
    EXPECT_EQ(Records(3), Records(0));
    // Removing channel 3 sends its removal notice and leaves channel 0's record for the entry with
    // only its own value.
    ASSERT_TRUE(Manager().RemoveChannel(3));
    EXPECT_EQ(news.said.back(), "removed powerLog.3");
    EXPECT_EQ(Records(0), "{5000,0,1,8,0}");
    EXPECT_EQ(Records(3), "") << "no longer registered";
}

} // namespace
