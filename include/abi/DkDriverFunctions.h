/*
 * Fixes the binary layout of the table of driver entries that the host calls through, and the
 * names, export symbol and channel ids that go with it. The table is a plain C struct of 47
 * function pointers whose order is the slot order. The compile-time checks below tie each member's
 * byte offset to its slot index, so a reordered, missing or extra member stops the build rather
 * than shifting every later entry. The closing name table pairs each slot index with its member's
 * spelling, for code that reports or walks the slots by name.
 */
#pragma once
// The driver's entry table: the only way the host calls the driver. The host resolves the
// export DriverApi_5 by name, calls it once, and from then on calls through the table. Slot n
// has the index constant DkDrv_<Entry> = n, the type DkDrvFn_<Entry>, and the member <Entry>.
// Statuses are signed 16-bit (see DkResult.h); handles and ids are 32-bit.
#include "abi/DkKernelFunctions.h"
#include "abi/DkLocation.h"
#include "abi/DkRecords.h"
#include "abi/DkResult.h"

#include <cstddef>
#include <cstdint>

// C linkage keeps DriverApi_5 unmangled, so the name the host looks up matches the symbol the
// driver exports; the types inside also keep a C-compatible layout.
extern "C"
{

    enum : uint32_t
    {
        // Must equal the number of members in DkDriverFunctions: the size check below multiplies
        // it by the pointer size, so adding a slot without raising it fails to compile.
        DkDriverSlotCount = 47,
        DkDriverVersionMajor = 0,
        DkDriverVersionMinor = 8,
    };
// Must spell the same name as the DriverApi_5 declaration below; changing one without the other
// leaves the host looking up a symbol the driver does not export.
#define DK_DRIVER_EXPORT_NAME "DriverApi_5"

    // Channels the host reads through the channel entries.
    enum : uint32_t
    {
        // These ids are passed as the uint32_t `channel` argument of ChannelClear, ChannelEnable,
        // ChannelIsEnabled and ChannelRead.
        DkChannelCoverage = 100,
        DkChannelProfiling = 102,
    };

    // Each value is the member's position in DkDriverFunctions, counted in pointers from 0, so the
    // values run without gaps from 0 to 46. The uint16_t base matches DkDriverSlotName::index.
    enum DkDriverSlot : uint16_t
    {
        DkDrv_VersionMajor = 0,
        DkDrv_VersionMinor = 1,
        DkDrv_DriverInit = 2,
        DkDrv_OptionsParse = 3,
        DkDrv_SetupComplete = 4,
        DkDrv_DriverExit = 5,
        DkDrv_FlagNegate = 6,
        DkDrv_BreakSet = 7,
        DkDrv_BreakClear = 8,
        // Reserved slots keep their place so every later entry stays at its index; removing one
        // would shift ResetStrategiesList and all after it.
        DkDrv_Reserved9 = 9,
        DkDrv_Reserved10 = 10,
        DkDrv_Reserved11 = 11,
        DkDrv_Reserved12 = 12,
        DkDrv_ResetStrategiesList = 13,
        DkDrv_ResetStrategySelect = 14,
        DkDrv_MemoryRead = 15,
        DkDrv_MemoryWrite = 16,
        DkDrv_CycleCounterGet = 17,
        DkDrv_Reserved18 = 18,
        DkDrv_SessionStart = 19,
        DkDrv_DownloadBegin = 20,
        DkDrv_ImageAccept = 21,
        DkDrv_DownloadEnd = 22,
        DkDrv_TargetReset = 23,
        DkDrv_TargetGo = 24,
        // TargetGoAlias has its own slot and its own typedef, with the same signature as TargetGo;
        // TargetStopAlias does the same for TargetStop.
        DkDrv_TargetGoAlias = 25,
        DkDrv_TargetStep = 26,
        DkDrv_TargetStop = 27,
        DkDrv_TargetStopAlias = 28,
        DkDrv_PcRead = 29,
        DkDrv_PcWrite = 30,
        DkDrv_Reserved31 = 31,
        DkDrv_PropertyQuery = 32,
        DkDrv_ChannelFind = 33,
        DkDrv_ChannelClear = 34,
        DkDrv_ChannelEnable = 35,
        DkDrv_ChannelIsEnabled = 36,
        DkDrv_ChannelRead = 37,
        DkDrv_Reserved38 = 38,
        DkDrv_Reserved39 = 39,
        DkDrv_Reserved40 = 40,
        DkDrv_Reserved41 = 41,
        DkDrv_Reserved42 = 42,
        DkDrv_HitBreakpointIds = 43,
        DkDrv_BreakFromString = 44,
        DkDrv_BreakToString = 45,
        DkDrv_Reserved46 = 46,
    };

    // Most entries return the signed 16-bit status; the typedefs whose return type is not int16_t
    // say otherwise.
    typedef int16_t (*DkDrvFn_VersionMajor)(void);
    typedef int16_t (*DkDrvFn_VersionMinor)(void);
    typedef int16_t (*DkDrvFn_DriverInit)(DkKernelFunctions_1* kernel);
    typedef int16_t (*DkDrvFn_OptionsParse)(int32_t argc, const char* const* argv);
    typedef int16_t (*DkDrvFn_SetupComplete)(void);
    typedef int16_t (*DkDrvFn_DriverExit)(void);
    typedef int16_t (*DkDrvFn_FlagNegate)(uint32_t value);
    typedef int16_t (*DkDrvFn_BreakSet)(const DkBreakDescriptor* descriptor, uint32_t* handle);
    typedef int16_t (*DkDrvFn_BreakClear)(uint32_t handle);
    typedef int16_t (*DkDrvFn_Reserved9)(void);
    typedef int16_t (*DkDrvFn_Reserved10)(void);
    // Reserved11 returns uint64_t and Reserved12 returns nothing, so a caller cannot read a status
    // from either.
    typedef uint64_t (*DkDrvFn_Reserved11)(void);
    typedef void (*DkDrvFn_Reserved12)(void);
    typedef int16_t (*DkDrvFn_ResetStrategiesList)(uint32_t capacity, DkResetStyleRecord* records);
    typedef int16_t (*DkDrvFn_ResetStrategySelect)(uint32_t styleId);
    // The leading uint32_t named `ignored` also appears in MemoryWrite, CycleCounterGet, TargetGo,
    // TargetGoAlias, TargetStep, PcRead and PcWrite; it keeps those entries' argument order fixed.
    typedef int16_t (*DkDrvFn_MemoryRead)(uint32_t ignored, const DkLocation* location, uint32_t byteCount,
                                          uint8_t* buffer, uint8_t* byteStatus);
    typedef int16_t (*DkDrvFn_MemoryWrite)(uint32_t ignored, const DkLocation* location, uint32_t byteCount,
                                           const uint8_t* data, uint8_t* byteStatus);
    typedef int16_t (*DkDrvFn_CycleCounterGet)(uint32_t ignored, uint64_t* count);
    typedef DkTwoWords* (*DkDrvFn_Reserved18)(DkTwoWords* record);
    typedef int16_t (*DkDrvFn_SessionStart)(void);
    typedef int16_t (*DkDrvFn_DownloadBegin)(const char* imagePath);
    typedef int16_t (*DkDrvFn_ImageAccept)(const char* imagePath);
    typedef int16_t (*DkDrvFn_DownloadEnd)(const DkLocation* entryPoint);
    typedef int16_t (*DkDrvFn_TargetReset)(void);
    // hitCount and hitList are out-pointers that the driver writes through, so the caller must
    // pass storage it owns.
    typedef int16_t (*DkDrvFn_TargetGo)(uint32_t ignored, uint32_t* hitCount, uint32_t* hitList);
    typedef int16_t (*DkDrvFn_TargetGoAlias)(uint32_t ignored, uint32_t* hitCount, uint32_t* hitList);
    typedef int16_t (*DkDrvFn_TargetStep)(uint32_t ignored, uint32_t* hitCount, uint32_t* hitList);
    typedef int16_t (*DkDrvFn_TargetStop)(void);
    typedef int16_t (*DkDrvFn_TargetStopAlias)(void);
    typedef int16_t (*DkDrvFn_PcRead)(uint32_t ignored, DkLocation* pc);
    typedef int16_t (*DkDrvFn_PcWrite)(uint32_t ignored, const DkLocation* pc);
    typedef int16_t (*DkDrvFn_Reserved31)(void);
    typedef int16_t (*DkDrvFn_PropertyQuery)(const char* key, uint32_t argument, void* value);
    typedef int16_t (*DkDrvFn_ChannelFind)(const char* name);
    typedef int16_t (*DkDrvFn_ChannelClear)(uint32_t channel);
    typedef int16_t (*DkDrvFn_ChannelEnable)(uint32_t channel, uint32_t on);
    typedef int16_t (*DkDrvFn_ChannelIsEnabled)(uint32_t channel);
    // The buffer is untyped; how many bytes `count` fills depends on the channel the call names.
    typedef int16_t (*DkDrvFn_ChannelRead)(uint32_t channel, const DkLocation* location, uint32_t count,
                                           void* buffer);
    typedef int16_t (*DkDrvFn_Reserved38)(void);
    typedef int16_t (*DkDrvFn_Reserved39)(void);
    typedef int16_t (*DkDrvFn_Reserved40)(void);
    typedef int16_t (*DkDrvFn_Reserved41)(void);
    typedef int16_t (*DkDrvFn_Reserved42)(void);
    // These three return int32_t, not the 16-bit status, so a negative test written for int16_t
    // statuses does not carry over to them unchanged.
    typedef int32_t (*DkDrvFn_HitBreakpointIds)(uint32_t* ids, uint32_t capacity);
    typedef int32_t (*DkDrvFn_BreakFromString)(const char* text);
    typedef int32_t (*DkDrvFn_BreakToString)(uint32_t id, uint32_t bufferSize, char* buffer);
    typedef void (*DkDrvFn_Reserved46)(void);

    // All members are function pointers of one size, so the table has no padding and slot n sits
    // at n * sizeof(void*); the checks below hold only while that stays true. New entries go where
    // their index says, never by reordering.
    struct DkDriverFunctions
    {
        DkDrvFn_VersionMajor DbVersionMajor;
        DkDrvFn_VersionMinor DbVersionMinor;
        DkDrvFn_DriverInit DbDriverInit;
        DkDrvFn_OptionsParse DbOptionsParse;
        DkDrvFn_SetupComplete DbSetupComplete;
        DkDrvFn_DriverExit DbDriverExit;
        DkDrvFn_FlagNegate DbFlagNegate;
        DkDrvFn_BreakSet DbBreakSet;
        DkDrvFn_BreakClear DbBreakClear;
        DkDrvFn_Reserved9 DbReserved9;
        DkDrvFn_Reserved10 DbReserved10;
        DkDrvFn_Reserved11 DbReserved11;
        DkDrvFn_Reserved12 DbReserved12;
        DkDrvFn_ResetStrategiesList DbResetStrategiesList;
        DkDrvFn_ResetStrategySelect DbResetStrategySelect;
        DkDrvFn_MemoryRead DbMemoryRead;
        DkDrvFn_MemoryWrite DbMemoryWrite;
        DkDrvFn_CycleCounterGet DbCycleCounterGet;
        DkDrvFn_Reserved18 DbReserved18;
        DkDrvFn_SessionStart DbSessionStart;
        DkDrvFn_DownloadBegin DbDownloadBegin;
        DkDrvFn_ImageAccept DbImageAccept;
        DkDrvFn_DownloadEnd DbDownloadEnd;
        DkDrvFn_TargetReset DbTargetReset;
        DkDrvFn_TargetGo DbTargetGo;
        DkDrvFn_TargetGoAlias DbTargetGoAlias;
        DkDrvFn_TargetStep DbTargetStep;
        DkDrvFn_TargetStop DbTargetStop;
        DkDrvFn_TargetStopAlias DbTargetStopAlias;
        DkDrvFn_PcRead DbPcRead;
        DkDrvFn_PcWrite DbPcWrite;
        DkDrvFn_Reserved31 DbReserved31;
        DkDrvFn_PropertyQuery DbPropertyQuery;
        DkDrvFn_ChannelFind DbChannelFind;
        DkDrvFn_ChannelClear DbChannelClear;
        DkDrvFn_ChannelEnable DbChannelEnable;
        DkDrvFn_ChannelIsEnabled DbChannelIsEnabled;
        DkDrvFn_ChannelRead DbChannelRead;
        DkDrvFn_Reserved38 DbReserved38;
        DkDrvFn_Reserved39 DbReserved39;
        DkDrvFn_Reserved40 DbReserved40;
        DkDrvFn_Reserved41 DbReserved41;
        DkDrvFn_Reserved42 DbReserved42;
        DkDrvFn_HitBreakpointIds DbHitBreakpointIds;
        DkDrvFn_BreakFromString DbBreakFromString;
        DkDrvFn_BreakToString DbBreakToString;
        DkDrvFn_Reserved46 DbReserved46;
    };

    // The exported entry; every call returns the same table.
    DkDriverFunctions* DriverApi_5(void);
    // The pointer type the resolved export symbol is converted to before the single call that
    // yields the table; it must keep the same signature as DriverApi_5.
    typedef DkDriverFunctions* (*DkDriverApiFn)(void);

} // extern "C"

