// The logs' list windows as the framework shows them: opened by name through their factories over
// the logs of the managers' tables, read row by row, clicked and driven through their menus. The
// factories stay registered and the tables are process-wide, so each case runs in a process of
// its own.
#include "../common/ZelOwnProcess.h"
#include "LogTestKeeper.h"

#include "logs/DbuDataLogManager.h"
#include "logs/DbuDataLogWindowProvider.h"
#include "logs/DbuDataSumWindowProvider.h"
#include "logs/DbuEventLogManager.h"
#include "logs/DbuEventLogWindowProvider.h"
#include "logs/DbuEventSumWindowProvider.h"
#include "logs/DbuLogWindowFactories.h"
#include "logs/DbuLogWindowSupport.h"
#include "logs/DbuStateBreakWindowProvider.h"
#include "logs/DbuStateDurations.h"
#include "logs/DbuStateLogKeeper.h"
#include "logs/DbuStateLogSummary.h"
#include "logs/DbuStateLogWindowProvider.h"
#include "logs/DbuStateSumWindowProvider.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// kLwExact and kLwPc are OR-ed together into the flags of events and data accesses. kLwEnter and
// kLwLeave are the status values of state-log transitions, and LwTransition ORs kLwStateExact onto
// each of them.
constexpr uint8_t kLwExact = 0x01;
constexpr uint8_t kLwPc = 0x02;
constexpr uint8_t kLwEnter = 3;
constexpr uint8_t kLwLeave = 4;
constexpr uint8_t kLwStateExact = 0x08;

std::string LwCell(UxListWindow& window, int64_t row, size_t column)
{
    UxRowContent content;
    UxRowInfo info;
    if (!window.Row(row, content, info) || column >= content.cells.size())
        return "<none>";
    return UxU2M(content.cells[column]);
}

// Returns whatever content Row filled in, formats included, whether or not Row succeeded. The
// cases check RowCount before they read a row's formats through it.
UxRowContent LwRow(UxListWindow& window, int64_t row)
{
    UxRowContent content;
    UxRowInfo info;
    window.Row(row, content, info);
    return content;
}

// Gives the header titles in the window's column order, converted so that they compare directly
// against vectors of std::string.
std::vector<std::string> LwColumnTitles(UxListWindow& window)
{
    std::vector<std::string> titles;
    for (const UxColumnHeader& header : window.Columns())
        titles.push_back(UxU2M(header.title));
    return titles;
}

// The single notice row of a disabled log's window is five spaces followed by the kLogOff resource
// string; the event log window and the data summary both expect exactly this text.
std::string LwOffText()
{
    return "     " + LoadStr(DbuLogWindowText::kLogOff);
}

// The markers a double click put on the timeline.
std::vector<std::pair<uint64_t, std::string>>& LwMarkers()
{
    // The function-local static lives for the whole process. Every case that marks the timeline
    // runs in its own process, so the list starts empty there and is never cleared.
    static std::vector<std::pair<uint64_t, std::string>> markers;
    return markers;
}

// Installed through DbuSetTimeMarkerSink; it appends the time and the owner's name and returns
// true on every call.
bool LwRecordMarker(uint64_t time, const std::string& owner)
{
    LwMarkers().emplace_back(time, owner);
    return true;
}

// A clock of nanosecond ticks, so that times can be marked on the timeline.
class LwNanosecondClock final : public Dbu::Trace::Timepiece
{
public:
    // The cases register this clock at index 0 with 1e9 and then expect a marker's time to equal
    // the record's ticks; for example, the event pushed at 200 is marked at 200.
    bool ShowTicksInTimeline(int*) override { return false; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return "ns"; }
};

// A log of core 0 in the managers' table, its windows registered; records go in through the log's
// own push, and the case waits until the updater took them and the windows heard of it.
template <typename Manager, typename Record> class LwTableLog
{
public:
    using PushInto = void (*)(Manager& manager, std::unique_ptr<Record[]> records, uint32_t count);

    // Make runs while the arguments are evaluated, so the manager already exists when the pusher
    // is attached to its keeper here; Push relies on that attachment.
    LwTableLog(Manager* manager, void (*destroy)(), PushInto push)
        : manager_(manager), destroy_(destroy), push_(push)
    {
        pusher_.Attach(*manager_->Keeper());
    }
    // Windows are closed before destroy_ tears down the process-wide table, so no open window
    // outlives the log it shows. The queue is pumped last so that UI work posted during teardown
    // still runs inside the case.
    ~LwTableLog()
    {
        UxCloseAllListWindows();
        destroy_();
        UxPumpUiQueue();
    }
    // Each destructor calls destroy_ on the process-wide table, so a copy would tear that table
    // down a second time.
    LwTableLog(const LwTableLog&) = delete;
    LwTableLog& operator=(const LwTableLog&) = delete;

    // The callback forwards each batch into the manager through push_. The pump afterwards applies
    // the window updates the manager posted, so rows read right after Push already include the new
    // records.
    void Push(const std::vector<Record>& records)
    {
        pusher_.PushAndWait(records, [this](std::unique_ptr<Record[]> batch, uint32_t count)
                            { push_(*manager_, std::move(batch), count); });
        UxPumpUiQueue();
    }
    Manager& Log() { return *manager_; }

private:
    // Not owned by this object: the only teardown is the destroy_ call in the destructor.
    Manager* manager_;
    void (*destroy_)();
    PushInto push_;
    // Attached to the manager's keeper in the constructor and used by every Push.
    LogBatchPusher pusher_;
};

// Core 0's event log.
class LwEventLog : public LwTableLog<DbuEventLogManager, EventLogRecord>
{
public:
    // Teardown goes through DbuShutdownEventLogManagers, which the base destructor calls after
    // closing all windows.
    LwEventLog() : LwTableLog(Make(), &DbuShutdownEventLogManagers, &PushEvents) {}
    DbuEventLogManager& Manager() { return Log(); }

private:
    // Creates managers for one core, registers the event windows' factories and hands core 0's
    // manager to the base, which keeps it for Log().
    static DbuEventLogManager* Make()
    {
        DbuCreateEventLogManager(1);
        DbuRegisterEventLogWindows();
        return DbuEventLogManagerForCore(0);
    }
    // The manager passed in is not used; the batch goes through DbuEventLogPushFragment with 0 as
    // its last argument.
    static void PushEvents(DbuEventLogManager&, std::unique_ptr<EventLogRecord[]> records, uint32_t count)
    {
        DbuEventLogPushFragment(std::move(records), count, 0);
    }
};

