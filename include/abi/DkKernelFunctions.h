/*
 * Declares, with C linkage, the kernel's table of operation slots that a driver receives from a
 * DkKernelApiFn export, and the small table a plugin returns through a DkPluginApiFn export. A
 * caller picks a slot by its DkKernelOp index and uses DkKernelOpAt to cast the untyped pointer in
 * that slot to the matching DkKopFn_ type before calling it. Many operations return a handle, list
 * or text that another operation of matching type later takes back, so callers link operations
 * through their parameter types. The plugin table gives the kernel its version pair, an
 * initialiser that receives the kernel table, and an exit. A constant name table and a lookup
 * function map a slot index back to its operation name.
 */
#pragma once
// The kernel's operation table as the host hands it to the driver. Operations are known only
// by their index; an index that no caller uses stays an opaque pointer. Each named operation
// has an index constant DkKop_<Name> and a function-pointer type DkKopFn_<Name>. Operations
// whose arguments the driver passes through unchanged, or whose form is not pinned down yet,
// have the type DkKopUntypedFn and are cast at the call.
//
// Results: an operation's integer result is cut to its low 16 bits where it is a status;
// handles are opaque 32-bit words (0 = none); driver objects handed to the kernel (resolvers,
// executors, categories, breakpoints) travel as native pointers.
#include "abi/DkLocation.h"
#include "abi/DkRecords.h"
#include "abi/DkResult.h"

#include <cstddef>
#include <cstdint>

