#pragma once
// A trace source too long to be held and indexed as a whole: it hands out positions (opaque,
// cloneable handles into an unbounded sequence of trace items) in place of item indices. Only
// what the call-stack log reads of it is here: time range, lookup by time, moving and reading
// from a position, the code zone and clock of its items, and function symbols.
//
// A concrete source that is read from several threads makes these operations safe for callers
// working on distinct positions.
#include "abi/DkLocation.h"
#include "kernelapi/DkSymbol.h"
#include "runtime/DbuTimestamp.h"
#include "trace/DbuCallSequenceDecoder.h"
#include "trace/Raw.h"
#include "trace/TraceItem.h"

#include <cstdint>
#include <memory>
#include <vector>

class DbuSlidingTracePosition
{
public:
    virtual ~DbuSlidingTracePosition() = default;
    virtual std::unique_ptr<DbuSlidingTracePosition> Clone() const = 0;
    // False past either end, and for a position that a failed lookup produced.
    virtual bool IsValid() const = 0;
    virtual bool Equals(const DbuSlidingTracePosition& other) const = 0;
};

class DbuSlidingTraceProvider
{
public:
    explicit DbuSlidingTraceProvider(int32_t core) : core_(core) {}
    virtual ~DbuSlidingTraceProvider() = default;
    DbuSlidingTraceProvider(const DbuSlidingTraceProvider&) = delete;
    DbuSlidingTraceProvider& operator=(const DbuSlidingTraceProvider&) = delete;

    int32_t GetCoreIndex() const { return core_; }

    // The function (or assembler label) the location lies in; empty when none.
    virtual DkSymbol FindFunctionSymbol(const DkLocation& location);

    virtual DkZoneId GetCodeZone() = 0;
    // The clock index of the items' time stamps.
    virtual int32_t GetClockIndex() = 0;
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

private:
    int32_t core_;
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
// Installs a primary sliding provider for its core (owned from then on; one already there is
// deleted). False (and the provider gone) for a core outside 0..7.
bool InstallSlidingTraceProvider(std::unique_ptr<DbuSlidingTraceProvider> provider);
// Session end: deletes every sliding provider.
void DestroySlidingTraceProviders();
