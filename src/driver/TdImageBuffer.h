#pragma once
// The sparse image of a download: the bytes the memory-write entry records while a download
// runs, handed out again as contiguous runs for writing and verifying.
#include <cstdint>
#include <memory>

class TdImageBuffer
{
public:
    static constexpr uint32_t kPageBits = 16;
    static constexpr uint32_t kPageSize = 1u << kPageBits;
    static constexpr uint32_t kPageCount = 1u << (32 - kPageBits);

    TdImageBuffer();
    ~TdImageBuffer();
    TdImageBuffer(const TdImageBuffer&) = delete;
    TdImageBuffer& operator=(const TdImageBuffer&) = delete;

    void SetMode(bool readThrough, bool record, bool suppressTargetWrites);
    // Writes the bytes to the target (unless suppressed) and records them (when recording).
    // Answers the first failing target write's status, or 0. A page that cannot be allocated is
    // reported and raised as the driver's error: an image with a hole must never be written.
    int16_t WriteThrough(uint32_t address, const uint8_t* data, uint32_t count);
    // The next run of recorded bytes from the cursor on, up to `limit` (inclusive) and at most
    // `maxBytes`; the cursor is left at the run's start, or at limit + 1 when none is left.
    uint32_t NextRun(uint64_t& cursor, uint8_t* destination, uint64_t limit, uint32_t maxBytes) const;
    void Free();

    bool IsRecording() const { return record_; }
    bool IsSuppressingTargetWrites() const { return suppress_; }
    bool IsReadThrough() const { return readThrough_; }
    uint32_t PageCountInUse() const;

private:
    struct Cell
    {
        uint8_t data;
        uint8_t valid;
    };
    using Page = std::unique_ptr<Cell[]>;

    std::unique_ptr<Page[]> pages_;
    bool readThrough_ = false;
    bool record_ = false;
    bool suppress_ = false;
};

// The driver's one image buffer.
TdImageBuffer& ImageBuffer();
void SetImageBufferMode(bool readThrough, bool record, bool suppressTargetWrites);
int16_t WriteThroughImageBuffer(uint32_t address, const uint8_t* data, uint32_t count);
uint32_t NextImageRun(uint64_t& cursor, uint8_t* destination, uint64_t limit, uint32_t maxBytes);
void FreeImageBuffer();
