/*
 * Lists the library functions once, as X-macro rows, and expands that list three times: into the
 * JLinkFn enumeration, into the table of exported names, and into JLinkFunctions, a struct with
 * one typed pointer per function. Because every expansion walks the same rows in the same order,
 * an enumerator's value is both the index of its exported name and the position of its pointer
 * member. Rows in ZEL_JLINK_FUNCTIONS get the JLINKARM_ prefix and rows in
 * ZEL_JLINK_SHORT_FUNCTIONS get JLINK_. A new function needs only a new row, plus its declaration
 * in the vendor header that decltype reads.
 */
#pragma once
// Every function of the J-Link library the probe driver calls, one row each. The binding, the
// table of bound pointers and the names the stand-in's tests and the communication log read all
// come from this one list, so a function is added in one place.
#include "vendor/JLinkARM.h"

#include <cstddef>
#include <iterator>
#include <string_view>

// X(name): the library function JLINKARM_<name>.
#define ZEL_JLINK_FUNCTIONS(X)                                                                               \
    X(SelectUSB)                                                                                             \
    X(EMU_SelectByUSBSN)                                                                                     \
    X(SelectIP)                                                                                              \
    X(EMU_SelectIPBySN)                                                                                      \
    X(Open)                                                                                                  \
    X(Close)                                                                                                 \
    X(EnableLog)                                                                                             \
    X(SetWarnOutHandler)                                                                                     \
    X(SetErrorOutHandler)                                                                                    \
    X(EnableLogCom)                                                                                          \
    X(ExecCommand)                                                                                           \
    X(GetDLLVersion)                                                                                         \
    X(GetCompileDateTime)                                                                                    \
    X(GetFirmwareString)                                                                                     \
    X(GetEmuCaps)                                                                                            \
    X(HasError)                                                                                              \
    X(TIF_Select)                                                                                            \
    X(ConfigJTAG)                                                                                            \
    X(GetIdData)                                                                                             \
    X(JTAG_GetDeviceId)                                                                                      \
    X(JTAG_GetDeviceInfo)                                                                                    \
    X(SelectDeviceFamily)                                                                                    \
    X(GetDeviceFamily)                                                                                       \
    X(SetEndian)                                                                                             \
    X(SetSpeed)                                                                                              \
    X(SetMaxSpeed)                                                                                           \
    X(GetSpeed)                                                                                              \
    X(IsHalted)                                                                                              \
    X(Halt)                                                                                                  \
    X(Go)                                                                                                    \
    X(GoIntDis)                                                                                              \
    X(Step)                                                                                                  \
    X(Reset)                                                                                                 \
    X(SetResetDelay)                                                                                         \
    X(ResetPullsRESET)                                                                                       \
    X(ResetPullsTRST)                                                                                        \
    X(ResetTRST)                                                                                             \
    X(ReadMemU8)                                                                                             \
    X(ReadMemU16)                                                                                            \
    X(ReadMemU32)                                                                                            \
    X(ReadMemU64)                                                                                            \
    X(WriteU8)                                                                                               \
    X(WriteU16)                                                                                              \
    X(WriteU32)                                                                                              \
    X(WriteU64)                                                                                              \
    X(WriteMem)                                                                                              \
    X(BeginDownload)                                                                                         \
    X(EndDownload)                                                                                           \
    X(CORESIGHT_ReadAPDPReg)                                                                                 \
    X(CORESIGHT_WriteAPDPReg)                                                                                \
    X(ReadRegs)                                                                                              \
    X(WriteReg)                                                                                              \
    X(CP15_IsPresent)                                                                                        \
    X(CP15_ReadEx)                                                                                           \
    X(CP15_WriteEx)                                                                                          \
    X(ReadICEReg)                                                                                            \
    X(WriteICEReg)                                                                                           \
    X(WriteVectorCatch)                                                                                      \
    X(SetBPEx)                                                                                               \
    X(ClrBPEx)                                                                                               \
    X(GetBPInfoEx)                                                                                           \
    X(SetWP)                                                                                                 \
    X(ClrWP)                                                                                                 \
    X(ETM_IsPresent)                                                                                         \
    X(ETB_IsPresent)                                                                                         \
    X(ETM_ReadReg)                                                                                           \
    X(ETM_WriteReg)                                                                                          \
    X(ETB_ReadReg)                                                                                           \
    X(SelectTraceSource)                                                                                     \
    X(JTAG_StoreInst)                                                                                        \
    X(JTAG_StoreData)                                                                                        \
    X(JTAG_StoreRaw)                                                                                         \
    X(JTAG_SyncBits)                                                                                         \
    X(JTAG_GetU32)                                                                                           \
    X(TRACE_Control)                                                                                         \
    X(TRACE_Read)                                                                                            \
    X(RAWTRACE_Control)                                                                                      \
    X(RAWTRACE_Read)                                                                                         \
    X(SWO_Control)                                                                                           \
    X(SWO_Read)                                                                                              \
    X(EMU_HasCapEx)                                                                                          \
    X(EMU_COM_Read)                                                                                          \
    X(GetHWInfo)                                                                                             \
    X(ReadDCC)                                                                                               \
    X(WriteDCC)                                                                                              \
    X(WaitDCCRead)                                                                                           \
    X(WriteBits)

