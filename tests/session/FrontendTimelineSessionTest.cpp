// A front end apart from the host draws its own timeline of a Talvik session on the Cortex-M4
// board, run through the vesk program started with --frontend: this test process is the front
// end. It waits for the logs' channels to be announced, lists them, switches the event and
// interrupt logs' timelines on, hears new data while the firmware writes its event ports and
// takes SysTick interrupts, and reads every event channel's records, which the host then saves as
// EventLog.log after the front end has gone, and SysTick's, every entry and leave of which
// InterruptLog.log shows too (those of one time stamp included). Then, the target still running,
// it finds the SWO configuration command may not run, runs it all the same, answers its dialog
// with a slower CPU clock and hears every log announce the new clock, once each.
#include "../common/VeskSessionFixture.h"
#include "FrontendDriverCalls.h"
#include "firmware/ZelFirmwarePaths.h"
#include "frontend/ZulRpcConventions.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "zul/zul.pb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

using namespace std::chrono_literals;

namespace
{

// Only a hang reaches it: a whole session under the sanitizers on a machine whose cores are all busy.
constexpr auto kTimelineSessionLimit = 10min;
constexpr const char* kTimelineServiceId = "com.zel.ide.debugger.timeline.service";
constexpr uint32_t kSlowerCpuClock = 48000000; // the board runs at 72 MHz
constexpr uint32_t kEventRounds = 100;         // the firmware's start-up asks for 100 rounds of 4 writes
// The logs that announce a new CPU clock: the data, event and interrupt logs, and the data sampling
// log, which every session has, channels or none.
constexpr size_t kClockSenders = 4;

// What the timeline service tells the front end.
class TimelineNews : public VksFrontendServiceListener
{
public:
    TimelineNews() : VksFrontendServiceListener(kTimelineServiceId) {}

    void OnCommand(VksFrontendService&, const zul::DebugCommand& command) override
    {
        const veskRPC::RPCInvokeMethod& sent = RpcCallBody(command);
        if (sent.args_size() != 6 || sent.args(0).string_value() != "send")
            return;
        std::lock_guard lock(mutex_);
        const std::string type = sent.args(1).string_value();
        const veskRPC::Value& record = sent.args(5);
        if (type == "DbuTimelineChannelAvailableNotification" && record.values_size() == 2)
            available_.insert(record.values(1).string_value());
        if (type == "DbuTimelineDataAvailableNotification" && record.values_size() == 4)
        {
            ++data_;
            EXPECT_GE(record.values(1).int64_value(), record.values(2).int64_value()) << "last, then first";
            patterns_.insert(record.values(0).string_value());
        }
        if (type == "DbuTimelineCpuClockChangedNotification" && record.values_size() == 1)
            clocks_.push_back(sent.args(2).string_value() + " " +
                              std::to_string(record.values(0).int64_value()));
        changed_.notify_all();
    }

    // The CPU clock announcements ("<text> <clock>"), once there are `count`.
    std::vector<std::string> WaitForClocks(size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kTimelineSessionLimit, [&] { return clocks_.size() >= count; });
        return clocks_;
    }

    // Every CPU clock announcement heard so far.
    std::vector<std::string> Clocks()
    {
        std::lock_guard lock(mutex_);
        return clocks_;
    }

    bool WaitForChannels(const std::set<std::string>& wanted)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(
            lock, kTimelineSessionLimit,
            [&]
            { return std::includes(available_.begin(), available_.end(), wanted.begin(), wanted.end()); });
    }

    // Waits for new data after the `seen`-th notification; the count so far.
    size_t WaitForDataAfter(size_t seen, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return data_ > seen; });
        return data_;
    }

    std::set<std::string> Patterns()
    {
        std::lock_guard lock(mutex_);
        return patterns_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> available_;
    std::set<std::string> patterns_;
    std::vector<std::string> clocks_;
    size_t data_ = 0;
};

veskRPC::RPCInvokeMethod CallTimeline(VksFrontendService& frontEnd, int32_t method,
                                      const std::vector<std::function<void(veskRPC::Value&)>>& args = {})
{
    zul::DebugCommand request;
    veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(request);
    body.mutable_method_id()->set_int_value(method);
    for (const auto& fill : args)
        fill(*body.add_args());
    zul::DebugCommand reply;
    EXPECT_TRUE(frontEnd.SendCommandAndWait(kTimelineServiceId, "com.zel.test.frontend", request, reply))
        << "method " << method << ": " << reply.failure_reason();
    return RpcCallBody(reply);
}

