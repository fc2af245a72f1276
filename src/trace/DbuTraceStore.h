#pragma once
// The decoded trace of one provider, fragment by fragment in arrival order, served row by row
// to the trace list, function-trace and find windows.
//
// For each fragment the store derives its display lines (source lines in show-source mode,
// instruction-information lines, the item's own row) and, for the primary trace, its
// function-trace lines (calls, exception entries and returns into a frame, with their call
// depth). It keeps the provider's item limit by dropping whole oldest fragments; the newest is
// always kept. Rows and item numbers count from the oldest item held.
//
// Every operation takes the store's lock: the provider's worker appends and drops while the
// host's threads read. Fragments handed out by CollectFragments stay alive (pinned) while the
// caller holds them, whatever the store drops meanwhile.
#include "abi/DkLocation.h"
#include "runtime/GeThread.h"
#include "trace/DbuTraceDataProvider.h"
#include "trace/DbuTraceDataProviderFragment.h"
#include "trace/Raw.h"
#include "trace/TraceEntryRecord.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DbuInstrInfo;
class DbuTraceDataProvider2;

// Line kinds of a fragment record.
namespace DbuTraceLineKind
{
constexpr uint8_t FirstSource = 0;        // source line k (k capped at 99)
constexpr uint8_t FirstInstruction = 100; // instruction-information line 100 + k (k capped at 99)
constexpr uint8_t ItemRow = 254;          // the code item's own row
constexpr uint8_t NonCodeRow = 255;       // a non-code item's row
} // namespace DbuTraceLineKind

struct DbuTraceFragmentRecord
{
    struct FunctionLine
    {
        uint32_t item = 0; // within the fragment
        int16_t depth = 0;
    };

    std::shared_ptr<DbuTraceDataProviderFragment> fragment;
    uint64_t cumLines = 0;         // lines up to and including this fragment since the last clear
    uint64_t cumFunctionLines = 0; // the same for function lines
    uint64_t cumItems = 0;         // the same for items
    std::vector<uint8_t> lineKinds;
    std::vector<uint16_t> lineItems; // the item (within the fragment) of each line
    std::vector<FunctionLine> functionLines;
    int32_t minDepth = INT32_MAX;
    int32_t maxDepth = INT32_MIN;

    uint64_t Items() const;
    uint64_t FirstLine() const { return cumLines - lineKinds.size(); }
    uint64_t FirstFunctionLine() const { return cumFunctionLines - functionLines.size(); }
};

// What a store took in: the clears so far, and the items appended and dropped since the last.
struct DbuTraceStoreTally
{
    uint64_t clears = 0;
    uint64_t appended = 0;
    uint64_t dropped = 0;
};

class DbuTraceStore
{
public:
    DbuTraceStore(DbuTraceDataProvider2& provider, DkZoneId zone);
    DbuTraceStore(DbuTraceDataProvider2& provider, DkZoneId zone, DbuInstrInfo& info);
    ~DbuTraceStore();
    DbuTraceStore(const DbuTraceStore&) = delete;
    DbuTraceStore& operator=(const DbuTraceStore&) = delete;

    // The columns of item rows; the options also become the instruction texts' context.
    void SetColumns(int32_t count, int32_t instructionColumn, const DbuTraceDisplayOptions& options);

    // The extra trace: lines only.
    void Append(std::unique_ptr<DbuTraceDataProviderFragment> fragment);
    // The primary trace: lines, and function lines from the fragment's call records.
    void Append(std::unique_ptr<DbuTraceDataProviderFragment> fragment, const Dbu::Trace::RawBatch& records);
    void Clear();
    void SetShowSource(bool on);
    bool GetShowSource();

    uint64_t GetRowCount64();
    uint64_t GetFunctionRowCount64();
    // Rows beyond the held range find nothing: false, `out` unchanged.
    bool GetLineCells(uint64_t row, std::vector<std::string>* cells, TraceEntryRecord* out);
    bool GetFunctionLineCells(uint64_t row, std::vector<std::string>* cells, TraceEntryRecord* out);
    bool GetItem(int32_t item, std::vector<std::string>* cells, TraceEntryRecord* out);
    // The first row of the trace segment after (forward) or holding / before the item; -1.
    int64_t FindSegmentStartLine(int32_t item, bool forward);
    // The first item at or after the time (a code item when a location is wanted), within the
    // segment that covers the time; false when the time lies before the oldest fragment, in a
    // gap between segments or after the newest item.
    bool FindItemByTime(uint64_t time, int32_t* item, DkLocation* location);
    // The fragments held, oldest first.
    int32_t CollectFragments(std::vector<std::shared_ptr<const DbuTraceDataProviderFragment>>& out);
    // The PCs of the code items among the first `count` items held.
    void GetCodeAddresses(int32_t count, std::vector<uint32_t>& out);
    void DumpStatistics(bool resetSinceReset);

    // Items held; readable without the lock.
    int32_t ItemCount() const { return itemCount_; }
    DbuTraceStoreTally Tally();
    int32_t FragmentCount();
    // The estimate DumpStatistics reports: bytes of the store's own tables and of the
    // engines' parts.
    void MemoryUse(uint64_t& platformBytes, uint64_t& backendBytes);

private:
    using Record = DbuTraceFragmentRecord;

    bool Admit(const DbuTraceDataProviderFragment& fragment);
    Record& AddRecord(std::unique_ptr<DbuTraceDataProviderFragment> fragment);
    void BuildLines(Record& record);
    void DropOldest(bool withBookkeeping);
    // The record holding a line, function line or item (absolute numbers); null when none.
    size_t FindByLine(uint64_t line) const;
    size_t FindByFunctionLine(uint64_t line) const;
    size_t FindByItem(uint64_t item) const;
    void InsertText(std::vector<std::string>& cells, const std::string& text) const;
    std::string FunctionText(const DkSymbol& symbol, const DkLocation& location, int32_t indent) const;
    std::string ItemRowText(uint32_t pc);

    DbuTraceDataProvider2& provider_;
    DbuInstrInfo& info_;
    const DkZoneId zone_;
    GeThread::Mutex lock_;
    std::vector<std::unique_ptr<Record>> records_;
    uint64_t linesDropped_ = 0;
    uint64_t functionLinesDropped_ = 0;
    uint64_t itemsDropped_ = 0;
    uint64_t clears_ = 0;
    uint64_t lineCount_ = 0;
    uint64_t functionLineCount_ = 0;
    std::atomic<int32_t> itemCount_{0};
    int32_t depthOffset_ = 0;
    int32_t columnCount_ = 0;
    int32_t instructionColumn_ = 0;
    DbuTraceDisplayOptions displayOptions_;
    bool showSource_ = true;
    bool stripeParity_ = false;
    bool dataLostReported_ = false;
    std::map<int32_t, int32_t> depthCounts_;
    int64_t discardedSinceReset_ = 0;
    int64_t discardedTotal_ = 0;
};
