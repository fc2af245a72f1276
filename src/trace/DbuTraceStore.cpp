#include "trace/DbuTraceStore.h"

#include "disasm/DbuInstrInfo.h"
#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkLog.h"
#include "norfra/UxProgressBar.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceTexts.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace
{

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr uint32_t kMaxLineIndex = 99;

struct InstrLines
{
    uint32_t source = 0;
    uint32_t instruction = 0;
    const std::vector<std::string>* lines = nullptr;
    std::shared_ptr<const void> pin; // keeps the lines alive

    // The text of an instruction-information line; the last one is the disassembly.
    const std::string* Instruction(uint32_t k) const
    {
        return lines && k < instruction ? &(*lines)[source + k] : nullptr;
    }
    const std::string* Source(uint32_t k) const { return lines && k < source ? &(*lines)[k] : nullptr; }
    const std::string* Last() const { return instruction ? Instruction(instruction - 1) : nullptr; }
};

InstrLines Lookup(DbuInstrInfo& info, uint32_t pc)
{
    DbuInstrText text;
    info.GetText(pc, text);
    return {text.sourceLines, text.disassemblyLines, text.lines, std::move(text.pin)};
}

// Whether an item starts a trace segment: the first item of a fragment that does not go on
// from the one before.
bool StartsSegment(const DbuTraceDataProviderFragment& fragment, uint64_t item)
{
    return item == 0 && !fragment.ContinuesPrevious();
}

} // namespace

uint64_t DbuTraceFragmentRecord::Items() const
{
    return static_cast<uint64_t>(fragment->GetItemCount());
}

DbuTraceStore::DbuTraceStore(DbuTraceDataProvider2& provider, DkZoneId zone)
    : DbuTraceStore(provider, zone, GetInstrInfo())
{
}

DbuTraceStore::DbuTraceStore(DbuTraceDataProvider2& provider, DkZoneId zone, DbuInstrInfo& info)
    : provider_(provider), info_(info), zone_(zone)
{
}

DbuTraceStore::~DbuTraceStore() = default;

void DbuTraceStore::SetColumns(int32_t count, int32_t instructionColumn,
                               const DbuTraceDisplayOptions& options)
{
    GeThread::Lock lock(lock_);
    columnCount_ = count;
    instructionColumn_ = instructionColumn;
    displayOptions_ = options;
    const uint16_t context[4] = {options.showZonePrefix, options.reserved, options.instructionOption, 0};
    info_.SetDisassemblyOptions(context);
}

// --- appending and dropping

bool DbuTraceStore::Admit(const DbuTraceDataProviderFragment& fragment)
{
    // A line names its item in 16 bits: a larger fragment cannot be shown and is refused.
    if (fragment.GetItemCount() <= DbuTraceDataProviderFragment::kMaxItems)
        return true;
    if (!dataLostReported_)
    {
        LogWarning(TraceText::kDataLost);
        dataLostReported_ = true;
    }
    return false;
}

DbuTraceFragmentRecord& DbuTraceStore::AddRecord(std::unique_ptr<DbuTraceDataProviderFragment> fragment)
{
    auto record = std::make_unique<Record>();
    const Record* previous = records_.empty() ? nullptr : records_.back().get();
    const uint64_t items = static_cast<uint64_t>(fragment->GetItemCount());
    record->cumItems = (previous ? previous->cumItems : 0) + items;
    fragment->SetFirstItem(record->cumItems - items);
    record->fragment = std::move(fragment);
    BuildLines(*record);
    record->cumLines = (previous ? previous->cumLines : 0) + record->lineKinds.size();
    record->cumFunctionLines = previous ? previous->cumFunctionLines : 0;
    lineCount_ += record->lineKinds.size();
    records_.push_back(std::move(record));
    return *records_.back();
}

void DbuTraceStore::Append(std::unique_ptr<DbuTraceDataProviderFragment> fragment)
{
    GeThread::Lock lock(lock_);
    if (!Admit(*fragment))
        return;
    const int32_t items = fragment->GetItemCount();
    AddRecord(std::move(fragment));
    itemCount_ += items;
    DropOldest(false);
}

