#pragma once
// Times for ETMv3 trace from the ITM local timestamps that share its trace-port capture. The
// ITM bytes are parsed with the SWO packet grammar; each timestamp dates the ETM byte just
// before it in the capture, and the ETM bytes between two timestamps carry the earlier one.
//
//   fetch: Reset (new trace) -> UpdateCycleBase -> ExtractEtmTimes per piece of ITM bytes
//
// Driven only by the ETMv3 engine's fetch on the host's thread; one object per library.
#include "trace/etm3/TdJTagTraceETM3.h"
#include "trace/swo/TdSwoDecoder.h"

#include <cstdint>
#include <functional>
#include <span>

class TdJTagTraceSWOTimeExtract
{
public:
    // A first delta above this many cycles reaches back to before the run and is bounded.
    static constexpr uint64_t kFirstTimestampBound = 500;

    // `readCycleCounter` answers DWT CYCCNT; by default read from the target.
    explicit TdJTagTraceSWOTimeExtract(std::function<uint32_t()> readCycleCounter = {});
    virtual ~TdJTagTraceSWOTimeExtract() = default;

    // A new ETMv3 trace: time 0 and a new cycle-counter base.
    void Reset();
    // Before each extraction: the cycles of the run just ended, and a new base.
    void UpdateCycleBase();
    // One piece of the ITM bytes of a capture, with per byte the number of ETM bytes before it,
    // over the capture's whole time array. The pieces of one extraction continue each other:
    // a piece fills the slots from where the one before stopped.
    void ExtractEtmTimes(const uint8_t* itm, const uint32_t* etmIndex, uint32_t count, uint64_t* times,
                         uint32_t slotCount, bool first);

    uint64_t CurrentTime() const { return time_; }
    uint64_t LastRunCycles() const { return lastRunCycles_; }

private:
    void ParseByte(uint8_t byte, uint32_t position);
    uint64_t AdjustFirstTimestamp(uint64_t delta);
    void AssignTime(uint32_t position, uint64_t time);
    void StartJob();

    std::function<uint32_t()> readCycleCounter_;
    TdSwoDecoder parser_; // only its packet grammar
    uint64_t time_ = 0;
    uint64_t lastAssigned_ = 0;
    bool firstDone_ = false;
    uint64_t cycleBase_ = 0;
    uint64_t lastRunCycles_ = 0;

    // The job of one extraction.
    bool jobOpen_ = false;
    const uint32_t* etmIndex_ = nullptr;
    uint64_t* times_ = nullptr;
    uint32_t slotCount_ = 0;
    uint32_t filled_ = 0;
    // The slots after the filled ones hold this time until a later piece dates them.
    bool tailValid_ = false;
    uint64_t tailTime_ = 0;
};

// The library's one time extraction.
TdJTagTraceSWOTimeExtract& TheSwoTimeExtract();

// What the ETMv3 engine does with the ITM part of a capture: queues it to the SWO path (trace
// list, logs, terminal) when the SWO engine was chosen, and always takes the ETM bytes' times
// from it. A capture that lost its start reaches the SWO path behind an overflow, as data lost on
// the SWO line does; after the capture's last piece comes the end-of-run marker, as after the
// last poll of an SWO run.
class TdSwoEtm3ItmConsumer : public TdEtm3ItmConsumer
{
public:
    explicit TdSwoEtm3ItmConsumer(TdJTagTraceSWOTimeExtract& extract) : extract_(extract) {}

    void ResetForNewCapture() override;
    void UpdateCycleBase() override;
    void ConsumeItm(std::span<const uint8_t> itm, std::span<const uint32_t> positions,
                    std::span<uint64_t> marks) override;
    void ItmStartLost() override;
    void ItmEnded() override;

private:
    TdJTagTraceSWOTimeExtract& extract_;
    bool firstPiece_ = true;
    // Whether this fetch queued anything to the SWO path.
    bool queued_ = false;
};

TdSwoEtm3ItmConsumer& TheSwoEtm3ItmConsumer();
