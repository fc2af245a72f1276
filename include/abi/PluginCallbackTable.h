/*
 * Sets the binary shape of the kernel-to-driver callback table. Each entry is defined four times:
 * an index in DkCallbackEntry, a function pointer type, a member in PluginCallbackTable, and an
 * offset static_assert that ties that member's position to its index. A name table at the end
 * turns indexes back into text. Adding or reordering an entry means changing all four in step and
 * updating DkCallbackEntryCount; the asserts stop the build if the member order and the indexes
 * drift apart.
 */
#pragma once
// The table through which the kernel calls the driver outside its entry table. The driver
// fills it once per binding and the kernel keeps its address. Entry n has the index constant
// DkCb_<Name> = n and the type DkCbFn_<Name>; the member of the table is named <Name>.
//
// Every entry that copies a text into a kernel buffer takes that buffer's size: it writes at
// most bufferSize - 1 characters and a terminating zero, and nothing when the size is 0.
// TaskContextItems likewise writes at most `capacity` records and stores how many it wrote.
#include "abi/DkLocation.h"
#include "abi/DkRecords.h"
#include "abi/DkResult.h"

#include <cstddef>
#include <cstdint>

// Inside this block the function pointer types get C language linkage, which is the linkage the
// kernel's side is compiled against, and the table stays a plain C struct.
extern "C"
{

    // The callback table's version pair, as entries 0 and 1 return it.
    enum : uint32_t
    {
        // Entries 0 and 1 report this pair; entry 0 answers 0 and entry 1 answers 3.
        DkCallbackVersionMajor = 0,
        DkCallbackVersionMinor = 3,
        // One more than the highest index, 48. The size assert below multiplies it by the pointer
        // width, so adding a member without raising this count stops the build.
        DkCallbackEntryCount = 49,
    };

    // The values run 0..48 with no gaps, so an index is also the slot number in the table. The
    // uint16_t underlying type matches DkCallbackEntryName::index.
    enum DkCallbackEntry : uint16_t
    {
        DkCb_VersionMajor = 0,
        DkCb_VersionMinor = 1,
        DkCb_DriverName = 2,
        DkCb_ResolveAlias = 3,
        DkCb_ExpandPath = 4,
        DkCb_ExpandPathWith = 5,
        DkCb_ResolveSymbol = 6,
        DkCb_Notify = 7,
        DkCb_ExecBreak = 8,
        DkCb_ExecFirstCompletion = 9,
        DkCb_ExecSecondCompletion = 10,
        DkCb_RemapperReadMemory = 11,
        DkCb_RemapperWriteMemory = 12,
        DkCb_RemapperGetLocation = 13,
        DkCb_RemapperSetLocation = 14,
        DkCb_RemapperIsValid = 15,
        DkCb_Log = 16,
        DkCb_RegisterMacroFunctions = 17,
        DkCb_UnregisterMacroFunctions = 18,
        DkCb_CallMacroFunction = 19,
        DkCb_GetTaskList = 20,
        DkCb_FreeTaskList = 21,
        DkCb_GetTaskName = 22,
        DkCb_GetCurrentTask = 23,
        DkCb_IsCurrentTask = 24,
        DkCb_CategoryGetName = 25,
        DkCb_CategoryGetDisplayName = 26,
        DkCb_CategoryAcceptsAccessType = 27,
        DkCb_CategoryCreateBreakpointAt = 28,
        DkCb_CategoryCreateBreakpoint = 29,
        DkCb_CategoryDeleteBreakpoint = 30,
        DkCb_BreakpointGetUle = 31,
        DkCb_BreakpointSetUle = 32,
        DkCb_BreakpointIsEnabled = 33,
        DkCb_BreakpointEnable = 34,
        DkCb_BreakpointGetAccessType = 35,
        DkCb_CategoryEditBreakpoint = 36,
        DkCb_CategoryGetMarkIcon = 37,
        DkCb_CategoryGetDisabledMarkIcon = 38,
        DkCb_BreakpointGetText = 39,
        DkCb_CollectServices = 40,
        DkCb_LibSupportControl = 41,
        DkCb_LibSupportCheck = 42,
        DkCb_GetTaskContext = 43,
        DkCb_FreeTaskContext = 44,
        DkCb_TaskContextValue = 45,
        DkCb_TaskContextItems = 46,
        DkCb_TaskContextLocation = 47,
        DkCb_TaskContextTest = 48,
    };

    // These return int32_t while the version constants are uint32_t; 0 and 3 fit both.
    typedef int32_t (*DkCbFn_VersionMajor)(void);
    typedef int32_t (*DkCbFn_VersionMinor)(void);
    // DkDriverNameRecord holds the driver's two texts, which live for the whole process, so the
    // kernel may keep the pointers it reads from it.
    typedef DkDriverNameRecord* (*DkCbFn_DriverName)(DkDriverNameRecord* record);
    // Follows the buffer rule in the header comment. With bufferSize 4 and a longer result, at
    // most 3 characters and a zero are written. With bufferSize 0 nothing is written, so the
    // caller cannot expect a terminated buffer.
    typedef int32_t (*DkCbFn_ResolveAlias)(void* resolver, const char* text, char* buffer,
                                           uint32_t bufferSize);
    typedef int32_t (*DkCbFn_ExpandPath)(void* expander, const char* text, char* buffer, uint32_t bufferSize);
    typedef int32_t (*DkCbFn_ExpandPathWith)(void* expander, const char* text, const char* secondText,
                                             char* buffer, uint32_t bufferSize);
    // candidates points to candidateCount kernel handles; a handle of 0 means none.
    typedef int32_t (*DkCbFn_ResolveSymbol)(void* resolver, const char* text, uint32_t candidateCount,
                                            const DkHandle* candidates);
    typedef void (*DkCbFn_Notify)(uint32_t code);
    typedef int32_t (*DkCbFn_ExecBreak)(void* executor, uint32_t argument);
    typedef int32_t (*DkCbFn_ExecFirstCompletion)(void* executor, uint32_t argument);
    typedef int32_t (*DkCbFn_ExecSecondCompletion)(void* executor, uint32_t argument);
    // The location is the 16-byte DkLocation: a zone id from the kernel's zone list, then a 64-bit
    // address at offset 8. Reading and writing share one parameter shape.
    typedef int32_t (*DkCbFn_RemapperReadMemory)(void* remapper, const DkLocation* location,
                                                 uint32_t unitCount, void* buffer, uint32_t flags);
    typedef int32_t (*DkCbFn_RemapperWriteMemory)(void* remapper, const DkLocation* location,
                                                  uint32_t unitCount, void* buffer, uint32_t flags);
    // GetLocation writes a location through out, and SetLocation takes one. Both work on the same
    // opaque remapper pointer as the memory entries.
    typedef int32_t (*DkCbFn_RemapperGetLocation)(void* remapper, DkLocation* out);
    typedef int32_t (*DkCbFn_RemapperSetLocation)(void* remapper, const DkLocation* location);
    typedef int32_t (*DkCbFn_RemapperIsValid)(void* remapper);
    // The text is only passed for the length of the call.
    typedef void (*DkCbFn_Log)(uint32_t kind, const char* text);
    // Registration and unregistration take no arguments. Between the two, the table of
    // DkMacroFunctionRecord, ended by a null name, must stay in place, because later calls name a
    // function by its record's address.
    typedef void (*DkCbFn_RegisterMacroFunctions)(void);
    typedef void (*DkCbFn_UnregisterMacroFunctions)(void);
    // record is one of the registered records, named by its address. args holds argCount kernel
    // value handles. The driver, not the kernel, calls the record's function.
    typedef int32_t (*DkCbFn_CallMacroFunction)(uint32_t argCount, const DkHandle* args,
                                                const DkMacroFunctionRecord* record, uint32_t callId);
    // Answers the task ids through two out parameters: a count and a pointer to an array of
    // uint32_t. FreeTaskList takes an array pointer of that same type.
    typedef int32_t (*DkCbFn_GetTaskList)(uint32_t* count, uint32_t** tasks);
    typedef void (*DkCbFn_FreeTaskList)(uint32_t* tasks);
    // Copies the name under the same bufferSize rule; it has no result to report truncation.
    typedef void (*DkCbFn_GetTaskName)(uint32_t task, char* buffer, uint32_t bufferSize);
    typedef uint32_t (*DkCbFn_GetCurrentTask)(void);
    typedef int32_t (*DkCbFn_IsCurrentTask)(uint32_t task);
    typedef void (*DkCbFn_CategoryGetName)(void* category, char* buffer, uint32_t bufferSize);
    typedef void (*DkCbFn_CategoryGetDisplayName)(void* category, char* buffer, uint32_t bufferSize);
    // The access type is 16 bits wide here and in CategoryCreateBreakpointAt, but
    // BreakpointGetAccessType answers 32 bits.
    typedef int32_t (*DkCbFn_CategoryAcceptsAccessType)(void* category, uint16_t accessType);
    // Answers a kernel handle, where 0 means none. The ule argument is also a DkHandle, as are the
    // values that BreakpointGetUle and BreakpointSetUle exchange.
    typedef DkHandle (*DkCbFn_CategoryCreateBreakpointAt)(void* category, DkHandle ule, uint16_t accessType);
    typedef DkHandle (*DkCbFn_CategoryCreateBreakpoint)(void* category);
    typedef int32_t (*DkCbFn_CategoryDeleteBreakpoint)(void* category, void* breakpoint);
    typedef DkHandle (*DkCbFn_BreakpointGetUle)(void* breakpoint);
    typedef void (*DkCbFn_BreakpointSetUle)(void* breakpoint, DkHandle ule);
    typedef int32_t (*DkCbFn_BreakpointIsEnabled)(void* breakpoint);
    // enable is a 32-bit word; the code shown does not restrict it to 0 and 1.
    typedef int32_t (*DkCbFn_BreakpointEnable)(void* breakpoint, uint32_t enable);
    typedef uint32_t (*DkCbFn_BreakpointGetAccessType)(void* breakpoint);
    typedef int32_t (*DkCbFn_CategoryEditBreakpoint)(void* category, void* breakpoint);
    // The icon texts are returned as pointers, not copied into a caller buffer, so no size rule
    // applies.
    typedef const char* (*DkCbFn_CategoryGetMarkIcon)(void* category);
    typedef const char* (*DkCbFn_CategoryGetDisabledMarkIcon)(void* category);
    // longForm selects between two renderings of the same text. Both obey the bufferSize rule, so
    // the result can be cut short when the buffer is small.
    typedef void (*DkCbFn_BreakpointGetText)(void* breakpoint, char* buffer, uint32_t bufferSize,
                                             uint32_t longForm);
    // Fills up to capacity slots of services, each an untyped pointer, and returns a uint32_t
    // count.
    typedef uint32_t (*DkCbFn_CollectServices)(void** services, uint32_t capacity);
    typedef int32_t (*DkCbFn_LibSupportControl)(uint32_t kind, uint32_t flag);
    typedef int32_t (*DkCbFn_LibSupportCheck)(uint32_t kind);
    // GetTaskContext answers an opaque context pointer for a task id. That pointer is passed to
    // entries 45 to 48 and then handed to FreeTaskContext.
    typedef void* (*DkCbFn_GetTaskContext)(uint32_t task);
    typedef void (*DkCbFn_FreeTaskContext)(void* taskContext);
    typedef uint32_t (*DkCbFn_TaskContextValue)(void* taskContext);
    // Writes at most capacity records. For example, with capacity 4 and six items available, four
    // records are written and *count becomes 4. Each record's text stays valid only until the next
    // request for items, so copy it before calling again.
    typedef int32_t (*DkCbFn_TaskContextItems)(void* taskContext, uint32_t* count,
                                               DkTaskContextItemRecord* items, uint32_t capacity);
    // Unlike entries 44 to 46, these two take the task context as their last argument, not their
    // first.
    typedef int32_t (*DkCbFn_TaskContextLocation)(uint32_t value, DkLocation* out, void* taskContext);
    typedef int32_t (*DkCbFn_TaskContextTest)(uint32_t first, uint32_t second, void* taskContext);

    // Every member is a pointer of one width, so there is no padding, and member n sits at n times
    // the pointer size. The kernel indexes the table by the DkCb_ constants.
    struct PluginCallbackTable
    {
        DkCbFn_VersionMajor VersionMajor;
        DkCbFn_VersionMinor VersionMinor;
        DkCbFn_DriverName DriverName;
        DkCbFn_ResolveAlias ResolveAlias;
        DkCbFn_ExpandPath ExpandPath;
        DkCbFn_ExpandPathWith ExpandPathWith;
        DkCbFn_ResolveSymbol ResolveSymbol;
        DkCbFn_Notify Notify;
        DkCbFn_ExecBreak ExecBreak;
        DkCbFn_ExecFirstCompletion ExecFirstCompletion;
        DkCbFn_ExecSecondCompletion ExecSecondCompletion;
        DkCbFn_RemapperReadMemory RemapperReadMemory;
        DkCbFn_RemapperWriteMemory RemapperWriteMemory;
        DkCbFn_RemapperGetLocation RemapperGetLocation;
        DkCbFn_RemapperSetLocation RemapperSetLocation;
        DkCbFn_RemapperIsValid RemapperIsValid;
        DkCbFn_Log Log;
        DkCbFn_RegisterMacroFunctions RegisterMacroFunctions;
        DkCbFn_UnregisterMacroFunctions UnregisterMacroFunctions;
        DkCbFn_CallMacroFunction CallMacroFunction;
        DkCbFn_GetTaskList GetTaskList;
        DkCbFn_FreeTaskList FreeTaskList;
        DkCbFn_GetTaskName GetTaskName;
        DkCbFn_GetCurrentTask GetCurrentTask;
        DkCbFn_IsCurrentTask IsCurrentTask;
        DkCbFn_CategoryGetName CategoryGetName;
        DkCbFn_CategoryGetDisplayName CategoryGetDisplayName;
        DkCbFn_CategoryAcceptsAccessType CategoryAcceptsAccessType;
        DkCbFn_CategoryCreateBreakpointAt CategoryCreateBreakpointAt;
        DkCbFn_CategoryCreateBreakpoint CategoryCreateBreakpoint;
        DkCbFn_CategoryDeleteBreakpoint CategoryDeleteBreakpoint;
        DkCbFn_BreakpointGetUle BreakpointGetUle;
        DkCbFn_BreakpointSetUle BreakpointSetUle;
        DkCbFn_BreakpointIsEnabled BreakpointIsEnabled;
        DkCbFn_BreakpointEnable BreakpointEnable;
        DkCbFn_BreakpointGetAccessType BreakpointGetAccessType;
        DkCbFn_CategoryEditBreakpoint CategoryEditBreakpoint;
        DkCbFn_CategoryGetMarkIcon CategoryGetMarkIcon;
        DkCbFn_CategoryGetDisabledMarkIcon CategoryGetDisabledMarkIcon;
        DkCbFn_BreakpointGetText BreakpointGetText;
        DkCbFn_CollectServices CollectServices;
        DkCbFn_LibSupportControl LibSupportControl;
        DkCbFn_LibSupportCheck LibSupportCheck;
        DkCbFn_GetTaskContext GetTaskContext;
        DkCbFn_FreeTaskContext FreeTaskContext;
        DkCbFn_TaskContextValue TaskContextValue;
        DkCbFn_TaskContextItems TaskContextItems;
        DkCbFn_TaskContextLocation TaskContextLocation;
        DkCbFn_TaskContextTest TaskContextTest;
    };

} // extern "C"

