/*
 * Implements the probe macros listed in kMacros: each row gives a macro name, its argument text,
 * its argument count and its function. Each function first compares the argument count, then runs
 * its body through Guarded, which enters the standard guarded target entry and hands the body the
 * driver registered by SetJLinkMacroDriver and that driver's library. Library calls go through
 * JLinkLibrary::Call, so an error the library reports is raised from the call and mapped by the
 * guard. A body's int16_t result, 0 or kFailed, becomes the entry's status, and the macro's value
 * goes into result.
 */
#include "jlink/JLinkMacros.h"

#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdResults.h"
#include "jlink/JLinkTexts.h"
#include "jlink/TdJLinkDriver.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <atomic>
#include <functional>

namespace
{
using TdResult::kFailed;
// The size of the answer buffer handed to ExecCommand, terminating byte included.
constexpr size_t kMacroAnswerBytes = 4096;
// Passed to the CoreSight register calls to select the access port, while the debug port below is
// selected with 0.
constexpr uint8_t kSelectAccessPort = 1;
constexpr uint8_t kSelectDebugPort = 0;
// Eight bytes of shift data hold at most 64 bits.
constexpr int64_t kMaxShiftBits = 64;

// Set and cleared by the driver, read by every macro call from whichever thread runs it. A macro
// that arrives while none is set fails with kFailed inside the guard.
std::atomic<TdJLinkDriver*> macroDriver{nullptr};

using Body = std::function<int16_t(TdJLinkDriver& driver, JLinkLibrary& library)>;

// The guard every probe macro runs under: pending result, stop and detach flags, the standard
// lock and the halted test; errors map as for the other target entries.
DkStatus Guarded(const char* tag, const Body& body)
{
    const TdEntryGuardSpec spec{
        tag, TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::Halted};
    return RunGuardedEntry(spec,
                           [&](TdAccessLock&) -> int16_t
                           {
                               // Loaded once, so the whole body works on the same driver even if
                               // the registration changes meanwhile.
                               TdJLinkDriver* driver = macroDriver.load();
                               if (!driver)
                                   return kFailed;
                               return body(*driver, driver->Library());
                           });
}

int64_t Integer(DkMacroValue* arguments, uint32_t index)
{
    return DkMacroValue::GetIntegerOrThrow(arguments[index]);
}

// Keeps the low 32 bits: 0x100000005 becomes 5.
uint32_t Word(DkMacroValue* arguments, uint32_t index)
{
    return static_cast<uint32_t>(Integer(arguments, index));
}

// A 64-bit value as the 8 bytes the library shifts, least significant first.
void ToBytes(uint64_t value, uint8_t (&bytes)[8])
{
    // Example: 0x0102 gives {0x02, 0x01, 0, 0, 0, 0, 0, 0}.
    for (unsigned index = 0; index < 8; ++index)
        bytes[index] = static_cast<uint8_t>(value >> (8 * index));
}

uint32_t LowBits(uint32_t value, int64_t bits)
{
    // A bit count of 32 or more returns the whole word and one of 0 or less returns 0, so the
    // shift below never reaches 32 bits. Example: a count of 5 keeps value & 0x1F.
    if (bits >= 32)
        return value;
    if (bits <= 0)
        return 0;
    return value & ((1u << bits) - 1);
}

// A library command run for a macro: an accepted command gives the library's value, a refused
// one logs the library's answer and fails.
int16_t RunCommand(JLinkLibrary& library, const std::string& command, DkMacroValue& result)
{
    // Zero-filled so that a library that writes no answer leaves an empty string.
    char answer[kMacroAnswerBytes] = {};
    const int value =
        library.Call(&JLinkFunctions::ExecCommand, command.c_str(), answer, static_cast<int>(sizeof answer));
    // Terminates the buffer even when the library fills it completely.
    answer[sizeof answer - 1] = '\0';
    // Any answer text counts as refusal, and the returned value is then discarded.
    if (answer[0] != '\0')
    {
        LogMessage((ResFormat(JLinkText::MacroCommandRefused) % answer).Str());
        return kFailed;
    }
    result.SetInteger(value);
    return 0;
}

// The register number of a macro is a byte offset; the library takes the register's index.
uint8_t RegisterIndex(uint32_t number)
{
    // Example: byte offset 0x0C gives index 3, and 0x104 gives 65 & 0x3F, which is 1.
    return static_cast<uint8_t>((number >> 2) & 0x3F);
}

int16_t ReadPortRegister(JLinkLibrary& library, uint32_t number, uint8_t port, DkMacroValue& result)
{
    uint32_t value = 0;
    // A negative return is failure, and the macro's value is then the empty text instead of a
    // number.
    if (library.Call(&JLinkFunctions::CORESIGHT_ReadAPDPReg, RegisterIndex(number), port, &value) < 0)
    {
        result.SetText("");
        return kFailed;
    }
    result.SetInteger(value);
    return 0;
}

int16_t WritePortRegister(JLinkLibrary& library, uint32_t data, uint32_t number, uint8_t port,
                          DkMacroValue& result)
{
    // On failure the result is left as it was.
    if (library.Call(&JLinkFunctions::CORESIGHT_WriteAPDPReg, RegisterIndex(number), port, data) < 0)
        return kFailed;
    result.SetInteger(0);
    return 0;
}

// Each function checks its argument count first; a different count fails without the guard.
template <uint32_t Count> bool CountIs(uint32_t count)
{
    return count == Count;
}

DkStatus ProbeType(uint32_t count, DkMacroValue*, DkMacroValue& result)
{
    // The one argument is required but never read, and the value is always 0.
    if (!CountIs<1>(count))
        return kFailed;
    return Guarded("DM00",
                   [&](TdJLinkDriver&, JLinkLibrary&) -> int16_t
                   {
                       result.SetInteger(0);
                       return 0;
                   });
}

DkStatus JtagCommand(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<1>(count))
        return kFailed;
    return Guarded("DM01",
                   [&](TdJLinkDriver&, JLinkLibrary& library) -> int16_t
                   {
                       // Only the low 8 bits of the argument survive the cast, and 4 is passed to
                       // JTAG_StoreInst as the bit count.
                       const uint8_t instruction = static_cast<uint8_t>(Integer(arguments, 0));
                       library.Call(&JLinkFunctions::JTAG_StoreInst, &instruction, 4);
                       library.Call(&JLinkFunctions::JTAG_SyncBits);
                       result.SetInteger(0);
                       return 0;
                   });
}

