#pragma once
// A trace source too long to be held and indexed as a whole: it hands out positions (opaque,
// cloneable handles into an unbounded sequence of trace items) in place of item indices. Around
// positions it offers 64-bit ordinals (the value the sliding list windows scroll by), fractions
// of the whole trace (0.0 the beginning, 1.0 the end), lookup by time, reading and moving by
// item counts, a search, and a batch protocol by which a list window keeps a moving stretch of
// items (its batch) together with its current item.
//
// The class answers the settings, modes and browse location itself; a concrete source answers
// the trace. The trace operations' own answers are those of a source with no items, so a source
// supplies what it has.
//
// The windows call a source on the user-interface thread; the call-stack log's updater reads it
// through SlidingTraceReader on a pool thread. A concrete source that is read from both makes
// the operations on positions (PositionAtFraction to OrdinalOf) safe for callers working on
// distinct positions.
#include "abi/DkLocation.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkLocationRemapper.h"
#include "kernelapi/DkSymbol.h"
#include "runtime/DbuTimestamp.h"
#include "trace/DbuCallSequenceDecoder.h"
#include "trace/DbuTraceDataProvider.h"
#include "trace/Raw.h"
#include "trace/TraceItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UxPersistentStorage;
struct TraceSearchRequest;

class DbuSlidingTracePosition
{
public:
    virtual ~DbuSlidingTracePosition() = default;
    virtual std::unique_ptr<DbuSlidingTracePosition> Clone() const = 0;
    // False past either end, and for a position that a failed lookup produced.
    virtual bool IsValid() const = 0;
    virtual bool Equals(const DbuSlidingTracePosition& other) const = 0;
};

// A search a source started for a find request; owned by whoever holds it.
class DbuSlidingSearch
{
public:
    virtual ~DbuSlidingSearch() = default;
    virtual std::unique_ptr<DbuSlidingSearch> Clone() const = 0;
};

// Where a batch lies in the whole trace, written by every batch operation.
struct DbuSlidingBatchInfo
{
    double before = 0.0; // fraction of the trace before the batch's first item
    double after = 0.0;  // fraction after its last item
    bool atStart = true; // the batch begins at the first item of the trace
    bool atEnd = true;   // the batch ends at the last item
};

// One column a source adds to the sliding trace window; style and format are the list's cell
// style and format values.
struct DbuSlidingTraceColumn
{
    std::string title;
    int32_t width = 0;
    int32_t style = 0;
    int32_t format = 0;
};

// One result row of a search step: a text per extra column; with hasPc the window adds the
// instruction text of pc.
struct DbuSlidingFindMatch
{
    std::vector<std::string> cells;
    bool hasPc = false;
    uint32_t pc = 0;
};

class DbuSlidingTraceProvider
{
public:
    explicit DbuSlidingTraceProvider(int32_t core);
    // The remapper context is released before the remapper it was made over.
    virtual ~DbuSlidingTraceProvider();
    DbuSlidingTraceProvider(const DbuSlidingTraceProvider&) = delete;
    DbuSlidingTraceProvider& operator=(const DbuSlidingTraceProvider&) = delete;

    int32_t GetCoreIndex() const { return core_; }
    // 0 for the primary, 1 for the extra trace of the core; set before the registry installs it.
    void SetWindowIndex(int32_t index) { windowIndex_ = index; }

