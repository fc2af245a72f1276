#include "driver/TdJTagDriver.h"

#include "devicedesc/SvdDevice.h"
#include "disasm/TdARMDisassemblerUtil.h"
#include "disasm/TdInstrGroupHandler.h"
#include "driver/TdDriverDisasmServices.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEmulDriver.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdOptionList.h"
#include "kernelapi/DkKernel.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace
{

constexpr int16_t kOk = 0;
constexpr int16_t kFailed = -1;

// Guards, in the short form of the slot table: pending check, stop-pending check, detaching
// check, lock, second test, error mapping and tag.
constexpr TdEntryGuardSpec kOptionsParse{
    "1", TdErrorMapping::A, true, true, true, TdEntryLock::Std, TdEntryTest::Exclusive};
constexpr TdEntryGuardSpec kSetupComplete{
    "2", TdErrorMapping::A, true, true, true, TdEntryLock::Std, TdEntryTest::Exclusive};
constexpr TdEntryGuardSpec kDriverExit{
    "4", TdErrorMapping::A, false, false, false, TdEntryLock::Session, TdEntryTest::None};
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

struct SlotGuard
{
    uint16_t slot;
    const TdEntryGuardSpec* spec;
};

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
    return zone == 0 || (zone >= 5 && zone <= 8) || (zone >= 12 && zone <= 20);
}

// An entry whose work comes with a later part of the driver: says so and fails, never
// pretending success.
int16_t NotAvailable(const char* entry)
{
    ShowErrorMessage((ResFormat(TdText::EntryNotAvailable) % entry).Str().c_str());
    return kFailed;
}

int16_t GuardedNotAvailable(const TdEntryGuardSpec& spec, const char* entry)
{
    return RunGuardedEntry(spec, [entry](TdAccessLock&) { return NotAvailable(entry); });
}

// Objects of driver initialisation, held for the session.
struct SessionObjects
{
    std::unique_ptr<TdEmuTargetInfo> targetInfo;
    std::unique_ptr<TdARMDisassemblerUtil> disassembler;
};

SessionObjects& Session()
{
    static SessionObjects objects;
    return objects;
}

// The disassembler's services and group handlers live as long as the library.
TdDriverDisasmServices& DisasmServicesOfDriver()
{
    static TdDriverDisasmServices services;
    return services;
}