DkStatus JtagData(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<2>(count))
        return kFailed;
    return Guarded("DM02",
                   [&](TdJLinkDriver&, JLinkLibrary& library) -> int16_t
                   {
                       // A negative argument becomes its two's-complement bits: -1 shifts all
                       // ones.
                       const uint64_t value = static_cast<uint64_t>(Integer(arguments, 0));
                       const int64_t bits = Integer(arguments, 1);
                       // The library shifts from an 8-byte buffer: more bits would read past it.
                       if (bits < 1 || bits > kMaxShiftBits)
                           return kFailed;
                       uint8_t tdi[8];
                       ToBytes(value, tdi);
                       // The returned position is used after the sync to read back the bits
                       // captured from TDO at the same place.
                       const int position =
                           library.Call(&JLinkFunctions::JTAG_StoreData, tdi, static_cast<int>(bits));
                       library.Call(&JLinkFunctions::JTAG_SyncBits);
                       const uint32_t read = library.Call(&JLinkFunctions::JTAG_GetU32, position);
                       // Example: with 12 bits and 0xABCDE read back, the value is 0xCDE. For more
                       // than 32 bits only the 32-bit word read is returned.
                       result.SetInteger(LowBits(read, bits));
                       return 0;
                   });
}

DkStatus JtagRawWrite(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<3>(count))
        return kFailed;
    return Guarded("DM03",
                   [&](TdJLinkDriver&, JLinkLibrary& library) -> int16_t
                   {
                       const uint64_t tdiValue = static_cast<uint64_t>(Integer(arguments, 0));
                       const uint64_t tmsValue = static_cast<uint64_t>(Integer(arguments, 1));
                       const int64_t bits = Integer(arguments, 2);
                       if (bits < 1 || bits > kMaxShiftBits)
                           return kFailed;
                       uint8_t tdi[8];
                       uint8_t tms[8];
                       ToBytes(tdiValue, tdi);
                       ToBytes(tmsValue, tms);
                       // Only stores the bits, without a sync. The position returned is what
                       // __jtagRawRead later takes, after __jtagRawSync or its own sync.
                       const int position = library.Call(&JLinkFunctions::JTAG_StoreRaw, tdi, tms,
                                                         static_cast<uint32_t>(bits));
                       result.SetInteger(position);
                       return 0;
                   });
}

