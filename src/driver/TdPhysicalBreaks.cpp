/*
 * Keeps one table of the physical breakpoints the host asked for, keyed by zone, address and type,
 * with the probe's handle and whether the probe holds the breakpoint. At one address, at most one
 * of the three code types is placed in the probe, by priority HardwareCode, then Code, then
 * SoftwareCode. Setting or clearing one type moves the probe to whatever the arbitration then asks
 * for. Set, clear and list run under the standard guard, and successful sets and clears end with
 * ApplyComparators(true).
 */
#include "driver/TdPhysicalBreaks.h"

#include "driver/ReportInternalError.h"
#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJTagBreakPoints.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdResults.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkLocationOps.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <map>
#include <optional>
#include <tuple>

namespace
{

// Zone 9 requests are accepted and do nothing. Any zone other than 0 and 9 is reported as an error
// when it is set.
constexpr uint32_t kMemoryZone = 0;
constexpr uint32_t kIgnoredZone = 9;
using TdResult::kErrorLevel;

// Set, clear and list share the standard lock and the HaltedIgnored test. Translation takes no
// lock and no test.
constexpr TdEntryGuardSpec kSetGuard{
    "16", TdErrorMapping::B, true, false, true, TdEntryLock::Std, TdEntryTest::HaltedIgnored};
constexpr TdEntryGuardSpec kClearGuard{
    "17", TdErrorMapping::B, true, true, false, TdEntryLock::Std, TdEntryTest::HaltedIgnored};
constexpr TdEntryGuardSpec kListGuard{
    "18", TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::HaltedIgnored};
constexpr TdEntryGuardSpec kTranslateGuard{
    "17B", TdErrorMapping::A, false, false, false, TdEntryLock::None, TdEntryTest::None};

// `reserved` is stored but left out of the ordering. Two records that differ only there share one
// entry, and the key keeps the first one's value.
struct Key
{
    uint32_t zone;
    uint32_t reserved;
    uint64_t address;
    uint32_t type;
    bool operator<(const Key& other) const
    {
        return std::tie(zone, address, type) < std::tie(other.zone, other.address, other.type);
    }
};

// The handle comes from the probe for data breakpoints and stays 0 for code types. `set` is false
// for a code type that waits behind a higher-priority one.
struct Entry
{
    uint32_t handle = 0;
    bool set = false;
};

// Only touched under the session mutex.
std::map<Key, Entry>& SetBreakTable()
{
    static std::map<Key, Entry> table;
    return table;
}

Key KeyOf(const TdBreakRecord& record)
{
    return {record.location.zone, record.location.reserved, record.location.address, record.type};
}

TdBreakRecord RecordAt(const TdBreakRecord& like, uint32_t type)
{
    TdBreakRecord record = like;
    record.type = type;
    return record;
}

// Eight hex digits at least, so 0x8000 becomes "0x00008000". Wider addresses still fit in the
// buffer.
std::string LocationText(const TdBreakRecord& record)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(record.location.address));
    return text;
}

// What the arbitration asks for at one address.
struct Arbitration
{
    std::optional<uint32_t> set;   // the type to set
    std::optional<uint32_t> clear; // the type to clear first
};

// Looks only at entries already in the table, so any type it answers has an entry. If the
// highest-priority entry present is already set, it asks for nothing. Example: HardwareCode
// present but unset, with Code set, asks to set HardwareCode after clearing Code. SoftwareCode is
// set only when no higher type is present.
Arbitration Arbitrate(const TdBreakRecord& at)
{
    auto& table = SetBreakTable();
    auto find = [&](uint32_t type) -> const Entry*
    {
        const auto found = table.find(KeyOf(RecordAt(at, type)));
        return found == table.end() ? nullptr : &found->second;
    };
    const Entry* hardware = find(TdBreakType::HardwareCode);
    const Entry* any = find(TdBreakType::Code);
    const Entry* software = find(TdBreakType::SoftwareCode);
    Arbitration result;
    if (hardware)
    {
        if (hardware->set)
            return result;
        result.set = TdBreakType::HardwareCode;
        if (any && any->set)
            result.clear = TdBreakType::Code;
        else if (software && software->set)
            result.clear = TdBreakType::SoftwareCode;
        return result;
    }
    if (any)
    {
        if (any->set)
            return result;
        result.set = TdBreakType::Code;
        if (software && software->set)
            result.clear = TdBreakType::SoftwareCode;
        return result;
    }
    if (software && !software->set)
        result.set = TdBreakType::SoftwareCode;
    return result;
}