// 47 slots come to 376 bytes with 8-byte pointers and 188 with 4-byte ones. Any other size means a
// member was added, dropped or padded.
static_assert(sizeof(DkDriverFunctions) == DkDriverSlotCount * sizeof(void*));

// One check per slot. For example, DbChannelRead is slot 37, so it must sit at 37 * 8 = 296 bytes
// with 8-byte pointers. A member moved one place fails here even when the total size still
// matches.
static_assert(offsetof(DkDriverFunctions, DbVersionMajor) == DkDrv_VersionMajor * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbVersionMinor) == DkDrv_VersionMinor * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbDriverInit) == DkDrv_DriverInit * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbOptionsParse) == DkDrv_OptionsParse * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbSetupComplete) == DkDrv_SetupComplete * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbDriverExit) == DkDrv_DriverExit * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbFlagNegate) == DkDrv_FlagNegate * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbBreakSet) == DkDrv_BreakSet * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbBreakClear) == DkDrv_BreakClear * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved9) == DkDrv_Reserved9 * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved10) == DkDrv_Reserved10 * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved11) == DkDrv_Reserved11 * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved12) == DkDrv_Reserved12 * sizeof(void*));
// Same check for slot 13: 13 * 8 = 104 bytes with 8-byte pointers.
static_assert(offsetof(DkDriverFunctions, DbResetStrategiesList) ==
              DkDrv_ResetStrategiesList * sizeof(void*));
