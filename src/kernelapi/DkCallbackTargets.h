#pragma once
// The driver objects the kernel calls back through the callback table. The kernel hands back
// the address of the object it was given at registration; each kind of object answers through
// one of these interfaces. Every operation answers "not supported" until the class that
// registers such objects overrides it: a failure status, false, none, or an empty text.
#include "abi/DkLocation.h"
#include "abi/DkRecords.h"
#include "abi/DkResult.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kDkCallbackNotSupported = -1;

// Objects passed with execution commands and kernel breakpoints (entries 8 to 10).
class DkExecutionCallbackTarget
{
public:
    virtual ~DkExecutionCallbackTarget() = default;
    virtual int32_t OnBreak(uint32_t) { return kDkCallbackNotSupported; }
    virtual int32_t OnFirstCompletion(uint32_t) { return kDkCallbackNotSupported; }
    virtual int32_t OnSecondCompletion(uint32_t) { return kDkCallbackNotSupported; }
};

// Location remappers of contexts (entries 11 to 15).
class DkRemapperCallbackTarget
{
public:
    virtual ~DkRemapperCallbackTarget() = default;
    virtual int32_t ReadMemory(const DkLocation&, uint32_t, void*, uint32_t)
    {
        return kDkCallbackNotSupported;
    }
    virtual int32_t WriteMemory(const DkLocation&, uint32_t, void*, uint32_t)
    {
        return kDkCallbackNotSupported;
    }
    virtual int32_t GetLocation(DkLocation&) { return kDkCallbackNotSupported; }
    virtual int32_t SetLocation(const DkLocation&) { return kDkCallbackNotSupported; }
    virtual bool IsValid() { return false; }
};

// Symbol resolvers (entry 6).
class DkSymbolResolverCallbackTarget
{
public:
    virtual ~DkSymbolResolverCallbackTarget() = default;
    virtual int32_t ResolveSymbol(const char*, uint32_t, const DkHandle*) { return 0; }
};

// The driver's macro functions (entries 17 to 19); one process-wide object.
class DkMacroCallbackTarget
{
public:
    virtual ~DkMacroCallbackTarget() = default;
    virtual void RegisterMacroFunctions() {}
    virtual void UnregisterMacroFunctions() {}
    virtual int32_t CallMacroFunction(uint32_t, const DkHandle*, const DkMacroFunctionRecord*, uint32_t)
    {
        return kDkCallbackNotSupported;
    }
};

// The driver's task provider and its task contexts (entries 20 to 24, 43 to 48); one
// process-wide object.
class DkTaskCallbackTarget
{
public:
    virtual ~DkTaskCallbackTarget() = default;
    // The array stays the provider's until FreeTaskList.
    virtual int32_t GetTaskList(uint32_t& count, uint32_t*& tasks)
    {
        count = 0;
        tasks = nullptr;
        return kDkCallbackNotSupported;
    }
    virtual void FreeTaskList(uint32_t*) {}
    virtual std::string GetTaskName(uint32_t) { return {}; }
    virtual uint32_t GetCurrentTask() { return 0; }
    virtual bool IsCurrentTask(uint32_t) { return false; }
    virtual void* GetTaskContext(uint32_t) { return nullptr; }
    virtual void FreeTaskContext(void*) {}
    virtual uint32_t TaskContextValue(void*) { return 0; }
    virtual int32_t TaskContextItems(void*, std::vector<DkTaskContextItemRecord>&)
    {
        return kDkCallbackNotSupported;
    }
    virtual int32_t TaskContextLocation(uint32_t, DkLocation&, void*) { return kDkCallbackNotSupported; }
    virtual int32_t TaskContextTest(uint32_t, uint32_t, void*) { return 0; }
};

// User breakpoint categories (entries 25 to 30, 36 to 38).
class DkCategoryCallbackTarget
{
public:
    virtual ~DkCategoryCallbackTarget() = default;
    virtual std::string GetName() { return {}; }
    virtual std::string GetDisplayName() { return {}; }
    virtual bool AcceptsAccessType(uint16_t) { return false; }
    virtual DkHandle CreateBreakpointAt(DkHandle, uint16_t) { return 0; }
    virtual DkHandle CreateBreakpoint() { return 0; }
    virtual bool DeleteBreakpoint(void*) { return false; }
    virtual bool EditBreakpoint(void*) { return false; }
    // Texts that stay the category's for its life.
    virtual const char* GetMarkIcon() { return nullptr; }
    virtual const char* GetDisabledMarkIcon() { return nullptr; }
};

// User breakpoints of the driver's categories (entries 31 to 35, 39).
class DkBreakpointCallbackTarget
{
public:
    virtual ~DkBreakpointCallbackTarget() = default;
    virtual DkHandle GetUle() { return 0; }
    virtual void SetUle(DkHandle) {}
    virtual bool IsEnabled() { return false; }
    virtual bool Enable(bool) { return false; }
    virtual uint32_t GetAccessType() { return 0; }
    virtual std::string GetText(bool) { return {}; }
};

// The process-wide objects behind the entries that carry no object; null answers "not
// supported".
void SetMacroCallbackTarget(DkMacroCallbackTarget* target);
void SetTaskCallbackTarget(DkTaskCallbackTarget* target);