void DbuTraceStore::Append(std::unique_ptr<DbuTraceDataProviderFragment> fragment,
                           const Dbu::Trace::RawBatch& records)
{
    GeThread::Lock lock(lock_);
    if (!Admit(*fragment))
        return;
    const int32_t items = fragment->GetItemCount();
    Record& record = AddRecord(std::move(fragment));
    for (const Dbu::Trace::Raw& raw : records)
    {
        const bool opensLine = raw.kind == Dbu::Trace::kRawCall || raw.kind == Dbu::Trace::kRawInterrupt ||
                               raw.kind == Dbu::Trace::kRawPostReturn;
        // A record that names an item outside the fragment has nothing to show.
        if (!opensLine || raw.item >= static_cast<uint32_t>(items))
            continue;
        record.functionLines.push_back({raw.item, raw.depth});
        record.minDepth = std::min<int32_t>(record.minDepth, raw.depth);
        record.maxDepth = std::max<int32_t>(record.maxDepth, raw.depth);
    }
    record.cumFunctionLines += record.functionLines.size();
    functionLineCount_ += record.functionLines.size();
    ++depthCounts_[record.minDepth];
    itemCount_ += items;
    DropOldest(true);
}

void DbuTraceStore::DropOldest(bool withBookkeeping)
{
    uint64_t droppedItems = 0;
    uint64_t droppedLines = 0;
    uint64_t droppedFunctionLines = 0;
    while (records_.size() > 1 && itemCount_ > provider_.GetMaxItems())
    {
        const Record& oldest = *records_.front();
        const uint64_t items = oldest.Items();
        itemCount_ -= static_cast<int32_t>(items);
        droppedItems += items;
        droppedLines += oldest.lineKinds.size();
        droppedFunctionLines += oldest.functionLines.size();
        if (withBookkeeping)
            if (auto found = depthCounts_.find(oldest.minDepth);
                found != depthCounts_.end() && --found->second <= 0)
                depthCounts_.erase(found);
        records_.erase(records_.begin());
    }
    itemsDropped_ += droppedItems;
    linesDropped_ += droppedLines;
    lineCount_ -= droppedLines;
    functionLinesDropped_ += droppedFunctionLines;
    functionLineCount_ -= droppedFunctionLines;
    if (droppedItems % 2 != 0)
        stripeParity_ = !stripeParity_;
    if (!withBookkeeping)
        return;
    depthOffset_ = depthCounts_.empty() ? 0 : -depthCounts_.begin()->first;
    discardedSinceReset_ += static_cast<int64_t>(droppedItems);
    discardedTotal_ += static_cast<int64_t>(droppedItems);
}

void DbuTraceStore::BuildLines(Record& record)
{
    const DbuTraceDataProviderFragment& fragment = *record.fragment;
    const int32_t items = fragment.GetItemCount();
    record.lineKinds.clear();
    record.lineItems.clear();
    record.lineKinds.reserve(static_cast<size_t>(items));
    record.lineItems.reserve(static_cast<size_t>(items));
    const auto add = [&](uint8_t kind, int32_t item)
    {
        record.lineKinds.push_back(kind);
        record.lineItems.push_back(static_cast<uint16_t>(item));
    };
    for (int32_t item = 0; item < items; ++item)
    {
        uint64_t time = 0;
        uint32_t pc = 0;
        if (!fragment.Items().Read(item, time, pc))
        {
            add(DbuTraceLineKind::NonCodeRow, item);
            continue;
        }
        const InstrLines text = Lookup(info_, pc);
        if (showSource_)
            for (uint32_t k = 0; k < text.source; ++k)
                add(static_cast<uint8_t>(DbuTraceLineKind::FirstSource + std::min(k, kMaxLineIndex)), item);
        // Every instruction line but the last; the last is the item's own row. An address the
        // information gives no line for still gets its row.
        for (uint32_t k = 0; k + 1 < text.instruction; ++k)
            add(static_cast<uint8_t>(DbuTraceLineKind::FirstInstruction + std::min(k, kMaxLineIndex)), item);
        add(DbuTraceLineKind::ItemRow, item);
    }
}