// C linkage keeps the names of these types and functions free of C++ mangling, so both sides of
// the boundary agree on each struct layout and function type regardless of language.
extern "C"
{

    // Left incomplete on purpose: here it only appears behind a pointer in
    // DkKopFn_Plugin_Register, so no caller needs its size or fields to form that call.
    struct PluginCallbackTable;

    // The interface version the driver binds to, and the kernel table's export.
    enum : uint32_t
    {
        // A driver can compare this pair with what DkKop_Kernel_GetVersionMajor and
        // DkKop_Kernel_GetVersionMinor return to decide whether the table it got matches these
        // declarations.
        DkKernelVersionMajor = 6,
        DkKernelVersionMinor = 26,
        // The slot count, which also sizes DkKernelFunctions_1. Indices run from 0 to 348, and
        // DkKop_Context_Op570, the highest named index, is 348, so every named index falls inside
        // the array. Raising a named index to 349 or above would need this count raised with it.
        DkKernelOpCount = 349,
    };
#define DK_KERNEL_EXPORT_NAME "KernelApi_5"
#define DK_PLUGIN_EXPORT_NAME "PluginApi_3"

    // The one type every slot has. Calling through it as it stands, with no arguments and no
    // result, does not match the real function, so each call first casts the slot to its DkKopFn_
    // type, usually through DkKernelOpAt.
    typedef void (*DkKopUntypedFn)(void);

    // The underlying type is uint16_t, which is also the type of DkKernelOpName::index and of
    // DkKernelOpNameAt's parameter. The values are not contiguous: 44, 57, 59, 75 to 77 and 135,
    // among others, have no name, and those slots are never reached through this enum.
    enum DkKernelOp : uint16_t
    {
        DkKop_Kernel_GetVersionMajor = 0,
        DkKop_Kernel_GetVersionMinor = 1,
        DkKop_Kernel_Initialize = 2,
        DkKop_Kernel_Op0C = 3,
        DkKop_Kernel_Op10 = 4,
        DkKop_Kernel_Op14 = 5,
        DkKop_Plugin_UnloadAllNotify = 6,
        DkKop_Plugin_Register = 7,
        DkKop_Plugin_Unregister = 8,
        DkKop_Kernel_GetList36 = 9,
        DkKop_AliasResolver_Register = 10,
        DkKop_AliasResolver_Unregister = 11,
        DkKop_PathExpander_Register = 12,
        DkKop_PathExpander_Unregister = 13,
        DkKop_Path_Expand = 14,
        DkKop_Path_Expand2 = 15,
        DkKop_SymbolResolver_Register = 16,
        DkKop_SymbolResolver_Unregister = 17,
        DkKop_Notify_Send = 18,
        DkKop_String_Free = 19,
        DkKop_Exec_Go = 20,
        DkKop_Exec_MultiGo = 21,
        DkKop_Exec_Step = 22,
        DkKop_Exec_StepOver = 23,
        DkKop_Exec_NextStatement = 24,
        DkKop_Exec_StepOut = 25,
        DkKop_Exec_InstructionStep = 26,
        DkKop_Exec_InstructionStepOver = 27,
        DkKop_Exec_GoToLocations = 28,
        DkKop_Exec_GoToSource = 29,
        DkKop_Exec_Stop = 30,
        DkKop_Exec_MultiStop = 31,
        DkKop_Exec_StopSync = 32,
        DkKop_Exec_GetCoreCount = 33,
        DkKop_Exec_GetCoreState = 34,
        DkKop_Exec_GetCoreName = 35,
        DkKop_Exec_Op90 = 36,
        DkKop_Exec_Op94 = 37,
        DkKop_Exec_IsRunning = 38,
        DkKop_Exec_Op9C = 39,
        DkKop_Exec_OpA0 = 40,
        DkKop_Exec_OpA4 = 41,
        DkKop_Exec_OpA8 = 42,
        DkKop_Exec_GetCycleCounter = 43,
        DkKop_Kernel_OpB4 = 45,
        DkKop_Image_FirstSection = 46,
        DkKop_Image_NextSection = 47,
        DkKop_Session_GetSettingsFile = 48,
        DkKop_Download_OpC4 = 49,
        DkKop_Download_OpC8 = 50,
        DkKop_Download_OpCC = 51,
        DkKop_Download_GetFileCount = 52,
        DkKop_Download_GetFile = 53,
        DkKop_Download_Load = 54,
        DkKop_Download_OpDC = 55,
        DkKop_Download_OpE0 = 56,
        DkKop_Macro_LoadFile = 58,
        DkKop_Macro_OpF0 = 60,
        DkKop_Macro_OpF4 = 61,
        DkKop_Macro_GetFileName = 62,
        DkKop_Macro_OpFC = 63,
        DkKop_Macro_GetInfo = 64,
        DkKop_Macro_Register = 65,
        DkKop_Macro_Unregister = 66,
        DkKop_Macro_Execute = 67,
        DkKop_Macro_Op110 = 68,
        DkKop_Macro_GetText = 69,
        DkKop_Macro_GetVariableCount = 70,
        DkKop_Macro_GetVariable = 71,
        DkKop_Zone_GetCount = 72,
        DkKop_Zone_GetInfo = 73,
        DkKop_Register_GetCount = 74,
        DkKop_Register_GetInfo = 78,
        DkKop_Register_FindByName = 79,
        DkKop_Register_FindByLocation = 80,
        DkKop_AsmSymbol_GetInfo = 81,
        DkKop_Location_Describe = 82,
        DkKop_Location_GetRange = 83,
        DkKop_Register_Op150 = 84,
        DkKop_Register_Op154 = 85,
        DkKop_Location_IsValid = 86,
        DkKop_Location_Equal = 87,
        DkKop_Location_Less = 88,
        DkKop_Location_ToZone = 89,
        DkKop_Location_Translate = 90,
        DkKop_Location_ToText = 91,
        DkKop_Zone_ForAddress = 92,
        DkKop_Session_SetBusy = 93,
        DkKop_Session_Op178 = 94,
        DkKop_Type_AsKind = 98,
        DkKop_Type_GetName = 99,
        DkKop_HostType_GetName = 100,
        DkKop_Type_PointerTo = 101,
        DkKop_DataType_GetSize = 102,
        DkKop_ScalarType_Op19C = 103,
        DkKop_ScalarType_GetKind = 104,
        DkKop_PointerType_GetTarget = 105,
        DkKop_PointerType_GetIntegerType = 106,
        DkKop_ArrayType_GetElement = 107,
        DkKop_ArrayType_GetLength = 108,
        DkKop_StructureType_GetTag = 109,
        DkKop_StructureType_GetFieldCount = 110,
        DkKop_StructureType_GetFieldType = 111,
        DkKop_StructureType_GetFieldName = 112,
        DkKop_StructureType_GetFieldOffset = 113,
        DkKop_FunctionType_GetReturnType = 114,
        DkKop_FunctionType_GetParameterCount = 115,
        DkKop_FunctionType_GetParameterType = 116,
        DkKop_HostType_AsKind = 117,
        DkKop_Type_GetFormat = 118,
        DkKop_Format_Free = 119,
        DkKop_Context_Op1E0 = 120,
        DkKop_Handle_Op1E4 = 121,
        DkKop_Handle_Free1E8 = 122,
        DkKop_Handle_Op1EC = 123,
        DkKop_Handle_Op1F0 = 124,
        DkKop_Handle_Clone1F4 = 125,
        DkKop_Symbol_AsKind = 126,
        DkKop_Symbol_GetName = 127,
        DkKop_Symbol_GetQualifiedName = 128,
        DkKop_Symbol_GetText3 = 129,
        DkKop_Symbol_Op208 = 130,
        DkKop_Symbol_GetType = 131,
        DkKop_Symbol_GetLocation = 132,
        DkKop_Symbol_GetValue = 133,
        DkKop_Symbol_GetAddress = 134,
        DkKop_Symbol_Op220 = 136,
        DkKop_Symbol_GetStorage = 137,
        DkKop_Symbol_Lookup = 138,
        DkKop_Symbol_EnumerateAll = 139,
        DkKop_Symbol_EnumerateByName = 140,
        DkKop_Symbol_EnumerateAtLocation = 141,
        DkKop_Symbol_FindNearest = 142,
        DkKop_SymbolArray_Free = 143,
        DkKop_Value_Create = 144,
        DkKop_Value_Free = 145,
        DkKop_Value_GetType = 146,
        DkKop_Value_Op24C = 147,
        DkKop_Value_Op250 = 148,
        DkKop_Value_GetLocation = 149,
        DkKop_Value_ToString = 150,
        DkKop_Value_Op25C = 151,
        DkKop_Value_Compare = 152,
        DkKop_Macro_SetResult = 153,
        DkKop_Value_GetInteger = 154,
        DkKop_Value_GetLocationValue = 155,
        DkKop_Value_Op270 = 156,
        DkKop_Value_Op274 = 157,
        DkKop_Value_Op278 = 158,
        DkKop_Value_Format = 159,
        DkKop_Value_Format2 = 160,
        DkKop_Value_SetSigned = 161,
        DkKop_Value_SetUnsigned = 162,
        DkKop_Value_AssignText = 163,
        DkKop_Value_CreateFrom = 164,
        DkKop_Kernel_Create294 = 165,
        DkKop_Kernel_Free298 = 166,
        DkKop_Type_Parse = 167,
        DkKop_Value_Op2A0 = 168,
        DkKop_Value_Op2A4 = 169,
        DkKop_Value_Op2A8 = 170,
        DkKop_Value_Op2AC = 171,
        DkKop_Expression_Free = 172,
        DkKop_Expression_Parse = 173,
        DkKop_Expression_Evaluate = 174,
        DkKop_Expression_Op2BC = 175,
        DkKop_Context_Create = 176,
        DkKop_Context_Free = 177,
        DkKop_Context_Equal = 178,
        DkKop_Context_GetExecLocation = 179,
        DkKop_Context_SetExecLocation = 180,
        DkKop_Context_GetCallerContext = 181,
        DkKop_Context_GetSourceRanges = 182,
        DkKop_Context_GetStepPoint = 183,
        DkKop_Context_FreeSourceRanges = 184,
        DkKop_Context_GetActualFunction = 185,
        DkKop_Context_GetFunction = 186,
        DkKop_Context_GetParameters = 187,
        DkKop_Context_GetLocals = 188,
        DkKop_Context_GetNamedValues = 189,
        DkKop_Context_FreeNamedValues = 190,
        DkKop_Context_GetCurrent = 191,
        DkKop_Context_GetCurrentExecution = 192,
        DkKop_Context_GetStackLevel = 193,
        DkKop_Context_Op308 = 194,
        DkKop_Context_Op30C = 195,
        DkKop_Context_IsValid = 196,
        DkKop_Context_GetCore = 197,
        DkKop_Context_GetMemory = 199,
        DkKop_Memory_Read = 200,
        DkKop_Memory_Read16 = 201,
        DkKop_Memory_Read32 = 202,
        DkKop_Memory_Access32C = 203,
        DkKop_Memory_Write8 = 204,
        DkKop_Memory_Access334 = 205,
        DkKop_Memory_Access338 = 206,
        DkKop_Memory_Access33C = 207,
        DkKop_Flash_Op348 = 210,
        DkKop_Flash_Op34C = 211,
        DkKop_Context_Op350 = 212,
        DkKop_Context_Op354 = 213,
        DkKop_Context_Op358 = 214,
        DkKop_Breakpoint_Set = 215,
        DkKop_Breakpoint_Clear = 216,
        DkKop_Exec_Op364 = 217,
        DkKop_Disasm_Disassemble = 218,
        DkKop_Disasm_DisassembleBuf = 219,
        DkKop_Disasm_Assemble = 220,
        DkKop_Disasm_Op374 = 221,
        DkKop_Disasm_GetInstructionClass = 222,
        DkKop_Disasm_GetInstructionInfo = 223,
        DkKop_Disasm_GetInstructionAlignment = 224,
        DkKop_Statement_GetInfo = 225,
        DkKop_Statement_Free = 226,
        DkKop_StatementArray_Free = 227,
        DkKop_Statement_Op390 = 228,
        DkKop_Statement_Op394 = 229,
        DkKop_Statement_GetFunction = 230,
        DkKop_Statement_GetStatements = 231,
        DkKop_Statement_GetNext = 232,
        DkKop_Statement_GetSymbol = 233,
        DkKop_Statement_GetFunctionType = 234,
        DkKop_Source_EnumerateFiles = 235,
        DkKop_Source_LocationToStatements = 236,
        DkKop_Source_SourceToStatements = 237,
        DkKop_Source_CopyList = 238,
        DkKop_StepPoint_Free = 239,
        DkKop_Source_LocationToStepPoints = 240,
        DkKop_Source_CopyStepPointList = 241,
        DkKop_StepPoint_GetStatement = 242,
        DkKop_Source_GetText = 243,
        DkKop_Log_Write = 244,
        DkKop_TaskProvider_Register = 245,
        DkKop_TaskProvider_Unregister = 246,
        DkKop_Rtos_GetTaskList = 247,
        DkKop_Rtos_FreeTaskList = 248,
        DkKop_Rtos_GetTaskName = 249,
        DkKop_Rtos_GetCurrentTask = 250,
        DkKop_Rtos_IsCurrentTask = 251,
        DkKop_Handle_Op3F0 = 252,
        DkKop_Session_Op3F4 = 253,
        DkKop_Session_BeginStandalone = 254,
        DkKop_Ule_Clone = 255,
        DkKop_Ule_Free = 256,
        DkKop_Ule_Parse = 257,
        DkKop_Ule_GetKind = 258,
        DkKop_Ule_ToText = 259,
        DkKop_Ule_Resolve = 260,
        DkKop_Ule_FromSource = 261,
        DkKop_Ule_FromLocation = 262,
        DkKop_SourceUle_GetPosition = 263,
        DkKop_SourceUle_GetStatements = 264,
        DkKop_ExpressionUle_GetLocation = 265,
        DkKop_Ule_Evaluate = 266,
        DkKop_LocationArray_Free = 267,
        DkKop_Ule_SetSize = 268,
        DkKop_Ule_GetSize = 269,
        DkKop_Ule_GetDefaultSize = 270,
        DkKop_Ule_MatchFunction = 271,
        DkKop_Ule_GetFunction = 272,
        DkKop_UserBreakpoint_GetId = 282,
        DkKop_BreakCategory_Register = 300,
        DkKop_BreakCategory_Unregister = 301,
        DkKop_UserBreakpoint_Op4B8 = 302,
        DkKop_UserBreakpoint_Enumerate = 303,
        DkKop_UserBreakpoint_FreeList = 304,
        DkKop_UserBreakpoint_EnumerateAll = 305,
        DkKop_UserBreakpoint_FreeList2 = 306,
        DkKop_UleUserBreakpoint_Create = 307,
        DkKop_UserBreakpoint_Create = 308,
        DkKop_UserBreakpoint_Delete = 309,
        DkKop_Stepper_Free = 310,
        DkKop_Stepper_GetKind = 311,
        DkKop_Stepper_GetLocations = 312,
        DkKop_Stepper_Op4E4 = 313,
        DkKop_Stepper_Op4E8 = 314,
        DkKop_Stepper_Create = 315,
        DkKop_Kernel_Op510 = 324,
        DkKop_Kernel_Op514 = 325,
        DkKop_Service_GetList = 326,
        DkKop_LibSupport_Register = 327,
        DkKop_LibSupport_Unregister = 328,
        DkKop_LibSupport_GetState = 329,
        DkKop_LibSupport_SetOption = 330,
        DkKop_LibSupport_GetOption = 331,
        DkKop_LibSupport_GetHostFunction = 332,
        DkKop_Session_Op544 = 337,
        DkKop_Session_Op548 = 338,
        DkKop_Context_GetInfoLocation = 341,
        DkKop_Session_EndStandalone = 342,
        DkKop_Value_Op55C = 343,
        DkKop_Value_Op560 = 344,
        DkKop_Image_GetSegment = 345,
        DkKop_Macro_UnloadFile = 346,
        DkKop_Symbol_Op56C = 347,
        DkKop_Context_Op570 = 348,
    };

    // These two, like Kernel_Initialize, take no arguments and return a plain int32_t.
    typedef int32_t (*DkKopFn_Kernel_GetVersionMajor)(void);
    typedef int32_t (*DkKopFn_Kernel_GetVersionMinor)(void);
    typedef int32_t (*DkKopFn_Kernel_Initialize)(void);
    typedef DkKopUntypedFn DkKopFn_Kernel_Op0C;
    typedef DkKopUntypedFn DkKopFn_Kernel_Op10;
    typedef DkKopUntypedFn DkKopFn_Kernel_Op14;
    typedef int32_t (*DkKopFn_Plugin_UnloadAllNotify)(void);
    // The kernel writes the new client's id through clientId. Plugin_Unregister takes the same
    // uint32_t back, and many register and execution operations below take a parameter of that
    // type named clientId.
    typedef int32_t (*DkKopFn_Plugin_Register)(struct PluginCallbackTable* callbacks, uint32_t* clientId);
    typedef int32_t (*DkKopFn_Plugin_Unregister)(uint32_t clientId);
    // The caller passes an array and its capacity in elements. The kernel is told nothing else
    // about the array, so values must point at no fewer than capacity uint32_t words.
    typedef int32_t (*DkKopFn_Kernel_GetList36)(uint32_t* values, uint32_t capacity);
    // The resolver is a driver object passed as a native pointer. Unregister takes no argument at
    // all, so the call itself names neither the client nor the resolver it drops. The path
    // expander and symbol resolver pairs below have the same shape.
    typedef void (*DkKopFn_AliasResolver_Register)(uint32_t clientId, void* resolver);
    typedef void (*DkKopFn_AliasResolver_Unregister)(void);
    typedef void (*DkKopFn_PathExpander_Register)(uint32_t clientId, void* expander);
    typedef void (*DkKopFn_PathExpander_Unregister)(void);
    // No buffer size travels with the call, so the caller's buffer must already be big enough for
    // whatever the kernel writes. Path_Expand2 has the same rule and also takes a second path.
    typedef int32_t (*DkKopFn_Path_Expand)(const char* path, char* buffer);
    typedef int32_t (*DkKopFn_Path_Expand2)(const char* path, const char* secondPath, char* buffer);
    typedef void (*DkKopFn_SymbolResolver_Register)(uint32_t clientId, void* resolver);
    typedef void (*DkKopFn_SymbolResolver_Unregister)(void);
    // A single code word. The result is void, so the caller gets no status back.
    typedef void (*DkKopFn_Notify_Send)(uint32_t code);
    // Takes char*, the same type that the Type, Symbol, Structure and Rtos name operations return.
    typedef void (*DkKopFn_String_Free)(char* text);
    typedef int32_t (*DkKopFn_Exec_Go)(uint32_t core);
    typedef DkKopUntypedFn DkKopFn_Exec_MultiGo;
    // Step, StepOver, NextStatement and StepOut share one signature: a core, a one-byte flag, then
    // the client id and a driver executor object. The instruction-level steps below drop the flag,
    // so a cast to the wrong one of these types shifts every later argument.
    typedef int32_t (*DkKopFn_Exec_Step)(uint32_t core, uint8_t flag, uint32_t clientId, void* executor);
    typedef int32_t (*DkKopFn_Exec_StepOver)(uint32_t core, uint8_t flag, uint32_t clientId, void* executor);
    typedef int32_t (*DkKopFn_Exec_NextStatement)(uint32_t core, uint8_t flag, uint32_t clientId,
                                                  void* executor);
    typedef int32_t (*DkKopFn_Exec_StepOut)(uint32_t core, uint8_t flag, uint32_t clientId, void* executor);
    // Two pointer-sized arguments after the core, with no flag byte, unlike the four
    // statement-level steps above.
    typedef int32_t (*DkKopFn_Exec_InstructionStep)(uint32_t core, uint32_t clientId, void* executor);
    typedef int32_t (*DkKopFn_Exec_InstructionStepOver)(uint32_t core, uint32_t clientId, void* executor);
    // count tells the kernel how many DkLocation records it may read from locations, so an array
    // of 3 needs count 3. A larger count makes the kernel read past the array.
    typedef int32_t (*DkKopFn_Exec_GoToLocations)(uint32_t core, uint32_t count, const DkLocation* locations);
    // The target is a source position record rather than a machine location.
    typedef int32_t (*DkKopFn_Exec_GoToSource)(uint32_t core, const DkSourcePositionRecord* position);
    // Stop takes an executor like the step operations, while Go above takes only the core.
    typedef int32_t (*DkKopFn_Exec_Stop)(uint32_t core, uint32_t clientId, void* executor);
    typedef DkKopUntypedFn DkKopFn_Exec_MultiStop;
    typedef int32_t (*DkKopFn_Exec_StopSync)(uint32_t arg);
    typedef int32_t (*DkKopFn_Exec_GetCoreCount)(void);
    typedef int32_t (*DkKopFn_Exec_GetCoreState)(uint32_t core);
    // The result is void, so a failed lookup cannot be told apart by status. bufferSize comes
    // after the buffer here, while Location_Describe and Location_ToText take the size first.
    // Swapping the two arguments still compiles when the values are converted, so the order needs
    // care.
    typedef void (*DkKopFn_Exec_GetCoreName)(uint32_t core, char* buffer, uint32_t bufferSize);
    typedef int32_t (*DkKopFn_Exec_Op90)(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    // The only operation in the table whose result is 64 bits wide. Storing it in the 32-bit words
    // used for status results would drop its high half.
    typedef uint64_t (*DkKopFn_Exec_Op94)(void);
    // The core argument is signed here, while the other execution operations take an unsigned
    // core.
    typedef int32_t (*DkKopFn_Exec_IsRunning)(int32_t coreOrAny);
    typedef int32_t (*DkKopFn_Exec_Op9C)(uint32_t core);
    typedef DkKopUntypedFn DkKopFn_Exec_OpA0;
    typedef int32_t (*DkKopFn_Exec_OpA4)(uint32_t core);
    typedef int32_t (*DkKopFn_Exec_OpA8)(uint32_t a, uint32_t b);
    // The counter comes back through the 64-bit out parameter, leaving the int32_t result free for
    // a status.
    typedef int32_t (*DkKopFn_Exec_GetCycleCounter)(uint64_t* count);
    typedef DkKopUntypedFn DkKopFn_Kernel_OpB4;
    // FirstSection returns a 32-bit iterator word and takes nothing. NextSection takes that word,
    // fills the name, start, end and extra outputs, and returns another word. No size travels with
    // name, so its buffer must fit any section name the kernel writes.
    typedef uint32_t (*DkKopFn_Image_FirstSection)(void);
    typedef uint32_t (*DkKopFn_Image_NextSection)(uint32_t iterator, char* name, DkLocation* start,
                                                  DkLocation* end, uint32_t* extra);
    // The result is const char*, unlike the char* texts other operations return, so it is not a
    // String_Free argument by type.
    typedef const char* (*DkKopFn_Session_GetSettingsFile)(void);
    // Converts a loadable application file into a simple-code file; 0 on success.
    typedef int32_t (*DkKopFn_Download_OpC4)(const char* source, const char* simpleCodeFile, uint32_t flags);
    // Downloads a program file; on status 0 the load's handle is written.
    typedef int32_t (*DkKopFn_Download_OpC8)(const char* file, const DkDownloadFlags* flags,
                                             uint32_t* handle);
    // Unloads what a download or load made.
    typedef int32_t (*DkKopFn_Download_OpCC)(uint32_t handle);
    // This and Download_GetFile are untyped slots, so any call needs a cast to a signature these
    // declarations do not provide.
    typedef DkKopUntypedFn DkKopFn_Download_GetFileCount;
    typedef DkKopUntypedFn DkKopFn_Download_GetFile;
    // A single 32-bit word is the only argument.
    typedef int32_t (*DkKopFn_Download_Load)(uint32_t a);
    // Loads a program file with two further words the kernel reads and a flag record.
    typedef int32_t (*DkKopFn_Download_OpDC)(const char* file, uint32_t second, uint32_t third,
                                             const DkDownloadFlags* flags, uint32_t* handle);
    typedef DkKopUntypedFn DkKopFn_Download_OpE0;
    // The error text goes into errorBuffer, and errorBufferSize bounds it. The byte flag comes
    // before the buffer.
    typedef int32_t (*DkKopFn_Macro_LoadFile)(const char* file, uint8_t flag, char* errorBuffer,
                                              uint32_t errorBufferSize);
    // Unloads every macro file; a status.
    typedef int32_t (*DkKopFn_Macro_OpF0)(void);
    // The number of macro files loaded.
    typedef int32_t (*DkKopFn_Macro_OpF4)(void);
    // The file name comes back as const char*. The index is unsigned, while the file count from
    // Macro_OpF4 is returned as int32_t, so a loop over the files converts between the two.
    typedef const char* (*DkKopFn_Macro_GetFileName)(uint32_t index);
    // The number of macros the kernel knows.
    typedef int32_t (*DkKopFn_Macro_OpFC)(void);
    // Fills a caller-owned DkMacroInfoRecord. Its int32_t result leaves room for a status.
    typedef int32_t (*DkKopFn_Macro_GetInfo)(uint32_t index, DkMacroInfoRecord* info);
    // argumentText and argumentCount travel as separate values, so nothing in the call ties the
    // count to the text. The DkMacroFunctionRecord carries the rest of the registration. The
    // result is void, so this registration reports no status.
    typedef void (*DkKopFn_Macro_Register)(uint32_t clientId, const char* name, const char* argumentText,
                                           uint32_t argumentCount, const DkMacroFunctionRecord* record);
    // Removal is by name alone, with no client id.
    typedef void (*DkKopFn_Macro_Unregister)(const char* name);
    // Runs the macro of that name (a hook macro of the session); a status.
    typedef int32_t (*DkKopFn_Macro_Execute)(const char* name);
    // Two texts in, one int32_t out.
    typedef int32_t (*DkKopFn_Macro_Op110)(const char* text, const char* secondText);
    // The macro's text comes back through a char** out parameter, which the caller passes as the
    // address of its own pointer.
    typedef int32_t (*DkKopFn_Macro_GetText)(const char* name, char** text);
    typedef int32_t (*DkKopFn_Macro_GetVariableCount)(void);
    // Both name and value come back through separate char** outputs, so one call yields two texts.
    typedef int32_t (*DkKopFn_Macro_GetVariable)(uint32_t index, char** name, char** value);
    typedef int32_t (*DkKopFn_Zone_GetCount)(void);
    // Zone records are read by index into a caller-owned DkZoneInfo.
    typedef int32_t (*DkKopFn_Zone_GetInfo)(uint32_t index, DkZoneInfo* info);
    // The count is at index 74 and GetInfo at 78. Slots 75 to 77 between them have no name.
    typedef int32_t (*DkKopFn_Register_GetCount)(void);
    typedef int32_t (*DkKopFn_Register_GetInfo)(uint32_t index, DkRegisterInfoRecord* info);
    // Lookup by name, lookup by location and AsmSymbol_GetInfo all fill the same
    // DkRegisterInfoRecord, so a caller can use one record type for any of the three.
    typedef int32_t (*DkKopFn_Register_FindByName)(const char* name, DkRegisterInfoRecord* info,
                                                   uint8_t flag);
    typedef int32_t (*DkKopFn_Register_FindByLocation)(const DkLocation* location,
                                                       DkRegisterInfoRecord* info);
    typedef int32_t (*DkKopFn_AsmSymbol_GetInfo)(DkHandle symbol, DkRegisterInfoRecord* info);
    // bufferSize comes before the buffer, the reverse of Exec_GetCoreName.
    typedef int32_t (*DkKopFn_Location_Describe)(const DkLocation* location, uint32_t bufferSize,
                                                 char* buffer);
    // One location in, two out. The kernel writes from and to separately, so the caller provides
    // two DkLocation records.
    typedef int32_t (*DkKopFn_Location_GetRange)(const DkLocation* location, DkLocation* from,
                                                 DkLocation* to);
    typedef int32_t (*DkKopFn_Register_Op150)(void);
    // The buffer and its size sit between two plain words, first and second.
    typedef int32_t (*DkKopFn_Register_Op154)(uint32_t first, uint32_t bufferSize, char* buffer,
                                              uint32_t second);
    // These predicates return int32_t words rather than bool. With Equal and Less, a caller can
    // order DkLocation records without reading their fields.
    typedef int32_t (*DkKopFn_Location_IsValid)(const DkLocation* location);
    typedef int32_t (*DkKopFn_Location_Equal)(const DkLocation* a, const DkLocation* b);
    typedef int32_t (*DkKopFn_Location_Less)(const DkLocation* a, const DkLocation* b);
    // The zone to convert into is passed as a DkZoneId value, and the result goes to a separate
    // out record, so the input location is left as it was.
    typedef int32_t (*DkKopFn_Location_ToZone)(const DkLocation* location, DkZoneId zone, DkLocation* out);
    // The context handle comes first here, unlike the other location operations, which take no
    // context.
    typedef int32_t (*DkKopFn_Location_Translate)(DkHandle context, const DkLocation* location,
                                                  DkLocation* out);
    typedef int32_t (*DkKopFn_Location_ToText)(const DkLocation* location, uint32_t bufferSize, char* buffer);
    // The location is passed non-const, unlike every other location operation above, so the kernel
    // may write into the caller's record.
    typedef int32_t (*DkKopFn_Zone_ForAddress)(DkLocation* location, uint8_t flag);
    typedef void (*DkKopFn_Session_SetBusy)(uint32_t busy);
    typedef void (*DkKopFn_Session_Op178)(uint8_t flag);
    // Returns a handle for the type viewed as the given kind. HostType_AsKind and Symbol_AsKind
    // have the same shape for their own handles.
    typedef DkHandle (*DkKopFn_Type_AsKind)(DkHandle type, uint32_t kind);
    // Name texts come back as char*, and the flag byte selects between forms the kernel offers.
    typedef char* (*DkKopFn_Type_GetName)(DkHandle type, uint8_t flag);
    typedef char* (*DkKopFn_HostType_GetName)(DkHandle hostType, uint8_t flag);
    typedef DkHandle (*DkKopFn_Type_PointerTo)(DkHandle type);
    // Size, array length, field count, field offset and parameter count come back as uint32_t
    // rather than int32_t, so they carry no status.
    typedef uint32_t (*DkKopFn_DataType_GetSize)(DkHandle type);
    typedef int32_t (*DkKopFn_ScalarType_Op19C)(DkHandle type);
    typedef int32_t (*DkKopFn_ScalarType_GetKind)(DkHandle type);
    // PointerType, ArrayType, StructureType and FunctionType operations each take a type handle
    // and return either a handle to a related type or a plain value.
    typedef DkHandle (*DkKopFn_PointerType_GetTarget)(DkHandle type);
    typedef DkHandle (*DkKopFn_PointerType_GetIntegerType)(DkHandle type);
    typedef DkHandle (*DkKopFn_ArrayType_GetElement)(DkHandle type);
    typedef uint32_t (*DkKopFn_ArrayType_GetLength)(DkHandle type);
    typedef char* (*DkKopFn_StructureType_GetTag)(DkHandle type);
    typedef uint32_t (*DkKopFn_StructureType_GetFieldCount)(DkHandle type);
    // Field type, name and offset share the same (type, field) index pair, so the three together
    // describe one field; field runs up to the count that StructureType_GetFieldCount reports.
    typedef DkHandle (*DkKopFn_StructureType_GetFieldType)(DkHandle type, uint32_t field);
    typedef char* (*DkKopFn_StructureType_GetFieldName)(DkHandle type, uint32_t field);
    typedef uint32_t (*DkKopFn_StructureType_GetFieldOffset)(DkHandle type, uint32_t field);
    typedef DkHandle (*DkKopFn_FunctionType_GetReturnType)(DkHandle type);
    typedef uint32_t (*DkKopFn_FunctionType_GetParameterCount)(DkHandle type);
    // parameter indexes the same list that FunctionType_GetParameterCount counts.
    typedef DkHandle (*DkKopFn_FunctionType_GetParameterType)(DkHandle type, uint32_t parameter);
    typedef DkHandle (*DkKopFn_HostType_AsKind)(DkHandle hostType, uint32_t kind);
    // Type_GetFormat returns a handle, and Format_Free takes a handle. Context_Op1E0 takes a
    // format, a value and a context and returns a further handle.
    typedef DkHandle (*DkKopFn_Type_GetFormat)(DkHandle type);
    typedef void (*DkKopFn_Format_Free)(DkHandle format);
    typedef DkHandle (*DkKopFn_Context_Op1E0)(DkHandle format, DkHandle value, DkHandle context);
    // Handle_Op1E4, Free1E8, Op1EC, Op1F0 and Clone1F4 all take a parameter named cursor. Clone1F4
    // returns a new handle, while Free1E8 returns nothing.
    typedef int32_t (*DkKopFn_Handle_Op1E4)(DkHandle cursor);
    typedef void (*DkKopFn_Handle_Free1E8)(DkHandle cursor);
    typedef int32_t (*DkKopFn_Handle_Op1EC)(DkHandle cursor);
    typedef int32_t (*DkKopFn_Handle_Op1F0)(DkHandle cursor, DkHandle value);
    typedef DkHandle (*DkKopFn_Handle_Clone1F4)(DkHandle cursor);
    typedef DkHandle (*DkKopFn_Symbol_AsKind)(DkHandle symbol, uint32_t kind);
    typedef char* (*DkKopFn_Symbol_GetName)(DkHandle symbol);
    typedef char* (*DkKopFn_Symbol_GetQualifiedName)(DkHandle symbol);
    typedef char* (*DkKopFn_Symbol_GetText3)(DkHandle symbol);
    typedef int32_t (*DkKopFn_Symbol_Op208)(DkHandle symbol);
    typedef DkHandle (*DkKopFn_Symbol_GetType)(DkHandle symbol);
    // The location depends on a context handle, while Symbol_GetAddress below takes no context.
    typedef int32_t (*DkKopFn_Symbol_GetLocation)(DkHandle symbol, DkHandle context, DkLocation* out);
    // The result is written into a value handle the caller already holds, such as one from
    // Value_Create, rather than into a newly returned handle.
    typedef int32_t (*DkKopFn_Symbol_GetValue)(DkHandle symbol, DkHandle context, DkHandle value);
    typedef int32_t (*DkKopFn_Symbol_GetAddress)(DkHandle symbol, DkLocation* out);
    typedef int32_t (*DkKopFn_Symbol_Op220)(DkHandle symbol);
    typedef int32_t (*DkKopFn_Symbol_GetStorage)(DkHandle symbol);
    // Lookup returns a single handle. The three Enumerate operations below instead write an array
    // of handles through DkHandle**, which has the DkHandle* type SymbolArray_Free takes.
    typedef DkHandle (*DkKopFn_Symbol_Lookup)(const char* name, uint32_t kind, DkHandle context);
    typedef int32_t (*DkKopFn_Symbol_EnumerateAll)(uint32_t kind, DkHandle** symbols);
    typedef int32_t (*DkKopFn_Symbol_EnumerateByName)(const char* name, uint32_t kind, DkHandle** symbols);
    typedef int32_t (*DkKopFn_Symbol_EnumerateAtLocation)(const DkLocation* location, DkHandle** symbols);
    // notFirst and notSecond are plain words between the starting location and the found output.
    typedef int32_t (*DkKopFn_Symbol_FindNearest)(const DkLocation* from, uint32_t notFirst,
                                                  uint32_t notSecond, DkLocation* found);
    typedef void (*DkKopFn_SymbolArray_Free)(DkHandle* symbols);
    typedef DkHandle (*DkKopFn_Value_Create)(void);
    typedef void (*DkKopFn_Value_Free)(DkHandle value);
    // A value reports two handles, a C type and a host type. The first suits the Type_ operations
    // and the second suits the HostType_ ones.
    typedef int32_t (*DkKopFn_Value_GetType)(DkHandle value, DkHandle* cType, DkHandle* hostType);
    typedef int32_t (*DkKopFn_Value_Op24C)(DkHandle value);
    typedef int32_t (*DkKopFn_Value_Op250)(DkHandle value);
    typedef int32_t (*DkKopFn_Value_GetLocation)(DkHandle value, DkLocation* out);
    // No size travels with buffer, so it must already fit the whole text.
    typedef int32_t (*DkKopFn_Value_ToString)(DkHandle value, char* buffer);
    typedef int32_t (*DkKopFn_Value_Op25C)(DkHandle value, DkHandle other, DkHandle context);
    // The comparison takes a context handle, so the same two values may be compared against
    // different contexts.
    typedef int32_t (*DkKopFn_Value_Compare)(DkHandle value, DkHandle other, DkHandle context);
    // The value handle is handed over against a call id word rather than a macro name.
    typedef int32_t (*DkKopFn_Macro_SetResult)(uint32_t callId, DkHandle value);
    // The integer comes back through a 64-bit out parameter.
    typedef int32_t (*DkKopFn_Value_GetInteger)(DkHandle value, int64_t* out);
    typedef int32_t (*DkKopFn_Value_GetLocationValue)(DkHandle value, DkLocation* out);
    typedef int32_t (*DkKopFn_Value_Op270)(DkHandle value, uint32_t a, DkHandle result, DkHandle context);
    typedef int32_t (*DkKopFn_Value_Op274)(DkHandle value, DkHandle result, DkHandle context);
    typedef int32_t (*DkKopFn_Value_Op278)(DkHandle value, uint32_t a, DkHandle result, DkHandle context);
    // The formatted text comes back through char**. Format2 takes the same arguments plus an extra
    // kind word ahead of the format.
    typedef int32_t (*DkKopFn_Value_Format)(DkHandle value, uint32_t format, uint8_t flag, DkHandle context,
                                            char** text);
    typedef int32_t (*DkKopFn_Value_Format2)(DkHandle value, uint32_t kind, uint32_t format, uint8_t flag,
                                             DkHandle context, char** text);
    // The value to set travels as two 32-bit words named low and high. Splitting 0x100000002 that
    // way gives low 2 and high 1, and splitting -1 gives 0xFFFFFFFF in both. SetUnsigned takes the
    // same pair.
    typedef int32_t (*DkKopFn_Value_SetSigned)(DkHandle value, uint32_t low, uint32_t high);
    typedef int32_t (*DkKopFn_Value_SetUnsigned)(DkHandle value, uint32_t low, uint32_t high);
    typedef int32_t (*DkKopFn_Value_AssignText)(DkHandle value, const char* text);
    // Returns a new handle made from another handle, rather than filling one the caller passes.
    typedef DkHandle (*DkKopFn_Value_CreateFrom)(DkHandle object);
    typedef DkHandle (*DkKopFn_Kernel_Create294)(void);
    typedef void (*DkKopFn_Kernel_Free298)(DkHandle handle);
    // Parsing type text depends on the context handle given with it.
    typedef DkHandle (*DkKopFn_Type_Parse)(const char* text, DkHandle context);
    // The location form takes a DkLocation where the next one takes a value handle. Both write
    // into a result handle.
    typedef int32_t (*DkKopFn_Value_Op2A0)(const DkLocation* location, DkHandle object, DkHandle result);
    typedef int32_t (*DkKopFn_Value_Op2A4)(DkHandle value, DkHandle object, DkHandle result);
    typedef int32_t (*DkKopFn_Value_Op2A8)(DkHandle value, DkHandle other, uint32_t kind, DkHandle context);
    typedef int32_t (*DkKopFn_Value_Op2AC)(DkHandle value, uint32_t kind, uint32_t a, uint32_t b,
                                           DkHandle context);
    typedef void (*DkKopFn_Expression_Free)(DkHandle expression);
    // Parse writes an expression handle through its out parameter. Evaluate takes that handle
    // together with a value handle to fill. Both report error text into a caller buffer bounded by
    // errorBufferSize.
    typedef int32_t (*DkKopFn_Expression_Parse)(const char* text, DkHandle* expression, DkHandle context,
                                                uint8_t flag, char* errorBuffer, uint32_t errorBufferSize);
    typedef int32_t (*DkKopFn_Expression_Evaluate)(DkHandle expression, DkHandle value, DkHandle context,
                                                   uint32_t flags, char* errorBuffer,
                                                   uint32_t errorBufferSize);
    typedef int32_t (*DkKopFn_Expression_Op2BC)(const char* text, uint8_t flag);
    // The remapper is a driver object passed as a native pointer, alongside a kind word.
    typedef DkHandle (*DkKopFn_Context_Create)(uint32_t kind, void* remapper);
    typedef void (*DkKopFn_Context_Free)(DkHandle context);
    typedef int32_t (*DkKopFn_Context_Equal)(DkHandle context, DkHandle other);
    typedef int32_t (*DkKopFn_Context_GetExecLocation)(DkHandle context, DkLocation* out);
    typedef int32_t (*DkKopFn_Context_SetExecLocation)(DkHandle context, const DkLocation* location);
    typedef DkHandle (*DkKopFn_Context_GetCallerContext)(DkHandle context);
    // The count and the array come back through separate outputs. FreeSourceRanges takes the same
    // DkSourcePositionRecord* type.
    typedef int32_t (*DkKopFn_Context_GetSourceRanges)(DkHandle context, uint32_t* positionCount,
                                                       DkSourcePositionRecord** positions);
    typedef DkHandle (*DkKopFn_Context_GetStepPoint)(DkHandle context);
    typedef void (*DkKopFn_Context_FreeSourceRanges)(DkSourcePositionRecord* positions);
    typedef DkHandle (*DkKopFn_Context_GetActualFunction)(DkHandle context);
    typedef DkHandle (*DkKopFn_Context_GetFunction)(DkHandle context);
    typedef int32_t (*DkKopFn_Context_GetParameters)(DkHandle context, DkHandle** symbols);
    typedef int32_t (*DkKopFn_Context_GetLocals)(DkHandle context, DkHandle** symbols);
    // Returns the list as a pointer rather than a handle. FreeNamedValues takes the same pointer
    // type.
    typedef DkNamedValueList* (*DkKopFn_Context_GetNamedValues)(DkHandle context);
    typedef void (*DkKopFn_Context_FreeNamedValues)(DkNamedValueList* list);
    typedef DkHandle (*DkKopFn_Context_GetCurrent)(void);
    typedef DkHandle (*DkKopFn_Context_GetCurrentExecution)(void);
    // The level is a plain unsigned depth, with no context handle to count from.
    typedef DkHandle (*DkKopFn_Context_GetStackLevel)(uint32_t level);
    typedef int32_t (*DkKopFn_Context_Op308)(DkHandle context);
    typedef int32_t (*DkKopFn_Context_Op30C)(DkHandle context);
    typedef int32_t (*DkKopFn_Context_IsValid)(DkHandle context);
    // The core comes back as a plain uint32_t, the same type the Exec_ operations take as their
    // core argument.
    typedef uint32_t (*DkKopFn_Context_GetCore)(DkHandle context);
    typedef DkHandle (*DkKopFn_Context_GetMemory)(DkHandle context);
    // All eight memory operations share this signature. If widthBits is the width of one unit,
    // reading 4 units at widthBits 16 needs a buffer of at least 8 bytes.
    typedef int32_t (*DkKopFn_Memory_Read)(DkHandle memory, const DkLocation* location, uint32_t unitCount,
                                           void* buffer, uint32_t widthBits, uint32_t flags,
                                           DkHandle context);
    typedef int32_t (*DkKopFn_Memory_Read16)(DkHandle memory, const DkLocation* location, uint32_t unitCount,
                                             void* buffer, uint32_t widthBits, uint32_t flags,
                                             DkHandle context);
    typedef int32_t (*DkKopFn_Memory_Read32)(DkHandle memory, const DkLocation* location, uint32_t unitCount,
                                             void* buffer, uint32_t widthBits, uint32_t flags,
                                             DkHandle context);
    typedef int32_t (*DkKopFn_Memory_Access32C)(DkHandle memory, const DkLocation* location,
                                                uint32_t unitCount, void* buffer, uint32_t widthBits,
                                                uint32_t flags, DkHandle context);
    typedef int32_t (*DkKopFn_Memory_Write8)(DkHandle memory, const DkLocation* location, uint32_t unitCount,
                                             void* buffer, uint32_t widthBits, uint32_t flags,
                                             DkHandle context);
    typedef int32_t (*DkKopFn_Memory_Access334)(DkHandle memory, const DkLocation* location,
                                                uint32_t unitCount, void* buffer, uint32_t widthBits,
                                                uint32_t flags, DkHandle context);
    typedef int32_t (*DkKopFn_Memory_Access338)(DkHandle memory, const DkLocation* location,
                                                uint32_t unitCount, void* buffer, uint32_t widthBits,
                                                uint32_t flags, DkHandle context);
    typedef int32_t (*DkKopFn_Memory_Access33C)(DkHandle memory, const DkLocation* location,
                                                uint32_t unitCount, void* buffer, uint32_t widthBits,
                                                uint32_t flags, DkHandle context);
    typedef DkKopUntypedFn DkKopFn_Flash_Op348;
    typedef DkKopUntypedFn DkKopFn_Flash_Op34C;
    // The count is passed by pointer next to the items array, so the kernel can both read it and
    // write it.
    typedef int32_t (*DkKopFn_Context_Op350)(DkHandle context, uint32_t* count, DkContextItemRecord* items);
    typedef int32_t (*DkKopFn_Context_Op354)(uint32_t a, DkLocation* out, DkHandle context);
    typedef int32_t (*DkKopFn_Context_Op358)(uint32_t a, uint32_t b, DkHandle context);
    // The kernel writes the new breakpoint's id through id. Breakpoint_Clear takes that same
    // uint32_t. receiver is a driver object passed as a native pointer.
    typedef int32_t (*DkKopFn_Breakpoint_Set)(const DkKernelBreakRequest* request, uint32_t clientId,
                                              void* receiver, uint32_t* id);
    typedef int32_t (*DkKopFn_Breakpoint_Clear)(uint32_t id);
    typedef int32_t (*DkKopFn_Exec_Op364)(uint32_t feature);
    // The kernel writes the instruction text into a caller buffer bounded by bufferSize and writes
    // a location into next. If next is where the following instruction starts, passing it back in
    // as location walks through memory one instruction per call.
    typedef int32_t (*DkKopFn_Disasm_Disassemble)(const DkLocation* location, DkHandle context,
                                                  const DkDisasmOptions* options, char* buffer,
                                                  uint32_t bufferSize, DkLocation* next);
    // Takes a plain uint32_t value where Disassemble takes a context handle. The other arguments
    // keep the same order.
    typedef int32_t (*DkKopFn_Disasm_DisassembleBuf)(const DkLocation* location, uint32_t value,
                                                     const DkDisasmOptions* options, char* buffer,
                                                     uint32_t bufferSize, DkLocation* next);
    // Assembled text yields a location through result, with a status as the int32_t.
    typedef int32_t (*DkKopFn_Disasm_Assemble)(const char* text, const DkLocation* location, DkHandle context,
                                               DkLocation* result);
    // A count with an untyped items pointer. The kernel is not told the element type, so the
    // caller's layout alone decides what it reads.
    typedef void (*DkKopFn_Disasm_Op374)(uint32_t count, const void* items);
    typedef int32_t (*DkKopFn_Disasm_GetInstructionClass)(const DkLocation* location);
    typedef int32_t (*DkKopFn_Disasm_GetInstructionInfo)(DkHandle context, const DkLocation* location,
                                                         DkInstructionInfoRecord* info);
    typedef int32_t (*DkKopFn_Disasm_GetInstructionAlignment)(const DkLocation* location);
    typedef int32_t (*DkKopFn_Statement_GetInfo)(DkHandle statement, DkStatementInfoRecord* info);
    typedef void (*DkKopFn_Statement_Free)(DkHandle statement);
    typedef void (*DkKopFn_StatementArray_Free)(DkHandle* statements);
    typedef DkHandle (*DkKopFn_Statement_Op390)(DkHandle statement);
    typedef DkHandle (*DkKopFn_Statement_Op394)(DkHandle statement);
    typedef DkHandle (*DkKopFn_Statement_GetFunction)(DkHandle statement);
    // Like the symbol enumerations, returns an array through DkHandle**. StatementArray_Free takes
    // the same DkHandle* type.
    typedef int32_t (*DkKopFn_Statement_GetStatements)(DkHandle statement, DkHandle** statements);
    // Returns a statement handle and also writes a location, so a single call gives both results.
    typedef DkHandle (*DkKopFn_Statement_GetNext)(DkHandle statement, DkLocation* out);
    typedef DkHandle (*DkKopFn_Statement_GetSymbol)(DkHandle statement);
    typedef DkHandle (*DkKopFn_Statement_GetFunctionType)(DkHandle statement);
    // The caller provides the functions array, and capacity bounds how many handles fit in it.
    // count and the uint32_t result come back alongside. step is a plain word.
    typedef uint32_t (*DkKopFn_Source_EnumerateFiles)(uint32_t step, DkLocation* start, DkLocation* end,
                                                      DkHandle* functions, uint32_t* count,
                                                      uint32_t capacity);
    // The list comes back as an untyped void*, and count gives its length. Source_CopyList takes
    // that list and a DkHandle array with no size, so the caller sizes the array from this count,
    // for example 5 handles for a count of 5.
    typedef int32_t (*DkKopFn_Source_LocationToStatements)(const DkLocation* location, uint32_t* count,
                                                           void** list);
    typedef int32_t (*DkKopFn_Source_SourceToStatements)(const DkSourcePositionRecord* position,
                                                         uint32_t* count, void** list);
    // The handles array carries no length. Its size has to come from the count a ToStatements call
    // returned.
    typedef void (*DkKopFn_Source_CopyList)(void* list, DkHandle* handles);
    typedef void (*DkKopFn_StepPoint_Free)(DkHandle stepPoint);
    // The same list and count pattern as LocationToStatements. Its copy step is
    // Source_CopyStepPointList.
    typedef int32_t (*DkKopFn_Source_LocationToStepPoints)(const DkLocation* location, uint32_t* count,
                                                           void** list);
    typedef void (*DkKopFn_Source_CopyStepPointList)(void* list, DkHandle* handles);
    // The statement comes back through an out handle, with a status as the result.
    typedef int32_t (*DkKopFn_StepPoint_GetStatement)(DkHandle stepPoint, DkHandle* statement);
    // The range runs from (firstLine, firstColumn) to (lastLine, lastColumn) in the named file.
    // The text comes back as char*.
    typedef char* (*DkKopFn_Source_GetText)(const char* file, uint32_t firstLine, uint32_t firstColumn,
                                            uint32_t lastLine, uint32_t lastColumn);
    // The kind word comes first, then the text. The result is void.
    typedef void (*DkKopFn_Log_Write)(uint32_t kind, const char* text);
    typedef void (*DkKopFn_TaskProvider_Register)(uint32_t clientId);
    typedef void (*DkKopFn_TaskProvider_Unregister)(void);
    // The task list comes back as a plain uint32_t array with its count. FreeTaskList takes the
    // same uint32_t* type, and task ids are the words GetTaskName and IsCurrentTask take.
    typedef int32_t (*DkKopFn_Rtos_GetTaskList)(uint32_t* count, uint32_t** tasks);
    typedef void (*DkKopFn_Rtos_FreeTaskList)(uint32_t* tasks);
    typedef char* (*DkKopFn_Rtos_GetTaskName)(uint32_t task);
    typedef uint32_t (*DkKopFn_Rtos_GetCurrentTask)(void);
    typedef int32_t (*DkKopFn_Rtos_IsCurrentTask)(uint32_t task);
    typedef DkHandle (*DkKopFn_Handle_Op3F0)(uint32_t n);
    typedef DkKopUntypedFn DkKopFn_Session_Op3F4;
    // BeginStandalone takes a text and two words and returns nothing. EndStandalone, far later in
    // the table, takes nothing and returns an int32_t.
    typedef void (*DkKopFn_Session_BeginStandalone)(const char* text, uint32_t a, uint32_t b);
    typedef DkHandle (*DkKopFn_Ule_Clone)(DkHandle ule);
    typedef void (*DkKopFn_Ule_Free)(DkHandle ule);
    // The zone travels next to a separate hasZone word, so a caller without a zone still supplies
    // some DkZoneId value in that position. Error text goes into errorBuffer, bounded by
    // errorBufferSize.
    typedef DkHandle (*DkKopFn_Ule_Parse)(const char* text, DkHandle context, uint32_t hasZone, DkZoneId zone,
                                          uint32_t flagA, uint8_t flagB, char* errorBuffer,
                                          uint32_t errorBufferSize);
    typedef int32_t (*DkKopFn_Ule_GetKind)(DkHandle ule);
    // No size travels with buffer. longForm is a plain word that picks between forms of the text.
    typedef int32_t (*DkKopFn_Ule_ToText)(DkHandle ule, char* buffer, uint32_t longForm);
    // Resolve writes a DkLocation array through DkLocation**. LocationArray_Free takes the same
    // DkLocation* type, as does the array from Stepper_GetLocations.
    typedef int32_t (*DkKopFn_Ule_Resolve)(DkHandle ule, DkLocation** locations, uint8_t flag);
    typedef DkHandle (*DkKopFn_Ule_FromSource)(const DkSourcePositionRecord* position);
    typedef DkHandle (*DkKopFn_Ule_FromLocation)(const DkLocation* location);
    typedef int32_t (*DkKopFn_SourceUle_GetPosition)(DkHandle ule, DkSourcePositionRecord* position);
    typedef int32_t (*DkKopFn_SourceUle_GetStatements)(DkHandle ule, DkHandle** statements);
    typedef int32_t (*DkKopFn_ExpressionUle_GetLocation)(DkHandle ule, DkLocation* out);
    typedef int32_t (*DkKopFn_Ule_Evaluate)(DkHandle ule, DkHandle value);
    typedef void (*DkKopFn_LocationArray_Free)(DkLocation* locations);
    typedef int32_t (*DkKopFn_Ule_SetSize)(DkHandle ule, uint32_t size);
    // The second argument is a plain word, orDefault. GetDefaultSize takes only the handle.
    typedef uint32_t (*DkKopFn_Ule_GetSize)(DkHandle ule, uint32_t orDefault);
    typedef uint32_t (*DkKopFn_Ule_GetDefaultSize)(DkHandle ule);
    typedef int32_t (*DkKopFn_Ule_MatchFunction)(DkHandle ule, const char* qualifiedName);
    // No size travels with the buffer for the function text.
    typedef int32_t (*DkKopFn_Ule_GetFunction)(DkHandle ule, char* buffer);
    typedef uint32_t (*DkKopFn_UserBreakpoint_GetId)(DkHandle breakpoint);
    // The category is a driver object given as a native pointer. The returned handle is what
    // Unregister, the Enumerate call and both Create calls take.
    typedef DkHandle (*DkKopFn_BreakCategory_Register)(uint32_t clientId, void* category);
    typedef void (*DkKopFn_BreakCategory_Unregister)(DkHandle category);
    typedef void* (*DkKopFn_UserBreakpoint_Op4B8)(DkHandle breakpoint);
    // The kernel writes an array of untyped pointers through void***. FreeList takes the same
    // void** type. EnumerateAll and FreeList2 repeat this without the category filter.
    typedef int32_t (*DkKopFn_UserBreakpoint_Enumerate)(void*** breakpoints, DkHandle category);
    typedef void (*DkKopFn_UserBreakpoint_FreeList)(void** breakpoints);
    typedef int32_t (*DkKopFn_UserBreakpoint_EnumerateAll)(void*** breakpoints);
    typedef void (*DkKopFn_UserBreakpoint_FreeList2)(void** breakpoints);
    // Both Create operations have the same signature, so choosing the wrong slot still type-checks
    // against the other's function type.
    typedef DkHandle (*DkKopFn_UleUserBreakpoint_Create)(DkHandle category, void* breakpoint);
    typedef DkHandle (*DkKopFn_UserBreakpoint_Create)(DkHandle category, void* breakpoint);
    typedef void (*DkKopFn_UserBreakpoint_Delete)(DkHandle breakpoint);
    typedef void (*DkKopFn_Stepper_Free)(DkHandle stepper);
    typedef int32_t (*DkKopFn_Stepper_GetKind)(DkHandle stepper);
    typedef int32_t (*DkKopFn_Stepper_GetLocations)(DkHandle stepper, DkLocation** locations);
    typedef int32_t (*DkKopFn_Stepper_Op4E4)(DkHandle stepper, uint32_t value);
    typedef int32_t (*DkKopFn_Stepper_Op4E8)(DkHandle stepper);
    // Stepper_Create makes a stepper handle from a kind, a context and a flag. The other Stepper_
    // operations take that handle.
    typedef DkHandle (*DkKopFn_Stepper_Create)(uint32_t kind, DkHandle context, uint8_t flag);
    typedef DkKopUntypedFn DkKopFn_Kernel_Op510;
    typedef DkKopUntypedFn DkKopFn_Kernel_Op514;
    // The list is written into a caller buffer bounded by bufferSize.
    typedef int32_t (*DkKopFn_Service_GetList)(char* buffer, uint32_t bufferSize);
    typedef void (*DkKopFn_LibSupport_Register)(uint32_t clientId);
    typedef void (*DkKopFn_LibSupport_Unregister)(void);
    typedef int32_t (*DkKopFn_LibSupport_GetState)(uint32_t kind);
    // An option is set with a one-byte value but read back as an int32_t.
    typedef int32_t (*DkKopFn_LibSupport_SetOption)(uint32_t option, uint8_t value);
    typedef int32_t (*DkKopFn_LibSupport_GetOption)(uint32_t option);

    // Library support reaches two host functions. The host registers them with its kernel and
    // the driver asks for them by kind; they are never derived from text the user can edit.
    enum DkLibSupportHostFunction : uint32_t
    {
        // The slot returned for this kind is cast to DkLibSupportWriteFn before the call. Casting
        // it to the other host type shifts every argument.
        DkLibSupportHostProvider = 0,   // takes terminal bytes: DkLibSupportWriteFn
        // The slot returned for this kind is cast to DkLibSupportFreeloaderFn.
        DkLibSupportHostFreeloader = 1, // DkLibSupportFreeloaderFn
    };
    // count is how many bytes the host may read from bytes.
    typedef int32_t (*DkLibSupportWriteFn)(const uint8_t* bytes, uint32_t count);
    // The result record comes in as the first argument and is also returned. The object and the
    // two words after it have the same types as the freeloader's last three parameters, so the
    // freeloader can pass them straight through to this callback.
    typedef DkFreeloaderResult* (*DkLibSupportTrampolineFn)(DkFreeloaderResult* result, void* object,
                                                            uint32_t first, uint32_t second);
    // The trampoline goes to the host as a native function pointer ahead of the object and two
    // words it is meant to receive.
    typedef int32_t (*DkLibSupportFreeloaderFn)(DkLibSupportTrampolineFn trampoline, void* object,
                                                uint32_t first, uint32_t second);
    // The host function of a kind, or null when the host registered none.
    typedef DkKopUntypedFn (*DkKopFn_LibSupport_GetHostFunction)(uint32_t kind);
    // Two words in. Text comes back through a char** out parameter.
    typedef int32_t (*DkKopFn_Session_Op544)(uint32_t a, uint32_t b, char** text);
    typedef DkKopUntypedFn DkKopFn_Session_Op548;
    // Like Context_GetExecLocation, writes a location for a context, with a status as the result.
    typedef int32_t (*DkKopFn_Context_GetInfoLocation)(DkHandle context, DkLocation* out);
    typedef int32_t (*DkKopFn_Session_EndStandalone)(void);
    typedef int32_t (*DkKopFn_Value_Op55C)(DkHandle value, uint32_t a);
    typedef int32_t (*DkKopFn_Value_Op560)(DkHandle value, uint32_t a);
    // No size travels with bytes, so the caller's buffer must already hold whatever the segment
    // writes. The uint32_t result is not a status word.
    typedef uint32_t (*DkKopFn_Image_GetSegment)(uint32_t image, uint32_t index, DkLocation* location,
                                                 uint8_t* bytes);
    // Takes a file name and a flag, unlike Macro_OpF0, which takes nothing.
    typedef int32_t (*DkKopFn_Macro_UnloadFile)(const char* file, uint8_t flag);
    typedef int32_t (*DkKopFn_Symbol_Op56C)(DkHandle symbol);
    typedef int32_t (*DkKopFn_Context_Op570)(DkHandle context);

    // The table itself: at least DkKernelOpCount slots, read only by the driver.
    struct DkKernelFunctions_1
    {
        // A flat array of native pointers indexed by DkKernelOp. Slots without a name are still
        // counted so that later indices keep their positions.
        DkKopUntypedFn op[DkKernelOpCount];
    };

    // The kernel library's table-returning export.
    typedef DkKernelFunctions_1* (*DkKernelApiFn)(void);

    // A plugin's table begins with its version pair, its initialiser and its exit.
    typedef int32_t (*DkPluginVersionFn)(void);
    // The initialiser receives the kernel table pointer and returns an int32_t.
    typedef int32_t (*DkPluginInitFn)(DkKernelFunctions_1* kernel);
    typedef void (*DkPluginExitFn)(void);
    // Field order is the layout the kernel reads: major version, minor version, initialiser, exit.
    // Reordering the fields changes which function the kernel calls.
    struct DkPluginFunctions_1
    {
        DkPluginVersionFn versionMajor;
        DkPluginVersionFn versionMinor;
        DkPluginInitFn initialize;
        DkPluginExitFn exit;
    };
    // The type of the plugin's table-returning export, the counterpart of DkKernelApiFn.
    typedef DkPluginFunctions_1* (*DkPluginApiFn)(void);

} // extern "C"

// Holds only when the array has no padding and each slot is exactly pointer-sized. With 8-byte
// pointers that means 349 slots take 2792 bytes. The check does not compile if the slot type or
// count changes the size.
static_assert(sizeof(DkKernelFunctions_1) == DkKernelOpCount * sizeof(void*));

// The slot of operation `Op` cast to its own type.
template <typename Fn> inline Fn DkKernelOpAt(const DkKernelFunctions_1& table, DkKernelOp index)
{
    // Nothing checks that Fn matches the index. DkKernelOpAt<DkKopFn_Exec_Go>(table,
    // DkKop_Exec_Go) yields a function taking one uint32_t core, while pairing that type with
    // another index yields a call with the wrong arguments. An index from DkKernelOp is always
    // below 349, but the array access itself checks no bound.
    return reinterpret_cast<Fn>(table.op[index]);
}

// Pairs a slot index with its operation name. Entries live in kDkKernelOpNames.
struct DkKernelOpName
{
    // Same width as DkKernelOp's underlying type, so any enum value fits here.
    uint16_t index;
    // Points at a string literal in the table, so the text lasts for the whole program.
    const char* name;
};

// Every named operation in ascending index order, so that a stand-in can name a slot it has
// not implemented and a recorder can print what it saw.
inline constexpr DkKernelOpName kDkKernelOpNames[] = {
    {DkKop_Kernel_GetVersionMajor, "Kernel_GetVersionMajor"},
    {DkKop_Kernel_GetVersionMinor, "Kernel_GetVersionMinor"},
    {DkKop_Kernel_Initialize, "Kernel_Initialize"},
    {DkKop_Kernel_Op0C, "Kernel_Op0C"},
    {DkKop_Kernel_Op10, "Kernel_Op10"},
    {DkKop_Kernel_Op14, "Kernel_Op14"},
    {DkKop_Plugin_UnloadAllNotify, "Plugin_UnloadAllNotify"},
    {DkKop_Plugin_Register, "Plugin_Register"},
    {DkKop_Plugin_Unregister, "Plugin_Unregister"},
    {DkKop_Kernel_GetList36, "Kernel_GetList36"},
    {DkKop_AliasResolver_Register, "AliasResolver_Register"},
    {DkKop_AliasResolver_Unregister, "AliasResolver_Unregister"},
    {DkKop_PathExpander_Register, "PathExpander_Register"},
    {DkKop_PathExpander_Unregister, "PathExpander_Unregister"},
    {DkKop_Path_Expand, "Path_Expand"},
    {DkKop_Path_Expand2, "Path_Expand2"},
    {DkKop_SymbolResolver_Register, "SymbolResolver_Register"},
    {DkKop_SymbolResolver_Unregister, "SymbolResolver_Unregister"},
    {DkKop_Notify_Send, "Notify_Send"},
    {DkKop_String_Free, "String_Free"},
    {DkKop_Exec_Go, "Exec_Go"},
    {DkKop_Exec_MultiGo, "Exec_MultiGo"},
    {DkKop_Exec_Step, "Exec_Step"},
    {DkKop_Exec_StepOver, "Exec_StepOver"},
    {DkKop_Exec_NextStatement, "Exec_NextStatement"},
    {DkKop_Exec_StepOut, "Exec_StepOut"},
    {DkKop_Exec_InstructionStep, "Exec_InstructionStep"},
    {DkKop_Exec_InstructionStepOver, "Exec_InstructionStepOver"},
    {DkKop_Exec_GoToLocations, "Exec_GoToLocations"},
    {DkKop_Exec_GoToSource, "Exec_GoToSource"},
    {DkKop_Exec_Stop, "Exec_Stop"},
    {DkKop_Exec_MultiStop, "Exec_MultiStop"},
    {DkKop_Exec_StopSync, "Exec_StopSync"},
    {DkKop_Exec_GetCoreCount, "Exec_GetCoreCount"},
    {DkKop_Exec_GetCoreState, "Exec_GetCoreState"},
    {DkKop_Exec_GetCoreName, "Exec_GetCoreName"},
    {DkKop_Exec_Op90, "Exec_Op90"},
    {DkKop_Exec_Op94, "Exec_Op94"},
    {DkKop_Exec_IsRunning, "Exec_IsRunning"},
    {DkKop_Exec_Op9C, "Exec_Op9C"},
    {DkKop_Exec_OpA0, "Exec_OpA0"},
    {DkKop_Exec_OpA4, "Exec_OpA4"},
    {DkKop_Exec_OpA8, "Exec_OpA8"},
    {DkKop_Exec_GetCycleCounter, "Exec_GetCycleCounter"},
    {DkKop_Kernel_OpB4, "Kernel_OpB4"},
    {DkKop_Image_FirstSection, "Image_FirstSection"},
    {DkKop_Image_NextSection, "Image_NextSection"},
    {DkKop_Session_GetSettingsFile, "Session_GetSettingsFile"},
    {DkKop_Download_OpC4, "Download_OpC4"},
    {DkKop_Download_OpC8, "Download_OpC8"},
    {DkKop_Download_OpCC, "Download_OpCC"},
    {DkKop_Download_GetFileCount, "Download_GetFileCount"},
    {DkKop_Download_GetFile, "Download_GetFile"},
    {DkKop_Download_Load, "Download_Load"},
    {DkKop_Download_OpDC, "Download_OpDC"},
    {DkKop_Download_OpE0, "Download_OpE0"},
    {DkKop_Macro_LoadFile, "Macro_LoadFile"},
    {DkKop_Macro_OpF0, "Macro_OpF0"},
    {DkKop_Macro_OpF4, "Macro_OpF4"},
    {DkKop_Macro_GetFileName, "Macro_GetFileName"},
    {DkKop_Macro_OpFC, "Macro_OpFC"},
    {DkKop_Macro_GetInfo, "Macro_GetInfo"},
    {DkKop_Macro_Register, "Macro_Register"},
    {DkKop_Macro_Unregister, "Macro_Unregister"},
    {DkKop_Macro_Execute, "Macro_Execute"},
    {DkKop_Macro_Op110, "Macro_Op110"},
    {DkKop_Macro_GetText, "Macro_GetText"},
    {DkKop_Macro_GetVariableCount, "Macro_GetVariableCount"},
    {DkKop_Macro_GetVariable, "Macro_GetVariable"},
    {DkKop_Zone_GetCount, "Zone_GetCount"},
    {DkKop_Zone_GetInfo, "Zone_GetInfo"},
    {DkKop_Register_GetCount, "Register_GetCount"},
    {DkKop_Register_GetInfo, "Register_GetInfo"},
    {DkKop_Register_FindByName, "Register_FindByName"},
    {DkKop_Register_FindByLocation, "Register_FindByLocation"},
    {DkKop_AsmSymbol_GetInfo, "AsmSymbol_GetInfo"},
    {DkKop_Location_Describe, "Location_Describe"},
    {DkKop_Location_GetRange, "Location_GetRange"},
    {DkKop_Register_Op150, "Register_Op150"},
    {DkKop_Register_Op154, "Register_Op154"},
    {DkKop_Location_IsValid, "Location_IsValid"},
    {DkKop_Location_Equal, "Location_Equal"},
    {DkKop_Location_Less, "Location_Less"},
    {DkKop_Location_ToZone, "Location_ToZone"},
    {DkKop_Location_Translate, "Location_Translate"},
    {DkKop_Location_ToText, "Location_ToText"},
    {DkKop_Zone_ForAddress, "Zone_ForAddress"},
    {DkKop_Session_SetBusy, "Session_SetBusy"},
    {DkKop_Session_Op178, "Session_Op178"},
    {DkKop_Type_AsKind, "Type_AsKind"},
    {DkKop_Type_GetName, "Type_GetName"},
    {DkKop_HostType_GetName, "HostType_GetName"},
    {DkKop_Type_PointerTo, "Type_PointerTo"},
    {DkKop_DataType_GetSize, "DataType_GetSize"},
    {DkKop_ScalarType_Op19C, "ScalarType_Op19C"},
    {DkKop_ScalarType_GetKind, "ScalarType_GetKind"},
    {DkKop_PointerType_GetTarget, "PointerType_GetTarget"},
    {DkKop_PointerType_GetIntegerType, "PointerType_GetIntegerType"},
    {DkKop_ArrayType_GetElement, "ArrayType_GetElement"},
    {DkKop_ArrayType_GetLength, "ArrayType_GetLength"},
    {DkKop_StructureType_GetTag, "StructureType_GetTag"},
    {DkKop_StructureType_GetFieldCount, "StructureType_GetFieldCount"},
    {DkKop_StructureType_GetFieldType, "StructureType_GetFieldType"},
    {DkKop_StructureType_GetFieldName, "StructureType_GetFieldName"},
    {DkKop_StructureType_GetFieldOffset, "StructureType_GetFieldOffset"},
    {DkKop_FunctionType_GetReturnType, "FunctionType_GetReturnType"},
    {DkKop_FunctionType_GetParameterCount, "FunctionType_GetParameterCount"},
    {DkKop_FunctionType_GetParameterType, "FunctionType_GetParameterType"},
    {DkKop_HostType_AsKind, "HostType_AsKind"},
    {DkKop_Type_GetFormat, "Type_GetFormat"},
    {DkKop_Format_Free, "Format_Free"},
    {DkKop_Context_Op1E0, "Context_Op1E0"},
    {DkKop_Handle_Op1E4, "Handle_Op1E4"},
    {DkKop_Handle_Free1E8, "Handle_Free1E8"},
    {DkKop_Handle_Op1EC, "Handle_Op1EC"},
    {DkKop_Handle_Op1F0, "Handle_Op1F0"},
    {DkKop_Handle_Clone1F4, "Handle_Clone1F4"},
    {DkKop_Symbol_AsKind, "Symbol_AsKind"},
    {DkKop_Symbol_GetName, "Symbol_GetName"},
    {DkKop_Symbol_GetQualifiedName, "Symbol_GetQualifiedName"},
    {DkKop_Symbol_GetText3, "Symbol_GetText3"},
    {DkKop_Symbol_Op208, "Symbol_Op208"},
    {DkKop_Symbol_GetType, "Symbol_GetType"},
    {DkKop_Symbol_GetLocation, "Symbol_GetLocation"},
    {DkKop_Symbol_GetValue, "Symbol_GetValue"},
    {DkKop_Symbol_GetAddress, "Symbol_GetAddress"},
    {DkKop_Symbol_Op220, "Symbol_Op220"},
    {DkKop_Symbol_GetStorage, "Symbol_GetStorage"},
    {DkKop_Symbol_Lookup, "Symbol_Lookup"},
    {DkKop_Symbol_EnumerateAll, "Symbol_EnumerateAll"},
    {DkKop_Symbol_EnumerateByName, "Symbol_EnumerateByName"},
    {DkKop_Symbol_EnumerateAtLocation, "Symbol_EnumerateAtLocation"},
    {DkKop_Symbol_FindNearest, "Symbol_FindNearest"},
    {DkKop_SymbolArray_Free, "SymbolArray_Free"},
    {DkKop_Value_Create, "Value_Create"},
    {DkKop_Value_Free, "Value_Free"},
    {DkKop_Value_GetType, "Value_GetType"},
    {DkKop_Value_Op24C, "Value_Op24C"},
    {DkKop_Value_Op250, "Value_Op250"},
    {DkKop_Value_GetLocation, "Value_GetLocation"},
    {DkKop_Value_ToString, "Value_ToString"},
    {DkKop_Value_Op25C, "Value_Op25C"},
    {DkKop_Value_Compare, "Value_Compare"},
    {DkKop_Macro_SetResult, "Macro_SetResult"},
    {DkKop_Value_GetInteger, "Value_GetInteger"},
    {DkKop_Value_GetLocationValue, "Value_GetLocationValue"},
    {DkKop_Value_Op270, "Value_Op270"},
    {DkKop_Value_Op274, "Value_Op274"},
    {DkKop_Value_Op278, "Value_Op278"},
    {DkKop_Value_Format, "Value_Format"},
    {DkKop_Value_Format2, "Value_Format2"},
    {DkKop_Value_SetSigned, "Value_SetSigned"},
    {DkKop_Value_SetUnsigned, "Value_SetUnsigned"},
    {DkKop_Value_AssignText, "Value_AssignText"},
    {DkKop_Value_CreateFrom, "Value_CreateFrom"},
    {DkKop_Kernel_Create294, "Kernel_Create294"},
    {DkKop_Kernel_Free298, "Kernel_Free298"},
    {DkKop_Type_Parse, "Type_Parse"},
    {DkKop_Value_Op2A0, "Value_Op2A0"},
    {DkKop_Value_Op2A4, "Value_Op2A4"},
    {DkKop_Value_Op2A8, "Value_Op2A8"},
    {DkKop_Value_Op2AC, "Value_Op2AC"},
    {DkKop_Expression_Free, "Expression_Free"},
    {DkKop_Expression_Parse, "Expression_Parse"},
    {DkKop_Expression_Evaluate, "Expression_Evaluate"},
    {DkKop_Expression_Op2BC, "Expression_Op2BC"},
    {DkKop_Context_Create, "Context_Create"},
    {DkKop_Context_Free, "Context_Free"},
    {DkKop_Context_Equal, "Context_Equal"},
    {DkKop_Context_GetExecLocation, "Context_GetExecLocation"},
    {DkKop_Context_SetExecLocation, "Context_SetExecLocation"},
    {DkKop_Context_GetCallerContext, "Context_GetCallerContext"},
    {DkKop_Context_GetSourceRanges, "Context_GetSourceRanges"},
    {DkKop_Context_GetStepPoint, "Context_GetStepPoint"},
    {DkKop_Context_FreeSourceRanges, "Context_FreeSourceRanges"},
    {DkKop_Context_GetActualFunction, "Context_GetActualFunction"},
    {DkKop_Context_GetFunction, "Context_GetFunction"},
    {DkKop_Context_GetParameters, "Context_GetParameters"},
    {DkKop_Context_GetLocals, "Context_GetLocals"},
    {DkKop_Context_GetNamedValues, "Context_GetNamedValues"},
    {DkKop_Context_FreeNamedValues, "Context_FreeNamedValues"},
    {DkKop_Context_GetCurrent, "Context_GetCurrent"},
    {DkKop_Context_GetCurrentExecution, "Context_GetCurrentExecution"},
    {DkKop_Context_GetStackLevel, "Context_GetStackLevel"},
    {DkKop_Context_Op308, "Context_Op308"},
    {DkKop_Context_Op30C, "Context_Op30C"},
    {DkKop_Context_IsValid, "Context_IsValid"},
    {DkKop_Context_GetCore, "Context_GetCore"},
    {DkKop_Context_GetMemory, "Context_GetMemory"},
    {DkKop_Memory_Read, "Memory_Read"},
    {DkKop_Memory_Read16, "Memory_Read16"},
    {DkKop_Memory_Read32, "Memory_Read32"},
    {DkKop_Memory_Access32C, "Memory_Access32C"},
    {DkKop_Memory_Write8, "Memory_Write8"},
    {DkKop_Memory_Access334, "Memory_Access334"},
    {DkKop_Memory_Access338, "Memory_Access338"},
    {DkKop_Memory_Access33C, "Memory_Access33C"},
    {DkKop_Flash_Op348, "Flash_Op348"},
    {DkKop_Flash_Op34C, "Flash_Op34C"},
    {DkKop_Context_Op350, "Context_Op350"},
    {DkKop_Context_Op354, "Context_Op354"},
    {DkKop_Context_Op358, "Context_Op358"},
    {DkKop_Breakpoint_Set, "Breakpoint_Set"},
    {DkKop_Breakpoint_Clear, "Breakpoint_Clear"},
    {DkKop_Exec_Op364, "Exec_Op364"},
    {DkKop_Disasm_Disassemble, "Disasm_Disassemble"},
    {DkKop_Disasm_DisassembleBuf, "Disasm_DisassembleBuf"},
    {DkKop_Disasm_Assemble, "Disasm_Assemble"},
    {DkKop_Disasm_Op374, "Disasm_Op374"},
    {DkKop_Disasm_GetInstructionClass, "Disasm_GetInstructionClass"},
    {DkKop_Disasm_GetInstructionInfo, "Disasm_GetInstructionInfo"},
    {DkKop_Disasm_GetInstructionAlignment, "Disasm_GetInstructionAlignment"},
    {DkKop_Statement_GetInfo, "Statement_GetInfo"},
    {DkKop_Statement_Free, "Statement_Free"},
    {DkKop_StatementArray_Free, "StatementArray_Free"},
    {DkKop_Statement_Op390, "Statement_Op390"},
    {DkKop_Statement_Op394, "Statement_Op394"},
    {DkKop_Statement_GetFunction, "Statement_GetFunction"},
    {DkKop_Statement_GetStatements, "Statement_GetStatements"},
    {DkKop_Statement_GetNext, "Statement_GetNext"},
    {DkKop_Statement_GetSymbol, "Statement_GetSymbol"},
    {DkKop_Statement_GetFunctionType, "Statement_GetFunctionType"},
    {DkKop_Source_EnumerateFiles, "Source_EnumerateFiles"},
    {DkKop_Source_LocationToStatements, "Source_LocationToStatements"},
    {DkKop_Source_SourceToStatements, "Source_SourceToStatements"},
    {DkKop_Source_CopyList, "Source_CopyList"},
    {DkKop_StepPoint_Free, "StepPoint_Free"},
    {DkKop_Source_LocationToStepPoints, "Source_LocationToStepPoints"},
    {DkKop_Source_CopyStepPointList, "Source_CopyStepPointList"},
    {DkKop_StepPoint_GetStatement, "StepPoint_GetStatement"},
    {DkKop_Source_GetText, "Source_GetText"},
    {DkKop_Log_Write, "Log_Write"},
    {DkKop_TaskProvider_Register, "TaskProvider_Register"},
    {DkKop_TaskProvider_Unregister, "TaskProvider_Unregister"},
    {DkKop_Rtos_GetTaskList, "Rtos_GetTaskList"},
    {DkKop_Rtos_FreeTaskList, "Rtos_FreeTaskList"},
    {DkKop_Rtos_GetTaskName, "Rtos_GetTaskName"},
    {DkKop_Rtos_GetCurrentTask, "Rtos_GetCurrentTask"},
    {DkKop_Rtos_IsCurrentTask, "Rtos_IsCurrentTask"},
    {DkKop_Handle_Op3F0, "Handle_Op3F0"},
    {DkKop_Session_Op3F4, "Session_Op3F4"},
    {DkKop_Session_BeginStandalone, "Session_BeginStandalone"},
    {DkKop_Ule_Clone, "Ule_Clone"},
    {DkKop_Ule_Free, "Ule_Free"},
    {DkKop_Ule_Parse, "Ule_Parse"},
    {DkKop_Ule_GetKind, "Ule_GetKind"},
    {DkKop_Ule_ToText, "Ule_ToText"},
    {DkKop_Ule_Resolve, "Ule_Resolve"},
    {DkKop_Ule_FromSource, "Ule_FromSource"},
    {DkKop_Ule_FromLocation, "Ule_FromLocation"},
    {DkKop_SourceUle_GetPosition, "SourceUle_GetPosition"},
    {DkKop_SourceUle_GetStatements, "SourceUle_GetStatements"},
    {DkKop_ExpressionUle_GetLocation, "ExpressionUle_GetLocation"},
    {DkKop_Ule_Evaluate, "Ule_Evaluate"},
    {DkKop_LocationArray_Free, "LocationArray_Free"},
    {DkKop_Ule_SetSize, "Ule_SetSize"},
    {DkKop_Ule_GetSize, "Ule_GetSize"},
    {DkKop_Ule_GetDefaultSize, "Ule_GetDefaultSize"},
    {DkKop_Ule_MatchFunction, "Ule_MatchFunction"},
    {DkKop_Ule_GetFunction, "Ule_GetFunction"},
    {DkKop_UserBreakpoint_GetId, "UserBreakpoint_GetId"},
    {DkKop_BreakCategory_Register, "BreakCategory_Register"},
    {DkKop_BreakCategory_Unregister, "BreakCategory_Unregister"},
    {DkKop_UserBreakpoint_Op4B8, "UserBreakpoint_Op4B8"},
    {DkKop_UserBreakpoint_Enumerate, "UserBreakpoint_Enumerate"},
    {DkKop_UserBreakpoint_FreeList, "UserBreakpoint_FreeList"},
    {DkKop_UserBreakpoint_EnumerateAll, "UserBreakpoint_EnumerateAll"},
    {DkKop_UserBreakpoint_FreeList2, "UserBreakpoint_FreeList2"},
    {DkKop_UleUserBreakpoint_Create, "UleUserBreakpoint_Create"},
    {DkKop_UserBreakpoint_Create, "UserBreakpoint_Create"},
    {DkKop_UserBreakpoint_Delete, "UserBreakpoint_Delete"},
    {DkKop_Stepper_Free, "Stepper_Free"},
    {DkKop_Stepper_GetKind, "Stepper_GetKind"},
    {DkKop_Stepper_GetLocations, "Stepper_GetLocations"},
    {DkKop_Stepper_Op4E4, "Stepper_Op4E4"},
    {DkKop_Stepper_Op4E8, "Stepper_Op4E8"},
    {DkKop_Stepper_Create, "Stepper_Create"},
    {DkKop_Kernel_Op510, "Kernel_Op510"},
    {DkKop_Kernel_Op514, "Kernel_Op514"},
    {DkKop_Service_GetList, "Service_GetList"},
    {DkKop_LibSupport_Register, "LibSupport_Register"},
    {DkKop_LibSupport_Unregister, "LibSupport_Unregister"},
    {DkKop_LibSupport_GetState, "LibSupport_GetState"},
    {DkKop_LibSupport_SetOption, "LibSupport_SetOption"},
    {DkKop_LibSupport_GetOption, "LibSupport_GetOption"},
    {DkKop_LibSupport_GetHostFunction, "LibSupport_GetHostFunction"},
    {DkKop_Session_Op544, "Session_Op544"},
    {DkKop_Session_Op548, "Session_Op548"},
    {DkKop_Context_GetInfoLocation, "Context_GetInfoLocation"},
    {DkKop_Session_EndStandalone, "Session_EndStandalone"},
    {DkKop_Value_Op55C, "Value_Op55C"},
    {DkKop_Value_Op560, "Value_Op560"},
    {DkKop_Image_GetSegment, "Image_GetSegment"},
    {DkKop_Macro_UnloadFile, "Macro_UnloadFile"},
    {DkKop_Symbol_Op56C, "Symbol_Op56C"},
    {DkKop_Context_Op570, "Context_Op570"},
};

// The name of the operation at an index, or null for an unnamed slot.
constexpr const char* DkKernelOpNameAt(uint16_t index)
{
    // A linear scan over every entry that returns the first match, so it does not rely on the
    // table's ascending order. DkKernelOpNameAt(20) returns "Exec_Grundaro" is wrong; it returns
    // "Exec_Go". DkKernelOpNameAt(44) checks all entries, finds none and falls through. Being
    // constexpr, it can also run at compile time.
    for (const DkKernelOpName& entry : kDkKernelOpNames)
        if (entry.index == index)
            return entry.name;
    // Reached for indices with no named entry, such as 44 or 57, and for any index of 349 or more,
    // so callers need to handle a null result before printing it.
    return nullptr;
}
