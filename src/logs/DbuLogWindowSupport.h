#pragma once
// What the logs' list windows share: their menu tables, their texts, the registry of the one live
// window of each kind, the posted updates the managers ask for, the follow-the-newest selection of
// the log windows and the time marker a double click puts on the timeline.
//
// Windows live on the user-interface thread. A manager may ask for an update from any thread (its
// keeper's updater, the session's thread, a kernel notification): the request is posted to the
// user-interface queue, where it finds the live window of its kind by kind and core, so a request
// for a window that has gone, or for a manager that has gone, does nothing.
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxFlatListWindowProvider.h"
#include "norfra/UxListModel2.h"
#include "norfra/UxListTypes.h"
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <string>
#include <vector>

// One item of a log window's menu table: its initial text and command id. A text that begins with
// ">" opens a submenu, "<" closes it, an empty text is a separator.
struct DbuLogMenuEntry
{
    const char* text;
    int32_t id;
};

namespace DbuLogMenu
{
constexpr int32_t kEnable = 0;
constexpr int32_t kClear = 1;
constexpr int32_t kSave = 2;
constexpr int32_t kShowTime = 4;
constexpr int32_t kShowCycles = 5;
constexpr int32_t kFirstHex = 6; // 6 to 9: a source's or channel's hexadecimal display
constexpr int32_t kOpenSetup = 7;

// The common menu of the data log, data summary, event log and event summary windows.
inline constexpr DbuLogMenuEntry kCommon[] = {{"Enable", 0}, {"Clear", 1},     {"Save to File...", 2},
                                              {"", 0},       {"Show Time", 4}, {"Show Cycles", 5}};
// The interrupt and state windows add these to the common items.
inline constexpr DbuLogMenuEntry kStateTail[] = {{"", 0}, {"Open Setup Window", 7}};
// The state-break window's menu.
inline constexpr DbuLogMenuEntry kStateBreak[] = {{">Sort by", 0},
                                                  {"Name", 1},
                                                  {"Id", 2},
                                                  {"<", 3},
                                                  {"", 4},
                                                  {"Source", 5},
                                                  {"None", 6},
                                                  {"Halt CPU on Activation", 7},
                                                  {"Halt CPU on Deactivation", 8},
                                                  {"Halt CPU when Changing State", 9}};
// The log names of the interrupt and state windows.
inline constexpr const char* kInterruptLogName = "Interrupt";
inline constexpr const char* kStateLogName = "State";
} // namespace DbuLogMenu

namespace DbuLogWindowText
{
constexpr uint32_t kTimeColumn = 25747;
constexpr uint32_t kCyclesColumn = 25748;
constexpr uint32_t kPcColumn = 25749;
constexpr uint32_t kAddressColumn = 25750;
constexpr uint32_t kSourceColumn = 25751;
constexpr uint32_t kAccessesColumn = 25752;
constexpr uint32_t kReadsColumn = 25753;
constexpr uint32_t kWritesColumn = 25754;
constexpr uint32_t kCountColumn = 25759;
constexpr uint32_t kOverflow = 25767;
constexpr uint32_t kOverflowCount = 25768;
constexpr uint32_t kFlagClearCount = 25769;
constexpr uint32_t kTimeNow = 25770;
constexpr uint32_t kCyclesNow = 25771;
constexpr uint32_t kEnable = 25779;
constexpr uint32_t kShowTime = 25780;
constexpr uint32_t kShowCycles = 25781;
constexpr uint32_t kClear = 25782;
constexpr uint32_t kSave = 25783;
constexpr uint32_t kLogOff = 25809;
constexpr uint32_t kHexDisplay = 26009;
constexpr uint32_t kOpenSetup = 26011;
constexpr uint32_t kNoValueColumn = 26062;
} // namespace DbuLogWindowText

// The kinds of log windows; at most one window of each kind lives at a time.
enum class DbuLogWindowKind : int
{
    EventLog,
    EventSummary,
    DataLog,
    DataSummary,
    InterruptLog,
    InterruptSummary,
    StateLog,
    StateSummary,
    StateBreak,
    Count
};

// The framework's provider of every log window, with its place in the registry of live windows.
// Kernel notifications reach it on the kernel's threads; it acts on them on the user-interface
// thread. The base is made unsubscribed: each window subscribes once it is whole and unsubscribes
// first as it goes.
class DbuLogWindowBase : public UxFlatListWindowProvider, public DkNotifySubscriber
{
public:
    DbuLogWindowBase(DbuLogWindowKind kind, int32_t core);
    ~DbuLogWindowBase() override;

    DbuLogWindowKind Kind() const { return kind_; }
    int32_t Core() const { return core_; }
    // What the window's manager asked for: all rows in full, or a refresh.
    virtual void OnManagerUpdate(bool full) = 0;
    // The current core may have changed (kernel notification 4); windows that follow it rebind.
    virtual void OnCoreChanged() {}

