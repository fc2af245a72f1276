#include "driver/TdBreakPointSupportDH01.h"

#include "driver/ReportInternalError.h"
#include "driver/TdBreakRecord.h"
#include "driver/TdCurrentCore.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEmulDriver.h"
#include "driver/TdJTagBreakPoints.h"
#include "driver/TdJtagFacade.h"
#include "kernelapi/DkKernelWrappers.h"
#include "kernelapi/DkSymbolLookup.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

void InstallDetectionBreakpointMaker();

namespace
{

constexpr uint32_t kBuckets = 4096;
constexpr uint32_t kBatchSize = 200;
using TdCurrentCore::kXScaleFlags;

// One node serves both lists, so that removed nodes of either list can be recycled through
// one spare chain.
struct Node
{
    Node* next = nullptr;
    TdBreakByte byte;
    TdBreakRequestState request;
};

class BreakList
{
public:
    explicit BreakList(Node*& spare) : spare_(spare) { heads_.fill(nullptr); }
    ~BreakList() { FreeAll(); }
    BreakList(const BreakList&) = delete;
    BreakList& operator=(const BreakList&) = delete;

    Node* Find(uint32_t address, uint32_t (*key)(const Node&)) const
    {
        for (Node* node = heads_[address & (kBuckets - 1)]; node; node = node->next)
        {
            if (key(*node) == address)
                return node;
            if (key(*node) > address)
                break;
        }
        return nullptr;
    }
    // Inserts in ascending address order; an address already present is an internal error.
    Node& Add(uint32_t address, uint32_t (*key)(const Node&))
    {
        Node** link = &heads_[address & (kBuckets - 1)];
        while (*link && key(**link) < address)
            link = &(*link)->next;
        if (*link && key(**link) == address)
            ReportInternalError(__FILE__, __LINE__, "addNewListElement", "Overlapping break allocation",
                                address, 0);
        Node* node = spare_;
        if (node)
            spare_ = node->next;
        else
            node = new Node;
        *node = Node{};
        node->next = *link;
        *link = node;
        return *node;
    }
    void Remove(uint32_t address, uint32_t (*key)(const Node&))
    {
        Node** link = &heads_[address & (kBuckets - 1)];
        while (*link && key(**link) < address)
            link = &(*link)->next;
        if (!*link || key(**link) != address)
            ReportInternalError(__FILE__, __LINE__, "removeListElement", "Breakpoint not found", address, 0);
        Node* node = *link;
        *link = node->next;
        node->byte.handleCell.reset();
        node->next = spare_;
        spare_ = node;
    }
    template <typename F> void ForEach(F&& visit) const
    {
        for (Node* head : heads_)
            for (Node* node = head; node; node = node->next)
                visit(*node);
    }
    void FreeAll()
    {
        for (Node*& head : heads_)
        {
            while (head)
            {
                Node* next = head->next;
                delete head;
                head = next;
            }
        }
    }

private:
    std::array<Node*, kBuckets> heads_;
    Node*& spare_;
};

uint32_t ByteKey(const Node& node)
{
    return node.byte.address;
}
uint32_t RequestKey(const Node& node)
{
    return node.request.address;
}

struct Lists
{
    Node* spare = nullptr;
    BreakList bytes{spare};
    BreakList requests{spare};
    ~Lists() { FreeSpare(); }
    void FreeSpare()
    {
        while (spare)
        {
            Node* next = spare->next;
            delete spare;
            spare = next;
        }
    }
};

Lists& TheLists()
{
    static Lists lists;
    return lists;
}

TdBreakConfig config;
bool overlapHeaderWritten = false;
bool flushRecursionMarker = false;

class ListsForWriteHook : public TdPlantedBreakpoints
{
public:
    bool IsPlanted(uint64_t address) override
    {
        return address <= 0xFFFFFFFF && CountPlacedBreakBytes(static_cast<uint32_t>(address), 1) != 0;
    }
    void ForceTemporary(uint64_t address) override
    {
        forceTmpBreakpoint_DH01(static_cast<uint32_t>(address), 0);
    }
};

ListsForWriteHook writeHookView;

using TdCurrentCore::IsMProfileCore;

bool IsXScaleCore()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info && (info->coreFlags & kXScaleFlags) == kXScaleFlags;
}

