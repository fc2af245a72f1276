#pragma once
// The decoder of ETM trace-port samples: each sample's pipeline status makes instruction
// records, its synchronisation and packet pins assemble address packets, and a walk over the
// records follows the code from every known address to give each instruction its address.
// A pure function of the samples, the code view and its own state, which carries cycle numbers
// and the time base from one buffer of a capture to the next.
#include "trace/etm/TdEtmTypes.h"

#include <cstdint>
#include <span>
#include <vector>

struct TdDecodedInstruction;

// What the decoder needs of the code: the code mode at an address and the instruction there.
class TdEtmCodeView
{
public:
    virtual ~TdEtmCodeView() = default;
    // 0 ARM, 1 Thumb; any other value leaves the state as it was.
    virtual int CodeMode(uint32_t address) = 0;
    // False when the instruction cannot be read.
    virtual bool Decode(uint32_t address, bool thumb, TdDecodedInstruction& out) = 0;
};

// The process's disassembly context as the code view.
TdEtmCodeView& TdEtmProcessCodeView();

struct TdEtmDecoderConfig
{
    // Control register image: port size (bits 6-4) and branch output (bit 8).
    uint32_t control = 0;
    // Entries of the record and packet arrays.
    uint32_t capacity = 0x10000;
};

// One decoded piece ready for the store.
struct TdEtmDecodedFragment
{
    std::vector<TdEtmEntry> entries;
    bool continuesPrevious = false;
    uint64_t startTime = 0;
};

class TdEtmDecoder
{
public:
    static constexpr uint32_t kMaxFragmentEntries = 60000;

    // Sizes the record and packet arrays (allocation failures raise std::bad_alloc).
    void Reserve(uint32_t capacity) { Size(capacity); }

    // Back to the state of a new capture: record positions and cycle counters.
    void ResetPositions();

    // Decodes one buffer of samples. `continuation`: the samples go on from the previous
    // buffer; `reset`: the packet state starts afresh; `complete`: nothing of the region is
    // missing, so addresses are reconstructed.
    std::vector<TdEtmDecodedFragment> Decode(std::span<const TdEtmSample> samples, bool continuation,
                                             bool reset, bool complete, const TdEtmDecoderConfig& config,
                                             TdEtmCodeView& code);

    // The records of the last buffer (tests look at branch offsets and resolved addresses).
    std::span<const TdEtmInstructionRecord> Records() const { return {records_.data(), writeIndex_}; }
    std::span<const TdEtmAddressPacket> Packets() const { return {packets_.data(), packetCount_}; }
    uint32_t DroppedCount() const { return droppedCount_; }

private:
    static constexpr int kIdle = -1;
    static constexpr int kComplete = 100;

    void Size(uint32_t capacity);
    void RunSamples(std::span<const TdEtmSample> samples, uint32_t control);
    // Steps 2 of the sample loop; false when the packet part is skipped for this sample.
    bool Dispatch(uint32_t status, uint16_t packet);
    void NewRecord(uint8_t kind, uint8_t flags, bool branch);
    void AssemblePacket(const TdEtmSample& sample, uint32_t control);
    void AssembleFourBit(uint32_t nibble, uint16_t packet);
    void AssembleEightBit(uint16_t packet);
    void Reconstruct(uint32_t first, uint32_t end, uint32_t control, TdEtmCodeView& code);
    uint32_t NextAddress(const TdEtmInstructionRecord& record, uint32_t address, bool thumb,
                         TdEtmCodeView& code);
    std::vector<TdEtmDecodedFragment> Split(uint32_t count, bool continuation);

    uint32_t capacity_ = 0;
    uint32_t slots_ = 0;
    std::vector<TdEtmInstructionRecord> records_;
    std::vector<TdEtmAddressPacket> packets_;
    uint32_t writeIndex_ = 0;
    uint32_t oldestIndex_ = 0;
    uint32_t fillCount_ = 0;
    uint32_t droppedCount_ = 0;
    int64_t sampleCounter_ = -1;
    int64_t lastInstructionSample_ = -1;
    uint32_t packetCount_ = 0;
    uint32_t packetCursor_ = 0;
    int assembly_ = kIdle;
    int afterBranch_ = 0;
    uint32_t offsetAccumulator_ = 0;
    bool trigger_ = false;
    uint64_t timeBase_ = 0;
};
