#include "driver/TdJTagBreakPoints.h"

#include "driver/ReportInternalError.h"
#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdCurrentCore.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdJtagFacadeState.h"
#include "driver/TdResults.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

using TdCurrentCore::kSynthesizableFlag;
using TdResult::kErrorLevel;
using TdResult::kFailed;

using TdCurrentCore::IsMProfileCore;

uint32_t Address(const TdBreakRecord& record)
{
    return static_cast<uint32_t>(record.location.address);
}

// Bytes of the breakpoint at an address: 4 for ARM code on a core that is not M-profile.
uint16_t BreakLength(uint32_t address)
{
    return (!IsMProfileCore() && IsArmCodeAt(address)) ? 4 : 2;
}

// The length recorded for the breakpoint that starts at `start`, or the one it would get.
uint16_t RecordedLength(uint32_t start)
{
    const TdBreakByte* byte = FindBreakByte(start);
    return (byte && byte->IsStart()) ? byte->length : BreakLength(start);
}

void CheckCodeType(const TdBreakRecord& record, const char* function)
{
    if (!TdBreakType::IsCode(record.type))
        ReportInternalError(__FILE__, __LINE__, function, "Bad break access type", record.type, 0);
}

void RemoveBytesOf(uint32_t start, uint16_t length)
{
    for (uint16_t i = 0; i < length; ++i)
        if (FindBreakByte(start + i))
            RemoveBreakByte(start + i);
}

uint32_t ProbeKindOf(uint32_t type)
{
    if (type == TdBreakType::HardwareCode || type == TdBreakType::SoftwareCode)
        return type;
    const TdEmuTargetInfo* info = TargetInfo();
    switch (info ? info->defaultBreakpointKind : 0)
    {
    case 1:
        return TdBreakType::HardwareCode;
    case 2:
        return TdBreakType::SoftwareCode;
    default:
        return TdBreakType::Code;
    }
}

uint32_t RefusalText(uint32_t probeKind)
{
    switch (probeKind)
    {
    case TdBreakType::SoftwareCode:
        return TdText::ProbeRefusedSoftwareBreak;
    case TdBreakType::HardwareCode:
        return TdText::ProbeRefusedHardwareBreak;
    default:
        return TdText::ProbeRefusedBreak;
    }
}

void LogWithAddress(uint32_t id, uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", address);
    LogMessage((ResFormat(id) % text).Str());
}

// Takes a placed breakpoint back out of the probe and forgets its handle.
void ClearInProbe(TdBreakByte& start)
{
    if (!start.handleCell)
        return;
    JtagClearCodeBreak(start.probeKind, start.address, *start.handleCell);
    start.handleCell.reset();
    start.methodMarks = 0;
}

// Only touched under the access lock's session mutex, like the lists.
std::vector<uint32_t>& ClearedCodeBreaks()
{
    static std::vector<uint32_t> cleared;
    return cleared;
}

// What memory holds where an instruction breakpoint goes, read before it goes there, so that a
// later stop can tell whether the program wrote over it. A running core is not read: its memory
// may already hold other breakpoints' instructions.
void NoteCodeUnder(TdBreakByte& start)
{
    start.codeKnown = false;
    if (start.length > sizeof start.code || JtagIsTargetRunning())
        return;
    uint8_t code[sizeof start.code] = {};
    if (JtagReadRawMemory(start.address, start.length, code) != 0)
        return;
    const TdBreakInstruction instruction = GetBreakpointInstruction(start.address);
    if (instruction.length == start.length && std::memcmp(code, instruction.bytes, start.length) == 0)
        return;
    std::memcpy(start.code, code, start.length);
    start.codeKnown = true;
}

void ShowFlushWarning()
{
    if (flushLockedBreaks_DH01(kFlushFull))
        ReportWarningRes(TdText::InterruptedBreaksFinished);
}

void CheckComparatorAvailable(uint32_t type)
{
    if (TdBreakType::IsDataLog(type) && !JtagSwoEngineChosen())
        ReportErrorRes(kErrorLevel, TdText::DataLogNeedsSwo);
    if (TdBreakType::IsTrace(type) && !JtagTraceEngineChosen())
        ReportErrorRes(kErrorLevel, TdText::TraceBreakNeedsTrace);
}

} // namespace

int16_t JtagSetBreak(const TdBreakRecord& record, uint32_t* handle)
{
    try
    {
        if (TdBreakType::IsCode(record.type))
        {
            ShowFlushWarning();
            return JtagSetTargetBreak(&record, 1, kTargetBreakHost);
        }
        if (!TdBreakType::IsComparator(record.type))
            return kFailed;
        CheckComparatorAvailable(record.type);
        uint32_t unused = 0;
        return SetDataBreak(Address(record), record.type, record.extra.get(), handle ? *handle : unused,
                            record.name);
    }
    catch (const DbuErrorException& error)
    {
        if (error.level == kErrorLevel)
            return kFailed;
        throw;
    }
}

