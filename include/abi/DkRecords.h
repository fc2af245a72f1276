#pragma once
// Records that cross the boundary by address. Fields that hold a pointer have the native
// pointer width, so these records are laid out for this build, not for the 32-bit original;
// the static_asserts pin the layout both sides compile against.
#include "abi/DkLocation.h"
#include "abi/DkResult.h"

#include <cstddef>
#include <cstdint>

extern "C"
{

    // One memory zone as the kernel describes it. The name belongs to the kernel and stays valid
    // while the zone list is unchanged.
    struct DkZoneInfo
    {
        DkZoneId zone;
        const char* name;
        uint64_t start;
        uint64_t end;
        uint32_t flag1;
        uint32_t flag2; // zones offered by the location picker
        uint32_t flag3;
        uint16_t unitBits; // unit width in bits, 1..64
        uint16_t unused;
    };

    // One tagged value of a register information record.
    struct DkRegisterInfoEntry
    {
        uint8_t tag;
        uint8_t unused[3];
        uint32_t value32;
        uint64_t value64;
    };

    // The kernel's description of a register (also used for assembler variable symbols). Texts
    // belong to the kernel and are never freed by the driver.
    struct DkRegisterInfoRecord
    {
        const char* name;
        const char* secondText;
        DkLocation firstLocation;
        DkLocation secondLocation;
        uint16_t number0;
        uint16_t number1;
        uint16_t number2;
        uint8_t flag0;
        uint8_t flag1;
        uint8_t unused1[6];
        uint8_t flag2;
        uint8_t unused2;
        DkRegisterInfoEntry entries[4];
        const char* thirdText; // may be null
        uint64_t unused3;
    };

    // What the driver asks of the kernel when it sets a kernel breakpoint.
    struct DkKernelBreakRequest
    {
        DkLocation location;
        uint32_t kind;
        const char* name; // borrowed for the call
        uint8_t request;
    };

    // Options of a disassembly request.
    struct DkDisasmOptions
    {
        uint16_t option0;
        uint16_t option1;
        uint8_t option2;
        uint8_t unused;
        uint16_t instructionCount;
    };

    // What the kernel reports of one instruction: its kind (0..7; 1..4 carry a target), the
    // location of the next instruction, and the branch target.
    struct DkInstructionInfoRecord
    {
        uint32_t kind;
        uint32_t unused;
        DkLocation next;
        DkLocation target;
    };

    // A source position as it crosses to and from the kernel.
    struct DkSourcePositionRecord
    {
        uint32_t line;
        uint32_t column;
        const char* file;
    };

    // The kernel's information about one statement.
    struct DkStatementInfoRecord
    {
        uint32_t kind; // 1..12; anything else reads as 0
        uint32_t flag;
        DkLocation location;
        DkSourcePositionRecord start;
        DkSourcePositionRecord end;
    };

    // A driver macro function as the kernel sees it. The table of these ends with a null name and
    // stays in place from registration to unregistration: the record's address names the
    // function in later calls.
    // The kernel never calls the function itself: it hands the record back through callback
    // entry 19 and the driver calls it with its own value objects.
    typedef void (*DkOpaqueFunction)(void);
    struct DkMacroFunctionRecord
    {
        const char* name;
        const char* argumentText;
        uint32_t argumentCount;
        DkOpaqueFunction function;
    };

    // Information about a loaded macro; the texts are the kernel's.
    struct DkMacroInfoRecord
    {
        uint32_t kind; // 0, 1 or 2
        const char* text0;
        const char* text1;
        const char* text2;
    };

    // The driver's two texts handed to the kernel by callback entry 2; both live for the process.
    struct DkDriverNameRecord
    {
        const char* name;
        const char* detail;
    };

    // One item of a task context handed to the kernel; the text belongs to the driver and stays
    // valid until the next request for items.
    struct DkTaskContextItemRecord
    {
        uint8_t kind;
        uint8_t unused[7];
        DkLocation first;
        DkLocation second;
        const char* text;
        uint32_t value;
        uint32_t type; // 1..6, anything else 0
    };

    // One item of a context as Context_Op350 reports it: the same layout as a task context item.
    typedef DkTaskContextItemRecord DkContextItemRecord;

    // Named values of a context: the kernel's list, given back whole with Context_FreeNamedValues.
    // The value handles pass to the driver, which frees each one itself.
    struct DkNamedValueList
    {
        uint32_t count;
        char** names;
        DkHandle* values;
    };

    // Result of the library-support freeloader hook: three words, the second never written.
    struct DkFreeloaderResult
    {
        uint32_t word0;
        uint32_t word1;
        uint32_t word2;
    };

    // The host's request to set a driver breakpoint.
    struct DkBreakDescriptor
    {
        DkLocation location;
        uint32_t accessType; // must be 0
        const char* name;
        uint8_t remember;
    };

    // The host's two-word record of the driver's constant slot 18.
    struct DkTwoWords
    {
        uint32_t first;
        uint32_t second;
    };

    // A reset style offered by the probe; its layout belongs to the probe layer.
    struct DkResetStyleRecord;

    // The five flag bytes of the kernel's download operations. What each byte selects is the
    // kernel's business; the driver only fills them in the fixed patterns of its callers.
    struct DkDownloadFlags
    {
        uint8_t bytes[5];
    };

} // extern "C"

