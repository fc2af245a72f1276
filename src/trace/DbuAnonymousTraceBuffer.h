#pragma once
// One chunk of raw trace as an engine captured it. Each engine derives a buffer class that
// owns its bytes. A buffer belongs to its provider's queue while queued and to the decoder once
// handed to it.
#include <cstdint>

class DbuAnonymousTraceBuffer
{
public:
    explicit DbuAnonymousTraceBuffer(int32_t kind) : kind_(kind) {}
    virtual ~DbuAnonymousTraceBuffer() = default;
    DbuAnonymousTraceBuffer(const DbuAnonymousTraceBuffer&) = delete;
    DbuAnonymousTraceBuffer& operator=(const DbuAnonymousTraceBuffer&) = delete;

    // Number of raw bytes.
    virtual int32_t GetLength() const = 0;
    // The engine's own word.
    int32_t Kind() const { return kind_; }

private:
    int32_t kind_;
};