int16_t JtagClearBreak(const TdBreakRecord& record, uint32_t handle)
{
    if (TdBreakType::IsCode(record.type))
    {
        ShowFlushWarning();
        return JtagClearTargetBreak(&record, 1, kTargetBreakHost);
    }
    if (!TdBreakType::IsComparator(record.type))
        return kFailed;
    CheckComparatorAvailable(record.type);
    if (ClearDataBreak(Address(record), record.type, handle) != 0)
        ReportInternalError(__FILE__, __LINE__, "JtagClearBreak", "Data not found", Address(record),
                            record.type);
    return 0;
}

int16_t JtagSetTargetBreak(const TdBreakRecord* records, uint32_t count, int kind)
{
    const TdEmuTargetInfo* info = TargetInfo();
    // 1. Every record is checked before anything changes.
    for (uint32_t i = 0; i < count; ++i)
    {
        const TdBreakRecord& record = records[i];
        CheckCodeType(record, "JtagSetTargetBreak");
        if (record.location.zone != 0)
            ReportErrorRes(kErrorLevel, TdText::BreakZoneNotMemory);
        const uint32_t address = Address(record);
        if ((address & 1) != 0)
            ReportErrorRes(kErrorLevel, TdText::BreakOddAddress);
        if ((address & 2) != 0 && info && !info->IsMProfile() && IsArmCodeAt(address))
            ReportErrorRes(kErrorLevel, TdText::BreakArmMisaligned);
    }

    // 2.-4. Reserve each address and record its bytes.
    std::vector<bool> created(count, false);
    bool overlaps = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t address = Address(records[i]);
        const uint16_t length = BreakLength(address);
        TdBreakRequestState* entry = FindBreakRequest(address);
        if (!entry)
        {
            entry = &AddBreakRequest(address, TdBreakRequestState::kReserved | TdBreakRequestState::kSetMark);
            created[i] = true;
        }
        else if (kind != kTargetBreakFlush)
        {
            ReportInternalError(__FILE__, __LINE__, "JtagSetTargetBreak", "Tried to reserve BP twice",
                                address, 0);
        }
        uint32_t start = 0;
        if (kind != kTargetBreakFlush && breakpointOverlap(address, kOverlapForSet, start))
        {
            overlaps = true;
            continue;
        }
        if (entry->State() == TdBreakRequestState::kReserved ||
            entry->State() == TdBreakRequestState::kLifted)
        {
            for (uint16_t offset = 0; offset < length; ++offset)
                AddBreakByte(address + offset, length, static_cast<uint8_t>(offset), true,
                             TdBreakByte::kEvenForm);
            if (entry->HasLiftMark())
                entry->stateByte = TdBreakRequestState::kBytesCreated;
            else
                entry->SetState(TdBreakRequestState::kBytesCreated);
        }
    }

    // 5. An overlapping batch leaves nothing behind.
    if (overlaps)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t address = Address(records[i]);
            const TdBreakRequestState* entry = FindBreakRequest(address);
            if (!entry)
                ReportInternalError(__FILE__, __LINE__, "JtagSetTargetBreak", "Lost BP", address, 0);
            if (entry->State() == TdBreakRequestState::kBytesCreated)
                RemoveBytesOf(address, RecordedLength(address));
            if (created[i])
                RemoveBreakRequest(address);
        }
        ReportErrorRes(kErrorLevel, TdText::BreakOverlaps);
    }

    // 6. The bytes count as placed from here on.
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t address = Address(records[i]);
        TdBreakRequestState* entry = FindBreakRequest(address);
        if (!entry)
            ReportInternalError(__FILE__, __LINE__, "JtagSetTargetBreak", "Lost BP 2", address, 0);
        switch (entry->State())
        {
        case TdBreakRequestState::kBytesCreated:
        case TdBreakRequestState::kRemoving:
            if (entry->HasLiftMark())
                entry->stateByte = TdBreakRequestState::kPlaced;
            else
                entry->SetState(TdBreakRequestState::kPlaced);
            break;
        case TdBreakRequestState::kPlaced:
            break;
        default:
            ReportInternalError(__FILE__, __LINE__, "JtagSetTargetBreak", "unknown state", entry->stateByte,
                                0);
        }
        const uint16_t length = RecordedLength(address);
        for (uint16_t offset = 0; offset < length; ++offset)
            if (TdBreakByte* byte = FindBreakByte(address + offset))
                byte->pending = false;
    }

    // 7. Placement through the probe.
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t address = Address(records[i]);
        TdBreakByte* start = FindBreakByte(address);
        const uint32_t probeKind = ProbeKindOf(records[i].type);
        if (probeKind != TdBreakType::HardwareCode)
            NoteCodeUnder(*start);
        start->handleCell = std::make_unique<uint32_t>(0);
        const uint32_t handle = JtagSetCodeBreak(probeKind, address, start->length == 2);
        *start->handleCell = handle;
        start->probeKind = probeKind;
        if (handle == 0)
        {
            LogWithAddress(RefusalText(probeKind), address);
            start->handleCell.reset();
            // 9. Undo the batch. What earlier records of it placed comes out of the probe too:
            // forgetting them would leave breakpoint instructions no list knows of.
            for (uint32_t j = 0; j < count; ++j)
            {
                const uint32_t undone = Address(records[j]);
                if (TdBreakByte* placed = FindBreakByte(undone); placed && placed->IsStart() && j < i)
                    ClearInProbe(*placed);
                const uint16_t length = RecordedLength(undone);
                if (FindBreakRequest(undone))
                    RemoveBreakRequest(undone);
                RemoveBytesOf(undone, length);
            }
            return kFailed;
        }
        start->methodMarks =
            probeKind == TdBreakType::HardwareCode ? TdBreakByte::kHardware : TdBreakByte::kSoftware;
    }

    // 8. Done.
    for (uint32_t i = 0; i < count; ++i)
        RemoveBreakRequest(Address(records[i]));
    return 0;
}