// Flags default to kLwExact. Passing 0 instead changes how the time column looks: in the first
// event case the exact event's time style is 0, while the flags-0 event's is 2, the greyed style.
EventLogRecord LwEvent(uint64_t ticks, uint8_t channel, uint32_t value, uint8_t flags = kLwExact)
{
    EventLogRecord record;
    record.time = At(ticks);
    record.channel = channel;
    record.value = value;
    record.flags = flags;
    return record;
}

TEST(EventLogWindow, ShowsTheNoticeWhileOffAndEachEventInItsChannelsColumnWhileOn)
{
    ZEL_IN_OWN_PROCESS();
    LwEventLog log;
    UxListWindow* window = UxOpenListWindow("DRIVER_EVENT_LOG");
    ASSERT_NE(window, nullptr);
    // While the log is disabled, the window shows a single notice row instead of entries.
    EXPECT_EQ(window->RowCount(), 1);
    EXPECT_EQ(LwCell(*window, 0, 0), LwOffText());
    EXPECT_EQ(LwRow(*window, 0).formats[0].style, 2) << "the notice row is greyed";

    // Enabling through the window's own menu switches the keeper on; records pushed after this are
    // the ones the window lists.
    window->InvokeMenu(DbuLogMenu::kEnable);
    EXPECT_TRUE(log.Manager().Keeper()->IsLogEnabled());
    EventLogRecord withPc = LwEvent(100, 1, 0x2A, kLwExact | kLwPc);
    withPc.pc = 0x08000ABC;
    // Only the time and the flags 0x80 are set. The expected table shows this row with the
    // kOverflow text in the PC column, text color 0x0000E6 and the greyed time style.
    EventLogRecord overflow;
    overflow.time = At(130);
    overflow.flags = 0x80;
    log.Push({withPc, LwEvent(120, 3, 7, 0), overflow});
    ASSERT_EQ(window->RowCount(), 3);
    // Six columns: two resource titles, then one column per channel, Ch0 to Ch3.
    EXPECT_EQ(LwColumnTitles(*window),
              (std::vector<std::string>{LoadStr(25747), LoadStr(25749), "Ch0", "Ch1", "Ch2", "Ch3"}));
    struct Expected
    {
        int64_t row;
        std::vector<std::string> cells; // PC, Ch0 to Ch3
        int32_t timeStyle;
        UxColorRef text;
    };
    // A value lands in its channel's column as hex: channel 1's 0x2A shows in Ch1, and channel 3's
    // 7 shows as "0x07" in Ch3. An event without kLwPc shows "---" as its PC. The cells vectors
    // start at column 1.
    const Expected rows[] = {
        {0, {"0x08000ABC", "", "0x2A", "", ""}, 0, UxCellFormat::kDefaultColor},
        {1, {"---", "", "", "", "0x07"}, 2, UxCellFormat::kDefaultColor},
        {2, {LoadStr(DbuLogWindowText::kOverflow), "", "", "", ""}, 2, 0x0000E6},
    };
    for (const Expected& expected : rows)
    {
        SCOPED_TRACE("row " + std::to_string(expected.row));
        const UxRowContent content = LwRow(*window, expected.row);
        ASSERT_EQ(content.cells.size(), 6u);
        // Column 0 holds the time, whose text the case does not pin down; only its style is
        // compared, so the loop starts at column 1 and indexes cells by column - 1.
        for (size_t column = 1; column < 6; ++column)
            EXPECT_EQ(UxU2M(content.cells[column]), expected.cells[column - 1]) << column;
        EXPECT_EQ(content.formats[0].style, expected.timeStyle);
        EXPECT_EQ(content.formats[1].textColor, expected.text);
        EXPECT_EQ(content.formats[1].background, UxColor::kEventLogFamilyBg);
    }
}

TEST(EventLogWindow, ADoubleClickMarksTheTimelineAndBadRowsAreIgnored)
{
    ZEL_IN_OWN_PROCESS();
    LwNanosecondClock clock;
    // Without a registered clock a double click produces no marker, as the interrupt case shows,
    // so one is registered before the log is made.
    Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e9);
    LwEventLog log;
    log.Manager().Keeper()->SetLogEnabled(true);
    DbuSetTimeMarkerSink(&LwRecordMarker);
    log.Push({LwEvent(100, 0, 1), LwEvent(200, 2, 2)});
    UxListWindow* window = UxOpenListWindow("DRIVER_EVENT_LOG");
    ASSERT_NE(window, nullptr);
    // Only row 1 exists among these three: it marks its event's time, 200, with owner "Events".
    // Row 7 is past the two rows and -1 is no row, so exactly one marker results.
    window->DoubleClick(1);
    window->DoubleClick(7);
    window->DoubleClick(-1);
    window->Click(7);
    EXPECT_EQ(window->Selection(), -1) << "a selection past the last row is ignored";
    window->Click(0);
    EXPECT_EQ(window->Selection(), 0);
    ASSERT_EQ(LwMarkers().size(), 1u);
    EXPECT_EQ(LwMarkers()[0].first, 200u);
    EXPECT_EQ(LwMarkers()[0].second, "Events");
    DbuSetTimeMarkerSink(nullptr);
    Dbu::Trace::TimepieceRegistry::Instance().Reset();
}

// An update a manager asks for on another thread reaches the window only through the
// user-interface queue.
TEST(EventLogWindow, UpdatesAskedForOnAnotherThreadWaitForTheUserInterfaceQueue)
{
    ZEL_IN_OWN_PROCESS();
    LwEventLog log;
    log.Manager().Keeper()->SetLogEnabled(true);
    UxListWindow* window = UxOpenListWindow("DRIVER_EVENT_LOG");
    ASSERT_NE(window, nullptr);
    // Updates() must be empty after the thread joins, so the updates recorded while the window
    // opened are taken off first.
    window->TakeUpdates();
    std::thread updater([&log] { log.Manager().UpdateWindows(true); });
    // After the join the request has certainly been made; an empty update list at this point shows
    // that it was queued rather than applied on the calling thread.
    updater.join();
    EXPECT_TRUE(window->Updates().empty());
    UxPumpUiQueue();
    ASSERT_FALSE(window->Updates().empty());
    // The update that reaches the window once the queue is pumped is a whole-window one.
    EXPECT_EQ(window->Updates().back().kind, kUxUpdateAll);
}