// Slot 14 follows directly at 112 bytes with 8-byte pointers; a swap of these two members fails
// both checks.
static_assert(offsetof(DkDriverFunctions, DbResetStrategySelect) ==
              DkDrv_ResetStrategySelect * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbMemoryRead) == DkDrv_MemoryRead * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbMemoryWrite) == DkDrv_MemoryWrite * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbCycleCounterGet) == DkDrv_CycleCounterGet * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved18) == DkDrv_Reserved18 * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbSessionStart) == DkDrv_SessionStart * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbDownloadBegin) == DkDrv_DownloadBegin * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbImageAccept) == DkDrv_ImageAccept * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbDownloadEnd) == DkDrv_DownloadEnd * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbTargetReset) == DkDrv_TargetReset * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbTargetGo) == DkDrv_TargetGo * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbTargetGoAlias) == DkDrv_TargetGoAlias * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbTargetStep) == DkDrv_TargetStep * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbTargetStop) == DkDrv_TargetStop * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbTargetStopAlias) == DkDrv_TargetStopAlias * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbPcRead) == DkDrv_PcRead * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbPcWrite) == DkDrv_PcWrite * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved31) == DkDrv_Reserved31 * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbPropertyQuery) == DkDrv_PropertyQuery * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbChannelFind) == DkDrv_ChannelFind * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbChannelClear) == DkDrv_ChannelClear * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbChannelEnable) == DkDrv_ChannelEnable * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbChannelIsEnabled) == DkDrv_ChannelIsEnabled * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbChannelRead) == DkDrv_ChannelRead * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved38) == DkDrv_Reserved38 * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved39) == DkDrv_Reserved39 * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved40) == DkDrv_Reserved40 * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved41) == DkDrv_Reserved41 * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbReserved42) == DkDrv_Reserved42 * sizeof(void*));
