#pragma once
// One capture of the MTB trace RAM, in the order the packets were written, for the MTB
// provider's decoder. The kind word says whether it continues the previous capture. The vector
// table's address is VTOR's as the capture ended: the decode may run after the next run has
// moved it.
#include "trace/DbuAnonymousTraceBuffer.h"

#include <cstdint>
#include <vector>

class TdAnonymousTraceMTBBuffer : public DbuAnonymousTraceBuffer
{
public:
    TdAnonymousTraceMTBBuffer(bool continuesPrevious, uint32_t stopPc, uint32_t vectorTable,
                              std::vector<uint8_t> bytes)
        : DbuAnonymousTraceBuffer(continuesPrevious ? 1 : 0), stopPc_(stopPc), vectorTable_(vectorTable),
          bytes_(std::move(bytes))
    {
    }

    int32_t GetLength() const override { return static_cast<int32_t>(bytes_.size()); }
    bool ContinuesPrevious() const { return Kind() != 0; }
    uint32_t StopPc() const { return stopPc_; }
    uint32_t VectorTable() const { return vectorTable_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    uint32_t stopPc_;
    uint32_t vectorTable_;
    std::vector<uint8_t> bytes_;
};