DkStatus JtagRawSync(uint32_t count, DkMacroValue*, DkMacroValue& result)
{
    if (!CountIs<0>(count))
        return kFailed;
    return Guarded("DM04",
                   [&](TdJLinkDriver&, JLinkLibrary& library) -> int16_t
                   {
                       library.Call(&JLinkFunctions::JTAG_SyncBits);
                       result.SetInteger(0);
                       return 0;
                   });
}

DkStatus JtagRawRead(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<2>(count))
        return kFailed;
    return Guarded("DM05",
                   [&](TdJLinkDriver&, JLinkLibrary& library) -> int16_t
                   {
                       // Neither argument is range-checked here: the position is cast to int, and
                       // the bit count is clamped by LowBits.
                       const int64_t position = Integer(arguments, 0);
                       const int64_t bits = Integer(arguments, 1);
                       library.Call(&JLinkFunctions::JTAG_SyncBits);
                       const uint32_t read =
                           library.Call(&JLinkFunctions::JTAG_GetU32, static_cast<int>(position));
                       result.SetInteger(LowBits(read, bits));
                       return 0;
                   });
}

DkStatus HasDapRegs(uint32_t count, DkMacroValue*, DkMacroValue& result)
{
    if (!CountIs<0>(count))
        return kFailed;
    return Guarded("DM06",
                   [&](TdJLinkDriver&, JLinkLibrary&) -> int16_t
                   {
                       const TdEmuTargetInfo* info = TargetInfo();
                       // The value is 0 when no target information is available.
                       result.SetInteger(info && info->IsMProfile() ? 1 : 0);
                       return 0;
                   });
}

DkStatus ReadApReg(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<1>(count))
        return kFailed;
    return Guarded("DM07", [&](TdJLinkDriver&, JLinkLibrary& library)
                   { return ReadPortRegister(library, Word(arguments, 0), kSelectAccessPort, result); });
}

DkStatus WriteApReg(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<2>(count))
        return kFailed;
    return Guarded("DM08",
                   [&](TdJLinkDriver&, JLinkLibrary& library) {
                       return WritePortRegister(library, Word(arguments, 0), Word(arguments, 1),
                                                kSelectAccessPort, result);
                   });
}

DkStatus ReadDpReg(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<1>(count))
        return kFailed;
    return Guarded("DM09", [&](TdJLinkDriver&, JLinkLibrary& library)
                   { return ReadPortRegister(library, Word(arguments, 0), kSelectDebugPort, result); });
}

DkStatus WriteDpReg(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<2>(count))
        return kFailed;
    return Guarded("DM10",
                   [&](TdJLinkDriver&, JLinkLibrary& library) {
                       return WritePortRegister(library, Word(arguments, 0), Word(arguments, 1),
                                                kSelectDebugPort, result);
                   });
}

DkStatus Cp15IsPresent(uint32_t count, DkMacroValue*, DkMacroValue& result)
{
    if (!CountIs<0>(count))
        return kFailed;
    return Guarded("DM11",
                   [&](TdJLinkDriver&, JLinkLibrary& library) -> int16_t
                   {
                       // Any nonzero library answer becomes 1.
                       result.SetInteger(library.Call(&JLinkFunctions::CP15_IsPresent) != 0 ? 1 : 0);
                       return 0;
                   });
}

DkStatus Cp15ReadReg(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<4>(count))
        return kFailed;
    return Guarded("DM12",
                   [&](TdJLinkDriver&, JLinkLibrary& library) -> int16_t
                   {
                       uint32_t value = 0;
                       // A nonzero return is failure. The four arguments are cut to bytes in the
                       // order CRn, CRm, op1, op2 given in the table row.
                       if (library.Call(&JLinkFunctions::CP15_ReadEx,
                                        static_cast<uint8_t>(Integer(arguments, 0)),
                                        static_cast<uint8_t>(Integer(arguments, 1)),
                                        static_cast<uint8_t>(Integer(arguments, 2)),
                                        static_cast<uint8_t>(Integer(arguments, 3)), &value) != 0)
                           return kFailed;
                       result.SetInteger(value);
                       return 0;
                   });
}

