#pragma once
// One capture of the MTB trace RAM, in the order the packets were written, for the MTB
// provider's decoder. The kind word says whether it continues the previous capture.
#include "trace/DbuAnonymousTraceBuffer.h"

#include <cstdint>
#include <vector>

class TdAnonymousTraceMTBBuffer : public DbuAnonymousTraceBuffer
{
public:
    TdAnonymousTraceMTBBuffer(bool continuesPrevious, uint32_t stopPc, std::vector<uint8_t> bytes)
        : DbuAnonymousTraceBuffer(continuesPrevious ? 1 : 0), stopPc_(stopPc), bytes_(std::move(bytes))
    {
    }

    int32_t GetLength() const override { return static_cast<int32_t>(bytes_.size()); }
    bool ContinuesPrevious() const { return Kind() != 0; }
    uint32_t StopPc() const { return stopPc_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    uint32_t stopPc_;
    std::vector<uint8_t> bytes_;
};