TdBreakRecord ConfiguredRequest(uint32_t address)
{
    TdBreakRecord record;
    record.location.zone = config.zone;
    record.location.address = address;
    record.type = config.type;
    return record;
}

std::string Hex4(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04lX", static_cast<unsigned long>(value));
    return text;
}

// Hands a batch on and empties it.
void HandOn(std::vector<TdBreakRecord>& batch, bool setPass, int kind)
{
    if (batch.empty())
        return;
    const uint32_t count = static_cast<uint32_t>(batch.size());
    if (setPass)
        JtagSetTargetBreak(batch.data(), count, kind);
    else
        JtagClearTargetBreak(batch.data(), count, kind);
    batch.clear();
}

bool HasCodeSymbolAt(uint32_t address)
{
    const DkLocation at{0, 0, address};
    for (const DkSymbol& symbol : GetSymbolsAtLocation(at))
        if (symbol.IsCodeSymbol())
            return true;
    return false;
}

} // namespace

int initBreaks_DH01(const TdBreakConfig& newConfig)
{
    if (newConfig.granule < 1 || newConfig.granule > 16)
        ReportInternalError(__FILE__, __LINE__, "initBreaks_DH01", "Invalid break size",
                            static_cast<unsigned long>(static_cast<long>(newConfig.granule)), 0);
    config = newConfig;
    return 0;
}

void InitDriverBreaks()
{
    initBreaks_DH01(TdBreakConfig{2, 0, 0});
    SetPlantedBreakpoints(&writeHookView);
    InstallDetectionBreakpointMaker();
}

const TdBreakConfig& BreakConfig()
{
    return config;
}

TdBreakByte* FindBreakByte(uint32_t address)
{
    Node* node = TheLists().bytes.Find(address, ByteKey);
    return node ? &node->byte : nullptr;
}

TdBreakRequestState* FindBreakRequest(uint32_t address)
{
    Node* node = TheLists().requests.Find(address, RequestKey);
    return node ? &node->request : nullptr;
}

TdBreakByte& AddBreakByte(uint32_t address, uint16_t length, uint8_t offset, bool pending, uint8_t formMarks)
{
    Node& node = TheLists().bytes.Add(address, ByteKey);
    node.byte.address = address;
    node.byte.length = length;
    node.byte.offset = offset;
    node.byte.pending = pending;
    node.byte.formMarks = formMarks;
    return node.byte;
}

TdBreakRequestState& AddBreakRequest(uint32_t address, uint8_t stateByte)
{
    Node& node = TheLists().requests.Add(address, RequestKey);
    node.request.address = address;
    node.request.stateByte = stateByte;
    return node.request;
}

void RemoveBreakByte(uint32_t address)
{
    TheLists().bytes.Remove(address, ByteKey);
}

void RemoveBreakRequest(uint32_t address)
{
    TheLists().requests.Remove(address, RequestKey);
}

bool breakpointOverlap(uint32_t address, int mode, uint32_t& start)
{
    std::string line;
    bool overlapped = false;
    std::vector<uint32_t> starts;
    for (int16_t e = 0; e < config.granule; ++e)
    {
        const uint32_t at = address + static_cast<uint32_t>(e);
        const TdBreakByte* byte = FindBreakByte(at);
        if (!byte)
            continue;
        if (byte->IsStart() && e == 0)
        {
            if (mode == kOverlapForGo)
            {
                start = address;
                return true;
            }
            ReportInternalError(__FILE__, __LINE__, "breakpointOverlap - DH01", "Tried to set BP twice",
                                address, 0);
        }
        const uint32_t covering = at - byte->offset;
        if (!overlapped)
        {
            if (mode == kOverlapForGo && covering > address)
                return false;
            line = " " + Hex4(address) + LoadStr(TdText::BreakOverlapsAt) + Hex4(covering) + " ()";
            start = covering;
            overlapped = true;
            starts.push_back(covering);
        }
        else if (std::find(starts.begin(), starts.end(), covering) == starts.end())
        {
            line += LoadStr(TdText::BreakOverlapsAnd) + Hex4(covering) + " ()";
            starts.push_back(covering);
        }
    }
    if (overlapped && mode == kOverlapForSet)
    {
        if (!overlapHeaderWritten)
        {
            overlapHeaderWritten = true;
            LogMessageRes(TdText::BreakOverlapHeader);
        }
        LogMessage(line + "\n");
    }
    return overlapped;
}