// With 49 entries the table is 392 bytes on a 64-bit build and 196 bytes on a 32-bit build.
static_assert(sizeof(PluginCallbackTable) == DkCallbackEntryCount * sizeof(void*));

// Each assert pins one member to its index. For example, Log with index 16 must sit at byte 128 on
// a 64-bit build. Inserting or swapping a member without renumbering the enum fails here.
static_assert(offsetof(PluginCallbackTable, VersionMajor) == DkCb_VersionMajor * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, VersionMinor) == DkCb_VersionMinor * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, DriverName) == DkCb_DriverName * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, ResolveAlias) == DkCb_ResolveAlias * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, ExpandPath) == DkCb_ExpandPath * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, ExpandPathWith) == DkCb_ExpandPathWith * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, ResolveSymbol) == DkCb_ResolveSymbol * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, Notify) == DkCb_Notify * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, ExecBreak) == DkCb_ExecBreak * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, ExecFirstCompletion) == DkCb_ExecFirstCompletion * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, ExecSecondCompletion) ==
              DkCb_ExecSecondCompletion * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, RemapperReadMemory) == DkCb_RemapperReadMemory * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, RemapperWriteMemory) == DkCb_RemapperWriteMemory * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, RemapperGetLocation) == DkCb_RemapperGetLocation * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, RemapperSetLocation) == DkCb_RemapperSetLocation * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, RemapperIsValid) == DkCb_RemapperIsValid * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, Log) == DkCb_Log * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, RegisterMacroFunctions) ==
              DkCb_RegisterMacroFunctions * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, UnregisterMacroFunctions) ==
              DkCb_UnregisterMacroFunctions * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CallMacroFunction) == DkCb_CallMacroFunction * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, GetTaskList) == DkCb_GetTaskList * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, FreeTaskList) == DkCb_FreeTaskList * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, GetTaskName) == DkCb_GetTaskName * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, GetCurrentTask) == DkCb_GetCurrentTask * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, IsCurrentTask) == DkCb_IsCurrentTask * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CategoryGetName) == DkCb_CategoryGetName * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CategoryGetDisplayName) ==
              DkCb_CategoryGetDisplayName * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CategoryAcceptsAccessType) ==
              DkCb_CategoryAcceptsAccessType * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CategoryCreateBreakpointAt) ==
              DkCb_CategoryCreateBreakpointAt * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CategoryCreateBreakpoint) ==
              DkCb_CategoryCreateBreakpoint * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CategoryDeleteBreakpoint) ==
              DkCb_CategoryDeleteBreakpoint * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, BreakpointGetUle) == DkCb_BreakpointGetUle * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, BreakpointSetUle) == DkCb_BreakpointSetUle * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, BreakpointIsEnabled) == DkCb_BreakpointIsEnabled * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, BreakpointEnable) == DkCb_BreakpointEnable * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, BreakpointGetAccessType) ==
              DkCb_BreakpointGetAccessType * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CategoryEditBreakpoint) ==
              DkCb_CategoryEditBreakpoint * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CategoryGetMarkIcon) == DkCb_CategoryGetMarkIcon * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CategoryGetDisabledMarkIcon) ==
              DkCb_CategoryGetDisabledMarkIcon * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, BreakpointGetText) == DkCb_BreakpointGetText * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, CollectServices) == DkCb_CollectServices * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, LibSupportControl) == DkCb_LibSupportControl * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, LibSupportCheck) == DkCb_LibSupportCheck * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, GetTaskContext) == DkCb_GetTaskContext * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, FreeTaskContext) == DkCb_FreeTaskContext * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, TaskContextValue) == DkCb_TaskContextValue * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, TaskContextItems) == DkCb_TaskContextItems * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, TaskContextLocation) == DkCb_TaskContextLocation * sizeof(void*));
