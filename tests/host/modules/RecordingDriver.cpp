// A driver library that implements the whole entry table over a small target of its own and
// records every entry call, for the tests of the host's session runner.
//
// ZEL_RECORDING_DRIVER_LOG names a file to which each call is appended as one line: the
// entry's name, its main arguments, and " -> " with its result.
// ZEL_RECORDING_DRIVER_ANSWERS holds blank-separated ENTRY=RESULT pairs that make an entry
// answer RESULT; DbTargetGo also takes "halt" (stops at once on a breakpoint of owner 1), "deaf"
// (runs for good: a stop request is never honoured) and "late" (returns half a second after the
// stop request), DbTargetStep "stuck" (a step the core never finishes: it returns once a stop is
// requested).
//
// The target: flash at 0x08000000 (256 KB) and RAM at 0x20000000 (64 KB), anything else is no
// memory; the register zone holds the core's registers; a reset starts at the vector table; a
// step advances the PC by 2; a go runs until a stop is requested. The driver's one macro
// function, "__recordingMark", takes one argument.
#include "abi/DkDriverFunctions.h"
#include "abi/PluginCallbackTable.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr uint64_t kFlashStart = 0x08000000;
constexpr uint64_t kFlashSize = 256 * 1024;
constexpr uint64_t kRamStart = 0x20000000;
constexpr uint64_t kRamSize = 64 * 1024;
// Zone 3 is the register zone, 0x400 bytes long. The PC word sits at offset 0x1EC in it and the SP
// word at 0x48.
constexpr uint32_t kRegisterZone = 3;
constexpr uint32_t kRegisterBytes = 0x400;
constexpr uint32_t kPcRegister = 0x1EC;
constexpr uint32_t kSpRegister = 0x48;

// The one shared state of the driver, all guarded by mutex. A go or a stuck step waits on changed
// until stopRequested is set, and TargetStop sets it and wakes them. Flash starts erased to 0xFF;
// RAM and registers start at 0.
struct Target
{
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::string> answers;
    std::vector<uint8_t> flash = std::vector<uint8_t>(kFlashSize, 0xFF);
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize, 0);
    std::vector<uint8_t> registers = std::vector<uint8_t>(kRegisterBytes, 0);
    // Set by TargetStop and cleared by the go or step that waited on it. A stop with nothing
    // waiting stays set, so the next run-mode go or stuck step returns at once.
    bool stopRequested = false;
    // Both are filled by DriverInit; clientId is written by the kernel's plugin registration.
    DkKernelFunctions_1* kernel = nullptr;
    uint32_t clientId = 0;
};

Target& TheTarget()
{
    // A function-local static, so there is one target per loaded library, made on first use.
    static Target target;
    return target;
}