// The records of a channel over all time, each as its values (the time in ns first).
std::vector<std::vector<uint64_t>> ChannelRecords(VksFrontendService& frontEnd, int64_t handle)
{
    const std::string text =
        CallTimeline(frontEnd, 3,
                     {[&](auto& v) { v.set_int64_value(handle); }, [](auto& v) { v.set_string_value(""); },
                      [](auto& v) { v.set_int64_value(0); }, [](auto& v) { v.set_int64_value(INT64_MAX); }})
            .args(1)
            .string_value();
    static const std::regex record("\\{([0-9,]+)\\}");
    std::vector<std::vector<uint64_t>> records;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), record); match != std::sregex_iterator();
         ++match)
    {
        std::vector<uint64_t> values;
        std::istringstream fields((*match)[1].str());
        for (std::string field; std::getline(fields, field, ',');)
            values.push_back(std::stoull(field));
        records.push_back(values);
    }
    return records;
}

// The values of every record of an event channel, as EventLog.log prints them.
std::vector<std::string> EventValues(VksFrontendService& frontEnd, int64_t handle)
{
    std::vector<std::string> values;
    for (const std::vector<uint64_t>& record : ChannelRecords(frontEnd, handle))
    {
        char value[16];
        std::snprintf(value, sizeof value, "0x%08lX", static_cast<unsigned long>(record.at(1)));
        values.push_back(value);
    }
    return values;
}

// The tab-separated cells of a saved log's rows, after its clock and title lines.
std::vector<std::vector<std::string>> SavedLogRows(const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream file(path);
    std::string line;
    for (int skipped = 0; skipped < 2 && std::getline(file, line); ++skipped)
    {
    }
    while (std::getline(file, line))
    {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        rows.push_back(std::move(cells));
    }
    return rows;
}

// SysTick's rows of InterruptLog.log after its clock and title lines: the time in nanoseconds
// (the file shows it to a hundredth of its unit) and "Enter" or "Leave".
std::vector<std::pair<uint64_t, std::string>> SavedSysTickRows(const std::string& path)
{
    std::vector<std::pair<uint64_t, std::string>> rows;
    for (const std::vector<std::string>& cells : SavedLogRows(path))
    {
        if (cells.size() < 4 || cells[2] != "SysTick")
            continue;
        std::istringstream time(cells[0]);
        double value = 0;
        std::string unit;
        time >> value >> unit;
        const double scale = unit == "s" ? 1e9 : unit == "ms" ? 1e6 : unit == "us" ? 1e3 : 1;
        rows.emplace_back(static_cast<uint64_t>(value * scale + 0.5), cells[3]);
    }
    return rows;
}

// The rows of EventLog.log, per channel, after its clock and title lines: each row has the time,
// status and PC, then the value in the column of its channel.
std::array<std::vector<std::string>, 4> SavedEventValues(const std::string& path)
{
    std::array<std::vector<std::string>, 4> values;
    for (const std::vector<std::string>& cells : SavedLogRows(path))
    {
        // The file prints each channel in the width it learned from its records; the values are
        // compared in one width.
        for (size_t channel = 0; channel < 4; ++channel)
            if (cells.size() > 3 + channel && !cells[3 + channel].empty())
            {
                char value[16];
                std::snprintf(value, sizeof value, "0x%08lX", std::stoul(cells[3 + channel], nullptr, 16));
                values[channel].push_back(value);
            }
    }
    return values;
}

} // namespace

