#include "driver/TdHwComparators.h"

#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdCortexMDebug.h"
#include "driver/TdCurrentCore.h"
#include "driver/TdDataLogSources.h"
#include "driver/TdDebugSettings.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkUle.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <sstream>
#include <vector>

namespace
{

std::atomic<TdDataLogSources*> dataLogSources{nullptr};

// ---- families ----

enum class Family
{
    MProfile,
    XScale,
    Arm11,
    Other
};

using TdCurrentCore::kXScaleFlags;
constexpr uint32_t kArm11Flags = 0x80101F;
constexpr uint32_t kArm7FamilyFlag = 0x80000;
using TdCurrentCore::kSynthesizableFlag;

using TdCurrentCore::CoreFlags;

Family CoreFamily()
{
    const uint32_t flags = CoreFlags();
    if ((flags & 0x10000) != 0)
        return Family::MProfile;
    if ((flags & kXScaleFlags) == kXScaleFlags)
        return Family::XScale;
    if ((flags & kArm11Flags) == kArm11Flags)
        return Family::Arm11;
    return Family::Other;
}

// ---- request codes ----

struct RequestCodes
{
    uint32_t type;
    uint32_t dwtFunction;
    uint32_t ownerKind;
    uint32_t watchAccess; // 0: none
    uint32_t probeAccess;
};

// Trace types repeat the row of their base offset for each owner.
constexpr RequestCodes kRequestCodes[] = {
    {116, 7, 1, 4, 2},  {132, 5, 1, 2, 3},  {148, 6, 1, 3, 1},    {150, 4, 1, 4, 2},  {152, 0x84, 1, 4, 2},
    {164, 3, 2, 0, 0},  {166, 14, 2, 0, 0}, {168, 15, 2, 0, 0},   {180, 11, 3, 0, 2}, {182, 9, 3, 0, 2},
    {184, 10, 3, 0, 2}, {186, 8, 3, 0, 2},  {188, 0x88, 3, 4, 2}, {196, 11, 4, 0, 2}, {198, 9, 4, 0, 2},
    {200, 10, 4, 0, 2}, {202, 8, 4, 0, 2},  {204, 0x88, 4, 4, 2}, {212, 11, 5, 0, 2}, {214, 9, 5, 0, 2},
    {216, 10, 5, 0, 2}, {218, 8, 5, 0, 2},  {220, 0x88, 5, 4, 2},
};

const RequestCodes* CodesOf(uint32_t type)
{
    for (const RequestCodes& row : kRequestCodes)
        if (row.type == type)
            return &row;
    return nullptr;
}

void LogAt(uint32_t id, uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", address);
    LogMessage((ResFormat(id) % text).Str());
}

std::string HexText(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// The request's name after its first " @ " up to the next blank.
std::string ComparatorText(const std::string& name)
{
    const size_t at = name.find(" @ ");
    if (at == std::string::npos)
        return {};
    const size_t first = at + 3;
    const size_t end = name.find(' ', first);
    return name.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

// ---- the M-profile debug unit ----

using TdCortexMDebug::kDemcr;
constexpr uint32_t kTrcEna = 1u << 24;
constexpr uint32_t kFpCtrl = 0xE0002000;
constexpr uint32_t kDwtCtrl = 0xE0001000;
constexpr uint32_t kDwtCycCnt = 0xE0001004;
constexpr uint32_t kDwtComp0 = 0xE0001020;
constexpr uint32_t kDwtStride = 16;
constexpr uint32_t kMaxDwt = 4;
constexpr uint32_t kMaxCode = 8;
constexpr uint32_t kMaxDwtMaskBits = 15;
constexpr uint32_t kCycleMatch = 0x80;
constexpr uint32_t kEmitRange = 0x20;
constexpr uint32_t kDataVMatch = 0x100;
constexpr uint32_t kFunctionMatched = 1u << 24;
constexpr uint32_t kDataOwner = 1;

struct DebugUnitCaps
{
    bool read = false;
    uint32_t codeComparators = 0;
    uint32_t literalComparators = 0;
    uint32_t dwtComparators = 0;
};

struct DwtTable
{
    std::array<TdDwtEntry, kMaxDwt> entries;
    uint32_t count = 0;
    // Entry 1 is the data-value comparator of a data-match pair.
    bool HasValueComparator() const { return count >= 2 && entries[1].dataMatch && entries[0].dataMatch; }
};

DebugUnitCaps caps;
DwtTable dwt;
std::atomic<int> dataTraceSetting{0};

void TraceOn()
{
    JtagWriteWord(kDemcr, JtagReadWord(kDemcr) | kTrcEna);
}

void ReadDebugUnitCaps()
{
    if (caps.read)
        return;
    TraceOn();
    const uint32_t fpCtrl = JtagReadWord(kFpCtrl);
    const uint32_t dwtCtrl = JtagReadWord(kDwtCtrl);
    caps.codeComparators = (fpCtrl >> 4) & 0xF;
    caps.literalComparators = (fpCtrl >> 8) & 0xF;
    caps.dwtComparators = dwtCtrl >> 28;
    if (caps.dwtComparators > kMaxDwt)
    {
        ReportWarningF(LoadStr(TdText::DwtComparatorsCorrected).c_str(), kMaxDwt);
        caps.dwtComparators = kMaxDwt;
    }
    if (caps.codeComparators == 0 || caps.codeComparators > kMaxCode)
    {
        ReportWarningF(LoadStr(TdText::CodeComparatorsCorrected).c_str(), kMaxCode);
        caps.codeComparators = kMaxCode;
    }
    if (caps.codeComparators + caps.literalComparators > kMaxCode)
        caps.literalComparators = 0;
    caps.read = true;
}

uint32_t FunctionAddress(uint32_t index)
{
    return kDwtComp0 + kDwtStride * index + 8;
}

uint32_t MaskBits(uint32_t mask)
{
    return std::min<uint32_t>(static_cast<uint32_t>(std::countr_zero(mask)), kMaxDwtMaskBits);
}

uint32_t DataSizeCode(uint32_t dataMask)
{
    if (dataMask == 0xFF)
        return 0;
    if (dataMask == 0xFFFF)
        return 1;
    return 2;
}

void AddTraceResource(uint32_t ownerKind, uint32_t comparator, uint32_t options)
{
    switch (ownerKind)
    {
    case 3:
        JtagTraceAddStartResource(comparator, options);
        break;
    case 4:
        JtagTraceAddStopResource(comparator, options);
        break;
    case 5:
        JtagTraceAddFilterResource(comparator, options, false);
        break;
    default:
        break;
    }
}

// The address comparator that a data-match pair's value comparator (entry 1) is linked to: the
// last other entry with a data match.
uint32_t LinkedComparator()
{
    uint32_t linked = 1;
    if (dwt.count > 1 && dwt.entries[1].dataMatch)
        for (uint32_t i = 0; i < dwt.count; ++i)
            if (i != 1 && dwt.entries[i].dataMatch)
                linked = i;
    return linked;
}

void ProgramDwtComparators()
{
    ReadDebugUnitCaps();
    TraceOn();
    JtagTraceClearResources();
    for (uint32_t n = 0; n < caps.dwtComparators; ++n)
        JtagWriteWord(FunctionAddress(n), 0);

    const bool valuePair = dwt.HasValueComparator();
    const uint32_t linked = LinkedComparator();

    for (uint32_t i = 0; i < dwt.count; ++i)
    {
        const TdDwtEntry& entry = dwt.entries[i];
        const uint32_t base = kDwtComp0 + kDwtStride * i;
        JtagWriteWord(base + 8, 0);
        uint32_t value = entry.value;
        if ((entry.function & kCycleMatch) != 0)
            value += JtagReadWord(kDwtCycCnt);
        uint32_t function = entry.function & 0xFF;
        const uint32_t code = entry.function & 0x7F;
        if ((code == 3 || code == 14 || code == 15) && dataTraceSetting.load() == 2)
            function |= kEmitRange;
        if (valuePair && i == 1)
            function = ((linked * 4 + DataSizeCode(entry.addressMask)) << 10) + (entry.function & 0xFF) +
                       kDataVMatch;
        else if (valuePair && i == linked)
            // The address comparator of a data-match pair only qualifies the value comparator:
            // with a function of its own it would also stop on every other value.
            function = 0;
        JtagWriteWord(base, value);
        JtagWriteWord(base + 4, MaskBits(entry.addressMask));
        JtagWriteWord(base + 8, function);
        JtagReadWord(base + 8);
    }
    for (uint32_t i = 0; i < dwt.count; ++i)
    {
        const TdDwtEntry& entry = dwt.entries[i];
        if (i == 1 || !entry.dataMatch)
            AddTraceResource(entry.ownerKind, i, entry.options);
    }
    // A clear moves the last comparator into the freed place: the data log learns which source
    // each comparator now reports for.
    if (TdDataLogSources* sources = dataLogSources.load())
    {
        std::array<int, 4> served{-1, -1, -1, -1};
        for (uint32_t i = 0; i < dwt.count && i < served.size(); ++i)
            if (dwt.entries[i].ownerKind == 2)
                served[i] = dwt.entries[i].dataLogSource;
        sources->MapComparators(served, 0);
    }
}

bool IsCortexM3BeforeRevision2()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info && info->IsCortexM3() && JtagCoreRevision() < 2;
}

struct RequestFields
{
    uint32_t addressMask = 0xFFFFFFFF;
    bool dataMatch = false;
    uint32_t dataValue = 0;
    uint32_t dataMask = 0;
    uint32_t options = 0;
    uint32_t requestedSize = 0;
};

RequestFields FieldsOf(uint32_t type, const TdBreakExtra* extra)
{
    RequestFields fields;
    if (TdBreakType::IsData(type))
    {
        if (const auto* data = dynamic_cast<const TdDataBpRequestInfo*>(extra))
        {
            fields.addressMask = data->addressMask;
            fields.dataMatch = data->dataMatch;
            fields.dataValue = data->dataValue;
            fields.dataMask = data->dataMask;
        }
    }
    else if (TdBreakType::IsDataLog(type))
    {
        if (const auto* log = dynamic_cast<const TdDataLogBpRequestInfo*>(extra))
            fields.addressMask = log->addressMask;
    }
    else if (const auto* trace = dynamic_cast<const TdTraceBpRequestInfo*>(extra))
    {
        fields.addressMask = trace->addressMask;
        fields.dataMatch = trace->dataMatch;
        fields.dataValue = trace->dataValue;
        fields.dataMask = trace->dataMask;
        fields.requestedSize = trace->requestedSize;
        fields.options = (trace->option0 ? 1u : 0u) | (trace->option1 ? 2u : 0u);
    }
    return fields;
}

int16_t SetCortexMDataBreak(uint32_t address, const RequestCodes& codes, const RequestFields& fields,
                            const std::string& name)
{
    ReadDebugUnitCaps();
    if ((codes.type == 166 || codes.type == 168) && IsCortexM3BeforeRevision2())
    {
        LogAt(TdText::DataLogNeedsNewerCore, address);
        return -1;
    }
    const bool cycleCount = (codes.dwtFunction & kCycleMatch) != 0;
    // The DWT ignores at most 15 low address bits; a wider block would silently watch less
    // than was asked for.
    if (!cycleCount && std::countr_zero(fields.addressMask) > static_cast<int>(kMaxDwtMaskBits))
    {
        LogAt(TdText::WatchRangeTooWide, address);
        return -1;
    }
    for (uint32_t i = 0; i < dwt.count; ++i)
    {
        const TdDwtEntry& entry = dwt.entries[i];
        if (!(dwt.HasValueComparator() && i == 1) && entry.function == codes.dwtFunction &&
            entry.ownerKind == codes.ownerKind && entry.value == address)
        {
            LogAt(TdText::ComparatorDuplicate, address);
            return -1;
        }
    }
    if (dwt.count >= caps.dwtComparators || (fields.dataMatch && dwt.count + 1 >= caps.dwtComparators))
    {
        LogAt(TdText::ComparatorNoneFree, address);
        return -1;
    }
    const bool valueTaken = dwt.count >= 2 && dwt.entries[1].dataMatch;
    const bool cycleAtZero = dwt.count >= 1 && (dwt.entries[0].function & kCycleMatch) != 0;
    if (((fields.dataMatch || cycleCount) && valueTaken) || ((fields.dataMatch || cycleCount) && cycleAtZero))
    {
        LogAt(TdText::ComparatorPlacementConflict, address);
        return -1;
    }

    TdDwtEntry entry;
    entry.value = address;
    entry.addressMask = fields.addressMask;
    entry.function = codes.dwtFunction;
    entry.ownerKind = codes.ownerKind;
    entry.options = fields.options;
    entry.dataMatch = fields.dataMatch;
    entry.text = ComparatorText(name);
    if (codes.ownerKind == 2)
    {
        if (TdDataLogSources* sources = dataLogSources.load())
        {
            TdDataLogSourceRecord source;
            source.baseAddress = address;
            source.name = entry.text;
            entry.dataLogSource = sources->AddSource(source, 0);
        }
    }
    const uint32_t at = dwt.count++;
    dwt.entries[at] = entry;
    if (cycleCount || fields.dataMatch)
        std::swap(dwt.entries[0], dwt.entries[at]);
    if (fields.dataMatch)
    {
        TdDwtEntry value;
        value.value = fields.dataValue;
        value.addressMask = fields.dataMask;
        value.function = codes.dwtFunction;
        value.ownerKind = codes.ownerKind;
        value.dataMatch = true;
        value.text = entry.text;
        if (dwt.count > 1)
        {
            dwt.entries[dwt.count] = dwt.entries[1];
            dwt.entries[1] = value;
        }
        else
        {
            dwt.entries[1] = value;
        }
        ++dwt.count;
    }
    ProgramDwtComparators();
    return 0;
}

int16_t ClearCortexMDataBreak(uint32_t address, const RequestCodes& codes)
{
    uint32_t found = dwt.count;
    for (uint32_t i = 0; i < dwt.count && found == dwt.count; ++i)
    {
        const TdDwtEntry& entry = dwt.entries[i];
        if (!(dwt.HasValueComparator() && i == 1) && entry.function == codes.dwtFunction &&
            entry.ownerKind == codes.ownerKind && entry.value == address)
            found = i;
    }
    if (found == dwt.count)
    {
        LogAt(TdText::ComparatorNotFound, address);
        return -1;
    }
    const TdDwtEntry removed = dwt.entries[found];
    if (removed.ownerKind == 2 && removed.dataLogSource >= 0)
        if (TdDataLogSources* sources = dataLogSources.load())
            sources->RemoveSource(removed.dataLogSource, 0);
    if (removed.dataMatch && dwt.count == 2)
    {
        dwt.count = 0;
    }
    else
    {
        dwt.entries[found] = dwt.entries[dwt.count - 1];
        --dwt.count;
        if (removed.dataMatch)
        {
            dwt.entries[1] = dwt.entries[dwt.count - 1];
            --dwt.count;
        }
    }
    for (uint32_t i = dwt.count; i < kMaxDwt; ++i)
        dwt.entries[i] = TdDwtEntry{};
    ProgramDwtComparators();
    return 0;
}

// ---- the ETM comparator table (trace requests on the other cores) ----

constexpr uint32_t kMaxEtmSlots = 16;
constexpr uint32_t kEtmDataMatchAccess = 0x20;

struct EtmEntry
{
    uint32_t address = 0;
    uint32_t addressMask = 0;
    uint32_t requestedSize = 0;
    uint32_t dataValue = 0;
    uint32_t dataMask = 0;
    bool dataMatch = false;
    bool range = false;
    uint32_t access = 0;
    uint32_t ownerKind = 0;
    uint32_t options = 0;

    bool TakesPair() const { return dataMatch || range; }
};

struct EtmTable
{
    std::vector<EtmEntry> entries;
    uint32_t Slots() const
    {
        uint32_t slots = 0;
        for (const EtmEntry& entry : entries)
            slots += entry.TakesPair() ? 2 : 1;
        return slots;
    }
};

EtmTable etm;
uint32_t etmAddressPairs = 0;
uint32_t etmDataComparators = 0;

// The ETM access code of a trace type's base offset.
uint32_t EtmAccess(uint32_t type)
{
    switch ((type - TdBreakType::TraceStart) % 16)
    {
    case 0:
        return 4;
    case 2:
        return 5;
    case 4:
        return 6;
    default:
        return 1;
    }
}

uint32_t MaskBytes(uint32_t mask)
{
    return mask == 0xFFFFFFFF ? 1 : mask == 0xFFFFFFFE ? 2 : 4;
}

// Repeats a byte or halfword into every lane of the word.
uint32_t Lanes(uint32_t value, uint32_t bytes)
{
    if (bytes == 1)
        return (value & 0xFF) * 0x01010101u;
    if (bytes == 2)
        return (value & 0xFFFF) * 0x00010001u;
    return value;
}

void AddEtmResource(const EtmEntry& entry, uint32_t comparator)
{
    switch (entry.ownerKind)
    {
    case 3:
        JtagTraceAddStartResource(comparator, entry.options);
        break;
    case 4:
        JtagTraceAddStopResource(comparator, entry.options);
        break;
    case 5:
        JtagTraceAddFilterResource(comparator, entry.options, entry.TakesPair());
        break;
    default:
        break;
    }
}

void ProgramEtmComparators()
{
    JtagTraceClearResources();
    for (uint32_t i = 0; i < 2 * etmAddressPairs; ++i)
        JtagTraceClearAddressComparator(i);
    for (uint32_t i = 0; i < etmDataComparators; ++i)
        JtagTraceClearDataComparator(i);
    uint32_t next = 0;
    for (const bool pairs : {true, false})
    {
        for (const EtmEntry& entry : etm.entries)
        {
            if (entry.TakesPair() != pairs)
                continue;
            const uint32_t bytes = MaskBytes(entry.addressMask);
            const uint32_t first = next;
            if (!pairs)
            {
                JtagTraceSetAddressComparator(next++, entry.address, entry.access, bytes);
                AddEtmResource(entry, first);
                continue;
            }
            if (entry.dataMatch)
                JtagTraceSetDataComparator(first / 2, Lanes(entry.dataValue, bytes),
                                           Lanes(entry.dataMask, bytes));
            if (entry.range)
            {
                JtagTraceSetAddressComparator(
                    next++, entry.address, entry.access + (entry.dataMatch ? kEtmDataMatchAccess : 0), bytes);
                JtagTraceSetAddressComparator(next++, entry.address + entry.requestedSize, entry.access,
                                              bytes);
            }
            else
            {
                JtagTraceSetAddressComparator(next++, entry.address, entry.access + kEtmDataMatchAccess,
                                              bytes);
                JtagTraceSetAddressComparator(next++, entry.address, entry.access, bytes);
            }
            AddEtmResource(entry, first);
        }
    }
}

int16_t SetEtmTraceBreak(uint32_t address, const RequestCodes& codes, const RequestFields& fields)
{
    const uint32_t mask = fields.addressMask;
    if (mask != 0xFFFFFFFF && mask != 0xFFFFFFFE && mask != 0xFFFFFFFC)
    {
        LogAt(TdText::EtmMaskUnsupported, address);
        return -1;
    }
    EtmEntry entry;
    entry.address = address;
    entry.access = EtmAccess(codes.type);
    entry.addressMask = mask;
    if (entry.access == 1)
        entry.addressMask = IsArmCodeAtUnlessMProfile(address) ? 0xFFFFFFFC : 0xFFFFFFFE;
    entry.requestedSize = fields.requestedSize;
    entry.dataMatch = fields.dataMatch;
    entry.dataValue = fields.dataValue;
    entry.dataMask = fields.dataMask;
    entry.range = codes.ownerKind == 5 && fields.requestedSize > MaskBytes(entry.addressMask);
    entry.ownerKind = codes.ownerKind;
    entry.options = fields.options;
    for (const EtmEntry& held : etm.entries)
        if (held.access == entry.access && held.ownerKind == entry.ownerKind && held.address == address)
        {
            LogAt(TdText::ComparatorDuplicate, address);
            return -1;
        }
    const uint32_t slots = etm.Slots();
    const uint32_t limit = std::min(2 * etmAddressPairs, kMaxEtmSlots);
    const bool noRoom = entry.TakesPair()
                            ? (slots + 1 >= limit || (entry.dataMatch && slots + 1 >= 2 * etmDataComparators))
                            : slots >= limit;
    if (noRoom)
    {
        LogAt(TdText::EtmNoneFree, address);
        return -1;
    }
    etm.entries.push_back(entry);
    ProgramEtmComparators();
    return 0;
}

int16_t ClearEtmTraceBreak(uint32_t address, const RequestCodes& codes)
{
    const uint32_t access = EtmAccess(codes.type);
    const auto found = std::find_if(etm.entries.begin(), etm.entries.end(),
                                    [&](const EtmEntry& entry) {
                                        return entry.access == access && entry.ownerKind == codes.ownerKind &&
                                               entry.address == address;
                                    });
    if (found == etm.entries.end())
    {
        LogAt(TdText::ComparatorNotFound, address);
        return -1;
    }
    etm.entries.erase(found);
    ProgramEtmComparators();
    return 0;
}

// ---- vector catch and the watch units ----

uint32_t vectorCatchMask = 0;
TdWatchpointPair watchUnits;
bool loadedOnce = false;
bool resetOnce = false;

struct WatchImage
{
    uint32_t handles[2] = {};
    std::array<std::array<uint32_t, 6>, 2> sets{};
    uint32_t setCount = 0;
    uint32_t vectorCatch = 0;
    bool valid = false;

    bool SameAs(const WatchImage& other) const
    {
        return valid && setCount == other.setCount && sets == other.sets && vectorCatch == other.vectorCatch;
    }
};

WatchImage lastImage;

uint32_t EnabledBit(int unit)
{
    return unit == 0 ? TdWatchpointSettings::kUnit0Enabled : TdWatchpointSettings::kUnit1Enabled;
}

uint32_t TakenBit(int unit)
{
    return unit == 0 ? TdWatchpointSettings::kUnit0Taken : TdWatchpointSettings::kUnit1Taken;
}

uint32_t& WatchFlags()
{
    return watchUnits.unit[0].flags;
}

int16_t SetWatchUnitBreak(uint32_t address, const RequestCodes& codes, const RequestFields& fields)
{
    int unit = -1;
    if ((WatchFlags() & EnabledBit(0)) == 0)
        unit = 0;
    else if ((WatchFlags() & EnabledBit(1)) == 0)
        unit = 1;
    if (unit < 0)
    {
        LogAt(TdText::ComparatorNoneFree, address);
        return -1;
    }
    WatchFlags() |= EnabledBit(unit) | TakenBit(unit);
    WatchFlags() &= ~(TdWatchpointSettings::kChained | TdWatchpointSettings::kRange);
    TdWatchpointSettings& settings = watchUnits.unit[unit];
    settings.addressValue = address;
    settings.addressMask = fields.addressMask;
    settings.dataValue = fields.dataMatch ? fields.dataValue : 0;
    uint32_t dataMask = fields.dataMatch ? fields.dataMask : 0;
    if (fields.dataMatch && dataMask == 0xFFFFFFFF)
    {
        if (fields.addressMask == 0xFFFFFFFE)
            dataMask = 0xFFFF;
        else if (fields.addressMask == 0xFFFFFFFF)
            dataMask = 0xFF;
    }
    settings.dataMask = dataMask;
    settings.size = 0;
    settings.access = codes.watchAccess;
    settings.external = 0;
    settings.mode = 0;
    settings.addressText = HexText(settings.addressValue);
    settings.addressMaskText = HexText(settings.addressMask);
    settings.dataText = HexText(settings.dataValue);
    settings.dataMaskText = HexText(settings.dataMask);
    return 0;
}

int16_t ClearWatchUnitBreak(uint32_t address, const RequestCodes& codes)
{
    const bool accessMatters = codes.type == 116 || codes.type == 132 || codes.type == 148;
    for (int unit = 0; unit < 2; ++unit)
    {
        const TdWatchpointSettings& settings = watchUnits.unit[unit];
        if ((WatchFlags() & TakenBit(unit)) == 0 || settings.addressValue != address)
            continue;
        if (accessMatters && settings.access != codes.watchAccess)
            continue;
        WatchFlags() &= ~(EnabledBit(unit) | TakenBit(unit));
        return 0;
    }
    return -1;
}

WatchImage BuildWatchImage()
{
    const bool arm7 = (CoreFlags() & kArm7FamilyFlag) != 0;
    const uint32_t flags = WatchFlags();
    uint32_t controlValue[2];
    uint32_t controlMask[2];
    for (int unit = 0; unit < 2; ++unit)
    {
        const TdWatchpointSettings& settings = watchUnits.unit[unit];
        uint32_t value = 0x100;
        uint32_t mask = 0xFFFFFEFF;
        switch (settings.access)
        {
        case 1:
            mask &= ~0x8u;
            break;
        case 2:
            value |= 0x8;
            mask &= ~0x9u;
            break;
        case 3:
            value |= 0x9;
            mask &= ~0x9u;
            break;
        case 4:
            value |= 0x8;
            mask &= ~0x8u;
            break;
        default:
            break;
        }
        if (settings.size >= 1 && settings.size <= 3)
        {
            if (settings.size == 2)
                value |= 0x2;
            else if (settings.size == 3)
                value |= 0x4;
            mask &= ~0x6u;
        }
        if (!arm7 && settings.access == 1)
            mask |= 0x5;
        if (settings.external == 1 || settings.external == 2)
        {
            mask &= ~0x20u;
            if (settings.external == 2)
                value |= 0x20;
        }
        if (settings.mode == 1 || settings.mode == 2)
        {
            mask &= ~0x10u;
            if (settings.mode == 2)
                value |= 0x10;
        }
        controlValue[unit] = value;
        controlMask[unit] = mask;
    }
    if ((flags & TdWatchpointSettings::kChained) != 0)
    {
        controlValue[0] |= 0x40;
        controlMask[0] &= ~0x40u;
        controlValue[1] &= ~0x100u;
    }
    if ((flags & TdWatchpointSettings::kRange) != 0)
    {
        controlMask[0] &= ~0x80u;
        controlValue[1] &= ~0x100u;
    }
    WatchImage image;
    for (int unit = 0; unit < 2; ++unit)
    {
        if ((flags & EnabledBit(unit)) == 0)
            continue;
        const TdWatchpointSettings& settings = watchUnits.unit[unit];
        image.sets[image.setCount++] = {settings.addressValue, ~settings.addressMask, settings.dataValue,
                                        ~settings.dataMask,    controlValue[unit],    controlMask[unit]};
    }
    image.vectorCatch = vectorCatchMask;
    image.valid = true;
    return image;
}

int ApplyArmWatchUnits(bool checkOnly)
{
    WatchImage image = BuildWatchImage();
    if (checkOnly && image.SameAs(lastImage))
        return 0;
    if (checkOnly && JtagIsTargetRunning() && (CoreFlags() & kSynthesizableFlag) == 0 &&
        !JtagHaltIfLeftRunning())
    {
        ReportWarningRes(TdText::WatchUnitsWhileRunning);
        return 1;
    }
    for (uint32_t i = 0; i < 2; ++i)
        if (lastImage.handles[i] != 0)
            JtagClearWatchpoint(lastImage.handles[i]);
    int result = 0;
    for (uint32_t i = 0; i < image.setCount; ++i)
    {
        const auto& set = image.sets[i];
        image.handles[i] = JtagSetWatchpoint(set[0], set[1], set[2], set[3], set[4], set[5]);
        if (image.handles[i] == 0)
        {
            ReportWarningRes(TdText::WatchUnitRefused);
            result = 1;
        }
    }
    if ((CoreFlags() & kArm7FamilyFlag) == 0)
        JtagSetVectorCatch(vectorCatchMask);
    lastImage = image;
    return result;
}

// ---- settings in the host's storage ----

using TdDebugSettings::kDebugStorage;
constexpr const char* kWatchCondKey = "WatchCond";

using TdDebugSettings::DriverSection;

std::string UnitKey(int unit)
{
    return "Watch" + std::to_string(unit);
}

// The fields of a unit in their stored order, one a line (texts never hold a line break).
std::string EncodeUnit(const TdWatchpointSettings& settings)
{
    auto clean = [](std::string text)
    {
        for (char& c : text)
            if (c == '\n' || c == '\r')
                c = ' ';
        return text;
    };
    std::ostringstream out;
    out << settings.addressValue << '\n'
        << clean(settings.addressText) << '\n'
        << settings.addressMask << '\n'
        << clean(settings.addressMaskText) << '\n'
        << settings.dataValue << '\n'
        << clean(settings.dataText) << '\n'
        << settings.dataMask << '\n'
        << clean(settings.dataMaskText) << '\n'
        << settings.size << '\n'
        << settings.access << '\n'
        << settings.external << '\n'
        << settings.mode;
    return out.str();
}

bool DecodeUnit(const std::string& stored, TdWatchpointSettings& settings)
{
    std::vector<std::string> fields;
    std::istringstream in(stored);
    for (std::string line; std::getline(in, line);)
        fields.push_back(line);
    if (fields.size() != 12)
        return false;
    try
    {
        auto number = [](const std::string& text) { return static_cast<uint32_t>(std::stoul(text)); };
        TdWatchpointSettings read;
        read.addressValue = number(fields[0]);
        read.addressText = fields[1];
        read.addressMask = number(fields[2]);
        read.addressMaskText = fields[3];
        read.dataValue = number(fields[4]);
        read.dataText = fields[5];
        read.dataMask = number(fields[6]);
        read.dataMaskText = fields[7];
        read.size = number(fields[8]);
        read.access = number(fields[9]);
        read.external = number(fields[10]);
        read.mode = number(fields[11]);
        read.flags = settings.flags;
        settings = read;
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

void LoadWatchpointSettings()
{
    const UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kDebugStorage);
    const std::string section = DriverSection();
    uint32_t cond = 0;
    if (storage)
        storage->Load(section, kWatchCondKey, cond);
    const bool arm7 = (CoreFlags() & kArm7FamilyFlag) != 0;
    for (int unit = 0; unit < 2; ++unit)
    {
        TdWatchpointSettings& settings = watchUnits.unit[unit];
        settings = TdWatchpointSettings{};
        std::string stored;
        if (storage && storage->Load(section, UnitKey(unit), stored))
            DecodeUnit(stored, settings);
        auto fill = [](std::string& text, uint32_t value)
        {
            if (text.empty())
                text = HexText(value);
        };
        fill(settings.addressText, settings.addressValue);
        fill(settings.addressMaskText, settings.addressMask);
        fill(settings.dataText, settings.dataValue);
        fill(settings.dataMaskText, settings.dataMask);
        if (settings.access == 0 && !arm7)
            settings.access = 4;
    }
    WatchFlags() = cond & 0xF;
}

void SaveWatchpointSettings(int unit)
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kDebugStorage);
    if (!storage)
        return;
    const std::string section = DriverSection();
    if (unit == 0)
    {
        uint32_t cond = WatchFlags();
        if ((cond & TdWatchpointSettings::kUnit0Taken) != 0)
            cond &= ~TdWatchpointSettings::kUnit0Enabled;
        if ((cond & TdWatchpointSettings::kUnit1Taken) != 0)
            cond &= ~TdWatchpointSettings::kUnit1Enabled;
        storage->Store(section, kWatchCondKey, cond & 0xF);
    }
    storage->Store(section, UnitKey(unit), EncodeUnit(watchUnits.unit[unit]));
}

// The first location in zone 0 of a location expression.
bool ResolveText(const std::string& text, uint32_t& value)
{
    const DkContext context = GetStackContext(0);
    const DkUle expression = DkUle::ParseInContext(text, false, context.GetHandle(), 0, nullptr);
    if (expression.GetHandle() == 0)
        return false;
    for (const DkLocation& location : expression.Resolve(0))
        if (location.zone == 0)
        {
            value = static_cast<uint32_t>(location.address);
            return true;
        }
    return false;
}

void LoadAndResolveWatchpoints()
{
    LoadWatchpointSettings();
    for (int unit = 0; unit < 2; ++unit)
    {
        if ((WatchFlags() & EnabledBit(unit)) == 0)
            continue;
        TdWatchpointSettings& settings = watchUnits.unit[unit];
        const std::pair<std::string*, uint32_t*> fields[] = {
            {&settings.addressText, &settings.addressValue},
            {&settings.addressMaskText, &settings.addressMask},
            {&settings.dataText, &settings.dataValue},
            {&settings.dataMaskText, &settings.dataMask}};
        for (const auto& [text, value] : fields)
        {
            if (text->empty())
            {
                *text = HexText(*value);
                continue;
            }
            if (!ResolveText(*text, *value))
            {
                UxMessageBox(
                    LoadStr(unit == 0 ? TdText::WatchUnit0Unresolved : TdText::WatchUnit1Unresolved).c_str(),
                    0, nullptr);
                WatchFlags() &= ~EnabledBit(unit);
                break;
            }
        }
    }
}

} // namespace