Entry* Find(const TdBreakRecord& record)
{
    auto& table = SetBreakTable();
    const auto found = table.find(KeyOf(record));
    return found == table.end() ? nullptr : &found->second;
}

void Erase(const TdBreakRecord& record)
{
    SetBreakTable().erase(KeyOf(record));
}

// Runs before every set. It resets the watchpoints during a download and loads them otherwise.
void PrepareWatchpoints()
{
    if (IsDownloadInProgress())
        ResetWatchpointsOnce();
    else
        LoadWatchpointsOnce();
}

// The record's entry already exists, so Find never returns null here. A lower-priority request
// gets 0 and stays recorded but unset. When a lower type must make way, it is cleared first. If
// the new one then fails, the new entry is erased and the old one set again. If that re-set also
// fails, it is marked unset and a warning names the address.
int16_t SetCode(const TdBreakRecord& record)
{
    const Arbitration arbitration = Arbitrate(record);
    if (!arbitration.set)
        return 0;
    const TdBreakRecord toSet = RecordAt(record, *arbitration.set);
    if (!arbitration.clear)
    {
        const int16_t result = JtagSetBreak(toSet, nullptr);
        if (result == 0)
            Find(toSet)->set = true;
        else
            Erase(toSet);
        return result;
    }
    const TdBreakRecord toClear = RecordAt(record, *arbitration.clear);
    JtagClearBreak(toClear, 0);
    const int16_t result = JtagSetBreak(toSet, nullptr);
    if (result == 0)
    {
        Find(toSet)->set = true;
        Find(toClear)->set = false;
        return 0;
    }
    Erase(toSet);
    if (JtagSetBreak(toClear, nullptr) != 0)
    {
        // The flag means set in the probe: the cleared breakpoint did not come back.
        Find(toClear)->set = false;
        ReportWarning((ResFormat(TdText::BreakNotRestored) % LocationText(toClear)).Str());
    }
    return result;
}

// emplace leaves an existing entry as it is. Repeating a code request that is already set is
// therefore a no-op through the arbitration. A repeated data request goes to the probe again and
// overwrites the handle. A failed request is erased from the table, and the comparators are still
// applied.
int16_t SetPhysical(const TdBreakRecord& record)
{
    if (record.location.zone == kIgnoredZone)
        return 0;
    if (record.location.zone != kMemoryZone)
        ReportErrorRes(kErrorLevel, TdText::PhysicalBreakZone);
    PrepareWatchpoints();
    SetBreakTable().emplace(KeyOf(record), Entry{});
    int16_t result = 0;
    if (TdBreakType::IsCode(record.type))
    {
        result = SetCode(record);
    }
    else
    {
        uint32_t handle = 0;
        result = JtagSetBreak(record, &handle);
        if (result == 0)
            *Find(record) = Entry{handle, true};
        else
            Erase(record);
    }
    ApplyComparators(true);
    return result;
}

// An entry that is absent or unset has nothing in the probe, so it is only erased. A failed clear
// keeps the entry and answers the probe's code. After a successful clear, the next waiting type at
// the address is promoted. Once the clear has succeeded, the answer is 0 even when nothing could
// be put back.
int16_t ClearCode(const TdBreakRecord& record)
{
    Entry* entry = Find(record);
    if (!entry || !entry->set)
    {
        Erase(record);
        return 0;
    }
    const int16_t cleared = JtagClearBreak(record, 0);
    if (cleared != 0)
        return cleared;
    Erase(record);
    const Arbitration arbitration = Arbitrate(record);
    if (!arbitration.set)
        return 0;
    const TdBreakRecord next = RecordAt(record, *arbitration.set);
    if (JtagSetBreak(next, nullptr) == 0)
    {
        Find(next)->set = true;
        return 0;
    }
    if (JtagSetBreak(record, nullptr) == 0)
    {
        // The address is covered again, for the entry that still wants it: the table says
        // what the probe holds, so the next clear there takes it out.
        Find(next)->set = true;
        LogMessage((ResFormat(TdText::BreakRestoredAfterClear) % LocationText(record)).Str());
    }
    else
    {
        ReportWarning((ResFormat(TdText::BreakNotRestored) % LocationText(record)).Str());
    }
    return 0;
}

// A count other than 1 is reported as an internal error. A data breakpoint is cleared with its
// stored handle, or 0 without an entry. A failed clear returns before ApplyComparators and keeps
// the entry.
int16_t ClearPhysical(const TdBreakRecord& record, uint32_t count)
{
    if (record.location.zone == kIgnoredZone)
        return 0;
    if (count != 1)
        ReportInternalError(__FILE__, __LINE__, "DbtClearPhysicalBreak", "Bad count", count, 0);
    int16_t result = 0;
    if (TdBreakType::IsCode(record.type))
    {
        result = ClearCode(record);
        if (result != 0)
            return result;
    }
    else
    {
        const Entry* entry = Find(record);
        const int16_t cleared = JtagClearBreak(record, entry ? entry->handle : 0);
        if (cleared != 0)
            return cleared;
        Erase(record);
    }
    ApplyComparators(true);
    return 0;
}