TEST(EventSummaryWindow, ColumnClicksChooseAndTurnTheSortOrder)
{
    ZEL_IN_OWN_PROCESS();
    LwEventLog log;
    // The summary is switched on before the push, so these five events are counted. Channel 0 has
    // three events (values 5, 9 and 3), channel 2 has two (values 1 and 2), and channels 1 and 3
    // have none.
    log.Manager().Summary().SetEnabled(true);
    log.Push(
        {LwEvent(100, 0, 5), LwEvent(110, 2, 1), LwEvent(150, 2, 2), LwEvent(300, 0, 9), LwEvent(310, 0, 3)});
    UxListWindow* window = UxOpenListWindow("DRIVER_EVENT_STAT");
    ASSERT_NE(window, nullptr);
    auto* summary = dynamic_cast<DbuEventSumWindowProvider*>(&window->Model());
    ASSERT_NE(summary, nullptr);
    struct Click
    {
        int32_t column;
        int32_t order;
        std::array<uint32_t, 4> channels;
    };
    // Traced from the counts: most first gives 0(3), 2(2), then 1 and 3 with none; fewest first
    // reverses this. By average, channels 1 and 3 have no values, channel 2 averages 1.5 and
    // channel 0 averages about 5.7, giving 1, 3, 2, 0.
    const Click clicks[] = {
        {1, 3, {0, 2, 1, 3}},  // by count, the most first
        {1, 2, {1, 3, 2, 0}},  // the same column again: the fewest first
        {2, 4, {1, 3, 2, 0}},  // by average value, ascending
        {99, 4, {1, 3, 2, 0}}, // no such column: nothing changes
    };
    for (const Click& click : clicks)
    {
        SCOPED_TRACE("column " + std::to_string(click.column));
        window->Model().ColumnClick(click.column);
        window->Redraw();
        EXPECT_EQ(summary->SortOrder(), click.order);
        EXPECT_EQ(summary->ChannelOrder(), click.channels);
    }
    // The order chosen in the window is kept in the manager's summary, not only in the provider.
    EXPECT_EQ(log.Manager().Summary().GetSortOrder(), 4);
    // Channel 2 has two events, channel 1 none: the interval cells need two.
    window->Model().ColumnClick(0);
    // With the order of column 0, rows 1 and 2 are channels 1 and 2, as the counts read here show:
    // channel 2 counts "2", and channel 1 counts nothing until it gets an event.
    window->Redraw();
    EXPECT_EQ(LwCell(*window, 2, 1), "2");
    EXPECT_NE(LwCell(*window, 2, 5), "");
    EXPECT_EQ(LwCell(*window, 1, 2), "") << "no events, no values";
    // A single event on channel 1 gives it a count and a value cell, but its interval cell in
    // column 5 stays empty because an interval needs two events.
    log.Push({LwEvent(400, 1, 1)});
    EXPECT_EQ(LwCell(*window, 1, 1), "1");
    EXPECT_NE(LwCell(*window, 1, 2), "");
    EXPECT_EQ(LwCell(*window, 1, 5), "");
}

// Core 0's data log with one source, recording, its summary on.
class LwDataLog : public LwTableLog<DbuDataLogManager, DataLogRecord>
{
public:
    // Teardown goes through DbuDestroyDataLogManagers after all windows are closed.
    LwDataLog() : LwTableLog(Make(), &DbuDestroyDataLogManagers, &PushAccesses) {}
    DbuDataLogManager& Manager() { return Log(); }

private:
    // The log and its summary are switched on before the source is added. The source's description
    // "g_value" becomes a column title of the log window and the first row of the summary. The
    // pump runs any UI work AddSource posted before the first window opens.
    static DbuDataLogManager* Make()
    {
        DbuCreateDataLogManagers(1);
        DbuRegisterDataLogWindows();
        DbuDataLogManager* manager = DbuDataLogManagerForCore(0);
        manager->Keeper()->SetLogEnabled(true);
        manager->Summary().SetEnabled(true);
        DataLogSourceInfo info;
        info.baseAddress = 0x20001234;
        info.desc = "g_value";
        manager->AddSource(info);
        UxPumpUiQueue();
        return manager;
    }
    static void PushAccesses(DbuDataLogManager&, std::unique_ptr<DataLogRecord[]> records, uint32_t count)
    {
        DbuDataLogPushFragment(std::move(records), count, 0);
    }
};

// The offset goes into addressOffset, which is 16 bits wide, and defaults to 0.
DataLogRecord LwAccess(uint64_t ticks, uint8_t flags, uint32_t value, uint16_t offset = 0)
{
    DataLogRecord record;
    record.time = At(ticks);
    record.flags = flags;
    record.value = value;
    record.addressOffset = offset;
    return record;
}

TEST(DataLogWindows, WritesSitOnTheStripeAndTheSummaryGrowsItsCountRowsWithTheFirstValuelessAccess)
{
    ZEL_IN_OWN_PROCESS();
    constexpr uint8_t kValue = 0x08;
    constexpr uint8_t kWrite = 0x10;
    constexpr uint8_t kAddress = 0x04;
    constexpr uint8_t kSize4 = 0x60;
    LwDataLog log;
    // The first access carries kAddress with offset 0x34 and shows "@ 0x20000034 ": the base's
    // upper half 0x2000 with the offset as the lower 16 bits. The second has no kAddress and shows
    // the base followed by "+?". kWrite decides between "W" and "R".
    log.Push({LwAccess(100, kLwExact | kAddress | kValue | kWrite | kSize4, 0x12, 0x34),
              LwAccess(110, kLwExact | kValue | kSize4, 0x13)});
    UxListWindow* window = UxOpenListWindow("DRIVER_DATA_LOG");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(LwColumnTitles(*window),
              (std::vector<std::string>{LoadStr(25747), LoadStr(25749), "g_value", LoadStr(25750)}));
    ASSERT_EQ(window->RowCount(), 2);
    EXPECT_EQ(LwCell(*window, 0, 2), "W 0x00000012");
    EXPECT_EQ(LwCell(*window, 0, 3), "@ 0x20000034 ");
    EXPECT_EQ(LwCell(*window, 1, 2), "R 0x00000013");
    EXPECT_EQ(LwCell(*window, 1, 3), "@ 0x20001234+?");
    // A write sits on the alternate stripe of the data family's background, while a read keeps the
    // plain one.
    EXPECT_EQ(LwRow(*window, 0).formats[2].background, UxColor::AltStripe(UxColor::kDataLogFamilyBg));
    EXPECT_EQ(LwRow(*window, 1).formats[2].background, UxColor::kDataLogFamilyBg);

    UxListWindow* summary = UxOpenListWindow("DRIVER_DATA_STAT");
    ASSERT_NE(summary, nullptr);
    // One source, the separator and the time row.
    EXPECT_EQ(summary->RowCount(), 1 + 1 + 1);
    EXPECT_EQ(summary->Columns().size(), 4u);
    EXPECT_EQ(LwCell(*summary, 0, 0), "g_value");
    EXPECT_EQ(LwCell(*summary, 0, 3), "1");
    // This access has kLwPc but neither kValue nor kAddress. It adds two count rows to the
    // summary, from 3 to 5, and a fifth column titled with resource 26062, where g_value counts 1.
    log.Push({LwAccess(120, kLwExact | kLwPc, 0)});
    summary->Redraw();
    EXPECT_EQ(summary->RowCount(), 1 + 3 + 1);
    const std::vector<std::string> titles = LwColumnTitles(*summary);
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_EQ(titles[4], LoadStr(26062));
    EXPECT_EQ(LwCell(*summary, 0, 4), "1");

    // The log is already enabled, so this menu item switches it off. The summary falls back to the
    // notice row, and clicking row 5 past it leaves no selection.
    summary->InvokeMenu(DbuLogMenu::kEnable);
    EXPECT_EQ(summary->RowCount(), 1);
    EXPECT_EQ(LwCell(*summary, 0, 0), LwOffText());
    summary->Click(5);
    EXPECT_EQ(summary->Selection(), -1);

    LwNanosecondClock clock;
    Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e9);
    DbuSetTimeMarkerSink(&LwRecordMarker);
    // Row 1 is the read at 110; its marker's owner is "Data".
    window->DoubleClick(1);
    DbuSetTimeMarkerSink(nullptr);
    Dbu::Trace::TimepieceRegistry::Instance().Reset();
    ASSERT_EQ(LwMarkers().size(), 1u);
    EXPECT_EQ(LwMarkers()[0], (std::pair<uint64_t, std::string>{110, "Data"}));
}