void SetDataLogSources(TdDataLogSources* sources)
{
    dataLogSources.store(sources);
}

TdDataLogSources* DataLogSources()
{
    return dataLogSources.load();
}

int16_t SetDataBreak(uint32_t address, uint32_t type, const TdBreakExtra* extra, uint32_t& handle,
                     const std::string& text)
{
    const RequestCodes* codes = CodesOf(type);
    if (!codes)
        return -1;
    const RequestFields fields = FieldsOf(type, extra);
    switch (CoreFamily())
    {
    case Family::MProfile:
        return SetCortexMDataBreak(address, *codes, fields, text);
    case Family::XScale:
    case Family::Arm11:
        handle = JtagSetWatchpoint(address, fields.addressMask, 0, 0, codes->probeAccess, 255);
        return handle == 0 ? -1 : 0;
    case Family::Other:
        if (TdBreakType::IsTrace(type) && codes->watchAccess == 0)
            return SetEtmTraceBreak(address, *codes, fields);
        if (TdBreakType::IsDataLog(type))
            return -1;
        return SetWatchUnitBreak(address, *codes, fields);
    }
    return -1;
}

int16_t ClearDataBreak(uint32_t address, uint32_t type, uint32_t handle)
{
    const RequestCodes* codes = CodesOf(type);
    if (!codes)
        return -1;
    switch (CoreFamily())
    {
    case Family::MProfile:
        return ClearCortexMDataBreak(address, *codes);
    case Family::XScale:
    case Family::Arm11:
        return JtagClearWatchpoint(handle);
    case Family::Other:
        if (TdBreakType::IsTrace(type) && codes->watchAccess == 0)
            return ClearEtmTraceBreak(address, *codes);
        return ClearWatchUnitBreak(address, *codes);
    }
    return -1;
}

