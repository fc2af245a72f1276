#pragma once
// Library support: the kernel's state and options, the driver object that answers the
// kernel's library-support queries, and the host functions that take terminal output.
#include "abi/DkKernelFunctions.h"
#include "abi/DkRecords.h"

#include <cstdint>

// The current library-support object (at most one), answering callback entries 41 and 42.
class DkLibSupport
{
public:
    DkLibSupport();
    virtual ~DkLibSupport();
    DkLibSupport(const DkLibSupport&) = delete;
    DkLibSupport& operator=(const DkLibSupport&) = delete;

    virtual int32_t Control(uint8_t kind, bool flag) = 0;
    virtual bool Check(uint32_t kind) = 0;

    static DkLibSupport* Current();
};

int32_t LibSupportControlEntry(uint32_t kind, uint32_t flag);
int32_t LibSupportCheckEntry(uint32_t kind);

// The kernel's library-support state of a kind, as 0 to 7.
int32_t GetLibSupportState(uint32_t kind);
bool GetLibSupportOption0();
bool GetLibSupportOption1();
bool GetLibSupportOption2();
bool GetLibSupportOption3();
void SetLibSupportOption0(bool flag);
void SetLibSupportOption1(bool flag);
void SetLibSupportOption2(bool flag);

// The host's terminal-output function. The host registers it with its kernel; the driver asks
// the kernel for it, so no text the user can edit ever decides what code runs.
class LibSupportHook
{
public:
    static void Reset();
    // True when the host registered a function (it is then kept).
    static bool Register();
    static void SetFunction(DkLibSupportWriteFn function);
    static bool IsSet();
    // The host function's result, or -1 when there is none.
    static int32_t Write(const uint8_t* bytes, uint32_t count);
};

// Hands the host's freeloader function this object and two values.
class DpLibsupportFreeloader
{
public:
    virtual ~DpLibsupportFreeloader() = default;
    virtual bool Accept(uint32_t first, uint32_t second);
    void Handle(DkFreeloaderResult* result, uint32_t first, uint32_t second);
    // True when the host registered a freeloader function and it was called.
    bool Register(uint32_t first, uint32_t second);
};