    // Columns and settings.
    virtual int32_t GetColumns(std::vector<DbuSlidingTraceColumn>& columns);
    virtual void GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn,
                                 std::string* title, int32_t* width);
    // Called once by the registry right after the provider takes its slot.
    virtual void Install() {}
    virtual int32_t GetWindowIndex() { return windowIndex_; }
    virtual bool IsAvailable() { return true; }
    virtual bool SetCaptureOn(bool on) { return on; }
    virtual bool IsCaptureOn() { return true; }
    virtual bool IsCaptureApplied() { return IsCaptureOn(); }
    virtual bool ReapplyCapture(bool force);
    virtual void StoreSettings(UxPersistentStorage& /*storage*/) {}
    virtual void LoadSettings(UxPersistentStorage& /*storage*/) {}
    virtual bool IsBrowsing() { return browsing_; }
    // Switching browsing off sends the kernel's views back from the trace to the real position.
    virtual void SetBrowsing(bool on);
    virtual bool IsBrowseSyncSuppressed() { return false; }
    virtual std::unique_ptr<DkLocationRemapper> CreateRemapper();
    virtual bool GetShowSource() { return showSource_; }
    virtual void SetShowSource(bool on) { showSource_ = on; }
    virtual void Shutdown() {}
    virtual void SetEnabled(bool on) { enabled_ = on; }
    virtual bool IsEnabled() { return enabled_; }
    // Forgets the trace collected so far.
    virtual void Clear() {}
    // The function (or assembler label) the location lies in; empty when none.
    virtual DkSymbol FindFunctionSymbol(const DkLocation& location);
    virtual bool HasSettingsDialog() { return false; }
    // True when the settings were accepted and the columns must be rebuilt.
    virtual bool OpenSettingsDialog() { return false; }
    virtual bool CanSave() { return false; }
    virtual void SaveTrace(bool /*withSource*/) {}

    // The batch protocol. ReadForward appends up to `count` items after the batch's last item;
    // items before batch index `keepFrom` may be dropped from the front. ReadBackward prepends
    // up to `count` items; up to `droppable` items may be dropped from the end. Both answer how
    // many were dropped and put how many were added in `added`.
    virtual int32_t ReadForward(int32_t count, int32_t keepFrom, int32_t& added,
                                std::vector<Dbu::Trace::TraceItem>& batch, DbuSlidingBatchInfo& info);
    virtual int32_t ReadBackward(int32_t count, int32_t droppable, int32_t& added,
                                 std::vector<Dbu::Trace::TraceItem>& batch, DbuSlidingBatchInfo& info);
    // Replace the batch with about `count` items around an ordinal (or a reserved value: -1
    // refresh, -2 beginning, -3 end) or a fraction; `item` is the batch index to keep in view.
    // GoToOrdinal answers false when nothing changed (the window keeps its rows).
    virtual bool GoToOrdinal(int64_t ordinal, int32_t count, int32_t& item,
                             std::vector<Dbu::Trace::TraceItem>& batch, DbuSlidingBatchInfo& info);
    virtual void GoToFraction(double fraction, int32_t count, int32_t& item,
                              std::vector<Dbu::Trace::TraceItem>& batch, DbuSlidingBatchInfo& info);
    // The current item survives batch changes. GetCurrent answers its batch index (-1 when it
    // is not in the batch) and its ordinal (-1 when there is none).
    virtual int32_t GetCurrent(int64_t& ordinal);
    virtual void SetCurrentOrdinal(int64_t /*ordinal*/) {}
    virtual void SetCurrentItem(int32_t /*item*/, int64_t& ordinal) { ordinal = -1; }
    // The texts of the extra columns for a batch item.
    virtual bool GetItemColumnTexts(int32_t /*item*/, std::vector<std::string>& /*texts*/) { return false; }

    virtual DkZoneId GetCodeZone() = 0;
    // The clock index of the items' time stamps.
    virtual int32_t GetClockIndex() = 0;
    // The position at a fraction of the trace (1.0: the last item); null or invalid when none.
    virtual std::unique_ptr<DbuSlidingTracePosition> PositionAtFraction(double fraction);
    // The position of the item at (or the first after) `time`; null or invalid when none.
    virtual std::unique_ptr<DbuSlidingTracePosition> PositionAtTime(Dbu::Trace::Timestamp time) = 0;
    // Moves by up to `delta` items (negative: backwards); answers how many were moved (as a
    // count, 0 at either end).
    virtual int32_t Move(DbuSlidingTracePosition& position, int32_t delta) = 0;
    // The times of the first and last items, with the two handles placed at them (made when
    // null). False when the source has no items.
    virtual bool GetTimeRange(Dbu::Trace::Timestamp& first, Dbu::Trace::Timestamp& last,
                              std::unique_ptr<DbuSlidingTracePosition>& firstPosition,
                              std::unique_ptr<DbuSlidingTracePosition>& lastPosition) = 0;
    // Replaces `out` by up to `count` items from the position on, which moves past them;
    // answers how many were read.
    virtual int32_t Read(DbuSlidingTracePosition& position, int32_t count,
                         std::vector<Dbu::Trace::TraceItem>& out) = 0;
    // A new search for the request; null when the source cannot search.
    virtual std::unique_ptr<DbuSlidingSearch> StartSearch(const TraceSearchRequest& request);
    // The next matching item from `from` in the direction (null or invalid when none), its
    // result rows in `matches`, and in `next` the cursor to continue from.
    virtual std::unique_ptr<DbuSlidingTracePosition>
    SearchStep(const DbuSlidingTracePosition& from, bool forward, DbuSlidingSearch& search,
               std::unique_ptr<DbuSlidingTracePosition>& next, std::vector<DbuSlidingFindMatch>& matches);
    virtual std::unique_ptr<DbuSlidingTracePosition> PositionFromOrdinal(int64_t ordinal);
    // -1 for a position the source cannot place.
    virtual int64_t OrdinalOf(const DbuSlidingTracePosition& position);

    // The context over the remapper, both made on first need and kept for the provider's life.
    DkContext& GetRemapperContext();
    // Points the kernel's view of the current location at a trace location (browse mode).
    void SetCurrentLocation(const DkLocation& location);
    // Tells the kernel that the remapper's location changed.
    void NotifyLocationChanged();