// A target of interrupts 11 (SVCall) and 15 (SysTick), as the device description names them.
class LwInterruptTarget final : public DbuStateTargetApi
{
public:
    int32_t Query1() override { return 1; }
    bool Query2() override { return true; }
    bool Query3() override { return true; }
    bool Query4() override { return false; }
    bool Query5() override { return false; }
    // Both states are loaded by the manager's LoadStates. Any id outside 11 and 15, such as 40 in
    // the interrupt case, is unknown to the manager and shows an empty name.
    void GetStates(std::vector<DbuStateEntry>& states) override
    {
        states.push_back({11, 0x08000100, "SVCall"});
        states.push_back({15, 0x08000200, "SysTick"});
    }
    uint64_t Value() override { return 0; }
    void Enable(bool) override {}
};

DbuStateLog LwTransition(uint64_t ticks, uint16_t id, uint8_t status, uint8_t level = 0)
{
    // Fields in brace order: time, a zero, the id, the status with kLwStateExact OR-ed in, and the
    // level, which defaults to 0.
    return {At(ticks), 0, id, static_cast<uint8_t>(status | kLwStateExact), level};
}

// Core 0's interrupt log, recording in cycles, its summary on.
class LwInterruptLog : public LwTableLog<DbuStateLogManager, DbuStateLog>
{
public:
    // Teardown destroys only core 0's interrupt manager, the only one Make creates.
    LwInterruptLog() : LwTableLog(Make(), &DestroyCoreZero, &PushTransitions) {}
    DbuStateLogManager& Manager() { return Log(); }

private:
    static DbuStateLogManager* Make()
    {
        // Static, so the target still exists after Make returns while the manager created over it
        // lives on until DestroyCoreZero.
        static LwInterruptTarget target;
        CreateInterruptLogManager(target, 0);
        DbuStateLogManager* manager = GetStateLogManager(true, 0);
        manager->LoadStates();
        manager->Keeper()->SetLogEnabled(true);
        manager->Keeper()->SetShowTime(false);
        manager->Summary().SetEnabled(true);
        DbuRegisterStateLogWindows(true, false);
        return manager;
    }
    static void DestroyCoreZero() { DestroyInterruptLogManager(0); }
    static void PushTransitions(DbuStateLogManager& manager, std::unique_ptr<DbuStateLog[]> records,
                                uint32_t count)
    {
        manager.PushRecords(std::move(records), count);
    }
};

TEST(InterruptLogWindow, IndentsByNestingAndMeasuresEachLeaveFromItsEnter)
{
    ZEL_IN_OWN_PROCESS();
    LwInterruptLog log;
    DbuStateLog unknown = LwTransition(170, 40, kLwEnter);
    unknown.status |= 0x10;
    unknown.address = 0x1234;
    // The nesting traced: SVCall entered at 100 shows two spaces before the status, and SysTick
    // entered inside it shows four. SysTick leaves at 130, giving 130-120=10; SVCall leaves at
    // 160, giving 160-100=60. The unknown entry at 170 is back at two spaces.
    log.Push({LwTransition(100, 11, kLwEnter), LwTransition(120, 15, kLwEnter),
              LwTransition(130, 15, kLwLeave), LwTransition(160, 11, kLwLeave), unknown});
    UxListWindow* window = UxOpenListWindow("DRIVER_INTERRUPT_LOG");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->HelpTag(), "QVW_DBU_WND_INTERRUPT_LOG");
    const std::string enter = LoadStr(25798);
    const std::string leave = LoadStr(25799);
    struct Expected
    {
        std::string name, status, address, duration;
    };
    const Expected rows[] = {
        {"SVCall", "  " + enter, "---", ""},
        {"SysTick", "    " + enter, "---", ""},
        {"SysTick", "    " + leave, "---", "10"},
        {"SVCall", "  " + leave, "---", "60"},
        // An id the device does not know shows no address, even when the entry carries one.
        {"", "  " + enter, "---", ""}};
    ASSERT_EQ(window->RowCount(), 5);
    for (int64_t row = 0; row < 5; ++row)
    {
        SCOPED_TRACE("row " + std::to_string(row));
        const Expected& expected = rows[row];
        EXPECT_EQ(LwCell(*window, row, 1), expected.name);
        EXPECT_EQ(LwCell(*window, row, 2), expected.status);
        EXPECT_EQ(LwCell(*window, row, 3), expected.address);
        EXPECT_EQ(LwCell(*window, row, 4), expected.duration);
    }
    // In the data log a write takes the stripe; here a leave does, while an enter keeps the family
    // background.
    EXPECT_EQ(LwRow(*window, 2).formats[1].background, UxColor::AltStripe(UxColor::kInterruptFamilyBg))
        << "a leave sits on the stripe";

    // Without a clock that tells time there is nothing to mark; with one, the leave's time.
    DbuSetTimeMarkerSink(&LwRecordMarker);
    window->DoubleClick(2);
    EXPECT_TRUE(LwMarkers().empty());
    LwNanosecondClock clock;
    // With the clock registered, the same double click marks row 2's leave at 130 with owner
    // "Interrupt".
    Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e9);
    window->DoubleClick(2);
    DbuSetTimeMarkerSink(nullptr);
    Dbu::Trace::TimepieceRegistry::Instance().Reset();
    ASSERT_EQ(LwMarkers().size(), 1u);
    EXPECT_EQ(LwMarkers()[0], (std::pair<uint64_t, std::string>{130, "Interrupt"}));

    // The interrupt log's menu has no setup item: its target has no breaks.
    const std::vector<UxListModel2::MenuItem> menu = window->ContextMenu();
    ASSERT_FALSE(menu.empty());
    EXPECT_NE(menu.back().id, DbuLogMenu::kOpenSetup);
}

