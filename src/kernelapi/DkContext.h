#pragma once
// A kernel context (a stack frame or scope) held through a shared record. Contexts the kernel
// lends (current, current execution, stack levels) are never freed by the driver; owned ones
// are freed with the last reference. Operations marked "empty: -1/false" answer so for
// handle 0 without calling the kernel.
#include "abi/DkLocation.h"
#include "abi/DkResult.h"
#include "kernelapi/DkShared.h"

#include <cstdint>
#include <string>
#include <vector>

class DkStatement;
class DkFunctionSymbol;
class DkCVariableSymbol;
class DkValue;
class DkSourceRange;
class DkLocationRemapper;

// One record of a context's items, copied out of the kernel's answer.
struct DkContextItem
{
    DkContextItem();
    uint8_t kind = 0;
    DkLocation first;
    DkLocation second;
    std::string text;
    uint32_t number = 0;
    uint32_t secondKind = 0; // 0..6
};

class DkContext
{
public:
    // The kernel's current context, borrowed.
    DkContext();
    // An owned context whose memory and position the remapper supplies.
    explicit DkContext(DkLocationRemapper& remapper);
    DkContext(DkHandle handle, bool borrowed);
    DkContext(const DkContext& other);
    DkContext& operator=(const DkContext& other);
    ~DkContext();

    DkHandle GetHandle() const;
    bool IsBorrowed() const;

    bool operator==(const DkContext& other) const;
    bool IsValid() const; // empty: false
    bool Op570() const;   // empty: false
    uint32_t GetCore() const;
    DkStatus GetExecLocation(DkLocation& out) const;      // empty: -1
    DkStatus SetExecLocation(const DkLocation& at) const; // empty: -1
    DkStatus GetInfoLocation(DkLocation& out) const;      // empty: -1
    bool Describe(std::string& out) const;
    DkContext GetCallerContext() const;
    DkStatement GetStepPoint() const;
    DkFunctionSymbol GetFunction() const;
    DkFunctionSymbol GetActualFunction() const;
    std::vector<DkCVariableSymbol> GetParameters() const;
    std::vector<DkCVariableSymbol> GetLocals() const;
    // Names and values of the context; the driver owns the values from then on.
    uint32_t GetNamedValues(std::vector<std::string>& names, std::vector<DkValue>& values) const;
    // 0 (out untouched), 1 or 2.
    int GetSourceRanges(std::vector<DkSourceRange>& out) const;
    DkStatus GetItems(std::vector<DkContextItem>& out) const;
    DkStatus Op354(uint32_t a, DkLocation& out) const;
    bool Op358(uint32_t a, uint32_t b) const;
    DkStatus Op308() const; // empty: -1
    DkStatus Op30C() const; // empty: -1

    // Memory in this context: (first unit, unit count, buffer, access width in bits, flags).
    // empty: -1 without asking the kernel for the context's memory.
    DkStatus ReadMemory(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                        uint32_t flags) const;
    DkStatus ReadMemory16(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                          uint32_t flags) const;
    DkStatus ReadMemory32(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                          uint32_t flags) const;
    DkStatus MemoryAccess32C(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                             uint32_t flags) const;
    DkStatus WriteMemory(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                         uint32_t flags) const;
    DkStatus MemoryAccess334(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                             uint32_t flags) const;
    DkStatus MemoryAccess338(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                             uint32_t flags) const;
    DkStatus MemoryAccess33C(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                             uint32_t flags) const;

    // The kernel's memory handle of this context; empty: 0 without asking the kernel.
    DkHandle GetMemoryHandle() const;

    // Most items a context reports at once.
    static constexpr uint32_t kMaxItems = 16;

private:
    struct Rep;
    DkShared<Rep> rep_;
};

// Borrowed contexts.
DkContext GetCurrentContext();
DkContext GetCurrentExecutionContext();
DkContext GetStackContext(uint32_t level);
// An owned context from a handle number.
DkContext GetHandleContext(uint32_t n);

// Reads units (Memory_Read) through a memory handle the caller keeps across many reads (the
// disassembly caches); no context is passed with it.
DkStatus ReadMemoryByHandle(DkHandle memory, const DkLocation& at, uint32_t units, void* buffer,
                            uint32_t widthBits, uint32_t flags);

// The memory operations on a borrowed current context.
DkStatus CurrentReadMemory(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                           uint32_t flags);
DkStatus CurrentReadMemory16(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                             uint32_t flags);
DkStatus CurrentReadMemory32(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                             uint32_t flags);
DkStatus CurrentMemoryAccess32C(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                                uint32_t flags);
DkStatus CurrentWriteMemory(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                            uint32_t flags);
DkStatus CurrentMemoryAccess334(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                                uint32_t flags);
DkStatus CurrentMemoryAccess338(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                                uint32_t flags);
DkStatus CurrentMemoryAccess33C(const DkLocation& at, uint32_t units, void* buffer, uint32_t widthBits,
                                uint32_t flags);
