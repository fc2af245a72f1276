/*
 * Builds the interrupt list for an M-profile core and forwards the analysis subsystems' switches
 * to the driver. ListDeviceInterrupts first locates the vector table. It then appends entries from
 * the SVD file, then from the device description file, then any fixed system exception whose id is
 * not listed yet, reading each handler word from the target. All of this runs under the access
 * lock, and only when no driver error, stop or detach is pending. Error exceptions become the
 * driver's error code.
 */
#include "driver/TdInterruptTarget.h"

#include "devicedesc/DbuDdf.h"
#include "devicedesc/SvdDevice.h"
#include "driver/TdAccessLock.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdJTagEntries.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdSessionServices.h"
#include "driver/TdSessionState.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkValue.h"
#include "norfra/UxGenerateMiniDumpReport.h"
#include "runtime/DbuMessages.h"

#include <algorithm>
#include <sstream>

namespace
{

// Symbol used when the target info names no vector table base, and always during a flash run.
constexpr const char* kDefaultVectorTable = "__vector_table";
constexpr uint32_t kDeviceDescriptionInterrupts = 512;
// SVD numbers count from the first external interrupt: number 5 becomes exception 21, whose vector
// is at byte 84.
constexpr uint32_t kFirstExternalInterrupt = 16;

struct SystemException
{
    const char* name;
    uint32_t offset; // byte offset of its vector
};

// Each id is the offset divided by four, so HardFault at byte 12 is exception 3.
constexpr SystemException kSystemExceptions[] = {
    {"NMI", 8},     {"HardFault", 12},    {"MemManage", 16}, {"BusFault", 20}, {"UsageFault", 24},
    {"SVCall", 44}, {"DebugMonitor", 48}, {"PendSV", 56},    {"SysTick", 60},
};

// "name 0x2A" or "name 2A": a name and a hexadecimal number. A text that does not read so
// is left out of the list.
bool ScanNameAndNumber(const std::string& text, std::string& name, uint32_t& number)
{
    std::istringstream in(text);
    std::string digits;
    if (!(in >> name >> digits))
        return false;
    // The prefix is only stripped when a digit follows it, so a bare "0x" keeps its letters and
    // fails the hex test below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    // Eight hex digits at most, so the parsed value always fits the uint32_t it is cast to.
    if (digits.empty() || digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    number = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
    return true;
}

uint64_t VectorTableAddress()
{
    const TdEmuTargetInfo* info = TargetInfo();
    std::string name = info && !DownloadState().flashRun ? info->vectorTableBase : std::string();
    if (name.empty())
        name = kDefaultVectorTable;
    uint64_t address = 0;
    DkLocation location{};
    // A name that is neither a known symbol nor the default is evaluated as an expression, taking
    // either a location or an integer. If every route fails, the address stays 0.
    if (LookupSymbol(name.c_str(), location))
        address = location.address;
    else if (name != kDefaultVectorTable)
    {
        DkExpression expression;
        DkValue value;
        if (expression.Parse(name, false, nullptr) == 0 &&
            expression.Evaluate(value, false, nullptr, false, false) == 0)
        {
            int64_t integer = 0;
            if (value.GetLocation(location))
                address = location.address;
            else if (value.GetInteger(&integer))
                address = static_cast<uint64_t>(integer);
        }
    }
    // Bit 0 is cleared, so 0x08000001 yields 0x08000000.
    return address & ~uint64_t{1};
}

uint32_t HandlerAt(uint64_t vectorTable, uint64_t offset)
{
    // The sum is truncated to a 32-bit target address before the word is read.
    return JtagReadWord(static_cast<uint32_t>(vectorTable + offset));
}

void AppendSvdInterrupts(uint64_t vectorTable, std::vector<InterruptListEntry>& list)
{
    SvdDevice& device = GetDeviceDescription();
    const std::string file = DbuDdfDeviceFileName();
    if (!device.HasName() || !SvdIsSvdFileName(file))
        return;
    // The description is loaded only when it has a name and its file is an SVD file; otherwise
    // nothing is appended.
    device.Load(file);
    for (uint32_t i = 0; i < device.InterruptCount(); ++i)
    {
        std::string name;
        uint32_t number = 0;
        if (!ScanNameAndNumber(device.InterruptText(i), name, number))
            continue;
        const uint32_t id = number + kFirstExternalInterrupt;
        list.push_back({id, HandlerAt(vectorTable, uint64_t{id} * 4), name});
    }
}

void AppendDeviceDescriptionInterrupts(uint64_t vectorTable, std::vector<InterruptListEntry>& list)
{
    if (!SessionState().deviceDescriptionLoaded)
        return;
    for (uint32_t i = 0; i < kDeviceDescriptionInterrupts; ++i)
    {
        std::string text;
        int32_t fileIndex = 0;
        if (!DbuDdfGetInterrupt(i, text, fileIndex))
        {
            // A file without interrupt 0 has no interrupt list; later gaps are skipped.
            if (i == 0)
                return;
            continue;
        }
        std::string name;
        uint32_t offset = 0;
        if (ScanNameAndNumber(text, name, offset))
            list.push_back({offset >> 2, HandlerAt(vectorTable, offset), name});
    }
}

void AppendSystemExceptions(uint64_t vectorTable, std::vector<InterruptListEntry>& list)
{
    for (const SystemException& exception : kSystemExceptions)
    {
        const uint32_t id = exception.offset >> 2;
        // An exception that a file already listed keeps the file's entry and name.
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [id](const InterruptListEntry& entry) { return entry.id == id; });
        if (!listed)
            list.push_back({id, HandlerAt(vectorTable, exception.offset), exception.name});
    }
}

} // namespace

