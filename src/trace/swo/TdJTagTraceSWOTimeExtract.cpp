#include "trace/swo/TdJTagTraceSWOTimeExtract.h"

#include "driver/TdCortexMDebug.h"
#include "driver/TdJtagFacade.h"
#include "trace/swo/TdJTagTraceSWO.h"

#include <algorithm>

namespace
{

using TdCortexMDebug::kDwtCyccnt;

} // namespace

TdJTagTraceSWOTimeExtract::TdJTagTraceSWOTimeExtract(std::function<uint32_t()> readCycleCounter)
    : readCycleCounter_(std::move(readCycleCounter))
{
    if (!readCycleCounter_)
        readCycleCounter_ = [] { return JtagReadWord(kDwtCyccnt); };
}

void TdJTagTraceSWOTimeExtract::Reset()
{
    time_ = 0;
    lastAssigned_ = 0;
    firstDone_ = false;
    lastRunCycles_ = 0;
    cycleBase_ = readCycleCounter_();
    jobOpen_ = false;
}

void TdJTagTraceSWOTimeExtract::UpdateCycleBase()
{
    firstDone_ = false;
    const uint32_t now = readCycleCounter_();
    lastRunCycles_ = static_cast<uint32_t>(now - static_cast<uint32_t>(cycleBase_));
    cycleBase_ = now;
    // A new extraction over a new time array begins.
    jobOpen_ = false;
}

void TdJTagTraceSWOTimeExtract::StartJob()
{
    jobOpen_ = true;
    filled_ = 0;
    tailValid_ = false;
    // ETM bytes before this capture's first timestamp ran after the last one seen: they carry
    // that time (0 at the start of a trace), so times never run backwards between fetches.
    lastAssigned_ = time_;
}

void TdJTagTraceSWOTimeExtract::ExtractEtmTimes(const uint8_t* itm, const uint32_t* etmIndex, uint32_t count,
                                                uint64_t* times, uint32_t slotCount, bool first)
{
    if (first || !jobOpen_ || times != times_ || slotCount != slotCount_)
    {
        times_ = times;
        slotCount_ = slotCount;
        StartJob();
    }
    etmIndex_ = etmIndex;
    if (first)
        parser_.ResetParser();
    for (uint32_t i = 0; i < count; ++i)
        ParseByte(itm[i], i);
    etmIndex_ = nullptr;

    // Until a later piece dates them, the slots after the last timestamp carry its time. The
    // pieces leave the filled count where the timestamps put it, so the next piece carries on
    // from there instead of writing over the slots already dated.
    if (!tailValid_ || tailTime_ != lastAssigned_)
    {
        std::fill(times_ + filled_, times_ + slotCount_, lastAssigned_);
        tailValid_ = true;
        tailTime_ = lastAssigned_;
    }
}

void TdJTagTraceSWOTimeExtract::ParseByte(uint8_t byte, uint32_t position)
{
    parser_.ParseByte(byte, SwoDecodeSettings{});
    const SwoPacketRecord& record = parser_.Record();
    if (record.type == kSwoIncomplete)
        return;
    // The multiplier is 1: deltas count CPU cycles here.
    const std::optional<uint64_t> delta = TdSwoDecoder::LocalTimestampDelta({record.raw, record.rawCount});
    if (!delta)
        return;
    time_ += *delta;
    AssignTime(position, AdjustFirstTimestamp(*delta));
}

uint64_t TdJTagTraceSWOTimeExtract::AdjustFirstTimestamp(uint64_t delta)
{
    if (delta <= kFirstTimestampBound || firstDone_)
    {
        firstDone_ = true;
        return time_;
    }
    // The first timestamp after a start counts from when trace was last enabled, which may lie
    // far before this run; what it can have covered is bounded by the run itself.
    const uint64_t bound = lastRunCycles_ < kFirstTimestampBound ? lastRunCycles_ : kFirstTimestampBound;
    return time_ - delta + bound;
}

void TdJTagTraceSWOTimeExtract::AssignTime(uint32_t position, uint64_t time)
{
    const uint32_t before = etmIndex_[position];
    while (filled_ < before && filled_ < slotCount_)
        times_[filled_++] = lastAssigned_;
    if (filled_ > 0)
        times_[filled_ - 1] = time;
    lastAssigned_ = time;
    time_ = time;
}

TdJTagTraceSWOTimeExtract& TheSwoTimeExtract()
{
    static TdJTagTraceSWOTimeExtract extract;
    return extract;
}

void TdSwoEtm3ItmConsumer::ResetForNewCapture()
{
    if (JtagSwoEngineChosen())
        TheSwoEngine().ResetCounters();
    extract_.Reset();
}

void TdSwoEtm3ItmConsumer::UpdateCycleBase()
{
    extract_.UpdateCycleBase();
    firstPiece_ = true;
    queued_ = false;
}

void TdSwoEtm3ItmConsumer::ItmStartLost()
{
    if (!JtagSwoEngineChosen())
        return;
    // The logs fed from the ITM record an overflow where their data went missing.
    TdTraceQueueSwoOverflow(firstPiece_);
    firstPiece_ = false;
    queued_ = true;
}

void TdSwoEtm3ItmConsumer::ItmEnded()
{
    // What the capture's last packets left pending (an event still waiting for its timestamp)
    // is complete now; the next capture starts the decoder afresh.
    if (queued_ && JtagSwoEngineChosen())
        TdTraceQueueSwoMarker();
    queued_ = false;
}

void TdSwoEtm3ItmConsumer::ConsumeItm(std::span<const uint8_t> itm, std::span<const uint32_t> positions,
                                      std::span<uint64_t> marks)
{
    const auto count = static_cast<uint32_t>(std::min(itm.size(), positions.size()));
    if (count == 0)
        return;
    if (JtagSwoEngineChosen())
    {
        TdTraceQueueSwoBytes(itm.data(), count, firstPiece_);
        queued_ = true;
    }
    firstPiece_ = false;
    extract_.ExtractEtmTimes(itm.data(), positions.data(), count, marks.data(),
                             static_cast<uint32_t>(marks.size()), false);
}

TdSwoEtm3ItmConsumer& TheSwoEtm3ItmConsumer()
{
    static TdSwoEtm3ItmConsumer consumer(TheSwoTimeExtract());
    return consumer;
}
