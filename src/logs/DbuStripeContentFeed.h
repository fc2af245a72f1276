#pragma once
// What a log keeper puts into the stripe content of its log: one sample per record and source,
// marks at the times the producer lost data, and the trims of what the log dropped. The stripe
// content that the timeline reads implements it.
#include "runtime/DbuTimestamp.h"

#include <cstdint>

struct DbuStripeSample
{
    Dbu::Trace::Timestamp time;
    uint32_t value = 0;
    // Their meaning is the log's: the event log puts the record's exact-time flag and 1.
    uint8_t firstFlag = 0;
    uint8_t secondFlag = 0;
};

class DbuStripeContentFeed
{
public:
    virtual void AddSample(uint32_t source, const DbuStripeSample& sample) = 0;
    virtual void AddMark(Dbu::Trace::Timestamp time) = 0;
    // Drops what lies before `time` (the oldest entry the log still holds).
    virtual void TrimBefore(Dbu::Trace::Timestamp time) = 0;
    virtual void ResetSource(uint32_t source) = 0;
    virtual void SetPointLimit(uint32_t limit) = 0;

protected:
    ~DbuStripeContentFeed() = default;
};