int ApplyComparators(bool checkOnly)
{
    switch (CoreFamily())
    {
    case Family::MProfile:
        JtagSetVectorCatch(vectorCatchMask);
        if (!checkOnly)
            ProgramDwtComparators();
        return 0;
    case Family::Arm11:
        JtagSetVectorCatch(vectorCatchMask);
        return 0;
    case Family::XScale:
        return 0;
    case Family::Other:
        return ApplyArmWatchUnits(checkOnly);
    }
    return 0;
}

void ResetComparators()
{
    switch (CoreFamily())
    {
    case Family::MProfile:
        ReadDebugUnitCaps();
        TraceOn();
        JtagSetVectorCatch(0);
        for (uint32_t n = 0; n < caps.dwtComparators; ++n)
            JtagWriteWord(FunctionAddress(n), 0);
        break;
    case Family::Arm11:
        JtagSetVectorCatch(0);
        break;
    default:
        break;
    }
}

std::vector<std::pair<uint32_t, uint32_t>> MatchedDataComparators()
{
    std::vector<std::pair<uint32_t, uint32_t>> matched;
    if (CoreFamily() != Family::MProfile)
        return matched;
    // The value comparator of a data-match pair is the one that matches; the pair's address
    // comparator names the breakpoint.
    const uint32_t linked = LinkedComparator();
    for (uint32_t i = 0; i < dwt.count; ++i)
    {
        if ((JtagReadWord(FunctionAddress(i)) & kFunctionMatched) == 0)
            continue;
        const TdDwtEntry& entry = dwt.entries[dwt.HasValueComparator() && i == 1 ? linked : i];
        // Data-log and trace comparators never stop the core.
        if (entry.ownerKind != kDataOwner)
            continue;
        for (const RequestCodes& row : kRequestCodes)
            if (row.ownerKind == kDataOwner && row.dwtFunction == entry.function &&
                std::find(matched.begin(), matched.end(), std::make_pair(entry.value, row.type)) ==
                    matched.end())
                matched.emplace_back(entry.value, row.type);
    }
    return matched;
}