DkStatus Cp15WriteReg(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<5>(count))
        return kFailed;
    return Guarded("DM13",
                   [&](TdJLinkDriver&, JLinkLibrary& library) -> int16_t
                   {
                       if (library.Call(&JLinkFunctions::CP15_WriteEx,
                                        static_cast<uint8_t>(Integer(arguments, 0)),
                                        static_cast<uint8_t>(Integer(arguments, 1)),
                                        static_cast<uint8_t>(Integer(arguments, 2)),
                                        static_cast<uint8_t>(Integer(arguments, 3)), Word(arguments, 4)) != 0)
                           return kFailed;
                       result.SetInteger(0);
                       return 0;
                   });
}

DkStatus JtagResetTrst(uint32_t count, DkMacroValue*, DkMacroValue& result)
{
    if (!CountIs<0>(count))
        return kFailed;
    return Guarded("DM14",
                   [&](TdJLinkDriver&, JLinkLibrary& library) -> int16_t
                   {
                       library.Call(&JLinkFunctions::ResetTRST);
                       result.SetInteger(0);
                       return 0;
                   });
}

DkStatus ExecCommand(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<1>(count))
        return kFailed;
    return Guarded("DM15", [&](TdJLinkDriver&, JLinkLibrary& library)
                   { return RunCommand(library, DkMacroValue::GetString(arguments[0]), result); });
}

DkStatus StatusCheckOnRead(uint32_t count, DkMacroValue* arguments, DkMacroValue& result)
{
    if (!CountIs<1>(count))
        return kFailed;
    return Guarded("DM16",
                   [&](TdJLinkDriver&, JLinkLibrary& library)
                   {
                       // Any nonzero status selects the command that sets the mode to 1.
                       const bool on = Integer(arguments, 0) != 0;
                       return RunCommand(
                           library, on ? "SetCheckModeAfterRead = 1" : "SetCheckModeAfterRead = 0", result);
                   });
}

// The count in each row must match the CountIs check in its function, because a call with any
// other count fails before the guard is entered.
constexpr JLinkMacroRow kMacros[] = {
    {"__probeType", "(string)", 1, ProbeType},
    {"__jtagCommand", "(command)", 1, JtagCommand},
    {"__jtagData", "(data value, number of valid bits)", 2, JtagData},
    {"__jtagRawWrite", "(tdi value, tms value, number of valid bits 1..64)", 3, JtagRawWrite},
    {"__jtagRawSync", "", 0, JtagRawSync},
    {"__jtagRawRead", "(bit pos 0..n, number of bits 1..32)", 2, JtagRawRead},
    {"__hasDAPRegs", "()", 0, HasDapRegs},
    {"__readAPReg", "(register)", 1, ReadApReg},
    {"__writeAPReg", "(data, register)", 2, WriteApReg},
    {"__readDPReg", "(register)", 1, ReadDpReg},
    {"__writeDPReg", "(data, register)", 2, WriteDpReg},
    {"__jtagCP15IsPresent", "()", 0, Cp15IsPresent},
    {"__jtagCP15ReadReg", "(CRn, CRm, op1, op2)", 4, Cp15ReadReg},
    {"__jtagCP15WriteReg", "(CRn, CRm, op1, op2, value)", 5, Cp15WriteReg},
    {"__jtagResetTRST", "()", 0, JtagResetTrst},
    {"__jlinkExecCommand", "(string)", 1, ExecCommand},
    {"__emulatorStatusCheckOnRead", "(status)", 1, StatusCheckOnRead},
};
} // namespace

// The span views the static table, so it stays valid for the life of the program.
std::span<const JLinkMacroRow> JLinkMacroRows()
{
    return kMacros;
}

void SetJLinkMacroDriver(TdJLinkDriver* driver)
{
    // Replaces any driver registered before.
    macroDriver = driver;
}

void ForgetJLinkMacroDriver(TdJLinkDriver* driver)
{
    // Clears the registration only while it still names this driver, so a driver that has already
    // been replaced does not unregister its successor.
    macroDriver.compare_exchange_strong(driver, nullptr);
}