void DbuTraceStore::Clear()
{
    GeThread::Lock lock(lock_);
    if (!records_.empty())
    {
        const int total = static_cast<int>(records_.size());
        UxProgressBar progress(LoadStr(TraceText::kClearingTitle), "", 0, total, 0, 100, false, false);
        for (int done = 0; done < total; ++done)
        {
            records_[static_cast<size_t>(done)].reset();
            progress.Set(done + 1);
        }
        records_.clear();
    }
    lineCount_ = 0;
    functionLineCount_ = 0;
    itemCount_ = 0;
    linesDropped_ = 0;
    functionLinesDropped_ = 0;
    itemsDropped_ = 0;
    ++clears_;
    depthCounts_.clear();
    depthOffset_ = 0;
    stripeParity_ = false;
}

DbuTraceStoreTally DbuTraceStore::Tally()
{
    GeThread::Lock lock(lock_);
    return {clears_, records_.empty() ? 0 : records_.back()->cumItems, itemsDropped_};
}

void DbuTraceStore::SetShowSource(bool on)
{
    GeThread::Lock lock(lock_);
    if (showSource_ == on)
        return;
    showSource_ = on;
    lineCount_ = 0;
    for (const std::unique_ptr<Record>& record : records_)
    {
        BuildLines(*record);
        lineCount_ += record->lineKinds.size();
        record->cumLines = lineCount_;
    }
    linesDropped_ = 0;
}

bool DbuTraceStore::GetShowSource()
{
    GeThread::Lock lock(lock_);
    return showSource_;
}

uint64_t DbuTraceStore::GetRowCount64()
{
    GeThread::Lock lock(lock_);
    return lineCount_;
}

uint64_t DbuTraceStore::GetFunctionRowCount64()
{
    GeThread::Lock lock(lock_);
    return functionLineCount_;
}

int32_t DbuTraceStore::FragmentCount()
{
    GeThread::Lock lock(lock_);
    return static_cast<int32_t>(records_.size());
}

// --- finding records

size_t DbuTraceStore::FindByLine(uint64_t line) const
{
    const auto found = std::upper_bound(records_.begin(), records_.end(), line,
                                        [](uint64_t key, const std::unique_ptr<Record>& record)
                                        { return key < record->cumLines; });
    return found == records_.end() ? kNone : static_cast<size_t>(found - records_.begin());
}

size_t DbuTraceStore::FindByFunctionLine(uint64_t line) const
{
    const auto found = std::upper_bound(records_.begin(), records_.end(), line,
                                        [](uint64_t key, const std::unique_ptr<Record>& record)
                                        { return key < record->cumFunctionLines; });
    return found == records_.end() ? kNone : static_cast<size_t>(found - records_.begin());
}

size_t DbuTraceStore::FindByItem(uint64_t item) const
{
    const auto found = std::upper_bound(records_.begin(), records_.end(), item,
                                        [](uint64_t key, const std::unique_ptr<Record>& record)
                                        { return key < record->cumItems; });
    return found == records_.end() ? kNone : static_cast<size_t>(found - records_.begin());
}

// --- rows

void DbuTraceStore::InsertText(std::vector<std::string>& cells, const std::string& text) const
{
    const size_t at = std::min(static_cast<size_t>(std::max(instructionColumn_, 0)), cells.size());
    cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(at), text);
}

std::string DbuTraceStore::ItemRowText(uint32_t pc)
{
    const InstrLines text = Lookup(info_, pc);
    if (const std::string* last = text.Last())
        return *last;
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", pc);
    return address;
}