uint32_t CountPlacedBreakBytes(uint32_t address, uint32_t length)
{
    uint32_t placed = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        const TdBreakByte* byte = FindBreakByte(address + i);
        if (byte && !byte->pending)
            ++placed;
    }
    return placed;
}

int forceTmpBreakpoint_DH01(uint32_t address, int)
{
    const TdBreakByte* byte = FindBreakByte(address);
    if (!byte)
        return 0;
    const bool isStart = byte->IsStart();
    const uint32_t start = address - byte->offset;
    TdBreakRecord request = ConfiguredRequest(start);
    const TdBreakRequestState* entry = FindBreakRequest(start);
    if (entry && !entry->HasSetMark())
        ReportInternalError(__FILE__, __LINE__, "forceTmpBreakpoint_DH01 - DH01",
                            isStart ? "Not cleared TMP bp found 1" : "Not cleared TMP bp found 2", start, 0);
    JtagClearTargetBreak(&request, 1, entry ? kTargetBreakFlush : kTargetBreakLift);
    return 0;
}

bool flushLockedBreaks_DH01(int mode)
{
    flushRecursionMarker = false;
    bool interrupted = false;
    for (const bool setPass : {false, true})
    {
        std::vector<TdBreakRecord> batch;
        batch.reserve(kBatchSize);
        // The entries are collected before any is handed on: handing on changes the lists.
        std::vector<uint32_t> chosen;
        TheLists().requests.ForEach(
            [&](const Node& node)
            {
                const TdBreakRequestState& entry = node.request;
                bool inSetPass = false;
                switch (entry.State())
                {
                case TdBreakRequestState::kBytesCreated:
                case TdBreakRequestState::kPlaced:
                    interrupted = true;
                    inSetPass = !entry.HasSetMark();
                    break;
                case TdBreakRequestState::kRemoving:
                    interrupted = true;
                    inSetPass = entry.HasLiftMark() && mode == kFlushFull;
                    break;
                case TdBreakRequestState::kLifted:
                    if (mode != kFlushFull)
                        return;
                    inSetPass = true;
                    break;
                default:
                    ReportInternalError(__FILE__, __LINE__, "flushLockedBreaks_DH01", "unknown state",
                                        entry.stateByte, 0);
                }
                if (inSetPass == setPass)
                    chosen.push_back(entry.address);
            });
        for (const uint32_t address : chosen)
        {
            if (batch.size() == kBatchSize)
                HandOn(batch, setPass, kTargetBreakFlush);
            batch.push_back(ConfiguredRequest(address));
        }
        HandOn(batch, setPass, kTargetBreakFlush);
    }
    if (flushRecursionMarker)
        ReportInternalError(__FILE__, __LINE__, "flushLockedBreaks_DH01", "Recursive leave detected", 0, 0);
    flushRecursionMarker = true;
    return interrupted;
}

void PrepareStepAtPc(uint32_t pc)
{
    flushLockedBreaks_DH01(kFlushKeepLifted);
    forceTmpBreakpoint_DH01(pc, 0);
}

std::vector<uint32_t> SoftwareBreakStarts()
{
    std::vector<uint32_t> starts;
    TheLists().bytes.ForEach(
        [&](const Node& node)
        {
            const TdBreakByte& byte = node.byte;
            if (byte.IsStart() && (byte.methodMarks & TdBreakByte::kSoftware) != 0)
                starts.push_back(byte.address);
        });
    return starts;
}

bool ReplantVanishedBreaks()
{
    std::vector<uint32_t> vanished = SoftwareBreakStarts();
    std::erase_if(vanished, [](uint32_t address) { return IsBreakpointInstructionAt(address); });
    std::vector<TdBreakRecord> batch;
    for (const uint32_t address : vanished)
    {
        if (batch.size() == kBatchSize)
            HandOn(batch, false, kTargetBreakRedetect);
        batch.push_back(ConfiguredRequest(address));
    }
    HandOn(batch, false, kTargetBreakRedetect);
    return !vanished.empty();
}