// Slot 43 sits at 344 bytes with 8-byte pointers, after the five reserved slots 38 to 42 that keep
// it there.
static_assert(offsetof(DkDriverFunctions, DbHitBreakpointIds) == DkDrv_HitBreakpointIds * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbBreakFromString) == DkDrv_BreakFromString * sizeof(void*));
static_assert(offsetof(DkDriverFunctions, DbBreakToString) == DkDrv_BreakToString * sizeof(void*));
// The last slot, 46, ends the table: its offset plus one pointer equals the size checked above.
static_assert(offsetof(DkDriverFunctions, DbReserved46) == DkDrv_Reserved46 * sizeof(void*));

// One row of the name table. A row pairs a slot index with the text of its member name, so a slot
// number from the table can be turned into a readable name.
struct DkDriverSlotName
{
    // Has the same width as DkDriverSlot's base type, so each DkDrv_ constant fits without
    // narrowing.
    uint16_t index;
    // Holds the struct member's spelling with its Db prefix, not the <Entry> part used in the
    // DkDrv_ and DkDrvFn_ names. The rows point at string literals, which live for the whole
    // program.
    const char* name;
};

// Every slot in table order.
inline constexpr DkDriverSlotName kDkDriverSlotNames[] = {
    {DkDrv_VersionMajor, "DbVersionMajor"},
    {DkDrv_VersionMinor, "DbVersionMinor"},
    {DkDrv_DriverInit, "DbDriverInit"},
    {DkDrv_OptionsParse, "DbOptionsParse"},
    {DkDrv_SetupComplete, "DbSetupComplete"},
    {DkDrv_DriverExit, "DbDriverExit"},
    {DkDrv_FlagNegate, "DbFlagNegate"},
    {DkDrv_BreakSet, "DbBreakSet"},
    {DkDrv_BreakClear, "DbBreakClear"},
    {DkDrv_Reserved9, "DbReserved9"},
    {DkDrv_Reserved10, "DbReserved10"},
    {DkDrv_Reserved11, "DbReserved11"},
    {DkDrv_Reserved12, "DbReserved12"},
    {DkDrv_ResetStrategiesList, "DbResetStrategiesList"},
    {DkDrv_ResetStrategySelect, "DbResetStrategySelect"},
    {DkDrv_MemoryRead, "DbMemoryRead"},
    {DkDrv_MemoryWrite, "DbMemoryWrite"},
    {DkDrv_CycleCounterGet, "DbCycleCounterGet"},
    {DkDrv_Reserved18, "DbReserved18"},
    {DkDrv_SessionStart, "DbSessionStart"},
    {DkDrv_DownloadBegin, "DbDownloadBegin"},
    {DkDrv_ImageAccept, "DbImageAccept"},
    {DkDrv_DownloadEnd, "DbDownloadEnd"},
    {DkDrv_TargetReset, "DbTargetReset"},
    {DkDrv_TargetGo, "DbTargetGo"},
    {DkDrv_TargetGoAlias, "DbTargetGoAlias"},
    {DkDrv_TargetStep, "DbTargetStep"},
    {DkDrv_TargetStop, "DbTargetStop"},
    {DkDrv_TargetStopAlias, "DbTargetStopAlias"},
    {DkDrv_PcRead, "DbPcRead"},
    {DkDrv_PcWrite, "DbPcWrite"},
    {DkDrv_Reserved31, "DbReserved31"},
    {DkDrv_PropertyQuery, "DbPropertyQuery"},
    {DkDrv_ChannelFind, "DbChannelFind"},
    {DkDrv_ChannelClear, "DbChannelClear"},
    {DkDrv_ChannelEnable, "DbChannelEnable"},
    {DkDrv_ChannelIsEnabled, "DbChannelIsEnabled"},
    {DkDrv_ChannelRead, "DbChannelRead"},
    {DkDrv_Reserved38, "DbReserved38"},
    {DkDrv_Reserved39, "DbReserved39"},
    {DkDrv_Reserved40, "DbReserved40"},
    {DkDrv_Reserved41, "DbReserved41"},
    {DkDrv_Reserved42, "DbReserved42"},
    {DkDrv_HitBreakpointIds, "DbHitBreakpointIds"},
    {DkDrv_BreakFromString, "DbBreakFromString"},
    {DkDrv_BreakToString, "DbBreakToString"},
    {DkDrv_Reserved46, "DbReserved46"},
};
