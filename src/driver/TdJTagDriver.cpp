/*
 * Builds the function table the host receives from DriverApi_5 and the per-slot guard table behind
 * EntryGuardOfSlot. The table is filled once, on the first DriverApi_5 call, with the entries
 * declared in TdJTagEntries.h. Reserved slots get small constant functions, and each alias slot
 * points at the same function as its main slot. Guard specs are plain constants paired with slot
 * numbers in kSlotGuards; an entry looks up its own spec by slot, and slots without a row get
 * null. DbTargetStop and MemoryReachableWhileRunning are defined here because the host may call
 * them while a run blocks its execution thread.
 */
#include "driver/TdJTagDriver.h"

#include "driver/TdDriverFlags.h"
#include "driver/TdJTagEntries.h"

#include "driver/TdEmulDriver.h"
#include "driver/TdEntryGuard.h"
#include "runtime/GeCoreRunTime.h"

#include <mutex>

namespace
{

// Guards, in the short form of the slot table: pending check, stop-pending check, detaching
// check, lock, second test, error mapping and tag.
constexpr TdEntryGuardSpec kOptionsParse{
    "1", TdErrorMapping::A, true, true, true, TdEntryLock::Std, TdEntryTest::Exclusive};
constexpr TdEntryGuardSpec kSetupComplete{
    "2", TdErrorMapping::A, true, true, true, TdEntryLock::Std, TdEntryTest::Exclusive};
constexpr TdEntryGuardSpec kDriverExit{
    "4", TdErrorMapping::A, false, false, false, TdEntryLock::Session, TdEntryTest::None};
// Breakpoint set and clear share the Session lock and error mapping B, but differ in the second
// and third flags: set is true/false/true, clear is true/true/false.
constexpr TdEntryGuardSpec kBreakSet{
    "9", TdErrorMapping::B, true, false, true, TdEntryLock::Session, TdEntryTest::None};
constexpr TdEntryGuardSpec kBreakClear{
    "10", TdErrorMapping::B, true, true, false, TdEntryLock::Session, TdEntryTest::None};
constexpr TdEntryGuardSpec kMemoryRead{
    "5", TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::Halted};
constexpr TdEntryGuardSpec kMemoryWrite{
    "6", TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::Halted};
constexpr TdEntryGuardSpec kCycleCounterGet{
    "15B", TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::Halted};
constexpr TdEntryGuardSpec kSessionStart{
    "3", TdErrorMapping::A, false, false, false, TdEntryLock::None, TdEntryTest::None};
constexpr TdEntryGuardSpec kDownloadBegin{
    "7", TdErrorMapping::C, true, false, false, TdEntryLock::Std, TdEntryTest::Exclusive};
constexpr TdEntryGuardSpec kDownloadEnd{
    "8", TdErrorMapping::C, true, false, false, TdEntryLock::Std, TdEntryTest::Exclusive};
constexpr TdEntryGuardSpec kTargetReset{
    "13", TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::Exclusive};
// Go and step both take the Run lock with no second test; they differ only in the second flag.
// kTargetGo also serves the go alias slot.
constexpr TdEntryGuardSpec kTargetGo{
    "11", TdErrorMapping::B, true, false, true, TdEntryLock::Run, TdEntryTest::None};
constexpr TdEntryGuardSpec kTargetStep{
    "12", TdErrorMapping::B, true, true, true, TdEntryLock::Run, TdEntryTest::None};
constexpr TdEntryGuardSpec kPcRead{
    "14", TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::Halted};
constexpr TdEntryGuardSpec kPcWrite{
    "15", TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::Halted};
constexpr TdEntryGuardSpec kPropertyQuery{
    "4B", TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::HaltedIgnored};
// The channel entries take the lock only for channels other than coverage and profiling.
constexpr TdEntryGuardSpec kChannelClear{
    "8B", TdErrorMapping::B, true, true, true, TdEntryLock::None, TdEntryTest::None};
constexpr TdEntryGuardSpec kChannelEnable{
    "8C", TdErrorMapping::B, true, true, true, TdEntryLock::None, TdEntryTest::None};
constexpr TdEntryGuardSpec kChannelRead{
    "8D", TdErrorMapping::B, true, true, true, TdEntryLock::None, TdEntryTest::None};
constexpr TdEntryGuardSpec kDriverInit{
    "0", TdErrorMapping::A, false, false, false, TdEntryLock::None, TdEntryTest::None};

// One row of the slot-to-guard table; `spec` points at one of the constant specs above, so the row
// owns nothing.
struct SlotGuard
{
    uint16_t slot;
    const TdEntryGuardSpec* spec;
};

// Searched front to back by EntryGuardOfSlot, so if a slot were listed twice its first row would
// win. Slots absent here, such as the stop, channel-find, channel-is-enabled and string-form
// breakpoint slots, have no guard and look up as null.
constexpr SlotGuard kSlotGuards[] = {
    {DkDrv_DriverInit, &kDriverInit},
    {DkDrv_OptionsParse, &kOptionsParse},
    {DkDrv_SetupComplete, &kSetupComplete},
    {DkDrv_DriverExit, &kDriverExit},
    {DkDrv_BreakSet, &kBreakSet},
    {DkDrv_BreakClear, &kBreakClear},
    {DkDrv_MemoryRead, &kMemoryRead},
    {DkDrv_MemoryWrite, &kMemoryWrite},
    {DkDrv_CycleCounterGet, &kCycleCounterGet},
    {DkDrv_SessionStart, &kSessionStart},
    {DkDrv_DownloadBegin, &kDownloadBegin},
    {DkDrv_DownloadEnd, &kDownloadEnd},
    {DkDrv_TargetReset, &kTargetReset},
    {DkDrv_TargetGo, &kTargetGo},
    {DkDrv_TargetGoAlias, &kTargetGo},
    {DkDrv_TargetStep, &kTargetStep},
    {DkDrv_PcRead, &kPcRead},
    {DkDrv_PcWrite, &kPcWrite},
    {DkDrv_PropertyQuery, &kPropertyQuery},
    {DkDrv_ChannelClear, &kChannelClear},
    {DkDrv_ChannelEnable, &kChannelEnable},
    {DkDrv_ChannelRead, &kChannelRead},
};

// Zones the memory entries may reach while the core runs.
bool IsLiveZone(uint32_t zone)
{
    // Worked cases: zones 0, 5 to 8 and 12 to 20 answer true; zones 1 to 4, 9 to 11 and anything
    // above 20 answer false.
    return zone == 0 || (zone >= 5 && zone <= 8) || (zone >= 12 && zone <= 20);
}

// ---- constant slots ----
int16_t DbVersionMajor()
{
    return DkDriverVersionMajor;
}
int16_t DbVersionMinor()
{
    return DkDriverVersionMinor;
}
// Any nonzero value maps to 0 and only 0 maps to 1; for example, 7 gives 0.
int16_t DbFlagNegate(uint32_t value)
{
    return value == 0 ? 1 : 0;
}
int16_t ReturnOne()
{
    return 1;
}
int16_t ReturnZero()
{
    return 0;
}
int16_t ReturnMinusOne()
{
    return -1;
}
uint64_t ReturnZero64()
{
    return 0;
}
void DoNothing() {}
// A null record comes back as null and nothing is written; otherwise `first` becomes 2, `second`
// becomes 0, and the same pointer is returned.
DkTwoWords* DbReserved18(DkTwoWords* record)
{
    if (record)
    {
        record->first = 2;
        record->second = 0;
    }
    return record;
}
// Accepts any image path, including null, without reading it, and always answers 0.
int16_t DbImageAccept(const char*)
{
    return 0;
}

// Zero-initialised, so every slot is null until FillEntryTable runs; any slot FillEntryTable does
// not assign stays null.
DkDriverFunctions entryTable{};
std::once_flag entryTableFilled;

void FillEntryTable()
{
    DkDriverFunctions& t = entryTable;
    t.DbVersionMajor = &DbVersionMajor;
    t.DbVersionMinor = &DbVersionMinor;
    t.DbDriverInit = &DbDriverInit;
    t.DbOptionsParse = &DbOptionsParse;
    t.DbSetupComplete = &DbSetupComplete;
    t.DbDriverExit = &DbDriverExit;
    t.DbFlagNegate = &DbFlagNegate;
    t.DbBreakSet = &DbBreakSet;
    t.DbBreakClear = &DbBreakClear;
    t.DbReserved9 = &ReturnOne;
    t.DbReserved10 = &ReturnZero;
    t.DbReserved11 = &ReturnZero64;
    t.DbReserved12 = &DoNothing;
    t.DbResetStrategiesList = &DbResetStrategiesList;
    t.DbResetStrategySelect = &DbResetStrategySelect;
    t.DbMemoryRead = &DbMemoryRead;
    t.DbMemoryWrite = &DbMemoryWrite;
    t.DbCycleCounterGet = &DbCycleCounterGet;
    t.DbReserved18 = &DbReserved18;
    t.DbSessionStart = &DbSessionStart;
    t.DbDownloadBegin = &DbDownloadBegin;
    t.DbImageAccept = &DbImageAccept;
    t.DbDownloadEnd = &DbDownloadEnd;
    t.DbTargetReset = &DbTargetReset;
    t.DbTargetGo = &DbTargetGo;
    t.DbTargetGoAlias = &DbTargetGo;
    t.DbTargetStep = &DbTargetStep;
    t.DbTargetStop = &DbTargetStop;
    t.DbTargetStopAlias = &DbTargetStop;
    t.DbPcRead = &DbPcRead;
    t.DbPcWrite = &DbPcWrite;
    t.DbReserved31 = &ReturnOne;
    t.DbPropertyQuery = &DbPropertyQuery;
    t.DbChannelFind = &DbChannelFind;
    t.DbChannelClear = &DbChannelClear;
    t.DbChannelEnable = &DbChannelEnable;
    t.DbChannelIsEnabled = &DbChannelIsEnabled;
    t.DbChannelRead = &DbChannelRead;
    t.DbReserved38 = &ReturnZero;
    t.DbReserved39 = &ReturnMinusOne;
    t.DbReserved40 = &ReturnMinusOne;
    t.DbReserved41 = &ReturnMinusOne;
    t.DbReserved42 = &ReturnMinusOne;
    t.DbHitBreakpointIds = &DbHitBreakpointIds;
    t.DbBreakFromString = &DbBreakFromString;
    t.DbBreakToString = &DbBreakToString;
    t.DbReserved46 = &DoNothing;
}

} // namespace

// Answers 0 at once without waiting for the core to halt; the halt itself is left to the run wait
// that sees the stop request.
int16_t DbTargetStop()
{
    SetStopRequest();
    // Until the run wait has asked the probe to halt the core, the time is the driver's.
    GeCoreStopAsked();
    return 0;
}

// IsLiveZone is tested first, so for a zone such as 9 the answer is false without touching the
// driver. For zone 0 it is true only when a driver is bound and reports that it can reach memory
// while running.
bool MemoryReachableWhileRunning(uint32_t zone)
{
    TdEmulDriver* driver = CurrentDriver();
    return IsLiveZone(zone) && driver && driver->CanAccessMemoryWhileRunning();
}

// Linear scan of kSlotGuards; nullptr means the slot's entry runs unguarded.
const TdEntryGuardSpec* EntryGuardOfSlot(uint16_t slot)
{
    for (const SlotGuard& row : kSlotGuards)
        if (row.slot == slot)
            return row.spec;
    return nullptr;
}

// std::call_once makes concurrent first calls fill the table exactly once. Every call returns the
// address of the same static table.
extern "C" DkDriverFunctions* DriverApi_5(void)
{
    std::call_once(entryTableFilled, &FillEntryTable);
    return &entryTable;
}