TEST(InterruptSummaryWindow, ColumnsSortByTheirOrdersAndIntervalsNeedTwoEnters)
{
    ZEL_IN_OWN_PROCESS();
    LwInterruptLog log;
    // SVCall (11) is entered once, at 100; SysTick (15) is entered twice, first at 200. The clicks
    // below follow from this: by entries 15 leads, and by first entry, latest first, 15's 200
    // comes before 11's 100.
    log.Push({LwTransition(100, 11, kLwEnter), LwTransition(110, 11, kLwLeave),
              LwTransition(200, 15, kLwEnter), LwTransition(210, 15, kLwLeave),
              LwTransition(300, 15, kLwEnter), LwTransition(330, 15, kLwLeave)});
    UxListWindow* window = UxOpenListWindow("DRIVER_INTERRUPT_STAT");
    ASSERT_NE(window, nullptr);
    auto* summary = dynamic_cast<DbuStateSumWindowProvider*>(&window->Model());
    ASSERT_NE(summary, nullptr);
    struct Click
    {
        int32_t column;
        uint32_t order;
        std::vector<uint32_t> ids;
    };
    // A click on the column already sorted turns its order, such as 3 to 2 or 9 to 8. Column 4
    // chooses order 9 even when the previous order was 7 from column 3. Columns outside the table
    // leave order 8 in place.
    const Click clicks[] = {
        {1, 3, {15, 11}},  // entries, the most first
        {1, 2, {11, 15}},  // again: the fewest first
        {3, 7, {15, 11}},  // first entry, the latest first
        {4, 9, {15, 11}},  // also the first entry, the latest first
        {4, 8, {11, 15}},  // again: the earliest first
        {-3, 8, {11, 15}}, // no such column
        {9, 8, {11, 15}},
    };
    for (const Click& click : clicks)
    {
        SCOPED_TRACE("column " + std::to_string(click.column));
        window->Model().ColumnClick(click.column);
        window->Redraw();
        EXPECT_EQ(summary->SortOrder(), click.order);
        EXPECT_EQ(summary->DisplayOrder(), click.ids);
    }
    EXPECT_EQ(log.Manager().Summary().GetSortOrder(), 8u);
    // SVCall, entered once, has no interval; SysTick, entered twice, has one of 100 cycles.
    EXPECT_EQ(LwCell(*window, 0, 0), "SVCall");
    EXPECT_EQ(LwCell(*window, 0, 1), "1");
    EXPECT_EQ(LwCell(*window, 0, 7), "");
    EXPECT_EQ(LwCell(*window, 1, 1), "2");
    // SysTick's interval runs from its enter at 200 to its enter at 300: 100 cycles, shown with a
    // trailing space.
    EXPECT_EQ(LwCell(*window, 1, 7), "100 ");
    // Two ids, the separator and, with details, the two count rows; then the time row.
    const int64_t rows = window->RowCount();
    // The detail count rows may or may not be present, so only a lower bound on the row count is
    // checked.
    EXPECT_GE(rows, 2 + 1 + 1);
    EXPECT_EQ(LwCell(*window, 2, 0), "") << "the separator";
    // Row index rows is one past the last row, so the click is ignored.
    window->Click(rows);
    EXPECT_EQ(window->Selection(), -1);
    window->Click(2);
    EXPECT_EQ(window->Selection(), 2) << "the separator can be selected, and nothing happens";
}

// The status cell of an entry by its log's flavour and levels; the level-name table has levels 1
// to 4, so any other level shows no name and nothing is read beside the table.
TEST(StateLogWindow, StatusCellsShowNestingOrTheNamedLevel)
{
    // This case makes no manager and no window, only calls the static StatusText, so it runs
    // without a process of its own.
    const std::string on = LoadStr(26043);
    const std::string off = LoadStr(26044);
    struct Case
    {
        bool interrupt;
        bool levels;
        uint32_t status;
        uint32_t level;
        std::string text;
    };
    // Traced cases: in a levelled log, status 3 at level 3 shows the on text, two spaces and the
    // level name "Mid", and status 4 shows the off text alone. In an interrupt log the indent is
    // two spaces per level: level 2 gives four spaces before the enter text, level 0 gives the
    // leave text with no indent, and level 1 gives two spaces.
    const Case cases[] = {
        {false, true, 3, 3, on + "  Mid"},
        {false, true, 6, 3, "        Mid"},
        {false, true, 6, 1, "        "},
        {false, true, 3, 0, on + "  "},
        {false, true, 3, 5, on + "  "},
        {false, true, 3, 31, on + "  "},
        {false, true, 4, 2, off},
        {false, false, 6, 2, "    "},
        {true, false, 3, 2, "    " + LoadStr(25798)},
        {true, false, 4, 0, LoadStr(25799)},
        {true, false, 7, 1, "  "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.status) + " at level " + std::to_string(c.level));
        DbuStateLogEntry entry;
        entry.status = c.status;
        entry.level = c.level;
        EXPECT_EQ(UxU2M(DbuStateLogWindowProvider::StatusText(entry, c.interrupt, c.levels)), c.text);
    }
}

