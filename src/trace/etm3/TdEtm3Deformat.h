#pragma once
// Removes the TPIU formatter's framing from a trace-port capture and splits it into the ETM
// byte stream and the ITM byte stream. Pure: no probe, kernel or window calls.
#include <cstdint>
#include <span>
#include <vector>

// The trace ID the ETMv3 engine programs into the ETM; the ITM always sends as source 1.
inline constexpr uint8_t kEtm3TraceSourceId = 0x10;
inline constexpr uint8_t kItmTraceSourceId = 1;

struct TdEtm3Streams
{
    std::vector<uint8_t> etmBytes;
    std::vector<uint8_t> itmBytes;
    // Per ITM byte: how many ETM bytes came before it in the capture (the time extraction
    // dates the ETM bytes by it).
    std::vector<uint32_t> itmPositions;
    // False when the capture holds no full synchronisation; then both streams are empty.
    bool synchronised = false;
};

// `capture` is the raw trace-port capture as the probe delivers it: the stream's last byte
// first. The deformatted streams come out in stream order.
TdEtm3Streams TdEtm3Deformat(std::span<const uint8_t> capture, uint8_t etmSourceId = kEtm3TraceSourceId);