bool DbuTraceStore::GetLineCells(uint64_t row, std::vector<std::string>* cells, TraceEntryRecord* out)
{
    GeThread::Lock lock(lock_);
    const uint64_t key = linesDropped_ + row;
    const size_t found = FindByLine(key);
    if (found == kNone || !out)
        return false;
    const Record& record = *records_[found];
    const DbuTraceDataProviderFragment& fragment = *record.fragment;
    const size_t position = static_cast<size_t>(key - record.FirstLine());
    const uint8_t kind = record.lineKinds[position];
    const uint16_t item = record.lineItems[position];
    std::vector<std::string> scratchCells;
    std::vector<std::string>& texts = cells ? *cells : scratchCells;

    out->isSource = false;
    out->isItemLine = false;
    out->isCode = true;
    out->continuesPrevious = !StartsSegment(fragment, item);
    uint64_t time = 0;
    uint32_t pc = 0;
    const bool code = fragment.Items().Read(item, time, pc);
    out->location = DkLocation{zone_, 0, pc};

    std::string text;
    if (kind >= DbuTraceLineKind::ItemRow)
    {
        DkLocation listed{};
        bool notCode = true;
        fragment.GetItemCells(item, &listed, &texts, &notCode);
        out->isCode = !notCode;
        // An item the table keeps without a PC (an instruction that failed its condition) is
        // still listed as code at its address: the line is where the listing puts it.
        if (!code && !notCode)
            out->location = DkLocation{zone_, 0, listed.address};
        if (kind == DbuTraceLineKind::ItemRow)
            text = ItemRowText(pc);
        out->isItemLine = true;
    }
    else
    {
        const InstrLines lines = code ? Lookup(info_, pc) : InstrLines{};
        const std::string* line = kind >= DbuTraceLineKind::FirstInstruction
                                      ? lines.Instruction(kind - DbuTraceLineKind::FirstInstruction)
                                      : lines.Source(kind);
        if (line)
            text = *line;
        texts.insert(texts.end(), static_cast<size_t>(std::max(columnCount_, 0)), std::string());
        out->isSource = kind < DbuTraceLineKind::FirstInstruction;
    }
    InsertText(texts, text);
    out->line = row;
    out->index = static_cast<int32_t>(record.cumItems - record.Items() + item - itemsDropped_);
    // Rows alternate by the item held: the oldest item's rows are never striped, also after
    // an odd number of items was dropped.
    out->stripe = ((record.cumItems - record.Items() + item) % 2 != 0) != stripeParity_;
    return true;
}

std::string DbuTraceStore::FunctionText(const DkSymbol& symbol, const DkLocation& location,
                                        int32_t indent) const
{
    std::string text;
    if (displayOptions_.showZonePrefix)
        text = LocationToText(location) + ":";
    text.append(static_cast<size_t>(std::max(indent, 0)), ' ');
    if (symbol.GetHandle() == 0)
        return text + LoadStr(TraceText::kNoFunction);
    text += symbol.GetQualifiedName();
    DkLocation start{};
    if (symbol.GetLocation(start) && location.address > start.address)
        text += " + " + std::to_string(location.address - start.address);
    return text;
}

bool DbuTraceStore::GetFunctionLineCells(uint64_t row, std::vector<std::string>* cells, TraceEntryRecord* out)
{
    GeThread::Lock lock(lock_);
    const uint64_t key = functionLinesDropped_ + row;
    const size_t found = FindByFunctionLine(key);
    if (found == kNone || !out)
        return false;
    const Record& record = *records_[found];
    const DbuTraceDataProviderFragment& fragment = *record.fragment;
    const size_t position = static_cast<size_t>(key - record.FirstFunctionLine());
    const DbuTraceFragmentRecord::FunctionLine& line = record.functionLines[position];
    std::vector<std::string> scratchCells;
    std::vector<std::string>& texts = cells ? *cells : scratchCells;

    out->isSource = false;
    out->isItemLine = true;
    out->isCode = false;
    out->continuesPrevious = !(position == 0 && !fragment.ContinuesPrevious());
    DkLocation location{};
    bool notCode = true;
    fragment.GetItemCells(static_cast<int32_t>(line.item), &location, &texts, &notCode);
    std::string text;
    if (!notCode)
    {
        out->isCode = true;
        out->location = location;
        text = FunctionText(provider_.FindFunctionSymbol(location), location, depthOffset_ + line.depth);
    }
    InsertText(texts, text);
    out->stripe = key % 2 != 0;
    out->line = row;
    out->index = static_cast<int32_t>(fragment.FirstItem() + line.item - itemsDropped_);
    return true;
}