// The target of the state log of a probe that reports CPU states: two states with levels and
// breaks.
class LwStateTarget final : public DbuStateTargetApi
{
public:
    int32_t Query1() override { return 1; }
    bool Query2() override { return false; }
    bool Query3() override { return false; }
    bool Query4() override { return true; }
    bool Query5() override { return true; }
    // twoStates is read every time the states are loaded, so it must be set before the manager is
    // created over this target.
    void GetStates(std::vector<DbuStateEntry>& states) override
    {
        states.push_back({0, 0, "CPU Active Mode"});
        if (twoStates)
            states.push_back({1, 0, "CPU LPMx"});
    }
    // Returns a constant 55, which no case here checks.
    uint64_t Value() override { return 55; }
    void Enable(bool) override {}

    bool twoStates = true;
};

TEST(StateBreakWindow, AnActionChosenInTheWindowBreaksOnLeaveAndIsStored)
{
    ZEL_IN_OWN_PROCESS();
    // Storage "Debug" is opened before the manager so that StoreSettings writes where the later
    // Load reads, and it is closed only after the manager is gone.
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    LwStateTarget target;
    DbuCreateUnitLogManager(target);
    DbuStateLogManager* manager = GetStateLogManager(false, 0);
    ASSERT_NE(manager, nullptr);
    manager->LoadStates();
    UxPumpUiQueue();
    DbuRegisterStateLogWindows(false, true);

    UxListWindow* log = UxOpenListWindow("DRIVER_STATE_LOG");
    ASSERT_NE(log, nullptr);
    const std::vector<UxListModel2::MenuItem> logMenu = log->ContextMenu();
    ASSERT_FALSE(logMenu.empty());
    EXPECT_EQ(logMenu.back().id, DbuLogMenu::kOpenSetup);
    EXPECT_EQ(UxU2M(logMenu.back().text), LoadStr(DbuLogWindowText::kOpenSetup));
    // The setup window is made by this menu item, not opened by name, so it is looked up with
    // UxFindListWindow.
    log->InvokeMenu(DbuLogMenu::kOpenSetup);
    UxListWindow* breaks = UxFindListWindow("DRIVER_STATE_BREAK");
    ASSERT_NE(breaks, nullptr);
    ASSERT_EQ(breaks->RowCount(), 2);
    EXPECT_EQ(LwCell(*breaks, 0, 0), "CPU Active Mode");
    EXPECT_EQ(LwCell(*breaks, 1, 0), "CPU LPMx");
    EXPECT_EQ(LwCell(*breaks, 1, 1), LoadStr(26075));

    // The break menu has ten items. Item 8 is an action that needs a selected state; invoked
    // without one, it leaves state 1's action cell at resource 26075.
    std::vector<UxListModel2::MenuItem> menu = breaks->ContextMenu();
    ASSERT_EQ(menu.size(), 10u);
    EXPECT_FALSE(menu[8].enabled) << "no state is selected";
    breaks->InvokeMenu(8);
    EXPECT_EQ(LwCell(*breaks, 1, 1), LoadStr(26075)) << "an action needs a selection";
    breaks->Click(1);
    menu = breaks->ContextMenu();
    // After the click, item 5 carries the selected state's name. The action then sets that state's
    // cell to resource 26077.
    EXPECT_EQ(UxU2M(menu[5].text), "CPU LPMx");
    EXPECT_TRUE(menu[8].enabled);
    breaks->InvokeMenu(8);
    EXPECT_EQ(LwCell(*breaks, 1, 1), LoadStr(26077));
    // The chosen break fires for state 1 with false as the second argument but not with true, and
    // not for state 0.
    EXPECT_TRUE(manager->CheckBreak(1, false));
    EXPECT_FALSE(manager->CheckBreak(1, true));
    EXPECT_FALSE(manager->CheckBreak(0, false));
    manager->StoreSettings();
    int32_t stored = 0;
    // The action is stored per state under "StateBreakAction1" in the manager's section, with the
    // value 2.
    EXPECT_TRUE(storage.Load(manager->GetSectionName(), "StateBreakAction1", stored));
    EXPECT_EQ(stored, 2);

    // Nothing here is wrapped in LwTableLog, so the same teardown order is written out: windows
    // first, then the manager, then the queue.
    UxCloseAllListWindows();
    DestroyUnitLogManager();
    UxPumpUiQueue();
    UxPersistentStorage::Close("Debug");
}

// The state log's window: a state switched on at a named level, and on again at it; a double click
// marks the state's time.
TEST(StateLogWindow, NamedLevelsShowInTheStatusAndADoubleClickMarksTheState)
{
    ZEL_IN_OWN_PROCESS();
    LwStateTarget target;
    DbuCreateUnitLogManager(target);
    DbuStateLogManager* manager = GetStateLogManager(false, 0);
    ASSERT_NE(manager, nullptr);
    LogBatchPusher pusher;
    // The pusher is attached before the states are loaded and logging is switched on, and the
    // records are pushed before any window opens; the window then finds all three rows at once.
    pusher.Attach(*manager->Keeper());
    manager->LoadStates();
    manager->Keeper()->SetLogEnabled(true);
    DbuRegisterStateLogWindows(false, true);
    pusher.PushAndWait(std::vector<DbuStateLog>{LwTransition(100, 1, kLwEnter, 3),
                                                LwTransition(150, 1, kLwEnter, 3),
                                                LwTransition(190, 1, kLwLeave, 3)},
                       [manager](std::unique_ptr<DbuStateLog[]> batch, uint32_t count)
                       { manager->PushRecords(std::move(batch), count); });
    UxPumpUiQueue();
    UxListWindow* window = UxOpenListWindow("DRIVER_STATE_LOG");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->RowCount(), 3);
    EXPECT_EQ(LwCell(*window, 0, 1), "CPU LPMx");
    EXPECT_EQ(LwCell(*window, 0, 2), LoadStr(26043) + "  Mid");
    // The second enter of state 1 at level 3, while already entered, shows eight spaces and the
    // level name instead of the on text. The leave at 190 shows only the off text.
    EXPECT_EQ(LwCell(*window, 1, 2), "        Mid");
    EXPECT_EQ(LwCell(*window, 2, 2), LoadStr(26044));
    LwNanosecondClock clock;
    Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock, 1e9);
    DbuSetTimeMarkerSink(&LwRecordMarker);
    // Row 1 is that second enter, so the marker's time is 150, with owner "State".
    window->DoubleClick(1);
    DbuSetTimeMarkerSink(nullptr);
    Dbu::Trace::TimepieceRegistry::Instance().Reset();
    ASSERT_EQ(LwMarkers().size(), 1u);
    EXPECT_EQ(LwMarkers()[0], (std::pair<uint64_t, std::string>{150, "State"}));

    UxCloseAllListWindows();
    DestroyUnitLogManager();
    UxPumpUiQueue();
}