// Layouts both sides compile against. Records without pointers keep the original sizes.
static_assert(sizeof(DkDisasmOptions) == 8);
static_assert(offsetof(DkDisasmOptions, instructionCount) == 6);
static_assert(sizeof(DkInstructionInfoRecord) == 40);
static_assert(offsetof(DkInstructionInfoRecord, next) == 8);
static_assert(offsetof(DkInstructionInfoRecord, target) == 24);
static_assert(sizeof(DkRegisterInfoEntry) == 16);
static_assert(offsetof(DkRegisterInfoEntry, value32) == 4);
static_assert(offsetof(DkRegisterInfoEntry, value64) == 8);
static_assert(sizeof(DkTwoWords) == 8);
static_assert(sizeof(DkFreeloaderResult) == 12);
static_assert(sizeof(DkDownloadFlags) == 5);
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(DkZoneInfo) == 48);
static_assert(offsetof(DkZoneInfo, start) == 16);
static_assert(offsetof(DkZoneInfo, unitBits) == 44);
static_assert(sizeof(DkRegisterInfoRecord) == 144);
static_assert(offsetof(DkRegisterInfoRecord, firstLocation) == 16);
static_assert(offsetof(DkRegisterInfoRecord, number0) == 48);
static_assert(offsetof(DkRegisterInfoRecord, flag2) == 62);
static_assert(offsetof(DkRegisterInfoRecord, entries) == 64);
static_assert(offsetof(DkRegisterInfoRecord, thirdText) == 128);
static_assert(sizeof(DkKernelBreakRequest) == 40);
static_assert(offsetof(DkKernelBreakRequest, kind) == 16);
static_assert(offsetof(DkKernelBreakRequest, name) == 24);
static_assert(offsetof(DkKernelBreakRequest, request) == 32);
static_assert(sizeof(DkSourcePositionRecord) == 16);
static_assert(sizeof(DkStatementInfoRecord) == 56);
static_assert(offsetof(DkStatementInfoRecord, start) == 24);
static_assert(offsetof(DkStatementInfoRecord, end) == 40);
static_assert(sizeof(DkMacroFunctionRecord) == 32);
static_assert(offsetof(DkMacroFunctionRecord, function) == 24);
static_assert(sizeof(DkMacroInfoRecord) == 32);
static_assert(sizeof(DkDriverNameRecord) == 16);
static_assert(sizeof(DkTaskContextItemRecord) == 56);
static_assert(offsetof(DkTaskContextItemRecord, first) == 8);
static_assert(offsetof(DkTaskContextItemRecord, second) == 24);
static_assert(offsetof(DkTaskContextItemRecord, text) == 40);
static_assert(offsetof(DkTaskContextItemRecord, value) == 48);
static_assert(sizeof(DkNamedValueList) == 24);
static_assert(offsetof(DkNamedValueList, values) == 16);
static_assert(sizeof(DkBreakDescriptor) == 40);
static_assert(offsetof(DkBreakDescriptor, accessType) == 16);
static_assert(offsetof(DkBreakDescriptor, name) == 24);
static_assert(offsetof(DkBreakDescriptor, remember) == 32);
#endif