std::string KindText(uint32_t type)
{
    switch (type)
    {
    case 0:
        return LoadStr(TdText::UsageCode);
    case 1:
    case 132:
        return LoadStr(TdText::UsageRead);
    case 2:
    case 148:
        return LoadStr(TdText::UsageWrite);
    case 4:
        return LoadStr(TdText::UsageReadWriteShort);
    case 5:
        return LoadStr(TdText::UsageAccess);
    case 100:
        return LoadStr(TdText::UsageHardware);
    case 101:
        return LoadStr(TdText::UsageSoftware);
    case 116:
        return LoadStr(TdText::UsageReadWrite);
    case 150:
        return "Fetch";
    case 152:
        return "Cycles";
    case 164:
    case 166:
    case 168:
        return LoadStr(TdText::UsageDataLog);
    default:
        break;
    }
    if (TdBreakType::IsTrace(type))
        return LoadStr(TdText::UsageTrace);
    return "??";
}

std::string DetailText(const Key& key)
{
    switch (key.type)
    {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 100:
    case 101:
        break;
    default:
        return {};
    }
    const uint32_t start = static_cast<uint32_t>(key.address) & ~1u;
    const TdBreakByte* byte = FindBreakByte(start);
    if (!byte || !byte->IsStart())
        return "???";
    std::string text = LoadStr(byte->length == 2 ? TdText::UsageTwoBytes : TdText::UsageFourBytes);
    const TdEmuTargetInfo* info = TargetInfo();
    if (info && info->driverType == TdDriverType::JLink)
    {
        // A null handle cell is passed as 0. In the answer, bit 1 means software, then bit 0x10
        // flash, and otherwise hardware. Bit 4 adds RAM when bit 2 is set, or ROM when it is not.
        const uint32_t flags =
            JtagGetBreakpointKindAt(key.type, start, byte->handleCell ? *byte->handleCell : 0);
        if (flags & 1)
            text += LoadStr(TdText::UsageProbeSoftware);
        else if (flags & 0x10)
            text += LoadStr(TdText::UsageProbeFlash);
        else
            text += LoadStr(TdText::UsageProbeHardware);
        if (flags & 4)
            text += LoadStr((flags & 2) ? TdText::UsageProbeRam : TdText::UsageProbeRom);
    }
    return text;
}

} // namespace

// Translates in the stack context 0 without lock or test. It answers 0 on success and -1
// otherwise.
int16_t TranslateLocation(DkLocation& location)
{
    return RunGuardedEntry(kTranslateGuard,
                           [&location](TdAccessLock&) -> int16_t
                           { return LocationTranslate(location, GetStackContext(0)) ? 0 : -1; });
}

int16_t DbtSetPhysicalBreak(const TdBreakRecord& record, uint32_t)
{
    return RunGuardedEntry(kSetGuard, [&record](TdAccessLock&) { return SetPhysical(record); });
}

int16_t DbtClearPhysicalBreak(const TdBreakRecord& record, uint32_t count)
{
    return RunGuardedEntry(kClearGuard,
                           [&record, count](TdAccessLock&) { return ClearPhysical(record, count); });
}

// The rows are cleared first and come in table order: zone, then address, then type. Entries
// waiting unset are listed too.
int16_t ListPhysicalBreakUsage(std::vector<TdPhysicalBreakUsage>& rows)
{
    return RunGuardedEntry(kListGuard,
                           [&rows](TdAccessLock&) -> int16_t
                           {
                               rows.clear();
                               for (const auto& [key, entry] : SetBreakTable())
                               {
                                   TdPhysicalBreakUsage row;
                                   row.location = DkLocation{key.zone, key.reserved, key.address};
                                   row.type = key.type;
                                   row.kind = KindText(key.type);
                                   row.detail = DetailText(key);
                                   rows.push_back(row);
                               }
                               return 0;
                           });
}

// A plain copy of the table that takes no guard itself.
std::vector<TdSetBreakEntry> SetBreakTableEntries()
{
    std::vector<TdSetBreakEntry> entries;
    for (const auto& [key, entry] : SetBreakTable())
        entries.push_back(
            {DkLocation{key.zone, key.reserved, key.address}, key.type, entry.handle, entry.set});
    return entries;
}