TEST(StateBreakWindow, OneStateDisablesSortingAndALaterStateTakesItsSortedPlace)
{
    ZEL_IN_OWN_PROCESS();
    LwStateTarget target;
    // With only one state there is nothing to sort, so menu items 0 to 3 start disabled, while
    // item 2, sorting by id, is already checked.
    target.twoStates = false;
    DbuCreateUnitLogManager(target);
    DbuStateLogManager* manager = GetStateLogManager(false, 0);
    ASSERT_NE(manager, nullptr);
    manager->LoadStates();
    UxPumpUiQueue();
    DbuRegisterStateLogWindows(false, true);
    UxListWindow* breaks = UxOpenListWindow("DRIVER_STATE_BREAK");
    ASSERT_NE(breaks, nullptr);
    std::vector<UxListModel2::MenuItem> menu = breaks->ContextMenu();
    ASSERT_EQ(menu.size(), 10u);
    for (size_t item = 0; item <= 3; ++item)
        EXPECT_FALSE(menu[item].enabled) << item;
    EXPECT_TRUE(menu[2].checked) << "the target's kind sorts by id";

    // A state registered on another thread while the window is open.
    std::thread registrar([manager] { manager->AddState({7, 0, "A Sleep"}); });
    registrar.join();
    UxPumpUiQueue();
    ASSERT_EQ(breaks->RowCount(), 2);
    // Item 1 puts "A Sleep" (id 7) before "CPU Active Mode"; item 2, by id, puts id 0 first again.
    breaks->InvokeMenu(1);
    EXPECT_EQ(LwCell(*breaks, 0, 0), "A Sleep");
    EXPECT_EQ(LwCell(*breaks, 1, 0), "CPU Active Mode");
    breaks->InvokeMenu(2);
    EXPECT_EQ(LwCell(*breaks, 0, 0), "CPU Active Mode");

    UxCloseAllListWindows();
    DestroyUnitLogManager();
    UxPumpUiQueue();
}

TEST(LogWindowMenus, TheTablesHoldTheirItemsInOrder)
{
    // The common menu keeps an entry with empty text and id 0 at index 3; the "Show Time" and
    // "Show Cycles" ids after it continue from the index, at 4 and 5.
    const std::vector<std::pair<std::string, int32_t>> common = {
        {"Enable", 0}, {"Clear", 1}, {"Save to File...", 2}, {"", 0}, {"Show Time", 4}, {"Show Cycles", 5}};
    std::vector<std::pair<std::string, int32_t>> read;
    for (const DbuLogMenuEntry& entry : DbuLogMenu::kCommon)
        read.emplace_back(entry.text, entry.id);
    EXPECT_EQ(read, common);
    ASSERT_EQ(std::size(DbuLogMenu::kStateTail), 2u);
    EXPECT_EQ(std::string(DbuLogMenu::kStateTail[1].text), "Open Setup Window");
    EXPECT_EQ(DbuLogMenu::kStateTail[1].id, 7);
    ASSERT_EQ(std::size(DbuLogMenu::kStateBreak), 10u);
    // Every break-menu id equals its index, which is why the cases can invoke break items by
    // position.
    for (size_t item = 0; item < std::size(DbuLogMenu::kStateBreak); ++item)
        EXPECT_EQ(DbuLogMenu::kStateBreak[item].id, static_cast<int32_t>(item));
    EXPECT_EQ(std::string(DbuLogMenu::kStateBreak[0].text), ">Sort by");
    EXPECT_EQ(std::string(DbuLogMenu::kStateBreak[3].text), "<");
}