TEST(FrontendTimelineSession, AFrontEndReadsTheEventChannelsAsTheHostSavesThem)
{
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("vesk-timeline-" + std::to_string(::getpid()) + ".log");
    const std::filesystem::path interruptLog =
        std::filesystem::temp_directory_path() / ("vesk-timeline-int-" + std::to_string(::getpid()) + ".log");
    // SysTick at a period the SWO line reports in full; the event ports open with the event log.
    VeskBehindFrontEnd session(
        "--board Cortex-M4 -c 'load " ZEL_FIRMWARE_ELF
        "' -c reset -c 'break LoopBody' -c go -c 'wait 60s' -c 'clear 1'"
        " -c 'write 0xE000E014 19999' -c 'write 0xE000E018 0' -c 'datalog g_counter' -c 'logs on event'"
        " -c 'logs on interrupt' -c go -c 'serve 600s' -c stop -c 'logs save event " +
            log.string() + "' -c 'logs save interrupt " + interruptLog.string() + "' " +
            VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd",
        kTimelineSessionLimit);
    std::array<std::vector<std::string>, 4> read;
    std::vector<std::vector<uint64_t>> sysTickRecords;
    std::set<std::string> patterns;
    std::vector<std::string> clocks;
    if (VksFrontendService* frontEnd = session.FrontEnd())
    {
        TimelineNews news;
        frontEnd->AddServiceCommandListener(&news);
        const std::set<std::string> wanted = {"dataLog.0",  "eventLog.0", "eventLog.1",
                                              "eventLog.2", "eventLog.3", "interruptLog.15"};
        EXPECT_TRUE(news.WaitForChannels(wanted)) << "the channels were never all announced";

        std::set<std::string> listed;
        const veskRPC::RPCInvokeMethod channels =
            CallTimeline(*frontEnd, 2, {[](auto& v) { v.mutable_values(); }});
        for (const veskRPC::Value& entry : channels.args(0).values())
            listed.insert(entry.values(1).string_value());
        EXPECT_TRUE(std::includes(listed.begin(), listed.end(), wanted.begin(), wanted.end()));

        const auto find = [&](const std::string& name)
        {
            return CallTimeline(*frontEnd, 9, {[&](auto& v) { v.set_string_value(name); }})
                .return_value()
                .int64_value();
        };
        std::array<int64_t, 4> events{};
        for (size_t channel = 0; channel < 4; ++channel)
            events[channel] = find("eventLog." + std::to_string(channel));
        const int64_t systick = find("interruptLog.15");
        EXPECT_NE(find("dataLog.0"), 0);
        for (const int64_t handle : {events[0], systick})
            CallTimeline(
                *frontEnd, 4,
                {[&](auto& v) { v.set_int64_value(handle); }, [](auto& v) { v.set_bool_value(true); }});
        EXPECT_TRUE(CallTimeline(*frontEnd, 6, {[&](auto& v) { v.set_int64_value(events[3]); }})
                        .return_value()
                        .bool_value())
            << "one channel switches its whole log";

        // New data keeps coming while SysTick runs; each time, the event channels are read again
        // until every round of the firmware's writes is in.
        const auto deadline = std::chrono::steady_clock::now() + kTimelineSessionLimit;
        size_t heard = news.WaitForDataAfter(0, deadline);
        while (std::chrono::steady_clock::now() < deadline)
        {
            bool whole = true;
            for (size_t channel = 0; channel < 4; ++channel)
            {
                read[channel] = EventValues(*frontEnd, events[channel]);
                whole = whole && read[channel].size() >= kEventRounds;
            }
            if (whole)
                break;
            heard = news.WaitForDataAfter(heard, deadline);
        }
        patterns = news.Patterns();
        sysTickRecords = ChannelRecords(*frontEnd, systick);

        // The SWO configuration command, run by the front end, whose dialog sets the CPU clock.
        FrontendSwoConfigDialog dialog(
            [](DlgDataSwoConfig& record)
            {
                record.overrideDefaultClocks = true;
                record.cpuClock = kSlowerCpuClock;
                record.clockAutoDetect = false;
                record.clockWanted = 2000000;
            });
        frontEnd->AddServiceCommandListener(&dialog);
        const int64_t swoConfig = DriverCommand(*frontEnd, "OpenDlgSwoConfig");
        EXPECT_NE(swoConfig, 0);
        // The target runs from the script's go until the script stops it: the driver is not idle,
        // so the command may not run now (running it does not ask).
        EXPECT_FALSE(CallDriver(*frontEnd, 10, {Argument([&](auto& v) { v.set_int64_value(swoConfig); })})
                         .return_value()
                         .bool_value());
        CallDriver(*frontEnd, 9, {Argument([&](auto& v) { v.set_int64_value(swoConfig); })});
        news.WaitForClocks(kClockSenders);
        EXPECT_EQ(CallTimeline(*frontEnd, 1).return_value().int64_value(), kSlowerCpuClock)
            << "the service's own clock answer";
        clocks = news.Clocks();
        frontEnd->RemoveServiceCommandListener(&dialog);
        frontEnd->RemoveServiceCommandListener(&news);
    }
    const VeskProgramRun& run = session.Finish();
    SCOPED_TRACE(run.output);
    ASSERT_TRUE(session.Connected()) << "vesk never connected";
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("services: 2 new from the driver"), std::string::npos);
    EXPECT_TRUE(patterns.count("interruptLog.*")) << "no new data while the firmware ran";
    // The front end was told the session is open before the script's first command ran.
    EXPECT_LT(run.output.find("front end: told the session is open"), run.output.find("\n> load "));
    // Each log announces the clock once, with the clock the dialog set.
    EXPECT_EQ(clocks,
              std::vector<std::string>(kClockSenders, "CPU Clock " + std::to_string(kSlowerCpuClock)));
    const std::array<std::vector<std::string>, 4> saved = SavedEventValues(log.string());
    for (size_t channel = 0; channel < 4; ++channel)
    {
        EXPECT_EQ(read[channel].size(), kEventRounds) << "channel " << channel;
        EXPECT_EQ(read[channel], saved[channel]) << "channel " << channel;
    }

    // SysTick's records, every one, against the saved rows, which the host wrote after the CPU
    // clock changed (so at other times in ns, in the same order) and after the target ran on: up
    // to a quiet stretch before the last record the front end read, the same entries and leaves
    // (a record's status is in the low three bits of its flag, 3 an entry and 4 a leave), and
    // the same ones of one time stamp.
    ASSERT_GE(sysTickRecords.size(), 4u);
    size_t whole = sysTickRecords.size() - 1;
    while (whole > 0 && sysTickRecords[whole][0] - sysTickRecords[whole - 1][0] < 10000)
        --whole;
    ASSERT_GT(whole, 1u) << "no quiet stretch between SysTick's records";
    const std::vector<std::pair<uint64_t, std::string>> rows = SavedSysTickRows(interruptLog.string());
    ASSERT_GE(rows.size(), whole);
    std::vector<std::string> recorded;
    std::vector<std::string> savedRows;
    for (size_t at = 0; at < whole; ++at)
    {
        const uint64_t status = sysTickRecords[at].at(3) & 7;
        const bool tied = at > 0 && sysTickRecords[at][0] == sysTickRecords[at - 1][0];
        recorded.push_back(std::string(status == 3   ? "Enter"
                                       : status == 4 ? "Leave"
                                                     : "other") +
                           (tied ? " at the same time" : ""));
        savedRows.push_back(rows[at].second +
                            (at > 0 && rows[at].first == rows[at - 1].first ? " at the same time" : ""));
    }
    EXPECT_EQ(recorded, savedRows);
    // Each of SysTick's rows has a time of its own: an entry never shares the time of the leave
    // before it (the board dates each exception packet by the timestamp right behind it).
    EXPECT_NE(std::find(savedRows.begin(), savedRows.end(), "Enter"), savedRows.end());
    EXPECT_NE(std::find(savedRows.begin(), savedRows.end(), "Leave"), savedRows.end());
    EXPECT_EQ(std::find(savedRows.begin(), savedRows.end(), "Enter at the same time"), savedRows.end());
    std::filesystem::remove(log);
    std::filesystem::remove(interruptLog);
}