uint32_t GetVectorCatchMask()
{
    return vectorCatchMask;
}

void SetVectorCatchMask(uint32_t mask)
{
    vectorCatchMask = mask;
}

int ResolveWatchpointLocation(const std::string& text, uint32_t& value)
{
    if (text.empty())
        return 2;
    return ResolveText(text, value) ? 0 : 1;
}

void GetWatchpointSettings(TdWatchpointPair& settings)
{
    settings = watchUnits;
}

void SetWatchpointSettings(const TdWatchpointPair& settings)
{
    watchUnits = settings;
}

int CheckWatchpointResources(const TdWatchpointPair& settings, std::string& message)
{
    const uint32_t flags = settings.unit[0].flags;
    const uint32_t taken =
        WatchFlags() & (TdWatchpointSettings::kUnit0Taken | TdWatchpointSettings::kUnit1Taken);
    for (int unit = 0; unit < 2; ++unit)
    {
        const TdWatchpointSettings& one = settings.unit[unit];
        if ((flags & EnabledBit(unit)) == 0)
            continue;
        if ((taken & TakenBit(unit)) != 0)
        {
            message = (ResFormat(TdText::WatchUnitTakenByBreak) % unit).Str();
            return 1;
        }
        if (one.size > 3 || one.access > 4 || one.external > 2 || one.mode > 2)
        {
            message = (ResFormat(TdText::WatchUnitSettingInvalid) % unit).Str();
            return 1;
        }
    }
    const uint32_t both = TdWatchpointSettings::kUnit0Enabled | TdWatchpointSettings::kUnit1Enabled;
    if ((flags & (TdWatchpointSettings::kChained | TdWatchpointSettings::kRange)) != 0 &&
        (flags & both) != both)
    {
        message = LoadStr(TdText::WatchUnitsPairNeedsBoth);
        return 1;
    }
    message.clear();
    return 0;
}