    void Notify(uint8_t code) override;

    // The live window of a kind, or null. On the user-interface thread.
    static DbuLogWindowBase* Live(DbuLogWindowKind kind);

protected:
    void SetCore(int32_t core) { core_ = core; }
    // Windows run on the user-interface thread only.
    static void CheckThread();

private:
    DbuLogWindowKind kind_;
    int32_t core_;
};

class DbuLogManager;
// Finds the manager of a window's log by the window's kind and core; null when there is none.
DbuLogManager* DbuLogWindowManager(DbuLogWindowKind kind, int32_t core);
// The core a window of `kind` shows when it opens: the current core where its log exists there,
// else core 0.
int32_t DbuLogWindowStartCore(DbuLogWindowKind kind);
// Whether a window of `kind` on `core` should move to the current core (kernel notification 4):
// the current core differs and has the window's log; `core` is then the current one.
bool DbuLogWindowCoreMoved(DbuLogWindowKind kind, int32_t& core);

// Queues an update of the live window of `kind` when it shows `core`; callable from any thread.
void DbuPostLogWindowUpdate(DbuLogWindowKind kind, int32_t core, bool full);
// Queues the row of a state registered while the state-break window is open; from any thread.
void DbuPostStateBreakRow(uint32_t id);

// The selection of a log window whose oldest entries may drop: the row is remembered with the
// log's first retained sequence number, so that it moves up by the entries dropped since and goes
// once its own entry has dropped. While nothing is selected, or the last row is, the window
// follows the newest entry.
class DbuLogRowSelection
{
public:
    // False, changing nothing, for a row that is not one of `rowCount` rows.
    bool Set(int64_t row, uint64_t firstSequence, int64_t rowCount);
    // The selected row now, -1 when none (then following again).
    int64_t Get(uint64_t firstSequence);
    void Clear();
    bool Follow() const { return follow_; }
    // After new entries: while following, the selection starts afresh and `newest` is the last
    // of `rowCount` rows (0 when there are none); false, changing nothing, while a row is held.
    bool FollowNewest(int64_t rowCount, int64_t& newest);

private:
    int64_t row_ = -1;
    uint64_t firstSequence_ = 0;
    bool follow_ = true;
};

// The row a log window shows while its log is off: five blanks and the notice in the first cell,
// every cell greyed.
void DbuLogOffRow(UxRowContent& content, size_t columns);
// A row of `columns` empty cells in `format`.
void DbuLogEmptyRow(UxRowContent& content, size_t columns, const UxCellFormat& format);
// The menu items of a table, their texts loaded where `texts` gives an id (0: the table's own).
void DbuLogMenuFromTable(std::vector<UxListModel2::MenuItem>& items, const DbuLogMenuEntry* table,
                         size_t count, const uint32_t* texts);
// A menu item with a text loaded by id ("..." appended when asked).
UxListModel2::MenuItem DbuLogMenuItem(uint32_t textId, int32_t id, bool enabled, bool checked,
                                      bool ellipsis = false);
UxListModel2::MenuItem DbuLogMenuSeparator(int32_t id);
// The sort order after a click on `column`: the column's first order from `firstOrders`, or, on
// the column clicked last, the other order of the current one's pair. False for a column that
// does not exist, changing nothing.
bool DbuLogNextSortOrder(int32_t column, const int32_t* firstOrders, size_t columns, int32_t& lastColumn,
                         int32_t& order);
// The menu item that switches a source's (or channel's) hexadecimal display.
UxListModel2::MenuItem DbuLogHexMenuItem(const std::string& name, uint32_t source, bool enabled, bool hex);
// Runs a hexadecimal-display command (6 to 5 + `sources`) on the manager; false for any other.
bool DbuLogToggleHexCommand(DbuLogManager* manager, int32_t commandId, uint32_t sources);
// A count as the summary windows show it.
std::wstring DbuLogCountText(uint64_t count);

// Where a double click on a log row puts the timeline's cursor: the timeline installs the sink;
// without one nothing is shown. `time` is in nanoseconds, `owner` the stripe kind's key.
using DbuTimeMarkerSink = bool (*)(uint64_t time, const std::string& owner);
void DbuSetTimeMarkerSink(DbuTimeMarkerSink sink);
bool DbuShowTimeMarker(uint64_t time, const std::string& owner);
// The same for a time of a log: nothing is shown for a time whose clock cannot tell nanoseconds.
bool DbuShowTimeMarkerAt(Dbu::Trace::Timestamp time, const std::string& owner);

// The code address of a row in the source editor and the disassembly window, and the mark taken
// away again.
void DbuLogGotoSourceAtAddress(uint32_t address);
void DbuLogClearSourceHighlight();