// The variable is read on each call, and an unset or empty one turns logging off. The file is
// opened for append and closed for every line, so another process polling it sees each line as
// soon as it is written.
void Log(const std::string& line)
{
    const char* path = std::getenv("ZEL_RECORDING_DRIVER_LOG");
    if (!path || !*path)
        return;
    static std::mutex logMutex;
    std::lock_guard lock(logMutex);
    if (FILE* file = std::fopen(path, "a"))
    {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string Hex(uint64_t value)
{
    char text[24];
    // Prints at least eight uppercase digits, so 0x8000000 gives "0x08000000". The 24 bytes hold
    // "0x", up to 16 digits and the terminator.
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// The answer the test set for an entry, or `usual`.
std::string Answer(const char* entry, const std::string& usual)
{
    Target& target = TheTarget();
    std::lock_guard lock(target.mutex);
    const auto found = target.answers.find(entry);
    return found == target.answers.end() ? usual : found->second;
}

// atoi turns the answer into the result and gives 0 for a non-number; "DbDriverInit=-3" makes init
// return -3. The log line is "ENTRY DETAILS -> RESULT", with no details part when details is
// empty.
int16_t Result(const char* entry, const std::string& details = {}, int16_t usual = 0)
{
    const int16_t result = static_cast<int16_t>(std::atoi(Answer(entry, std::to_string(usual)).c_str()));
    Log(std::string(entry) + (details.empty() ? "" : " " + details) + " -> " + std::to_string(result));
    return result;
}

// The bytes behind an address range of a zone, or null when any of it is no memory.
uint8_t* Place(Target& target, const DkLocation& at, uint32_t count)
{
    // The end is computed in 64 bits. In the register zone, address 0x3FC with count 4 ends at
    // 0x400 and fits, while 0x3FD does not. A range that runs from flash into the gap after it
    // gives null.
    const uint64_t end = at.address + count;
    if (at.zone == kRegisterZone)
        return end <= kRegisterBytes ? target.registers.data() + at.address : nullptr;
    if (at.zone != 0)
        return nullptr;
    if (at.address >= kFlashStart && end <= kFlashStart + kFlashSize)
        return target.flash.data() + (at.address - kFlashStart);
    if (at.address >= kRamStart && end <= kRamStart + kRamSize)
        return target.ram.data() + (at.address - kRamStart);
    return nullptr;
}

// memcpy reads four bytes in host byte order with no alignment needed.
uint32_t Word(const uint8_t* bytes)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// No bounds check here; the callers pass only the fixed PC and SP offsets.
void SetRegister(Target& target, uint32_t address, uint32_t value)
{
    std::memcpy(target.registers.data() + address, &value, 4);
}

// ---- the callback table: the one macro function

const char* const kMarkName = "__recordingMark";
DkMacroFunctionRecord markRecord{kMarkName, "(label)", 1, nullptr};

// Uses the kernel table that DriverInit stored, so it must not be called before init.
template <typename Fn> Fn KernelOp(DkKernelOp index)
{
    return DkKernelOpAt<Fn>(*TheTarget().kernel, index);
}

int32_t CallbackVersionMajor()
{
    return 0;
}

int32_t CallbackVersionMinor()
{
    return 3;
}

// The kernel's notifications, as the host's kernel passes them on.
void Notify(uint32_t code)
{
    Log("Notify " + std::to_string(code));
}

void RegisterMacroFunctions()
{
    Log("RegisterMacroFunctions");
    KernelOp<DkKopFn_Macro_Register>(DkKop_Macro_Register)(TheTarget().clientId, kMarkName, "(label)", 1,
                                                           &markRecord);
}

void UnregisterMacroFunctions()
{
    Log("UnregisterMacroFunctions");
    KernelOp<DkKopFn_Macro_Unregister>(DkKop_Macro_Unregister)(kMarkName);
}

// The argument values become the driver's, whatever it makes of them.
int32_t CallMacroFunction(uint32_t count, const DkHandle* args, const DkMacroFunctionRecord*, uint32_t)
{
    // Frees each argument handle. The result is 0 only for exactly one argument, matching the
    // count of 1 given at registration.
    for (uint32_t i = 0; i < count; ++i)
        KernelOp<DkKopFn_Value_Free>(DkKop_Value_Free)(args[i]);
    const int32_t result = count == 1 ? 0 : -1;
    Log(std::string(kMarkName) + " with " + std::to_string(count) + " argument(s) -> " +
        std::to_string(result));
    return result;
}

// Built once at load. DriverInit hands it to the kernel to register this driver as a plugin.
PluginCallbackTable callbacks = []
{
    PluginCallbackTable table{};
    table.VersionMajor = &CallbackVersionMajor;
    table.VersionMinor = &CallbackVersionMinor;
    table.Notify = &Notify;
    table.RegisterMacroFunctions = &RegisterMacroFunctions;
    table.UnregisterMacroFunctions = &UnregisterMacroFunctions;
    table.CallMacroFunction = &CallMacroFunction;
    return table;
}();

// ---- the entries

int16_t VersionMajor()
{
    return DkDriverVersionMajor;
}

int16_t VersionMinor()
{
    return DkDriverVersionMinor;
}

int16_t DriverInit(DkKernelFunctions_1* kernel)
{
    Target& target = TheTarget();
    {
        std::lock_guard lock(target.mutex);
        target.kernel = kernel;
        // Init clears everything, so a second init starts from fresh memory, registers, stop flag
        // and answers.
        target.answers.clear();
        std::fill(target.flash.begin(), target.flash.end(), 0xFF);
        std::fill(target.ram.begin(), target.ram.end(), 0);
        std::fill(target.registers.begin(), target.registers.end(), 0);
        target.stopRequested = false;
        std::istringstream pairs(
            std::getenv("ZEL_RECORDING_DRIVER_ANSWERS") ? std::getenv("ZEL_RECORDING_DRIVER_ANSWERS") : "");
        std::string pair;
        // Pairs are split at the first '=', so "DbTargetGo=-5" stores "-5". A word with no '=' is
        // skipped, and a later pair for the same entry replaces an earlier one.
        while (pairs >> pair)
            if (const size_t equals = pair.find('='); equals != std::string::npos)
                target.answers[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    // Runs after the locked block ends, because Answer locks the same non-recursive mutex.
    const int16_t result = Result("DbDriverInit");
    if (result != 0)
        return result;
    // Plugin registration happens only when the init answer is 0, and its result becomes init's
    // own result.
    return static_cast<int16_t>(
        DkKernelOpAt<DkKopFn_Plugin_Register>(*kernel, DkKop_Plugin_Register)(&callbacks, &target.clientId));
}

int16_t OptionsParse(int32_t argc, const char* const* argv)
{
    std::string options;
    for (int32_t i = 0; i < argc; ++i)
        options += (i ? " " : "") + std::string(argv[i]);
    return Result("DbOptionsParse", options);
}

int16_t SetupComplete()
{
    return Result("DbSetupComplete");
}

int16_t DriverExit()
{
    return Result("DbDriverExit");
}

int16_t SessionStart()
{
    return Result("DbSessionStart");
}

int16_t FlagNegate(uint32_t value)
{
    return value == 0 ? 1 : 0;
}

int16_t PropertyQuery(const char* key, uint32_t, void*)
{
    return Result("DbPropertyQuery", key ? key : "(null)");
}

int16_t MemoryRead(uint32_t, const DkLocation* at, uint32_t count, uint8_t* buffer, uint8_t* byteStatus)
{
    Target& target = TheTarget();
    // The answer is checked before the map. A nonzero answer leaves the buffer untouched, while an
    // unmapped range logs "-> 0" yet returns -1.
    int16_t result = Result("DbMemoryRead",
                            std::to_string(at->zone) + ":" + Hex(at->address) + " " + std::to_string(count));
    if (result != 0)
        return result;
    std::lock_guard lock(target.mutex);
    const uint8_t* bytes = Place(target, *at, count);
    if (!bytes)
        return -1;
    std::copy(bytes, bytes + count, buffer);
    if (byteStatus)
        std::fill(byteStatus, byteStatus + count, 0);
    return 0;
}

int16_t MemoryWrite(uint32_t, const DkLocation* at, uint32_t count, const uint8_t* data, uint8_t* byteStatus)
{
    Target& target = TheTarget();
    int16_t result = Result("DbMemoryWrite",
                            std::to_string(at->zone) + ":" + Hex(at->address) + " " + std::to_string(count));
    if (result != 0)
        return result;
    std::lock_guard lock(target.mutex);
    uint8_t* bytes = Place(target, *at, count);
    if (!bytes)
        return -1;
    std::copy(data, data + count, bytes);
    if (byteStatus)
        std::fill(byteStatus, byteStatus + count, 0);
    return 0;
}

int16_t DownloadBegin(const char* path)
{
    return Result("DbDownloadBegin", path ? path : "(null)");
}

int16_t ImageAccept(const char*)
{
    return 0;
}

int16_t DownloadEnd(const DkLocation* entry)
{
    return Result("DbDownloadEnd", entry ? Hex(entry->address) : "(null)");
}

int16_t TargetReset()
{
    Target& target = TheTarget();
    const int16_t result = Result("DbTargetReset");
    if (result == 0)
    {
        std::lock_guard lock(target.mutex);
        // The SP comes from the first flash word and the PC from the second with bit 0 cleared:
        // 0x08000101 gives PC 0x08000100. Erased flash gives SP 0xFFFFFFFF and PC 0xFFFFFFFE.
        SetRegister(target, kSpRegister, Word(target.flash.data()));
        SetRegister(target, kPcRegister, Word(target.flash.data() + 4) & ~1u);
    }
    return result;
}

int16_t TargetGo(uint32_t, uint32_t* hitCount, uint32_t* hitList)
{
    Target& target = TheTarget();
    // Read through Answer rather than Result, so the log shows the mode, not a result code.
    const std::string how = Answer("DbTargetGo", "run");
    Log("DbTargetGo " + how);
    *hitCount = 0;
    std::unique_lock lock(target.mutex);
    // "halt" moves the PC on by 8, reports one hit of owner 1 and returns 2 without waiting.
    if (how == "halt")
    {
        SetRegister(target, kPcRegister, Word(target.registers.data() + kPcRegister) + 8);
        *hitCount = 1;
        hitList[0] = 1;
        return 2;
    }
    if (how == "deaf")
        target.changed.wait(lock, [] { return false; });
    // Any other answer is taken as a result code; a non-number gives 0 through atoi.
    if (how != "run" && how != "late")
        return static_cast<int16_t>(std::atoi(how.c_str()));
    target.changed.wait(lock, [&] { return target.stopRequested; });
    // Cleared so the next go or step waits again.
    target.stopRequested = false;
    if (how == "late")
        target.changed.wait_for(lock, std::chrono::milliseconds(500), [] { return false; });
    return 0;
}

int16_t TargetStep(uint32_t, uint32_t* hitCount, uint32_t*)
{
    Target& target = TheTarget();
    *hitCount = 0;
    if (Answer("DbTargetStep", "0") == "stuck")
    {
        // This line is logged before blocking, so a test can poll the log to know the step is
        // under way.
        Log("DbTargetStep stuck");
        std::unique_lock lock(target.mutex);
        target.changed.wait(lock, [&] { return target.stopRequested; });
        target.stopRequested = false;
        return 0;
    }
    const int16_t result = Result("DbTargetStep");
    if (result == 0)
    {
        std::lock_guard lock(target.mutex);
        // A normal step moves the PC on by 2 only when the answer is 0.
        SetRegister(target, kPcRegister, Word(target.registers.data() + kPcRegister) + 2);
    }
    return result;
}

int16_t TargetStop()
{
    Target& target = TheTarget();
    Log("DbTargetStop");
    // Go and step release this mutex while they wait, so a stop can take it and wake them.
    std::lock_guard lock(target.mutex);
    target.stopRequested = true;
    target.changed.notify_all();
    return 0;
}

int16_t PcRead(uint32_t, DkLocation* pc)
{
    Target& target = TheTarget();
    std::lock_guard lock(target.mutex);
    *pc = DkLocation{0, 0, Word(target.registers.data() + kPcRegister)};
    return 0;
}

int16_t PcWrite(uint32_t, const DkLocation* pc)
{
    Target& target = TheTarget();
    std::lock_guard lock(target.mutex);
    // Only the low 32 bits of the address are kept.
    SetRegister(target, kPcRegister, static_cast<uint32_t>(pc->address));
    return 0;
}

int16_t Unused()
{
    return -1;
}

// The go and stop aliases share the same functions. Entries not named here stay null from the
// value-initialised table.
DkDriverFunctions table = []
{
    DkDriverFunctions filled{};
    filled.DbVersionMajor = &VersionMajor;
    filled.DbVersionMinor = &VersionMinor;
    filled.DbDriverInit = &DriverInit;
    filled.DbOptionsParse = &OptionsParse;
    filled.DbSetupComplete = &SetupComplete;
    filled.DbDriverExit = &DriverExit;
    filled.DbFlagNegate = &FlagNegate;
    filled.DbMemoryRead = &MemoryRead;
    filled.DbMemoryWrite = &MemoryWrite;
    filled.DbSessionStart = &SessionStart;
    filled.DbDownloadBegin = &DownloadBegin;
    filled.DbImageAccept = &ImageAccept;
    filled.DbDownloadEnd = &DownloadEnd;
    filled.DbTargetReset = &TargetReset;
    filled.DbTargetGo = &TargetGo;
    filled.DbTargetGoAlias = &TargetGo;
    filled.DbTargetStep = &TargetStep;
    filled.DbTargetStop = &TargetStop;
    filled.DbTargetStopAlias = &TargetStop;
    filled.DbPcRead = &PcRead;
    filled.DbPcWrite = &PcWrite;
    filled.DbPropertyQuery = &PropertyQuery;
    filled.DbReserved39 = &Unused;
    return filled;
}();

} // namespace

// Every call returns the same static table.
extern "C" __attribute__((visibility("default"))) DkDriverFunctions* DriverApi_5()
{
    return &table;
}