// The selection of a log whose oldest entries drop: it moves up by the entries dropped, goes
// with its entry, and follows the newest entry while on the last row or none.
TEST(LogRowSelection, MovesUpWithDroppedEntriesAndGoesWithItsOwn)
{
    struct Case
    {
        const char* what;
        int64_t row;
        uint64_t firstAtSelection;
        int64_t rows;
        uint64_t firstNow;
        int64_t expected;
        bool follow;
    };
    // Traced: row 40, selected while the first entry was 1000, now reads 30 once the first entry
    // is 1010 (ten entries dropped). At 1041, 41 entries have dropped, so its entry is gone and
    // the selection turns to -1 and follows. A first entry of 0, below 1000, counts as a cleared
    // log. A row of 100 of 100, or of -5, is not taken.
    const Case cases[] = {
        {"nothing dropped", 40, 1000, 100, 1000, 40, false},
        {"ten dropped", 40, 1000, 100, 1010, 30, false},
        {"its own entry dropped", 40, 1000, 100, 1041, -1, true},
        {"the last row follows", 99, 1000, 100, 1000, 99, true},
        {"a cleared log numbers again", 40, 1000, 100, 0, -1, true},
        {"past the last row: ignored", 100, 1000, 100, 1000, -1, true},
        {"below -1: ignored", -5, 1000, 100, 1000, -1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DbuLogRowSelection selection;
        selection.Set(c.row, c.firstAtSelection, c.rows);
        EXPECT_EQ(selection.Get(c.firstNow), c.expected);
        EXPECT_EQ(selection.Follow(), c.follow);
    }
}

// After new entries a following selection shows the newest row and starts afresh; a held row
// stays held and is left to the window.
TEST(LogRowSelection, FollowsTheNewestRowOnlyWhileFollowing)
{
    struct Case
    {
        const char* what;
        int64_t selectedRow; // -2: nothing selected
        int64_t rowsNow;
        bool follows;
        int64_t newest;
        int64_t selectedAfter;
    };
    // newest starts at 7. A following selection sets it to rowsNow - 1, so 120 rows give 119,
    // while no rows give 0 rather than -1, and the selection then reads -1. A held row returns
    // false, leaves newest at 7 and keeps row 40.
    const Case cases[] = {
        {"nothing selected", -2, 120, true, 119, -1},
        {"no rows at all", -2, 0, true, 0, -1},
        {"the last row selected", 99, 120, true, 119, -1},
        {"an older row held", 40, 120, false, 7, 40},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DbuLogRowSelection selection;
        if (c.selectedRow != -2)
            ASSERT_TRUE(selection.Set(c.selectedRow, 1000, 100));
        int64_t newest = 7;
        EXPECT_EQ(selection.FollowNewest(c.rowsNow, newest), c.follows);
        EXPECT_EQ(newest, c.newest);
        EXPECT_EQ(selection.Get(1000), c.selectedAfter);
    }
}

// The durations the window keeps agree with the walk back from each leave to its enter, over a
// log with nesting, repeated ids, overflows and entries the limit dropped.
TEST(StateDurations, AgreeWithTheWalkBackFromEachLeave)
{
    LwInterruptTarget target;
    // The manager is built directly and started here rather than through the process-wide table,
    // so this case needs no process of its own; it is shut down at the end.
    DbuIntLogManager manager(target, 0);
    LogBatchPusher pusher;
    pusher.Attach(*manager.Keeper());
    manager.Start();
    manager.LoadStates();
    manager.Keeper()->SetLogEnabled(true);
    // A fixed seed makes the 3000 records the same on every run. Ticks rise by 1 to 5 per record,
    // ids alternate at random between 11 and 15, and about one record in 50 has its status
    // replaced by 0x80.
    std::mt19937 random(52);
    std::vector<DbuStateLog> records;
    uint64_t ticks = 0;
    for (int i = 0; i < 3000; ++i)
    {
        ticks += 1 + random() % 5;
        const uint16_t id = random() % 2 == 0 ? 11 : 15;
        DbuStateLog record = LwTransition(ticks, id, random() % 2 == 0 ? kLwEnter : kLwLeave);
        if (random() % 50 == 0)
            record.status = 0x80;
        records.push_back(record);
    }
    DbuStateDurations durations;
    // Records go in three batches of 1000, with Update after each, so the durations must carry
    // over correctly between batches.
    for (size_t at = 0; at < records.size(); at += 1000)
    {
        pusher.PushAndWait(std::vector<DbuStateLog>(records.begin() + at, records.begin() + at + 1000),
                           [&manager](std::unique_ptr<DbuStateLog[]> batch, uint32_t count)
                           { manager.PushRecords(std::move(batch), count); });
        durations.Update(*manager.Keeper());
    }
    const DbuStateLogKeeper& keeper = *manager.Keeper();
    const uint64_t first = keeper.GetFirstSequence();
    const uint64_t end = first + keeper.GetEntryCount();
    size_t known = 0;
    for (uint64_t sequence = first; sequence < end; ++sequence)
    {
        DbuStateLogEntry entry;
        ASSERT_TRUE(keeper.GetEntry(sequence, entry));
        DbuStateDurations::Duration walked;
        // The reference walk: from each leave that is not an overflow, go back to the nearest
        // earlier entry that is an enter of the same id and level and not an overflow. If none
        // remains among the kept entries, the duration stays unknown.
        if (!entry.overflow && entry.status == DbuStateLogKeeper::kLeave)
            for (uint64_t back = sequence; back-- > first;)
            {
                DbuStateLogEntry earlier;
                ASSERT_TRUE(keeper.GetEntry(back, earlier));
                if (earlier.overflow || earlier.id != entry.id || earlier.level != entry.level ||
                    earlier.status != DbuStateLogKeeper::kEnter)
                    continue;
                walked = {true, entry.time - earlier.time, false};
                break;
            }
        const DbuStateDurations::Duration kept = durations.Get(sequence);
        ASSERT_EQ(kept.known, walked.known) << sequence;
        if (kept.known)
        {
            // Only the duration's count is compared, and only where both sides know one.
            EXPECT_EQ(kept.value.Count(), walked.value.Count()) << sequence;
            ++known;
        }
    }
    // More than 100 known durations ensures the comparison above is not passed vacuously.
    EXPECT_GT(known, 100u);
    // A cleared log that grew again is taken in afresh.
    manager.Keeper()->Clear();
    pusher.PushAndWait(std::vector<DbuStateLog>{LwTransition(5, 11, kLwEnter), LwTransition(9, 11, kLwLeave)},
                       [&manager](std::unique_ptr<DbuStateLog[]> batch, uint32_t count)
                       { manager.PushRecords(std::move(batch), count); });
    durations.Update(*manager.Keeper());
    // The second entry after the clear is the leave at 9; its enter at 5 gives 9-5=4.
    const DbuStateDurations::Duration again = durations.Get(manager.Keeper()->GetFirstSequence() + 1);
    EXPECT_TRUE(again.known);
    EXPECT_EQ(again.value.Count(), 4u);
    manager.Shutdown();
    UxPumpUiQueue();
}

// Each log window the host opens by name is made by the provider of that name, so that a reader
// who looks a window's class up finds the one that serves it.
template <class Provider> bool LwOpensAs(const char* name)
{
    // A name no factory serves gives a null window and false, just as a window made by another
    // provider does.
    UxListWindow* window = UxOpenListWindow(name);
    return window && dynamic_cast<Provider*>(&window->Model()) != nullptr;
}

TEST(LogWindowProviders, EachWindowNameOpensItsOwnProvider)
{
    ZEL_IN_OWN_PROCESS();
    UxPersistentStorage::Open("Debug");
    {
        LwEventLog events;
        LwDataLog data;
        LwInterruptLog interrupts;
        EXPECT_TRUE(LwOpensAs<DbuEventLogWindowProvider>("DRIVER_EVENT_LOG"));
        EXPECT_TRUE(LwOpensAs<DbuEventSumWindowProvider>("DRIVER_EVENT_STAT"));
        EXPECT_TRUE(LwOpensAs<DbuDataLogWindowProvider>("DRIVER_DATA_LOG"));
        EXPECT_TRUE(LwOpensAs<DbuDataSumWindowProvider>("DRIVER_DATA_STAT"));
        EXPECT_TRUE(LwOpensAs<DbuStateLogWindowProvider>("DRIVER_INTERRUPT_LOG"));
        EXPECT_TRUE(LwOpensAs<DbuStateSumWindowProvider>("DRIVER_INTERRUPT_STAT"));
    }
    LwStateTarget target;
    DbuCreateUnitLogManager(target);
    ASSERT_NE(GetStateLogManager(false, 0), nullptr);
    // The states are loaded and the queue pumped before the state windows are registered, in the
    // same order as the break-window cases.
    GetStateLogManager(false, 0)->LoadStates();
    UxPumpUiQueue();
    DbuRegisterStateLogWindows(false, true);
    EXPECT_TRUE(LwOpensAs<DbuStateLogWindowProvider>("DRIVER_STATE_LOG"));
    EXPECT_TRUE(LwOpensAs<DbuStateSumWindowProvider>("DRIVER_STATE_STAT"));
    EXPECT_TRUE(LwOpensAs<DbuStateBreakWindowProvider>("DRIVER_STATE_BREAK"));
    UxCloseAllListWindows();
    DestroyUnitLogManager();
    UxPumpUiQueue();
    UxPersistentStorage::Close("Debug");
}

} // namespace