void ListDeviceInterrupts(std::vector<InterruptListEntry>& list)
{
    const TdEmuTargetInfo* info = TargetInfo();
    if (!info || !info->IsMProfile())
        return;
    TdAccessLock lock;
    try
    {
        int16_t pending = 0;
        // Any pending driver error, stop or detach ends the call before the lock is taken, with
        // the list unchanged.
        if (FetchDriverErrorCode(pending, true) || IsStopPending() || IsDetaching())
            return;
        // No halted test: the list is also read while the core runs.
        if (lock.Acquire(TdLockClass::StdConflicts, TdLockClass::StdClaims) != 0)
            return;
        const uint64_t vectorTable = VectorTableAddress();
        AppendSvdInterrupts(vectorTable, list);
        AppendDeviceDescriptionInterrupts(vectorTable, list);
        AppendSystemExceptions(vectorTable, list);
    }
    catch (const DbuErrorException& error)
    {
        // Entries appended before the throw stay in the list. Only levels 0 and 1 set the driver
        // error code, and level 1 passes true; other levels are dropped silently.
        if (error.level == 0 || error.level == 1)
        {
            SetDriverErrorCode(error.level == 1);
            int16_t pending = 0;
            FetchDriverErrorCode(pending, true);
        }
    }
    catch (...)
    {
        // Anything else produces a minidump report and is reported under this entry's name.
        UxGenerateMiniDumpReport("ALLINT");
        ReportEntryException("ALLINT");
    }
}

void SetInterruptLogging(bool on)
{
    SessionServices().SetInterruptLogEnabled(on);
}

void TdInterruptTarget::CycleCount(uint64_t& count) const
{
    uint64_t read = 0;
    // When the counter read fails, the caller's count keeps its old value.
    if (DbCycleCounterGet(0, &read) == 0)
        count = read;
}

bool SwoSetPcSamplingEnabled(bool on)
{
    return SessionServices().SetPcSamplingEnabled(on);
}

uint64_t GetTraceCpuClock()
{
    if (!JtagSwoEngineChosen())
        return 1;
    // Only the low 32 bits of the clock are returned.
    return static_cast<uint64_t>(SessionServices().SwoCpuClockHz()) & 0xFFFFFFFFu;
}

void SetDataLogEnabled(bool on)
{
    SessionServices().SetDataLogEnabled(on);
}

void SetEventLogEnabled(bool on)
{
    SessionServices().SetEventLogEnabled(on);
}

bool IsExceptionEntryLocation(const DkLocation& location)
{
    const TdEmuTargetInfo* info = TargetInfo();
    const auto address = static_cast<uint32_t>(location.address);
    if (info && info->IsMProfile())
        return JtagTraceIsExceptionEntry(address);
    // Eight word-sized vectors span the first 32 bytes.
    constexpr uint32_t kVectorsEnd = 32;
    return address < kVectorsEnd;
}