// A session whose end comes while the SWO line still brings events and SysTick's interrupts, the
// front end having switched the event log's timeline on: the logs' updaters convert and announce
// new data while the session's end takes the data-sample log and its feature down, and every end
// leaves vesk well (under the thread sanitizer a report ends vesk with its own status). The end
// is run a few times, as each gives the updaters one chance to meet it.
TEST(FrontendTimelineSession, EachSessionEndsWellWhileItsLogsStillConvertForTheFrontEnd)
{
    constexpr int kSessions = 3;
    for (int session = 0; session < kSessions; ++session)
    {
        SCOPED_TRACE("session " + std::to_string(session + 1));
        VeskBehindFrontEnd vesk("--board Cortex-M4 -c 'load " ZEL_FIRMWARE_ELF
                                "' -c reset -c 'break LoopBody' -c go -c 'wait 60s' -c 'clear 1'"
                                " -c 'write 0xE000E014 1999' -c 'write 0xE000E018 0' -c 'logs on event'"
                                " -c 'logs on interrupt' -c go -c 'serve 600s' " +
                                    VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd",
                                kTimelineSessionLimit);
        size_t heard = 0;
        if (VksFrontendService* frontEnd = vesk.FrontEnd())
        {
            FrontendHostNews opening(kTimelineSessionLimit);
            TimelineNews news;
            frontEnd->AddServiceCommandListener(&opening);
            frontEnd->AddServiceCommandListener(&news);
            EXPECT_TRUE(opening.WaitForOpening().has_value()) << "the host never told the session was open";
            EXPECT_TRUE(news.WaitForChannels({"eventLog.0"}))
                << "the event log's channel was never announced";
            const int64_t events =
                CallTimeline(*frontEnd, 9, {[](auto& v) { v.set_string_value("eventLog.0"); }})
                    .return_value()
                    .int64_value();
            CallTimeline(
                *frontEnd, 4,
                {[&](auto& v) { v.set_int64_value(events); }, [](auto& v) { v.set_bool_value(true); }});
            // The session ends (the front end leaves) once new data has been announced.
            heard = news.WaitForDataAfter(0, std::chrono::steady_clock::now() + kTimelineSessionLimit);
            frontEnd->RemoveServiceCommandListener(&news);
            frontEnd->RemoveServiceCommandListener(&opening);
        }
        const VeskProgramRun& run = vesk.Finish();
        SCOPED_TRACE(run.output);
        ASSERT_TRUE(vesk.Connected()) << "vesk never connected";
        EXPECT_GT(heard, 0u) << "no new data was announced";
        EXPECT_NE(run.output.find("stopping the target before the session ends"), std::string::npos);
        EXPECT_EQ(run.status, 0);
    }
}