bool DbuTraceStore::GetItem(int32_t item, std::vector<std::string>* cells, TraceEntryRecord* out)
{
    GeThread::Lock lock(lock_);
    if (item < 0 || !out)
        return false;
    const uint64_t key = itemsDropped_ + static_cast<uint64_t>(item);
    const size_t found = FindByItem(key);
    if (found == kNone)
        return false;
    const Record& record = *records_[found];
    const DbuTraceDataProviderFragment& fragment = *record.fragment;
    const uint32_t inFragment = static_cast<uint32_t>(key - (record.cumItems - record.Items()));
    std::vector<std::string> scratchCells;
    std::vector<std::string>& texts = cells ? *cells : scratchCells;

    out->isSource = false;
    out->isItemLine = true;
    out->isCode = false;
    out->stripe = false;
    out->continuesPrevious = !StartsSegment(fragment, inFragment);
    // The item's last line: the one before the first line of a later item.
    const auto lineEnd = std::upper_bound(record.lineItems.begin(), record.lineItems.end(), inFragment);
    out->line =
        record.FirstLine() + static_cast<uint64_t>(lineEnd - record.lineItems.begin()) - 1 - linesDropped_;
    // The function-trace row of the item: the last function line at or before it, here or in
    // the nearest older record that has one.
    out->index = -1;
    const auto functionEnd = std::upper_bound(
        record.functionLines.begin(), record.functionLines.end(), inFragment,
        [](uint32_t key, const DbuTraceFragmentRecord::FunctionLine& line) { return key < line.item; });
    if (functionEnd != record.functionLines.begin())
        out->index = static_cast<int32_t>(record.FirstFunctionLine() +
                                          static_cast<uint64_t>(functionEnd - record.functionLines.begin()) -
                                          1 - functionLinesDropped_);
    else
        for (size_t older = found; older-- > 0;)
            if (!records_[older]->functionLines.empty())
            {
                out->index =
                    static_cast<int32_t>(records_[older]->cumFunctionLines - 1 - functionLinesDropped_);
                break;
            }
    DkLocation location{};
    bool notCode = true;
    fragment.GetItemCells(static_cast<int32_t>(inFragment), &location, &texts, &notCode);
    out->isCode = !notCode;
    std::string text;
    if (!notCode)
    {
        out->location = location;
        uint64_t time = 0;
        uint32_t pc = static_cast<uint32_t>(location.address);
        fragment.Items().Read(static_cast<int32_t>(inFragment), time, pc);
        text = ItemRowText(pc);
    }
    InsertText(texts, text);
    return true;
}

int64_t DbuTraceStore::FindSegmentStartLine(int32_t item, bool forward)
{
    GeThread::Lock lock(lock_);
    if (item < 0)
        return -1;
    const uint64_t key = itemsDropped_ + static_cast<uint64_t>(item);
    const size_t found = FindByItem(key);
    if (found == kNone)
        return -1;
    const auto firstRow = [&](size_t index)
    { return static_cast<int64_t>(records_[index]->FirstLine() - linesDropped_); };
    if (forward)
    {
        for (size_t next = found + 1; next < records_.size(); ++next)
            if (!records_[next]->fragment->ContinuesPrevious())
                return firstRow(next);
        return -1;
    }
    const Record& record = *records_[found];
    const bool firstOfRecord = key == record.cumItems - record.Items();
    size_t start = found;
    if (firstOfRecord)
    {
        if (found == 0)
            return -1;
        start = found - 1;
    }
    for (size_t index = start + 1; index-- > 0;)
        if (!records_[index]->fragment->ContinuesPrevious())
            return firstRow(index);
    return -1;
}