void LoadWatchpointsOnce()
{
    if (loadedOnce)
        return;
    loadedOnce = true;
    const TdEmuTargetInfo* info = TargetInfo();
    if (info && info->catchExceptions != 0)
        vectorCatchMask = info->catchExceptions;
    if (CoreFamily() == Family::Other)
        LoadAndResolveWatchpoints();
}

void ResetWatchpointsOnce()
{
    if (resetOnce)
        return;
    resetOnce = true;
    vectorCatchMask = 0;
    if (CoreFamily() == Family::Other)
    {
        WatchFlags() = 0;
        watchUnits.unit[1].flags = 0;
    }
}

void SaveAllWatchpointSettings()
{
    if (CoreFamily() != Family::Other)
        return;
    SaveWatchpointSettings(0);
    SaveWatchpointSettings(1);
}

void SetEtmComparatorLimits(uint32_t addressPairs, uint32_t dataComparators)
{
    etmAddressPairs = addressPairs;
    etmDataComparators = dataComparators;
}

uint32_t EtmComparatorSlots()
{
    return etm.Slots();
}

void SetDwtDataTraceSetting(int setting)
{
    dataTraceSetting.store(setting);
}

uint32_t DwtEntryCount()
{
    return dwt.count;
}

const TdDwtEntry& DwtEntry(uint32_t index)
{
    return dwt.entries.at(index);
}

uint32_t DwtComparatorCount()
{
    return caps.dwtComparators;
}

uint32_t FpbCodeComparatorCount()
{
    return caps.codeComparators;
}