int16_t JtagClearTargetBreak(const TdBreakRecord* records, uint32_t count, int kind)
{
    const TdEmuTargetInfo* info = TargetInfo();
    // 1. Every record is checked before anything changes.
    for (uint32_t i = 0; i < count; ++i)
    {
        CheckCodeType(records[i], "JtagClearTargetBreak");
        if (records[i].location.zone != 0)
            ReportErrorRes(kErrorLevel, TdText::BreakZoneNotMemory);
        const uint32_t start = Address(records[i]) & ~1u;
        if (!FindBreakByte(start))
            ReportInternalError(__FILE__, __LINE__, "JtagClearTargetBreak", "BP does not exist", start, 0);
    }

    // 2. Reserve each address for the clear.
    const bool lifting = kind == kTargetBreakLift || kind == kTargetBreakRedetect;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t address = Address(records[i]);
        if (!FindBreakRequest(address))
            AddBreakRequest(address, static_cast<uint8_t>(TdBreakRequestState::kRemoving |
                                                          (lifting ? TdBreakRequestState::kLiftMark : 0)));
        else if (kind != kTargetBreakFlush)
            ReportInternalError(__FILE__, __LINE__, "JtagClearTargetBreak", "Tried to reserve BP twice",
                                address, 0);
    }

    // 3. The bytes become pending.
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t address = Address(records[i]);
        const uint32_t start = address & ~1u;
        TdBreakRequestState* entry = FindBreakRequest(address);
        switch (entry->State())
        {
        case TdBreakRequestState::kBytesCreated:
            continue;
        case TdBreakRequestState::kPlaced:
            if (entry->HasSetMark())
                entry->stateByte = TdBreakRequestState::kRemoving;
            else
                entry->SetState(TdBreakRequestState::kRemoving);
            break;
        case TdBreakRequestState::kRemoving:
            break;
        case TdBreakRequestState::kLifted:
            ReportInternalError(__FILE__, __LINE__, "JtagClearTargetBreak", "TMP bp expected to be set",
                                address, 0);
        default:
            ReportInternalError(__FILE__, __LINE__, "JtagClearTargetBreak", "unknown state", entry->stateByte,
                                0);
        }
        const TdBreakByte* first = FindBreakByte(start);
        if (!first || !first->IsStart())
            ReportInternalError(__FILE__, __LINE__, "JtagClearTargetBreak", "bp not found", start, 0);
        for (uint16_t offset = 0; offset < first->length; ++offset)
            if (TdBreakByte* byte = FindBreakByte(start + offset))
                byte->pending = true;
    }

    auto undo = [&]
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t address = Address(records[i]);
            if (FindBreakRequest(address))
                RemoveBreakRequest(address);
            const uint32_t start = address & ~1u;
            const uint16_t length = RecordedLength(start);
            for (uint16_t offset = 0; offset < length; ++offset)
                if (TdBreakByte* byte = FindBreakByte(start + offset))
                    byte->pending = false;
        }
        return kFailed;
    };

    // 4. Removal. Whether the batch may go on is decided for every record before the probe is
    // told anything, so that a refusal never leaves a breakpoint cleared in the probe and
    // recorded as placed.
    if (kind != kTargetBreakRedetect)
    {
        bool haltTried = false;
        for (uint32_t i = 0; i < count; ++i)
        {
            const TdBreakByte* start = FindBreakByte(Address(records[i]) & ~1u);
            if ((start->methodMarks & TdBreakByte::kSoftware) != 0)
                continue;
            if (kind == kTargetBreakLift)
                return undo();
            if (!haltTried && JtagIsTargetRunning() && info && !info->IsMProfile() &&
                (info->coreFlags & kSynthesizableFlag) == 0)
            {
                haltTried = true;
                if (!JtagHaltIfLeftRunning())
                {
                    LogWithAddress(TdText::BreakClearNeedsHalt, start->address);
                    return undo();
                }
            }
        }
        for (uint32_t i = 0; i < count; ++i)
            ClearInProbe(*FindBreakByte(Address(records[i]) & ~1u));
    }

    // 5. Finish.
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t address = Address(records[i]);
        const uint32_t start = address & ~1u;
        if (lifting)
            FindBreakRequest(address)->stateByte = TdBreakRequestState::kLifted;
        else
            RemoveBreakRequest(address);
        RemoveBytesOf(start, RecordedLength(start));
        if (kind == kTargetBreakHost && !WasCodeBreakClearedAt(start))
            ClearedCodeBreaks().push_back(start);
    }
    return 0;
}