bool DbuTraceStore::FindItemByTime(uint64_t time, int32_t* item, DkLocation* location)
{
    GeThread::Lock lock(lock_);
    // The newest fragment starting at or before the time; then on into the newer fragments of
    // the same segment, since the first item at or after the time may begin the next one.
    size_t chosen = records_.size();
    while (chosen-- > 0)
        if (records_[chosen]->fragment->StartTime() <= time)
            break;
    if (chosen == kNone)
        return false;
    for (size_t index = chosen; index < records_.size(); ++index)
    {
        const DbuTraceDataProviderFragment& fragment = *records_[index]->fragment;
        if (index != chosen && !fragment.ContinuesPrevious())
            return false; // the time lies in the gap before this segment
        const int32_t items = fragment.GetItemCount();
        for (int32_t inFragment = 0; inFragment < items; ++inFragment)
        {
            uint64_t itemTime = 0;
            uint32_t pc = 0;
            const bool code = fragment.Items().Read(inFragment, itemTime, pc);
            if (itemTime < time || (location && !code))
                continue;
            if (item)
                *item = static_cast<int32_t>(fragment.FirstItem() + static_cast<uint64_t>(inFragment) -
                                             itemsDropped_);
            if (location)
                *location = DkLocation{zone_, 0, pc};
            return true;
        }
    }
    return false;
}

int32_t DbuTraceStore::CollectFragments(std::vector<std::shared_ptr<const DbuTraceDataProviderFragment>>& out)
{
    GeThread::Lock lock(lock_);
    for (const std::unique_ptr<Record>& record : records_)
        out.push_back(record->fragment);
    return static_cast<int32_t>(records_.size());
}

void DbuTraceStore::GetCodeAddresses(int32_t count, std::vector<uint32_t>& out)
{
    GeThread::Lock lock(lock_);
    int32_t seen = 0;
    for (const std::unique_ptr<Record>& record : records_)
    {
        const DbuTraceDataProviderFragment& fragment = *record->fragment;
        const int32_t items = fragment.GetItemCount();
        for (int32_t inFragment = 0; inFragment < items; ++inFragment)
        {
            if (seen++ >= count)
                return;
            uint64_t time = 0;
            uint32_t pc = 0;
            if (fragment.Items().Read(inFragment, time, pc))
                out.push_back(pc);
        }
    }
}

void DbuTraceStore::MemoryUse(uint64_t& platformBytes, uint64_t& backendBytes)
{
    GeThread::Lock lock(lock_);
    platformBytes = 120;
    backendBytes = 0;
    for (const std::unique_ptr<Record>& record : records_)
    {
        const DbuTraceItemTable& items = record->fragment->Items();
        platformBytes += 88 +
                         4 * (items.WordCount() + items.IndexCount() + 2 * record->functionLines.size()) +
                         3 * record->lineKinds.size();
        backendBytes += static_cast<uint64_t>(std::max(record->fragment->GetBackendMemory(), 0));
    }
}

void DbuTraceStore::DumpStatistics(bool resetSinceReset)
{
    uint64_t platform = 0;
    uint64_t backend = 0;
    MemoryUse(platform, backend);
    GeThread::Lock lock(lock_);
    const double items = itemCount_ > 0 ? static_cast<double>(itemCount_) : 1.0;
    std::ostringstream text;
    text << "Internal trace statistics:\n"
         << "  Number of fragments: " << records_.size() << "\n"
         << "  Number of items: " << itemCount_ << "\n"
         << "  Number of lines: " << lineCount_ << "\n"
         << "  Discarded items since clear: " << discardedSinceReset_ << "\n"
         << "  Discarded items in session: " << discardedTotal_ << "\n"
         << "  Memory: ~" << ((platform >> 10) + (backend >> 10)) << " kBytes"
         << " (per item: " << static_cast<double>(platform + backend) / items << " bytes)\n"
         << "    from platform: ~" << (platform >> 10) << " kBytes"
         << " (per item: " << static_cast<double>(platform) / items << " bytes)\n"
         << "    from backend:  ~" << (backend >> 10) << " kBytes"
         << " (per item: " << static_cast<double>(backend) / items << " bytes)\n";
    LogInfo(text.str());
    if (resetSinceReset)
        discardedSinceReset_ = 0;
}