bool RestoreSoftwareBreakpoints()
{
    flushLockedBreaks_DH01(kFlushFull);
    const bool anyVanished = ReplantVanishedBreaks();
    flushLockedBreaks_DH01(kFlushFull);
    LogMessageRes(TdText::SoftwareBreakpointsRestored);
    return anyVanished;
}

bool AnyBreakpointsLeft()
{
    bool any = false;
    TheLists().bytes.ForEach([&any](const Node& node) { any = any || node.byte.IsStart(); });
    return any;
}

void FreeBreakTables()
{
    Lists& lists = TheLists();
    lists.bytes.FreeAll();
    lists.requests.FreeAll();
    lists.FreeSpare();
}

TdBreakInstruction GetBreakpointInstruction(uint32_t address)
{
    const TdEmuTargetInfo* info = TargetInfo();
    const bool bigEndian = info && info->instructionsBigEndian;
    TdBreakInstruction instruction;
    auto put = [&](std::initializer_list<uint8_t> littleEndian)
    {
        instruction.length = static_cast<uint32_t>(littleEndian.size());
        std::copy(littleEndian.begin(), littleEndian.end(), instruction.bytes);
        if (bigEndian)
            std::reverse(instruction.bytes, instruction.bytes + instruction.length);
    };
    if (IsMProfileCore())
        put({0x00, 0xBE});
    else if (IsXScaleCore())
        IsArmCodeAt(address) ? put({0x70, 0x00, 0x20, 0xE1}) : put({0x00, 0xBE});
    else
        IsArmCodeAt(address) ? put({0xEE, 0xDE, 0xEE, 0xDE}) : put({0xEE, 0xDE});
    return instruction;
}

bool IsBreakpointInstructionAt(uint32_t address)
{
    const bool wide = !IsMProfileCore() && IsArmCodeAt(address);
    const uint32_t start = wide ? address : address & ~1u;
    const TdBreakInstruction expected = GetBreakpointInstruction(start);
    uint8_t found[4] = {};
    if (JtagReadRawMemory(start, expected.length, found) != 0)
        return false;
    return std::memcmp(found, expected.bytes, expected.length) == 0;
}

bool IsArmCodeAt(uint32_t address)
{
    const uint32_t base = address & ~1u;
    const TdEmuTargetInfo* info = TargetInfo();
    if (info && info->seenCode11)
        return false;
    switch (GetInstructionClass(DkLocation{0, 0, base}))
    {
    case 1:
    case 3:
        return true;
    case 2:
    case 4:
        return false;
    default:
        break;
    }
    if (base < 0x20)
        return true;
    if ((base & 2) != 0)
        return false;
    const uint32_t lowest = (base > 2000 ? base - 2000 : 0) + 1;
    for (uint32_t u = base + 1; u >= lowest; --u)
    {
        if (!HasCodeSymbolAt(u))
            continue;
        if ((u & 1) != 0)
            return false;
        if ((u & 2) == 0)
            return true;
    }
    const uint64_t limit = std::min<uint64_t>(uint64_t{base} + 2000, 0xFFFFFFFE);
    for (uint64_t k = 0; uint64_t{base} + 3 + 2 * k < limit; ++k)
    {
        const uint32_t odd = static_cast<uint32_t>(base + 3 + 2 * k);
        if (HasCodeSymbolAt(odd))
            return false;
        const uint32_t even = odd - 1;
        if ((even & 2) == 0 && HasCodeSymbolAt(even))
            return true;
    }
    return !IsCpuInThumbState();
}

bool IsArmCodeAtUnlessMProfile(uint32_t address)
{
    return !IsMProfileCore() && IsArmCodeAt(address);
}

bool IsCpuInThumbState()
{
    constexpr uint32_t kCpsr = 164;
    constexpr uint32_t kThumbBit = 1u << 5;
    if (JtagIsTargetRunning())
        return IsMProfileCore();
    if (IsMProfileCore())
        return true;
    return (JtagReadRegister(kCpsr) & kThumbBit) != 0;
}