void ForgetClearedCodeBreaks()
{
    ClearedCodeBreaks().clear();
}

bool WasCodeBreakClearedAt(uint32_t start)
{
    const std::vector<uint32_t>& cleared = ClearedCodeBreaks();
    return std::find(cleared.begin(), cleared.end(), start) != cleared.end();
}

namespace
{

// The breakpoints the program wrote over in the runs of the go in progress, to be told at its end.
// Only touched under the access lock's session mutex, like the lists.
std::vector<uint32_t>& PassedCodeBreaks()
{
    static std::vector<uint32_t> passed;
    return passed;
}

// Whether the program wrote over the breakpoint in the run that ended. The probe knows what became
// of an instruction it wrote; where it cannot tell, the code under the breakpoint is compared with
// what it was when the breakpoint went in (which misses a program that writes the same code again).
bool WrittenOver(const TdBreakByte& start)
{
    switch (JtagCheckPlantedCodeBreak(start.address, *start.handleCell))
    {
    case TdPlantedCodeBreak::NotInMemory:
    case TdPlantedCodeBreak::InPlace:
        return false;
    case TdPlantedCodeBreak::WrittenOver:
        return true;
    case TdPlantedCodeBreak::Unknown:
        break;
    }
    uint8_t found[sizeof start.code] = {};
    if (!start.codeKnown || start.length > sizeof found ||
        JtagReadRawMemory(start.address, start.length, found) != 0 ||
        std::memcmp(found, start.code, start.length) == 0)
        return false;
    const TdBreakInstruction instruction = GetBreakpointInstruction(start.address);
    return instruction.length != start.length || std::memcmp(found, instruction.bytes, start.length) != 0;
}

} // namespace

void NoteOverwrittenCodeBreaks()
{
    std::vector<uint32_t>& passed = PassedCodeBreaks();
    for (const uint32_t address : SoftwareBreakStarts())
    {
        TdBreakByte* start = FindBreakByte(address);
        if (!start || !start->handleCell || !WrittenOver(*start))
            continue;
        if (std::find(passed.begin(), passed.end(), address) == passed.end())
            passed.push_back(address);
        // The program wrote its own code over the breakpoint (start-up code copying code to
        // RAM): the run passed it. The probe forgets the old instruction, keeps what the program
        // wrote, and plants the breakpoint over it again.
        const uint32_t probeKind = start->probeKind;
        ClearInProbe(*start);
        NoteCodeUnder(*start);
        const uint32_t handle = JtagSetCodeBreak(probeKind, address, start->length == 2);
        if (handle == 0)
        {
            LogWithAddress(RefusalText(probeKind), address);
            continue;
        }
        start->handleCell = std::make_unique<uint32_t>(handle);
        start->probeKind = probeKind;
        start->methodMarks = TdBreakByte::kSoftware;
    }
}

uint32_t TellOverwrittenCodeBreaks()
{
    std::vector<uint32_t> passed;
    passed.swap(PassedCodeBreaks());
    // With a restore location the user asked for this: the core stopped there to have it done.
    if (!FacadeState().detectionBreakpoint)
        for (const uint32_t address : passed)
            LogWithAddress(TdText::SoftwareBreakOverwritten, address);
    return static_cast<uint32_t>(passed.size());
}

void RetakeCodeUnderBreaks()
{
    PassedCodeBreaks().clear();
    for (const uint32_t address : SoftwareBreakStarts())
        if (TdBreakByte* start = FindBreakByte(address); start && start->codeKnown)
            NoteCodeUnder(*start);
}