void InstallDisassembler()
{
    static TdArmUnconditionalDisassembleHandler unconditional;
    static TdArmMediaDisassembleHandler media;
    SetDisasmServices(&DisasmServicesOfDriver());
    SetProcessDisassemblerUtil(nullptr);
    Session().disassembler = std::make_unique<TdARMDisassemblerUtil>();
    SetProcessDisassemblerUtil(Session().disassembler.get());
    InstallArmUnconditionalInstrHandler(&unconditional);
    InstallArmMediaInstrHandler(&media);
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
DkTwoWords* DbReserved18(DkTwoWords* record)
{
    if (record)
    {
        record->first = 2;
        record->second = 0;
    }
    return record;
}
int16_t DbImageAccept(const char*)
{
    return 0;
}

// ---- session ----
int16_t DbDriverInit(DkKernelFunctions_1* kernel)
{
    const DkStatus bound = BindKernel(kernel);
    if (bound != 0)
        return bound;
    return RunGuardedEntry(kDriverInit,
                           [](TdAccessLock&)
                           {
                               ResetDriverErrorCode();
                               int driverType = 0;
                               JtagBindDriver(driverType);
                               SetTargetInfo(nullptr);
                               Session().targetInfo = std::make_unique<TdEmuTargetInfo>();
                               Session().targetInfo->SetDriverType(driverType);
                               SetTargetInfo(Session().targetInfo.get());
                               GetDeviceDescription().SetName("Memory");
                               InstallDisassembler();
                               return kOk;
                           });
}

int16_t DbOptionsParse(int32_t argc, const char* const* argv)
{
    try
    {
        // Built first so that a repeated option is refused before anything else happens.
        const TdOptionList options(argc, argv);
    }
    catch (const DbuErrorException& error)
    {
        return MapEntryError(TdErrorMapping::A, error, nullptr);
    }
    catch (...)
    {
        return ReportEntryException(kOptionsParse.tag);
    }
    return RunGuardedEntry(kOptionsParse,
                           [argc, argv](TdAccessLock&) -> int16_t
                           {
                               TdEmuTargetInfo* info = TargetInfo();
                               if (!info)
                                   return NotAvailable("DbOptionsParse before DbDriverInit");
                               info->ParseOptions(argc, argv);
                               if (TdEmulDriver* driver = CurrentDriver())
                               {
                                   const int16_t probe = driver->ParseOptions(argc, argv);
                                   if (probe != 0)
                                       return probe;
                               }
                               return kOk;
                           });
}

int16_t DbSetupComplete()
{
    return GuardedNotAvailable(kSetupComplete, "DbSetupComplete");
}
int16_t DbDriverExit()
{
    return GuardedNotAvailable(kDriverExit, "DbDriverExit");
}
int16_t DbSessionStart()
{
    return GuardedNotAvailable(kSessionStart, "DbSessionStart");
}

// ---- breakpoints ----
int16_t DbBreakSet(const DkBreakDescriptor*, uint32_t*)
{
    return GuardedNotAvailable(kBreakSet, "DbBreakSet");
}
int16_t DbBreakClear(uint32_t)
{
    return GuardedNotAvailable(kBreakClear, "DbBreakClear");
}
int32_t DbHitBreakpointIds(uint32_t*, uint32_t)
{
    return NotAvailable("DbHitBreakpointIds");
}
int32_t DbBreakFromString(const char*)
{
    return NotAvailable("DbBreakFromString");
}
int32_t DbBreakToString(uint32_t, uint32_t, char*)
{
    return NotAvailable("DbBreakToString");
}

// ---- reset styles ----
int16_t DbResetStrategiesList(uint32_t, DkResetStyleRecord*)
{
    return NotAvailable("DbResetStrategiesList");
}
int16_t DbResetStrategySelect(uint32_t)
{
    return NotAvailable("DbResetStrategySelect");
}

// ---- memory, PC, cycle counter ----
int16_t MemoryEntry(const TdEntryGuardSpec& spec, const DkLocation* location, const char* entry)
{
    const uint32_t zone = location ? location->zone : UINT32_MAX;
    return RunGuardedEntry(
        spec, [entry](TdAccessLock&) { return NotAvailable(entry); },
        [zone] { return MemoryReachableWhileRunning(zone); });
}
int16_t DbMemoryRead(uint32_t, const DkLocation* location, uint32_t, uint8_t*, uint8_t*)
{
    return MemoryEntry(kMemoryRead, location, "DbMemoryRead");
}
int16_t DbMemoryWrite(uint32_t, const DkLocation* location, uint32_t, const uint8_t*, uint8_t*)
{
    return MemoryEntry(kMemoryWrite, location, "DbMemoryWrite");
}
int16_t DbCycleCounterGet(uint32_t, uint64_t*)
{
    return GuardedNotAvailable(kCycleCounterGet, "DbCycleCounterGet");
}
int16_t DbPcRead(uint32_t, DkLocation*)
{
    return GuardedNotAvailable(kPcRead, "DbPcRead");
}
int16_t DbPcWrite(uint32_t, const DkLocation*)
{
    return GuardedNotAvailable(kPcWrite, "DbPcWrite");
}

// ---- download and run control ----
int16_t DbDownloadBegin(const char*)
{
    return GuardedNotAvailable(kDownloadBegin, "DbDownloadBegin");
}
int16_t DbDownloadEnd(const DkLocation*)
{
    return GuardedNotAvailable(kDownloadEnd, "DbDownloadEnd");
}
int16_t DbTargetReset()
{
    return GuardedNotAvailable(kTargetReset, "DbTargetReset");
}
int16_t DbTargetGo(uint32_t, uint32_t*, uint32_t*)
{
    return GuardedNotAvailable(kTargetGo, "DbTargetGo");
}
int16_t DbTargetStep(uint32_t, uint32_t*, uint32_t*)
{
    return GuardedNotAvailable(kTargetStep, "DbTargetStep");
}

// ---- properties and channels ----
int16_t DbPropertyQuery(const char*, uint32_t, void*)
{
    return GuardedNotAvailable(kPropertyQuery, "DbPropertyQuery");
}
int16_t DbChannelFind(const char*)
{
    return NotAvailable("DbChannelFind");
}
int16_t DbChannelClear(uint32_t)
{
    return GuardedNotAvailable(kChannelClear, "DbChannelClear");
}
int16_t DbChannelEnable(uint32_t, uint32_t)
{
    return GuardedNotAvailable(kChannelEnable, "DbChannelEnable");
}
int16_t DbChannelIsEnabled(uint32_t)
{
    return NotAvailable("DbChannelIsEnabled");
}
int16_t DbChannelRead(uint32_t, const DkLocation*, uint32_t, void*)
{
    return GuardedNotAvailable(kChannelRead, "DbChannelRead");
}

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

int16_t DbTargetStop()
{
    SetStopRequest();
    return 0;
}

bool MemoryReachableWhileRunning(uint32_t zone)
{
    TdEmulDriver* driver = CurrentDriver();
    return IsLiveZone(zone) && driver && driver->CanAccessMemoryWhileRunning();
}

const TdEntryGuardSpec* EntryGuardOfSlot(uint16_t slot)
{
    for (const SlotGuard& row : kSlotGuards)
        if (row.slot == slot)
            return row.spec;
    return nullptr;
}

extern "C" DkDriverFunctions* DriverApi_5(void)
{
    std::call_once(entryTableFilled, &FillEntryTable);
    return &entryTable;
}