private:
    int32_t core_;
    int32_t windowIndex_ = 0;
    bool browsing_ = false;
    bool showSource_ = true;
    bool enabled_ = false;
    // Owned here: the context made over it is released first (members go in reverse order).
    std::unique_ptr<DkLocationRemapper> remapper_;
    std::unique_ptr<DkContext> remapperContext_;
};

// Pages a sliding source in chunks, feeding each chunk's items to a call-sequence decoder.
class SlidingTraceReader
{
public:
    static constexpr int32_t kChunkItems = 1000;

    // The items of the last chunk read lie between the two cursors.
    struct Chunk
    {
        std::unique_ptr<DbuSlidingTracePosition> start;
        std::unique_ptr<DbuSlidingTracePosition> end;
        std::vector<Dbu::Trace::TraceItem> items;
        Dbu::Trace::RawBatch records;
    };

    // Neither is owned.
    SlidingTraceReader(DbuSlidingTraceProvider& provider, DbuCallSequenceDecoder& decoder)
        : provider_(provider), decoder_(decoder)
    {
    }

    // The next chunk after the end cursor, decoded in the decoder's current state (appended to
    // the chunk's records). False at the end of the trace.
    bool ReadNext(Chunk& chunk);
    // The chunk before the start cursor, decoded from a reset decoder into emptied records.
    // False at the beginning of the trace or when nothing could be read.
    bool ReadPrevious(Chunk& chunk);
    void ResetDecoder() { decoder_.Reset(); }

private:
    void DecodeItems(Chunk& chunk);

    DbuSlidingTraceProvider& provider_;
    DbuCallSequenceDecoder& decoder_;
};

// The sliding provider of a core's primary (or extra) trace; null when none is installed.
DbuSlidingTraceProvider* GetSlidingTraceProvider(bool extra, int32_t core);
// The same for the current core.
DbuSlidingTraceProvider* GetCurrentSlidingTraceProvider(bool extra);
// Installs a primary sliding provider for its core (owned from then on; one already there is
// deleted): its window index 0, then its Install. False (and the provider gone) for a core
// outside 0..7.
bool InstallSlidingTraceProvider(std::unique_ptr<DbuSlidingTraceProvider> provider);
// Session end: deletes every sliding provider.
void DestroySlidingTraceProviders();
// The provider's on/off state, and switching it (capture first, then the provider's own state).
bool IsSlidingTraceProviderEnabled(DbuSlidingTraceProvider* provider);
void SetSlidingTraceProviderEnabled(DbuSlidingTraceProvider* provider, bool on);