// X(name): the library function JLINK_<name>, the few whose names carry the shorter prefix.
#define ZEL_JLINK_SHORT_FUNCTIONS(X)                                                                         \
    X(POWERTRACE_Control)                                                                                    \
    X(POWERTRACE_Read)

// The enumerators are the full-prefix rows followed by the short-prefix rows, so the short ones
// come last. Count then equals the number of rows. The unsigned char base means Count must stay at
// 255 or below.
enum class JLinkFn : unsigned char
{
// Each row expands to its bare name followed by a comma, which yields one enumerator per row.
#define ZEL_JLINK_ID(name) name,
    // Both lists expand into one sequence, so POWERTRACE_Control follows WriteBits directly. The
    // names array and the pointer struct must expand the two lists in this same order.
    ZEL_JLINK_FUNCTIONS(ZEL_JLINK_ID) ZEL_JLINK_SHORT_FUNCTIONS(ZEL_JLINK_ID)
#undef ZEL_JLINK_ID
        Count,
};

// The library's exported names, in the order of JLinkFn.
inline constexpr std::string_view kJLinkFunctionNames[] = {
#define ZEL_JLINK_NAME(name) "JLINKARM_" #name,
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): each name is one prefix and one name
    ZEL_JLINK_FUNCTIONS(ZEL_JLINK_NAME)
#undef ZEL_JLINK_NAME
#define ZEL_JLINK_SHORT_NAME(name) "JLINK_" #name,
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): each name is one prefix and one name
    ZEL_JLINK_SHORT_FUNCTIONS(ZEL_JLINK_SHORT_NAME)
#undef ZEL_JLINK_SHORT_NAME
};
// The names array has no explicit size, so this check ties its length to the enumeration. If one
// expansion ever leaves a row out, or adds one, the mismatch fails the build here instead of
// shifting every later name onto the wrong function. Each entry is built from the prefix literal
// and the stringized row name, which the compiler joins into one string.
static_assert(std::size(kJLinkFunctionNames) == static_cast<size_t>(JLinkFn::Count));

// Example: JLinkFn::Open gives "JLINKARM_Open" and JLinkFn::POWERTRACE_Read gives
// "JLINK_POWERTRACE_Read". The argument must be below Count, since the index is not checked.
constexpr std::string_view JLinkFunctionName(JLinkFn function)
{
    // The enumerator's value is the array index because both come from the same row order.
    return kJLinkFunctionNames[static_cast<size_t>(function)];
}

// The bound functions; a member is named as its function without the prefix.
struct JLinkFunctions
{
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is pasted into a name
#define ZEL_JLINK_POINTER(name) decltype(&JLINKARM_##name) name = nullptr;
    // decltype of the vendor declaration's address gives each slot exactly that function's pointer
    // type, so a call through the slot is checked against the library's signature. Every slot
    // starts null, and a value-initialized JLinkFunctions{} sets them all back to null. The
    // members drop the prefix, so &JLinkFunctions::Open names the slot that Call and CallQuietly
    // take as a pointer to member.
    ZEL_JLINK_FUNCTIONS(ZEL_JLINK_POINTER)
#undef ZEL_JLINK_POINTER
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is pasted into a name
#define ZEL_JLINK_SHORT_POINTER(name) decltype(&JLINK_##name) name = nullptr;
    ZEL_JLINK_SHORT_FUNCTIONS(ZEL_JLINK_SHORT_POINTER)
#undef ZEL_JLINK_SHORT_POINTER
};
