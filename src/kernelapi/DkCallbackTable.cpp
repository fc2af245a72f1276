/*
 * Implements the driver's side of the kernel callback interface. The kernel calls a fixed table of
 * C-linkage entries, and each entry turns the kernel's raw arguments into a call on a driver
 * object, then turns the answer back into plain values. Entries that carry an object cast the
 * kernel's void pointer to the interface for that kind of entry. Entries that carry none go
 * through the macro and task targets, which are set from outside and read atomically. Calls into
 * driver objects and services run under Guarded or GuardedVoid, so an exception becomes a fixed
 * fallback answer. Texts go out through the two copy helpers: whole copies where a clipped result
 * would mean something else, clipped copies otherwise.
 */
#include "kernelapi/DkCallbackTable.h"

#include "kernelapi/DkAliasResolver.h"
#include "kernelapi/DkCallbackTargets.h"
#include "kernelapi/DkLibSupport.h"
#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkLog.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkPathExpander.h"
#include "kernelapi/DkServiceProvider.h"
#include "kernelapi/KernelApiTexts.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <atomic>
#include <cstring>

bool CopyWholeToKernelBuffer(const std::string& text, char* buffer, uint32_t bufferSize)
{
    // "abc" has size 3 and needs 4 bytes with its terminator, so a bufferSize of 3 fails here and
    // 4 passes. The comparison is done in size_t, so the text size is never narrowed.
    if (!buffer || text.size() >= bufferSize)
        return false;
    // Copying size()+1 bytes from c_str() writes the terminator in the same call.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

void CopyClippedToKernelBuffer(const std::string& text, char* buffer, uint32_t bufferSize)
{
    // The zero check matters: in uint32_t, 0 - 1 wraps to 4294967295, and the min below would then
    // let the whole text through into a buffer with no room.
    if (!buffer || bufferSize == 0)
        return;
    // "abcdef" into an 8-byte buffer copies all 6 characters; into 4 bytes it copies "abc" and
    // puts the terminator at buffer[3].
    const size_t length = std::min<size_t>(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

namespace
{

// Null means "not supported". Each entry loads the pointer once into a local, so its null check
// and its call use the same target even if a setter runs in between.
std::atomic<DkMacroCallbackTarget*> macroTarget{nullptr};
std::atomic<DkTaskCallbackTarget*> taskTarget{nullptr};

// No exception crosses into the kernel: a failing driver object answers `fallback`.
template <typename R, typename Body> R Guarded(R fallback, Body&& body)
{
    // Callers name R explicitly where the fallback literal's type would not match the lambda's
    // result, e.g. Guarded<int32_t>(0, ...). catch (...) also takes exceptions not derived from
    // std::exception.
    try
    {
        return body();
    }
    catch (...)
    {
        return fallback;
    }
}

template <typename Body> void GuardedVoid(Body&& body)
{
    try
    {
        // Writes the body made before throwing stay. This is why the text entries clear the
        // kernel's buffer before entering here.
        body();
    }
    catch (...)
    {
    }
}

template <typename Target> Target* As(void* object)
{
    // Unchecked cast. It yields a usable pointer only when the void* was made from a Target* (or a
    // pointer to a class of that exact type).
    return static_cast<Target*>(object);
}

std::string Text(const char* text)
{
    // Building a std::string from a null pointer is undefined, so a null text from the kernel
    // becomes empty.
    return text ? text : "";
}

// --- binding (entries 0 to 2)

extern "C" int32_t EntryVersionMajor()
{
    return DkCallbackVersionMajor;
}
extern "C" int32_t EntryVersionMinor()
{
    return DkCallbackVersionMinor;
}

extern "C" DkDriverNameRecord* EntryDriverName(DkDriverNameRecord* record)
{
    // The function-local static loads the text once and keeps it for the life of the process, so
    // the c_str() handed to the kernel never dangles. The detail literal also has static storage.
    static const std::string driverName = LoadStr(kTextDriverName);
    if (record)
    {
        record->name = driverName.c_str();
        record->detail = "TBD";
    }
    // A null record is returned as null, with nothing written.
    return record;
}

// --- resolvers (entries 3 to 5)

extern "C" int32_t EntryResolveAlias(void* resolver, const char* text, char* buffer, uint32_t bufferSize)
{
    return Guarded<int32_t>(0,
                            [&]
                            {
                                std::string result;
                                // Any of three failures gives 0: no resolver, an unresolved alias,
                                // or a result that does not fit. 1 means the whole result and its
                                // terminator are in the buffer.
                                if (!resolver || !As<DkAliasResolver>(resolver)->Resolve(Text(text), result))
                                    return 0;
                                // A clipped alias would name something else: refuse rather than hand it back.
                                return CopyWholeToKernelBuffer(result, buffer, bufferSize) ? 1 : 0;
                            });
}

extern "C" int32_t EntryExpandPath(void* expander, const char* text, char* buffer, uint32_t bufferSize)
{
    return Guarded<int32_t>(0,
                            [&]
                            {
                                std::string result;
                                if (!expander || !As<DkPathExpander>(expander)->Expand(Text(text), result))
                                    return 0;
                                // A failed expansion writes nothing, so the kernel's buffer keeps
                                // its old contents.
                                return CopyWholeToKernelBuffer(result, buffer, bufferSize) ? 1 : 0;
                            });
}

extern "C" int32_t EntryExpandPathWith(void* expander, const char* text, const char* secondText, char* buffer,
                                       uint32_t bufferSize)
{
    return Guarded<int32_t>(0,
                            [&]
                            {
                                std::string result;
                                // The copy below is attempted even when expansion failed, so
                                // whatever the expander left in result can reach the kernel with a
                                // 0 answer.
                                const bool expanded = expander && As<DkPathExpander>(expander)->ExpandWith(
                                                                      Text(text), Text(secondText), result);
                                // The kernel reads the buffer whatever the answer; a path that does not fit
                                // whole leaves it empty and answers false.
                                if (CopyWholeToKernelBuffer(result, buffer, bufferSize))
                                    return expanded ? 1 : 0;
                                // Writes only the terminator, and only when the buffer is non-null
                                // and its size is non-zero.
                                CopyClippedToKernelBuffer(std::string(), buffer, bufferSize);
                                return 0;
                            });
}

// --- symbol resolution (entry 6)

extern "C" int32_t EntryResolveSymbol(void* resolver, const char* text, uint32_t count,
                                      const DkHandle* candidates)
{
    return Guarded<int32_t>(0,
                            [&]
                            {
                                // The text goes through raw, possibly null, unlike the alias and
                                // path entries that pass it through Text.
                                return resolver ? As<DkSymbolResolverCallbackTarget>(resolver)->ResolveSymbol(
                                                      text, count, candidates)
                                                : 0;
                            });
}

// --- notifications (entry 7) and log (entry 16)

extern "C" void EntryNotify(uint32_t code)
{
    // The kernel's unsigned code is reinterpreted as signed, so a code of 0xFFFFFFFF reaches the
    // dispatcher as -1.
    GuardedVoid([&] { DispatchKernelNotification(static_cast<int32_t>(code)); });
}

extern "C" void EntryLog(uint32_t kind, const char* text)
{
    GuardedVoid([&] { DispatchKernelLog(kind, text); });
}

// --- execution callbacks (entries 8 to 10)

extern "C" int32_t EntryExecBreak(void* executor, uint32_t argument)
{
    // R is deduced as int32_t from the constant. An exception, a null executor and the base class
    // all give the same answer.
    return Guarded(kDkCallbackNotSupported,
                   [&] {
                       return executor ? As<DkExecutionCallbackTarget>(executor)->OnBreak(argument)
                                       : kDkCallbackNotSupported;
                   });
}

extern "C" int32_t EntryExecFirstCompletion(void* executor, uint32_t argument)
{
    return Guarded(kDkCallbackNotSupported,
                   [&]
                   {
                       return executor ? As<DkExecutionCallbackTarget>(executor)->OnFirstCompletion(argument)
                                       : kDkCallbackNotSupported;
                   });
}

extern "C" int32_t EntryExecSecondCompletion(void* executor, uint32_t argument)
{
    return Guarded(kDkCallbackNotSupported,
                   [&]
                   {
                       return executor ? As<DkExecutionCallbackTarget>(executor)->OnSecondCompletion(argument)
                                       : kDkCallbackNotSupported;
                   });
}

// --- location remappers (entries 11 to 15)

extern "C" int32_t EntryRemapperRead(void* remapper, const DkLocation* location, uint32_t units, void* buffer,
                                     uint32_t flags)
{
    return Guarded(kDkCallbackNotSupported,
                   [&]
                   {
                       // Only the remapper and the location are checked; units, buffer and flags
                       // go to the target as the kernel gave them.
                       return remapper && location ? As<DkRemapperCallbackTarget>(remapper)->ReadMemory(
                                                         *location, units, buffer, flags)
                                                   : kDkCallbackNotSupported;
                   });
}

extern "C" int32_t EntryRemapperWrite(void* remapper, const DkLocation* location, uint32_t units,
                                      void* buffer, uint32_t flags)
{
    return Guarded(kDkCallbackNotSupported,
                   [&]
                   {
                       return remapper && location ? As<DkRemapperCallbackTarget>(remapper)->WriteMemory(
                                                         *location, units, buffer, flags)
                                                   : kDkCallbackNotSupported;
                   });
}

extern "C" int32_t EntryRemapperGetLocation(void* remapper, DkLocation* out)
{
    return Guarded(kDkCallbackNotSupported,
                   [&]
                   {
                       if (!remapper || !out)
                           return kDkCallbackNotSupported;
                       // The remapper starts from a default location; the kernel's record takes
                       // whatever it leaves, whatever the status, and keeps its reserved word.
                       DkLocation location = MakeLocation();
                       // The remapper works on a local copy rather than the kernel's record, so it
                       // can change only the two fields copied back below.
                       const int32_t status = As<DkRemapperCallbackTarget>(remapper)->GetLocation(location);
                       out->zone = location.zone;
                       out->address = location.address;
                       return status;
                   });
}

extern "C" int32_t EntryRemapperSetLocation(void* remapper, const DkLocation* location)
{
    return Guarded(kDkCallbackNotSupported,
                   [&]
                   {
                       return remapper && location
                                  ? As<DkRemapperCallbackTarget>(remapper)->SetLocation(*location)
                                  : kDkCallbackNotSupported;
                   });
}

extern "C" int32_t EntryRemapperIsValid(void* remapper)
{
    // A null remapper, an invalid one and an exception all answer 0.
    return Guarded<int32_t>(
        0, [&] { return remapper && As<DkRemapperCallbackTarget>(remapper)->IsValid() ? 1 : 0; });
}

// --- macro functions (entries 17 to 19)

extern "C" void EntryRegisterMacroFunctions()
{
    GuardedVoid(
        []
        {
            // With no macro target set, registering and unregistering do nothing.
            if (DkMacroCallbackTarget* target = macroTarget)
                target->RegisterMacroFunctions();
        });
}

extern "C" void EntryUnregisterMacroFunctions()
{
    GuardedVoid(
        []
        {
            if (DkMacroCallbackTarget* target = macroTarget)
                target->UnregisterMacroFunctions();
        });
}

extern "C" int32_t EntryCallMacroFunction(uint32_t count, const DkHandle* args,
                                          const DkMacroFunctionRecord* record, uint32_t callId)
{
    return Guarded(kDkCallbackNotSupported,
                   [&]
                   {
                       DkMacroCallbackTarget* target = macroTarget;
                       // CallMacroFunction receives the argument array and record pointers
                       // unchecked.
                       return target ? target->CallMacroFunction(count, args, record, callId)
                                     : kDkCallbackNotSupported;
                   });
}

// --- tasks (entries 20 to 24) and task contexts (entries 43 to 48)

// On failure neither the count nor the array is written.
extern "C" int32_t EntryGetTaskList(uint32_t* count, uint32_t** tasks)
{
    return Guarded(kDkCallbackNotSupported,
                   [&]
                   {
                       DkTaskCallbackTarget* target = taskTarget;
                       if (!target || !count || !tasks)
                           return kDkCallbackNotSupported;
                       // The target writes the kernel's count and array pointer through
                       // references, so both are assigned by whatever the target does, whatever
                       // status it returns.
                       return target->GetTaskList(*count, *tasks);
                   });
}

extern "C" void EntryFreeTaskList(uint32_t* tasks)
{
    GuardedVoid(
        [&]
        {
            if (DkTaskCallbackTarget* target = taskTarget)
                target->FreeTaskList(tasks);
        });
}

extern "C" void EntryGetTaskName(uint32_t task, char* buffer, uint32_t bufferSize)
{
    // The buffer is emptied first, outside the guard, so a missing target or an exception leaves
    // an empty string rather than stale bytes.
    CopyClippedToKernelBuffer(std::string(), buffer, bufferSize);
    GuardedVoid(
        [&]
        {
            if (DkTaskCallbackTarget* target = taskTarget)
                CopyClippedToKernelBuffer(target->GetTaskName(task), buffer, bufferSize);
        });
}

extern "C" uint32_t EntryGetCurrentTask()
{
    return Guarded<uint32_t>(0,
                             []
                             {
                                 DkTaskCallbackTarget* target = taskTarget;
                                 // 0 stands for "no current task" when no target is set.
                                 return target ? target->GetCurrentTask() : 0u;
                             });
}

extern "C" int32_t EntryIsCurrentTask(uint32_t task)
{
    return Guarded<int32_t>(0,
                            [&]
                            {
                                DkTaskCallbackTarget* target = taskTarget;
                                return target && target->IsCurrentTask(task) ? 1 : 0;
                            });
}

extern "C" void* EntryGetTaskContext(uint32_t task)
{
    return Guarded<void*>(nullptr,
                          [&]() -> void*
                          {
                              DkTaskCallbackTarget* target = taskTarget;
                              // The returned context is the target's own. The kernel hands it back
                              // to the other task-context entries and to EntryFreeTaskContext.
                              return target ? target->GetTaskContext(task) : nullptr;
                          });
}

extern "C" void EntryFreeTaskContext(void* taskContext)
{
    GuardedVoid(
        [&]
        {
            if (DkTaskCallbackTarget* target = taskTarget)
                target->FreeTaskContext(taskContext);
        });
}

extern "C" uint32_t EntryTaskContextValue(void* taskContext)
{
    return Guarded<uint32_t>(0,
                             [&]
                             {
                                 DkTaskCallbackTarget* target = taskTarget;
                                 return target ? target->TaskContextValue(taskContext) : 0u;
                             });
}

extern "C" int32_t EntryTaskContextItems(void* taskContext, uint32_t* count, DkTaskContextItemRecord* items,
                                         uint32_t capacity)
{
    // A failure leaves the count as the kernel set it.
    return Guarded(kDkCallbackNotSupported,
                   [&]
                   {
                       DkTaskCallbackTarget* target = taskTarget;
                       if (!target || !count)
                           return kDkCallbackNotSupported;
                       std::vector<DkTaskContextItemRecord> produced;
                       const int32_t status = target->TaskContextItems(taskContext, produced);
                       // Only the low 16 bits decide success. 0x10000 counts as success and its
                       // records are copied, while -1 (0xFFFF) returns at once.
                       if (static_cast<int16_t>(status) != 0)
                           return status;
                       // Never more records than the kernel has room for.
                       const uint32_t stored =
                           items ? static_cast<uint32_t>(std::min<size_t>(produced.size(), capacity)) : 0;
                       // A count of 0 copies nothing, so a null items pointer is never written
                       // through.
                       std::copy_n(produced.begin(), stored, items);
                       *count = stored;
                       return status;
                   });
}

extern "C" int32_t EntryTaskContextLocation(uint32_t value, DkLocation* out, void* taskContext)
{
    return Guarded(kDkCallbackNotSupported,
                   [&]
                   {
                       DkTaskCallbackTarget* target = taskTarget;
                       // The kernel's location record goes to the target by reference, so the
                       // target writes it in place.
                       return target && out ? target->TaskContextLocation(value, *out, taskContext)
                                            : kDkCallbackNotSupported;
                   });
}

extern "C" int32_t EntryTaskContextTest(uint32_t first, uint32_t second, void* taskContext)
{
    return Guarded<int32_t>(0,
                            [&]
                            {
                                DkTaskCallbackTarget* target = taskTarget;
                                // 0 is the answer with no target and on an exception.
                                return target ? target->TaskContextTest(first, second, taskContext) : 0;
                            });
}

// --- breakpoint categories (entries 25 to 30, 36 to 38)

extern "C" void EntryCategoryGetName(void* category, char* buffer, uint32_t bufferSize)
{
    // Cleared first, like the task name, so every path leaves a terminated string.
    CopyClippedToKernelBuffer(std::string(), buffer, bufferSize);
    GuardedVoid(
        [&]
        {
            if (category)
                CopyClippedToKernelBuffer(As<DkCategoryCallbackTarget>(category)->GetName(), buffer,
                                          bufferSize);
        });
}

extern "C" void EntryCategoryGetDisplayName(void* category, char* buffer, uint32_t bufferSize)
{
    CopyClippedToKernelBuffer(std::string(), buffer, bufferSize);
    GuardedVoid(
        [&]
        {
            if (category)
                CopyClippedToKernelBuffer(As<DkCategoryCallbackTarget>(category)->GetDisplayName(), buffer,
                                          bufferSize);
        });
}

extern "C" int32_t EntryCategoryAcceptsAccessType(void* category, uint16_t accessType)
{
    return Guarded<int32_t>(
        0,
        [&] {
            return category && As<DkCategoryCallbackTarget>(category)->AcceptsAccessType(accessType) ? 1 : 0;
        });
}

extern "C" DkHandle EntryCategoryCreateBreakpointAt(void* category, DkHandle ule, uint16_t accessType)
{
    return Guarded<DkHandle>(0,
                             [&] {
                                 // A handle of 0 is the answer for no category, the base class and
                                 // an exception alike.
                                 return category ? As<DkCategoryCallbackTarget>(category)->CreateBreakpointAt(
                                                       ule, accessType)
                                                 : 0u;
                             });
}

extern "C" DkHandle EntryCategoryCreateBreakpoint(void* category)
{
    return Guarded<DkHandle>(
        0, [&] { return category ? As<DkCategoryCallbackTarget>(category)->CreateBreakpoint() : 0u; });
}

extern "C" int32_t EntryCategoryDeleteBreakpoint(void* category, void* breakpoint)
{
    // The breakpoint pointer goes to the category unchecked; the category decides what a null
    // breakpoint means.
    return Guarded<int32_t>(
        0, [&]
        { return category && As<DkCategoryCallbackTarget>(category)->DeleteBreakpoint(breakpoint) ? 1 : 0; });
}

extern "C" int32_t EntryCategoryEditBreakpoint(void* category, void* breakpoint)
{
    return Guarded<int32_t>(
        0, [&]
        { return category && As<DkCategoryCallbackTarget>(category)->EditBreakpoint(breakpoint) ? 1 : 0; });
}

extern "C" const char* EntryCategoryGetMarkIcon(void* category)
{
    return Guarded<const char*>(nullptr,
                                [&]() -> const char* {
                                    // The category's own text is returned, not a copy; nothing is
                                    // written into kernel memory.
                                    return category ? As<DkCategoryCallbackTarget>(category)->GetMarkIcon()
                                                    : nullptr;
                                });
}

extern "C" const char* EntryCategoryGetDisabledMarkIcon(void* category)
{
    return Guarded<const char*>(
        nullptr,
        [&]() -> const char*
        { return category ? As<DkCategoryCallbackTarget>(category)->GetDisabledMarkIcon() : nullptr; });
}

// --- user breakpoints (entries 31 to 35, 39)

extern "C" DkHandle EntryBreakpointGetUle(void* breakpoint)
{
    return Guarded<DkHandle>(
        0, [&] { return breakpoint ? As<DkBreakpointCallbackTarget>(breakpoint)->GetUle() : 0u; });
}

extern "C" void EntryBreakpointSetUle(void* breakpoint, DkHandle ule)
{
    GuardedVoid(
        [&]
        {
            // SetUle has no answer, so a null breakpoint is simply ignored.
            if (breakpoint)
                As<DkBreakpointCallbackTarget>(breakpoint)->SetUle(ule);
        });
}

extern "C" int32_t EntryBreakpointIsEnabled(void* breakpoint)
{
    return Guarded<int32_t>(
        0, [&] { return breakpoint && As<DkBreakpointCallbackTarget>(breakpoint)->IsEnabled() ? 1 : 0; });
}

extern "C" int32_t EntryBreakpointEnable(void* breakpoint, uint32_t enable)
{
    return Guarded<int32_t>(
        0, [&]
        { return breakpoint && As<DkBreakpointCallbackTarget>(breakpoint)->Enable(enable != 0) ? 1 : 0; });
}

extern "C" uint32_t EntryBreakpointGetAccessType(void* breakpoint)
{
    return Guarded<uint32_t>(
        0, [&] { return breakpoint ? As<DkBreakpointCallbackTarget>(breakpoint)->GetAccessType() : 0u; });
}

extern "C" void EntryBreakpointGetText(void* breakpoint, char* buffer, uint32_t bufferSize, uint32_t longForm)
{
    // Cleared before the guarded call, so a null breakpoint or an exception leaves an empty text.
    CopyClippedToKernelBuffer(std::string(), buffer, bufferSize);
    GuardedVoid(
        [&]
        {
            if (breakpoint)
                CopyClippedToKernelBuffer(As<DkBreakpointCallbackTarget>(breakpoint)->GetText(longForm != 0),
                                          buffer, bufferSize);
        });
}

// --- services and library support (entries 40 to 42)

extern "C" uint32_t EntryCollectServices(void** services, uint32_t capacity)
{
    // An exception answers that no services were collected.
    return Guarded<uint32_t>(0, [&] { return CollectServiceProviders(services, capacity); });
}

extern "C" int32_t EntryLibSupportControl(uint32_t kind, uint32_t flag)
{
    // This entry alone falls back to -1, since its answer is a status rather than a count or flag.
    return Guarded<int32_t>(-1, [&] { return LibSupportControlEntry(kind, flag); });
}

extern "C" int32_t EntryLibSupportCheck(uint32_t kind)
{
    return Guarded<int32_t>(0, [&] { return LibSupportCheckEntry(kind); });
}

// Constant-initialised: the table is complete before the kernel can see it, and filling it
// never races with a kernel thread reading it.
PluginCallbackTable callbackTable = {
    &EntryVersionMajor,
    &EntryVersionMinor,
    &EntryDriverName,
    &EntryResolveAlias,
    &EntryExpandPath,
    &EntryExpandPathWith,
    &EntryResolveSymbol,
    &EntryNotify,
    &EntryExecBreak,
    &EntryExecFirstCompletion,
    &EntryExecSecondCompletion,
    &EntryRemapperRead,
    &EntryRemapperWrite,
    &EntryRemapperGetLocation,
    &EntryRemapperSetLocation,
    &EntryRemapperIsValid,
    &EntryLog,
    &EntryRegisterMacroFunctions,
    &EntryUnregisterMacroFunctions,
    &EntryCallMacroFunction,
    &EntryGetTaskList,
    &EntryFreeTaskList,
    &EntryGetTaskName,
    &EntryGetCurrentTask,
    &EntryIsCurrentTask,
    &EntryCategoryGetName,
    &EntryCategoryGetDisplayName,
    &EntryCategoryAcceptsAccessType,
    &EntryCategoryCreateBreakpointAt,
    &EntryCategoryCreateBreakpoint,
    &EntryCategoryDeleteBreakpoint,
    &EntryBreakpointGetUle,
    &EntryBreakpointSetUle,
    &EntryBreakpointIsEnabled,
    &EntryBreakpointEnable,
    &EntryBreakpointGetAccessType,
    &EntryCategoryEditBreakpoint,
    &EntryCategoryGetMarkIcon,
    &EntryCategoryGetDisabledMarkIcon,
    &EntryBreakpointGetText,
    &EntryCollectServices,
    &EntryLibSupportControl,
    &EntryLibSupportCheck,
    &EntryGetTaskContext,
    &EntryFreeTaskContext,
    &EntryTaskContextValue,
    &EntryTaskContextItems,
    &EntryTaskContextLocation,
    &EntryTaskContextTest,
};

} // namespace

void SetMacroCallbackTarget(DkMacroCallbackTarget* target)
{
    // Atomic store: a kernel call already running keeps the pointer it loaded, and later calls see
    // the new one. Null turns the macro entries back to "not supported".
    macroTarget = target;
}
void SetTaskCallbackTarget(DkTaskCallbackTarget* target)
{
    // The same rule applies to the task entries: null makes them answer failure, none, 0 or an
    // empty name.
    taskTarget = target;
}

PluginCallbackTable* BuildPluginCallbackTable()
{
    // The position of each entry in the initializer is its entry number. The task-context entries
    // sit last, at 43 to 48, after library support at 40 to 42, even though their code is grouped
    // with the task entries above.
    return &callbackTable;
}