static_assert(offsetof(PluginCallbackTable, TaskContextTest) == DkCb_TaskContextTest * sizeof(void*));

// Pairs an index with its printable name. In kDkCallbackEntryNames the pairs run from index 0 to
// 48 in order, so element n carries index n.
struct DkCallbackEntryName
{
    // The same width as DkCallbackEntry, so each DkCb_ constant converts without narrowing.
    uint16_t index;
    // Points to a string literal, which lives for the whole program.
    const char* name;
};

// Every entry in table order, for recorders and stand-ins that report what the kernel called.
inline constexpr DkCallbackEntryName kDkCallbackEntryNames[] = {
    {DkCb_VersionMajor, "VersionMajor"},
    {DkCb_VersionMinor, "VersionMinor"},
    {DkCb_DriverName, "DriverName"},
    {DkCb_ResolveAlias, "ResolveAlias"},
    {DkCb_ExpandPath, "ExpandPath"},
    {DkCb_ExpandPathWith, "ExpandPathWith"},
    {DkCb_ResolveSymbol, "ResolveSymbol"},
    {DkCb_Notify, "Notify"},
    {DkCb_ExecBreak, "ExecBreak"},
    {DkCb_ExecFirstCompletion, "ExecFirstCompletion"},
    {DkCb_ExecSecondCompletion, "ExecSecondCompletion"},
    {DkCb_RemapperReadMemory, "RemapperReadMemory"},
    {DkCb_RemapperWriteMemory, "RemapperWriteMemory"},
    {DkCb_RemapperGetLocation, "RemapperGetLocation"},
    {DkCb_RemapperSetLocation, "RemapperSetLocation"},
    {DkCb_RemapperIsValid, "RemapperIsValid"},
    {DkCb_Log, "Log"},
    {DkCb_RegisterMacroFunctions, "RegisterMacroFunctions"},
    {DkCb_UnregisterMacroFunctions, "UnregisterMacroFunctions"},
    {DkCb_CallMacroFunction, "CallMacroFunction"},
    {DkCb_GetTaskList, "GetTaskList"},
    {DkCb_FreeTaskList, "FreeTaskList"},
    {DkCb_GetTaskName, "GetTaskName"},
    {DkCb_GetCurrentTask, "GetCurrentTask"},
    {DkCb_IsCurrentTask, "IsCurrentTask"},
    {DkCb_CategoryGetName, "CategoryGetName"},
    {DkCb_CategoryGetDisplayName, "CategoryGetDisplayName"},
    {DkCb_CategoryAcceptsAccessType, "CategoryAcceptsAccessType"},
    {DkCb_CategoryCreateBreakpointAt, "CategoryCreateBreakpointAt"},
    {DkCb_CategoryCreateBreakpoint, "CategoryCreateBreakpoint"},
    {DkCb_CategoryDeleteBreakpoint, "CategoryDeleteBreakpoint"},
    {DkCb_BreakpointGetUle, "BreakpointGetUle"},
    {DkCb_BreakpointSetUle, "BreakpointSetUle"},
    {DkCb_BreakpointIsEnabled, "BreakpointIsEnabled"},
    {DkCb_BreakpointEnable, "BreakpointEnable"},
    {DkCb_BreakpointGetAccessType, "BreakpointGetAccessType"},
    {DkCb_CategoryEditBreakpoint, "CategoryEditBreakpoint"},
    {DkCb_CategoryGetMarkIcon, "CategoryGetMarkIcon"},
    {DkCb_CategoryGetDisabledMarkIcon, "CategoryGetDisabledMarkIcon"},
    {DkCb_BreakpointGetText, "BreakpointGetText"},
    {DkCb_CollectServices, "CollectServices"},
    {DkCb_LibSupportControl, "LibSupportControl"},
    {DkCb_LibSupportCheck, "LibSupportCheck"},
    {DkCb_GetTaskContext, "GetTaskContext"},
    {DkCb_FreeTaskContext, "FreeTaskContext"},
    {DkCb_TaskContextValue, "TaskContextValue"},
    {DkCb_TaskContextItems, "TaskContextItems"},
    {DkCb_TaskContextLocation, "TaskContextLocation"},
    {DkCb_TaskContextTest, "TaskContextTest"},
};
